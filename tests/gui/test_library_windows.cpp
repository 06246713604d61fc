// Setup > Clients, Review Type and Deviations: the libraries of the main database edited in place.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "dialogs/client_manager_window.h"
#include "dialogs/deviation_manager_window.h"
#include "dialogs/review_type_manager_window.h"
#include "test_main.h"
#include "test_support.h"
#include "views/project_manager.h"
#include "widgets/message_box.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace tolvane;
using message_box::Kind;

namespace {

// Edits the client, review type and deviation libraries through their windows and compares four
// things: the database, the table on screen, the message shown and the signal sent. An edit is
// made by changing a table item, which runs the window's handler before the call returns, so the
// results can be checked at once. Questions and file dialogs are answered by a hook that must be
// given its answer before the action. Rows are looked up by their text again after changes, since
// sorting, filtering and reloading move them.
QStringList column_texts(const QTableWidget* table, int column, bool skip_blank_row = true)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* id = table->item(row, 0);
        // Column 0 carries the record's id, so a row with no id there is the blank one for new
        // entries. Pass false to have it listed too.
        if (skip_blank_row && (!id || id->text().isEmpty()))
            continue;
        const QTableWidgetItem* item = table->item(row, column);
        // A missing item becomes an empty string instead of being left out, so the list keeps one
        // entry for each row taken.
        texts << (item ? item->text() : QString());
    }
    return texts;
}

// Finds the first row whose cell equals the text exactly, including case, or returns -1. The tests
// use the -1 as proof that an entry has left the table; where the result is passed on as a row,
// the text must be present.
int row_with_text(const QTableWidget* table, int column, const QString& text)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, column) && table->item(row, column)->text() == text)
            return row;
    return -1;
}

// Gives an empty string when no box of that kind was shown, so data rows that expect no warning
// can use the same comparison as those that do.
QString last_of(const message_box::TestHook& hook, Kind kind)
{
    const QList<message_box::Shown> shown = hook.shown_of(kind);
    return shown.isEmpty() ? QString() : shown.last().text;
}

// Returns the first column only, so tests that need several fields join them in SQL. NULL comes
// back as "<null>" to keep it distinct from a stored empty string.
QStringList query(const Connection& c, const QString& sql)
{
    QStringList out;
    Query q(c, sql);
    while (q.next())
        out << (q.is_null(0) ? QStringLiteral("<null>") : q.text(0));
    return out;
}

// Changes the item directly, without an editor. QTableWidget reports this as a changed item just
// as it does for a committed edit, so the window's storing code runs before this returns. The cell
// must already have an item.
void type_into(QTableWidget* table, int row, int column, const QString& text)
{
    table->item(row, column)->setText(text);
}

} // namespace

// Each test builds its own TempEnvironment, so edits to the shipped library entries do not carry
// over and the fixed ids and row counts used here hold in any order of tests.
class TestLibraryWindows final : public QObject
{
    Q_OBJECT

private slots:
    void review_type_edits_data();
    void review_type_edits();
    void review_type_rename_keeps_uses_and_follows_sorting();

    void client_edits_data();
    void client_edits();
    void client_search_and_logos();
    void two_client_windows_keep_each_others_edits();
    void deleting_the_projects_client_copies_no_other();

    void deviation_filter_and_new_lists();
    void deviation_edits_and_moves();
    void deviation_clone_delete_and_change_type();
};

void TestLibraryWindows::review_type_edits_data()
{
    QTest::addColumn<int>("row"); // -1: the blank row
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("expected");
    // The shipped types in id order, matching the ORDER BY of the query they are compared with;
    // accepted new types are therefore expected at the end.
    const QStringList shipped = QStringLiteral("HAZOP,HAZID,CHAZOP,EHAZOP,What-if,HRA").split(QLatin1Char(','));
    QTest::newRow("duplicate") << -1 << "HAZOP"
                               << "Review Type must be unique." << shipped;
    // The limit is tested from both sides: 51 characters are refused and leave the list unchanged,
    // while the 50 of the next row are stored.
    QTest::newRow("51 characters") << -1 << QString(51, QLatin1Char('x')) << "Review Type must be ≤50 characters."
                                   << shipped;
    QTest::newRow("50 characters") << -1 << QString(50, QLatin1Char('x')) << QString()
                                   << shipped + QStringList{QString(50, QLatin1Char('x'))};
    QTest::newRow("trimmed") << -1 << "  FMEA " << QString() << shipped + QStringList{QStringLiteral("FMEA")};
    QTest::newRow("blank does nothing") << -1 << "   " << QString() << shipped;
    // Empty text means different things by row. In the blank row it is ignored, as in the case
    // above; in an existing row it is stored, so type 6, "HRA", becomes an empty string. The
    // trailing comma in the expected text yields that empty last entry.
    QTest::newRow("emptied type is stored empty")
        << 5 << "" << QString() << QStringLiteral("HAZOP,HAZID,CHAZOP,EHAZOP,What-if,").split(QLatin1Char(','));
}

void TestLibraryWindows::review_type_edits()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, warning);
    QFETCH(QStringList, expected);
    test::TempEnvironment env;
    Connection main = env.main_db();
    message_box::TestHook hook;
    ReviewTypeManagerWindow window(main);
    QCOMPARE(window.windowTitle(), QStringLiteral("Review Type Management"));
    // The spy must exist before the edit, as the signal is sent while the item is being changed.
    QSignalSpy updated(&window, &ReviewTypeManagerWindow::review_types_updated);
    QTableWidget* table = window.table();
    // The blank row is the last one, so -1 is turned into rowCount() - 1 here, when the number of
    // shipped types is known.
    type_into(table, row < 0 ? table->rowCount() - 1 : row, ReviewTypeManagerWindow::TYPE_COLUMN, text);
    QCOMPARE(last_of(hook, Kind::Warning), warning);
    QCOMPARE(query(main, QStringLiteral("SELECT review_type FROM review_types ORDER BY id")), expected);
    // Works out whether a record was written. Three spaces in the blank row raise no warning, yet
    // trim to nothing, so this is false and no signal is expected; an empty text in row 5 gives
    // true and one signal.
    const bool stored = warning.isEmpty() && !(row < 0 && text.trimmed().isEmpty());
    QCOMPARE(updated.count(), stored ? 1 : 0);
    if (stored)
        QCOMPARE(column_texts(table, 1), expected);
}

void TestLibraryWindows::review_type_rename_keeps_uses_and_follows_sorting()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    message_box::TestHook hook;
    ReviewTypeManagerWindow window(main);
    QTableWidget* table = window.table();
    // With sorting on, table rows no longer follow the ids: HAZID is second by id but third by
    // name, after CHAZOP and EHAZOP. The rename must still reach the record with id 2 and not
    // whichever one its row number suggests.
    table->sortByColumn(1, Qt::AscendingOrder);
    const int row = row_with_text(table, 1, QStringLiteral("HAZID"));
    type_into(table, row, 1, QStringLiteral("HAZID (site)"));
    QCOMPARE(query(main, QStringLiteral("SELECT review_type FROM review_types WHERE id = 2")),
             QStringList{QStringLiteral("HAZID (site)")});
    // Lists filed under the old name keep it.
    QCOMPARE(query(main, QStringLiteral("SELECT review_type FROM deviation_lists WHERE id = 9")),
             QStringList{QStringLiteral("HAZID")});

    // The answer is set before the deletion, which asks its question inside the call below.
    hook.answer_question(true);
    window.delete_review_type_at(row_with_text(table, 1, QStringLiteral("HRA")));
    QCOMPARE(hook.shown_of(Kind::Question).last().text,
             QStringLiteral("Are you sure you want to delete this review type?"));
    QVERIFY(query(main, QStringLiteral("SELECT review_type FROM review_types WHERE review_type = 'HRA'")).isEmpty());
    QCOMPARE(row_with_text(table, 1, QStringLiteral("HRA")), -1);
}

void TestLibraryWindows::client_edits_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank_row");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("expected"); // short_name|full_name|phone of every client
    QTest::addColumn<bool>("stored");
    const QString nimbo = QStringLiteral("NimboE|Nimbo Energy Ltd.|+44 1632 960418");
    // The one shipped client, in the short|full|phone form of the query. It sits in row 0, which
    // is the row edited when blank_row is false.
    QTest::newRow("full name alone stores nothing")
        << 2 << "Acme Refining" << true << QString() << QStringList{nimbo} << false;
    // A short name alone is enough to create a client. The expected "Acme||" shows the surrounding
    // spaces trimmed and the two missing fields as empty.
    QTest::newRow("new client") << 1 << "  Acme  " << true << QString() << QStringList{nimbo, QStringLiteral("Acme||")}
                                << true;
    QTest::newRow("duplicate short name")
        << 1 << "NimboE" << true << "Short Name must be unique." << QStringList{nimbo} << false;
    // Aimed at the existing client, so the unchanged expected list also shows that a refused edit
    // leaves the stored name alone.
    QTest::newRow("51-character short name") << 1 << QString(51, QLatin1Char('n')) << false
                                             << "Field length limits: Short Name ≤50, Full Name ≤200, Address ≤500, "
                                                "Contact Person ≤100, Phone ≤50, Email ≤100."
                                             << QStringList{nimbo} << false;
    QTest::newRow("trimmed update") << 2 << "  Nimbo Group  " << false << QString()
                                    << QStringList{QStringLiteral("NimboE|Nimbo Group|+44 1632 960418")} << true;
}

void TestLibraryWindows::client_edits()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, blank_row);
    QFETCH(QString, warning);
    QFETCH(QStringList, expected);
    QFETCH(bool, stored);
    test::TempEnvironment env;
    Connection main = env.main_db();
    message_box::TestHook hook;
    ClientManagerWindow window(main);
    QCOMPARE(window.windowTitle(), QStringLiteral("Client Management"));
    QSignalSpy updated(&window, &ClientManagerWindow::clients_updated);
    QTableWidget* table = window.table();
    type_into(table, blank_row ? table->rowCount() - 1 : 0, column, text);
    QCOMPARE(last_of(hook, Kind::Warning), warning);
    // COALESCE is needed because joining NULL with || makes the whole result NULL, which would
    // hide the other fields of a client without a phone.
    QCOMPARE(query(main,
                   QStringLiteral("SELECT short_name || '|' || COALESCE(full_name, "
                                  "'') || '|' || COALESCE(phone, '') "
                                  "FROM clients ORDER BY id")),
             expected);
    // A refused client text stays in its cell, unlike a refused list name or deviation, which is
    // put back. Nothing was stored, so the blank row is still the last one and the same row number
    // applies.
    if (!warning.isEmpty())
        QCOMPARE(table->item(blank_row ? table->rowCount() - 1 : 0, column)->text(),
                 text); // kept for correcting
    QCOMPARE(updated.count(), stored ? 1 : 0);
}

void TestLibraryWindows::client_search_and_logos()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    main.execute_script(QStringLiteral("INSERT INTO clients (short_name, full_name, contact_person) VALUES "
                                       "('Acme', 'Acme Refining', 'John Smith');"
                                       "INSERT INTO clients (short_name, full_name, contact_person) VALUES "
                                       "('Acme Gas', 'Acme Gas', 'Mary Jones');"
                                       "INSERT INTO clients (short_name, contact_person) VALUES ('Bolt', 'John "
                                       "Doe');"));
    message_box::TestHook hook;
    ClientManagerWindow window(main);
    QTableWidget* table = window.table();
    QCOMPARE(window.search_field()->placeholderText(),
             QStringLiteral("Search by name, address, contact, phone, or email..."));
    // The text is split into words that must all match, in any field and any case. "Acme" matches
    // by its name and by John Smith; "Acme Gas" has no John, and "Bolt" has John Doe but no acme.
    window.search_field()->setText(QStringLiteral("  acme   JOHN "));
    QCOMPARE(column_texts(table, ClientManagerWindow::SHORT_NAME), QStringList{QStringLiteral("Acme")});
    window.search_field()->clear();
    // Three inserted clients and the shipped one; clearing the field brings back all four.
    QCOMPARE(column_texts(table, ClientManagerWindow::SHORT_NAME).size(), 4);
    // Whether ordered by id or by name, the second entry is one of the inserted clients, none of
    // whom has a phone.
    QCOMPARE(column_texts(table, ClientManagerWindow::PHONE).at(1),
             QString()); // no phone: an empty cell

    // A picture, a text file and a picture whose header claims a vast size.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(env.path(QStringLiteral("logo.png"))));
    QFile text(env.path(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not an image") > 0);
    text.close();
    QByteArray bomb;
    {
        // A genuine 1 x 1 picture is written first, so everything but the two size fields patched
        // below is well formed and the file gets past a check of its type.
        QImage small(1, 1, QImage::Format_RGB32);
        small.fill(Qt::blue);
        QBuffer buffer(&bomb);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "BMP");
        // Width and height of the BMP header: 60000 x 60000 pixels claimed by a tiny file.
        const qint32 big = 60000;
        // A BMP starts with a 14-byte file header, and the next header begins with its own 4-byte
        // length, so the width lies at 14 + 4 = 18 and the height at 22. At 4 bytes a pixel, the
        // claimed size would need 14.4 billion bytes if decoded. The bytes are copied in the
        // machine's order, which must be little-endian as BMP requires.
        bomb.replace(18, 4, QByteArray(reinterpret_cast<const char*>(&big), 4));
        bomb.replace(22, 4, QByteArray(reinterpret_cast<const char*>(&big), 4));
    }
    QFile bomb_file(env.path(QStringLiteral("huge.bmp")));
    QVERIFY(bomb_file.open(QIODevice::WriteOnly) && bomb_file.write(bomb) == bomb.size());
    bomb_file.close();

    // Finds the row again on every call, since an upload or removal may reload the table and leave
    // an earlier item pointer dangling.
    auto logo_cell = [&](const QString& short_name) {
        return table->item(row_with_text(table, ClientManagerWindow::SHORT_NAME, short_name),
                           ClientManagerWindow::LOGO);
    };
    QCOMPARE(logo_cell(QStringLiteral("Acme"))->text(), QStringLiteral("No Logo"));
    // The cell shows a state and not a value, so it cannot be typed into; logos change only
    // through upload_logo and remove_logo.
    QVERIFY(!(logo_cell(QStringLiteral("Acme"))->flags() & Qt::ItemIsEditable));

    const struct
    {
        const char* client;
        const char* file;
        // The expected text of a readable logo is empty because the cell shows an icon instead.
        // Both an undecodable file and one with an excessive size are marked "Invalid".
        const char* cell;
    } uploads[] = {{"Acme", "logo.png", ""}, {"Acme Gas", "notes.txt", "Invalid"}, {"Bolt", "huge.bmp", "Invalid"}};
    for (const auto& u : uploads) {
        hook.answer_file(env.path(QString::fromLatin1(u.file)));
        window.upload_logo(row_with_text(table, ClientManagerWindow::SHORT_NAME, QString::fromLatin1(u.client)));
        QCOMPARE(logo_cell(QString::fromLatin1(u.client))->text(), QString::fromLatin1(u.cell));
        // Stored unchanged, readable or not.
        QFile f(env.path(QString::fromLatin1(u.file)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compares every byte by way of hex text. SQL's hex() writes capitals and Qt's toHex()
        // small letters, hence toUpper(). A logo that had been decoded and saved again would
        // differ here.
        QCOMPARE(query(main,
                       QStringLiteral("SELECT hex(logo) FROM clients WHERE short_name = '%1'")
                           .arg(QString::fromLatin1(u.client))),
                 QStringList{QString::fromLatin1(f.readAll().toHex().toUpper())});
    }
    QVERIFY(!logo_cell(QStringLiteral("Acme"))->icon().isNull());

    QList<QSize> viewed;
    // Replaces the viewer with a recorder, so no window opens and each picture handed over leaves
    // its size behind.
    window.set_logo_viewer([&](QWidget*, const QImage& logo) { viewed << logo.size(); });
    window.view_logo(row_with_text(table, ClientManagerWindow::SHORT_NAME, QStringLiteral("Acme")));
    window.view_logo(row_with_text(table, ClientManagerWindow::SHORT_NAME, QStringLiteral("Acme Gas")));
    window.view_logo(row_with_text(table, ClientManagerWindow::SHORT_NAME, QStringLiteral("Bolt")));
    // Three views were asked for but only one size was recorded: the two unreadable logos never
    // reach the viewer.
    QCOMPARE(viewed, QList<QSize>{QSize(40, 20)});

    hook.answer_question(true);
    window.remove_logo(row_with_text(table, ClientManagerWindow::SHORT_NAME, QStringLiteral("Acme")));
    QCOMPARE(hook.shown_of(Kind::Question).last().title, QStringLiteral("Confirm Remove"));
    QCOMPARE(logo_cell(QStringLiteral("Acme"))->text(), QStringLiteral("No Logo"));
    // Removal sets the column to NULL and does not leave an empty blob, which the "<null>" marker
    // makes visible.
    QCOMPARE(query(main, QStringLiteral("SELECT logo FROM clients WHERE short_name = 'Acme'")),
             QStringList{QStringLiteral("<null>")});
}

void TestLibraryWindows::two_client_windows_keep_each_others_edits()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    message_box::TestHook hook;
    ClientManagerWindow first(main);
    ClientManagerWindow second(main);
    // Watches the second window only, to tell its own edits apart from refreshes caused by the
    // first.
    QSignalSpy second_updated(&second, &ClientManagerWindow::clients_updated);
    // The first window changes the phone; the second, still showing the old phone, then changes the e-mail of
    // the same client.
    type_into(first.table(), 0, ClientManagerWindow::PHONE, QStringLiteral("+44 1632 000000"));
    // The first window's edit has already refreshed the second by the time type_into returns,
    // without any event loop in between.
    QCOMPARE(second.table()->item(0, ClientManagerWindow::PHONE)->text(), QStringLiteral("+44 1632 000000"));
    type_into(second.table(), 0, ClientManagerWindow::EMAIL, QStringLiteral("hse@nimbo.example"));
    QCOMPARE(query(main, QStringLiteral("SELECT phone || ' ' || email FROM clients WHERE id = 1")),
             QStringList{QStringLiteral("+44 1632 000000 hse@nimbo.example")});
    // One signal, for the e-mail typed into this window. Taking over the other window's phone sent
    // none; otherwise the count would be 2.
    QCOMPARE(second_updated.count(), 1);
    QCOMPARE(first.table()->item(0, ClientManagerWindow::EMAIL)->text(), QStringLiteral("hse@nimbo.example"));

    // A change stored while the other window has a cell open: that cell's text wins, the rest of the row is
    // read again.
    second.table()->setCurrentCell(0, ClientManagerWindow::FULL_NAME);
    second.table()->editItem(second.table()->item(0, ClientManagerWindow::FULL_NAME));
    // The editor must really be open before the first window stores, because an open editor is
    // what holds back the refresh.
    QTRY_VERIFY(second.table()->indexWidget(second.table()->currentIndex()));
    type_into(first.table(), 0, ClientManagerWindow::CONTACT_PERSON, QStringLiteral("Dana Frost"));
    // The refresh has been held back: the second window still shows the old contact while one of
    // its cells is open.
    QCOMPARE(second.table()->item(0, ClientManagerWindow::CONTACT_PERSON)->text(), QStringLiteral("Morgan Ashdale"));
    type_into(second.table(), 0, ClientManagerWindow::FULL_NAME, QStringLiteral("Nimbo Energy plc"));
    // Both edits survive. Had the second window written its whole row as displayed, the outdated
    // "Morgan Ashdale" would have replaced "Dana Frost".
    QCOMPARE(query(main,
                   QStringLiteral("SELECT full_name || ' / ' || contact_person "
                                  "FROM clients WHERE id = 1")),
             QStringList{QStringLiteral("Nimbo Energy plc / Dana Frost")});
}

void TestLibraryWindows::deleting_the_projects_client_copies_no_other()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    // "Aardvark" sorts before "NimboE", so code that fell back to the first client in the list
    // after the deletion would pick it and be caught by the checks below.
    main.execute_script(QStringLiteral("INSERT INTO clients (short_name, guid) VALUES "
                                       "('Aardvark', 'aaaaaaaa-0000-4000-8000-00000000000a')"));
    QString path;
    // The connection is closed straight away: only the file is wanted here, and the app opens it
    // for itself.
    env.new_project(QStringLiteral("p.db"), &path).close();
    message_box::TestHook hook;
    ReviewApp app;
    hook.answer_file(path);
    app.findChild<QAction*>(QStringLiteral("action_open"))->trigger();
    QVERIFY(app.has_project());
    // The starting point: the project file holds its own copy of the client, separate from the one
    // in the main database.
    QCOMPARE(query(app.project_db, QStringLiteral("SELECT short_name FROM clients")),
             QStringList{QStringLiteral("NimboE")});

    app.open_client_window();
    auto* window = app.findChild<ClientManagerWindow*>();
    QVERIFY(window);
    QTableWidget* table = window->table();
    hook.answer_question(true);
    window->delete_client_at(row_with_text(table, ClientManagerWindow::SHORT_NAME, QStringLiteral("NimboE")));
    QCOMPARE(query(main, QStringLiteral("SELECT short_name FROM clients")), QStringList{QStringLiteral("Aardvark")});
    // The project keeps its own client; "Aardvark", first by name, is not copied in.
    QCOMPARE(query(app.project_db, QStringLiteral("SELECT short_name || ' ' || guid FROM clients")),
             QStringList{QStringLiteral("NimboE c0b39c31-01d9-4fcd-82e4-d8834eaf158a")});
    auto* combo = app.project_page->findChild<QComboBox*>(QStringLiteral("client_combo"));
    QVERIFY(combo);
    // With its counterpart gone from the library, the project's client stays selectable and is
    // marked as existing in this project only.
    QCOMPARE(combo->currentText(), QStringLiteral("NimboE (this project only)"));
    app.project_manager->save_project_info();
    // Saving with that entry selected must keep the reference to the project's own client row, so
    // client_id stays 1 and is neither cleared nor moved to another client.
    QCOMPARE(query(app.project_db, QStringLiteral("SELECT client_id FROM project_info")),
             QStringList{QStringLiteral("1")});
    window->close();
}

void TestLibraryWindows::deviation_filter_and_new_lists()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    // A review type called "All" is a type like any other, not the filter's "All".
    main.execute_script(QStringLiteral("INSERT INTO review_types (review_type) VALUES ('All');"
                                       "INSERT INTO deviation_lists (name, review_type) VALUES "
                                       "('Everything', 'All');"));
    message_box::TestHook hook;
    DeviationManagerWindow window(main);
    QCOMPARE(window.windowTitle(), QStringLiteral("Deviation Management"));
    QComboBox* filter = window.filter_combo();
    QCOMPARE(filter->itemText(0), QStringLiteral("All"));
    // The first "All" is the filter that shows everything, the second is the inserted type, which
    // sorts before "CHAZOP". Only the index tells them apart, so looking for "All" with findText
    // would always find the first.
    QCOMPARE(filter->itemText(1), QStringLiteral("All"));
    QCOMPARE(filter->itemText(2), QStringLiteral("CHAZOP"));
    QTableWidget* lists = window.list_table();
    // Thirteen shipped lists and the inserted one. A new list takes its type from the filter, so
    // with no type chosen there is no row to add one in.
    QCOMPARE(lists->rowCount(), 14); // every list, no blank row
    // No value means no filtering; the type named "All" gives an optional that holds that text, as
    // the check after the next selection shows.
    QVERIFY(!window.filter_review_type());
    QCOMPARE(window.deviation_table()->rowCount(),
             21); // the first list's 20 deviations and a blank row

    filter->setCurrentIndex(1);
    QCOMPARE(window.filter_review_type(), std::optional<QString>(QStringLiteral("All")));
    QCOMPARE(column_texts(lists, 1), QStringList{QStringLiteral("Everything")});

    filter->setCurrentIndex(filter->findText(QStringLiteral("HAZID")));
    QCOMPARE(column_texts(lists, 1), QStringList{QStringLiteral("HAZID Prompt List")});
    // The one HAZID list and the blank row, which appears now that the filter names a type.
    QCOMPARE(lists->rowCount(), 2);
    // A new list takes the filter's type, and may repeat a name.
    type_into(lists, 1, 1, QStringLiteral("Pump"));
    // The shipped "Pump" has the lower id and comes first with HAZOP; the new one follows with
    // HAZID.
    QCOMPARE(query(main,
                   QStringLiteral("SELECT review_type FROM deviation_lists "
                                  "WHERE name = 'Pump' ORDER BY id")),
             (QStringList{QStringLiteral("HAZOP"), QStringLiteral("HAZID")}));
    QCOMPARE(column_texts(lists, 1), (QStringList{QStringLiteral("HAZID Prompt List"), QStringLiteral("Pump")}));
    // The new list becomes the current one, so the deviation table switches to it and shows only
    // its blank row.
    QCOMPARE(lists->currentRow(), 1);
    QCOMPARE(window.deviation_table()->rowCount(), 1);

    // Renaming to 101 characters is refused and the old name comes back; 100 are fine.
    type_into(lists, 1, 1, QString(101, QLatin1Char('p')));
    QCOMPARE(last_of(hook, Kind::Warning), QStringLiteral("List Name must be ≤100 characters."));
    // List names are put back when refused, so the table never differs from the database after the
    // warning.
    QCOMPARE(lists->item(1, 1)->text(), QStringLiteral("Pump"));
    type_into(lists, 1, 1, QString(100, QLatin1Char('p')));
    QCOMPARE(query(main,
                   QStringLiteral("SELECT length(name) FROM deviation_lists "
                                  "ORDER BY id DESC LIMIT 1")),
             QStringList{QStringLiteral("100")});
}

void TestLibraryWindows::deviation_edits_and_moves()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    main.execute_script(QStringLiteral("INSERT INTO deviation_lists (name, "
                                       "review_type) VALUES ('Mine', 'HRA');"));
    message_box::TestHook hook;
    DeviationManagerWindow window(main);
    window.filter_combo()->setCurrentIndex(window.filter_combo()->findText(QStringLiteral("HRA")));
    QTableWidget* lists = window.list_table();
    lists->selectRow(row_with_text(lists, 1, QStringLiteral("Mine")));
    QTableWidget* deviations = window.deviation_table();
    QCOMPARE(deviations->rowCount(), 1);
    const QString long_text(250, QLatin1Char('d'));
    for (const QString& text : {QStringLiteral("One"), QStringLiteral("Two"), long_text}) {
        // Storing a deviation adds a new blank row below it, so the last row is worked out afresh
        // in each round instead of being fixed before the loop.
        type_into(deviations, deviations->rowCount() - 1, DeviationManagerWindow::DEVIATION_COLUMN, text);
    }
    QCOMPARE(column_texts(deviations, 2), (QStringList{QStringLiteral("One"), QStringLiteral("Two"), long_text}));
    QVERIFY(hook.shown().isEmpty()); // a new deviation of any length is accepted
    // The 200-character limit applies to changing an existing deviation: 201 are refused and "One"
    // returns, although the 250 above were accepted as a new entry.
    type_into(deviations, 0, 2, QString(201, QLatin1Char('x')));
    QCOMPARE(last_of(hook, Kind::Warning), QStringLiteral("Deviation must be ≤200 characters."));
    QCOMPARE(deviations->item(0, 2)->text(), QStringLiteral("One"));

    // Reads the order from the database, so a move that only rearranged the table would not pass.
    // "Mine" was inserted last and therefore has the highest list id.
    auto order = [&] {
        return query(main,
                     QStringLiteral("SELECT deviation_text FROM deviations WHERE "
                                    "list_id = (SELECT MAX(id) FROM "
                                    "deviation_lists) ORDER BY display_order, id"));
    };
    // The move and delete shortcuts are sent as keys to the table, and which deviation they act on
    // depends on its current cell.
    deviations->setFocus();
    deviations->setCurrentCell(0, 2);
    QTest::keyClick(deviations, Qt::Key_Up,
                    Qt::ControlModifier); // the first goes nowhere
    QCOMPARE(order().first(), QStringLiteral("One"));
    QTest::keyClick(deviations, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(order(), (QStringList{QStringLiteral("Two"), QStringLiteral("One"), long_text}));
    // The selection moves along with the deviation, so pressing the shortcut again would carry the
    // same one further down.
    QCOMPARE(deviations->currentRow(), 1);
    deviations->setCurrentCell(2, 2);
    QTest::keyClick(deviations, Qt::Key_Down,
                    Qt::ControlModifier); // the last goes nowhere
    QCOMPARE(order().last(), long_text);

    hook.answer_question(true);
    deviations->setCurrentCell(1, 2);
    QTest::keyClick(deviations, Qt::Key_Delete);
    // The number in the question counts from 1, so row 1 is "deviation 2". After the move that row
    // holds "One", which is the entry missing from the order below.
    QCOMPARE(hook.shown_of(Kind::Question).last().text, QStringLiteral("Are you sure you want to delete deviation 2?"));
    QCOMPARE(order(), (QStringList{QStringLiteral("Two"), long_text}));
}

void TestLibraryWindows::deviation_clone_delete_and_change_type()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    // "Old type" is not among the review types, giving a list whose type the library cannot offer
    // by itself.
    main.execute_script(QStringLiteral("INSERT INTO deviation_lists (name, review_type) VALUES ('Retired', 'Old "
                                       "type');"
                                       "INSERT INTO deviations (list_id, deviation_text, display_order) "
                                       "SELECT MAX(id), 'x', 1 FROM deviation_lists;"));
    message_box::TestHook hook;
    DeviationManagerWindow window(main);
    // Accepts whatever name is proposed, so the clone's name checked below is the window's own
    // suggestion.
    window.set_name_prompt([](QWidget*, const QString& proposal) { return std::optional<QString>(proposal); });
    QStringList offered;
    // -2 is neither a valid index nor Qt's -1 for no selection, so a prompt that was never called
    // cannot be mistaken for one that was.
    int offered_current = -2;
    QString answer;
    window.set_review_type_prompt([&](QWidget*, const QStringList& options, int current) -> std::optional<QString> {
        offered = options;
        offered_current = current;
        // An empty answer stands for a cancelled prompt, so a test step sets the text to accept
        // and clears it to cancel.
        return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);
    });
    QTableWidget* lists = window.list_table();
    window.filter_combo()->setCurrentIndex(window.filter_combo()->findText(QStringLiteral("HAZOP")));

    // Clone the shipped "Pump" list.
    const QStringList pump = query(main,
                                   QStringLiteral("SELECT deviation_text FROM deviations WHERE list_id = 4 "
                                                  "ORDER BY display_order, id"));
    window.clone_list(row_with_text(lists, 1, QStringLiteral("Pump")));
    QCOMPARE(query(main,
                   QStringLiteral("SELECT name || '|' || review_type FROM "
                                  "deviation_lists ORDER BY id DESC LIMIT 1")),
             QStringList{QStringLiteral("Copy of Pump|HAZOP")});
    // The clone has deviations of its own under the new list id, with the same texts in the same
    // order as the list it came from.
    QCOMPARE(query(main,
                   QStringLiteral("SELECT deviation_text FROM deviations WHERE "
                                  "list_id = (SELECT MAX(id) FROM "
                                  "deviation_lists) ORDER BY display_order, id")),
             pump);
    QCOMPARE(lists->item(lists->currentRow(), 1)->text(), QStringLiteral("Copy of Pump"));
    QCOMPARE(column_texts(window.deviation_table(), 2), pump);

    // Change its type while the filter shows the old one: it leaves the table.
    answer = QStringLiteral("HRA");
    window.change_review_type(lists->currentRow());
    // The prompt must open on the list's present type, not simply on the first option.
    QCOMPARE(offered_current, offered.indexOf(QStringLiteral("HAZOP")));
    QCOMPARE(row_with_text(lists, 1, QStringLiteral("Copy of Pump")), -1);
    // Once the list has left the filtered table, no other row may take over its selection, or the
    // next action would hit a list the user did not choose.
    QVERIFY(lists->selectedItems().isEmpty());

    // A list whose type the library no longer has is offered that type, selected.
    window.filter_combo()->setCurrentIndex(0);
    answer.clear();
    window.change_review_type(row_with_text(lists, 1, QStringLiteral("Retired")));
    // The missing type is added to the options and preselected, so accepting the prompt unchanged
    // would keep it. Here the prompt is cancelled and the stored type stays the same.
    QCOMPARE(offered.value(offered_current), QStringLiteral("Old type"));
    QCOMPARE(query(main,
                   QStringLiteral("SELECT review_type FROM deviation_lists "
                                  "WHERE name = 'Retired'")),
             QStringList{QStringLiteral("Old type")});

    // Deleting a list deletes its deviations.
    const qint64 id
        = scalar_int(main, QStringLiteral("SELECT id FROM deviation_lists WHERE name = 'Retired'")).value_or(0);
    lists->setFocus();
    lists->setCurrentCell(row_with_text(lists, 1, QStringLiteral("Retired")), 1);
    hook.answer_question(true);
    // The Delete key acts on the current list, so the focus and the current cell are both set
    // first, and the question is already answered when the key arrives.
    QTest::keyClick(lists, Qt::Key_Delete);
    QCOMPARE(hook.shown_of(Kind::Question).last().text,
             QStringLiteral("Are you sure you want to delete list 'Retired'?"));
    QCOMPARE(scalar_int(main, QStringLiteral("SELECT COUNT(*) FROM deviations WHERE list_id = ?"), id),
             std::optional<qint64>(0));
    QCOMPARE(row_with_text(lists, 1, QStringLiteral("Retired")), -1);
}

TOLVANE_TEST_MAIN(TestLibraryWindows)
#include "test_library_windows.moc"

// The Participants page driven through the main window: typing into the blank row, the search
// filter, header sorting, Enter navigation and deleting, including a participant an action names.
#include "core/db_operations.h"
#include "page_fixture.h"
#include "test_main.h"
#include "views/participants_manager.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace tolvane;
using message_box::Kind;

namespace {

constexpr int PARTICIPANTS_PAGE = 2;

// Sets up a project with known rows and keeps pointers to the page's two main widgets. The widgets
// belong to the window, so `table` and `search` are valid only as long as `fx.app` is.
struct ParticipantsPage
{
    test::AppFixture fx;
    QString path;
    QTableWidget* table = nullptr;
    QLineEdit* search = nullptr;

    // Opens a project holding `people` ("name|designation|company|email|phone" each).
    explicit ParticipantsPage(const QStringList& people = {})
    {
        path = fx.make_project(QStringLiteral("team.db"));
        // The rows are written through a separate connection that is closed again before the
        // window opens the file, so the page finds them on its first load.
        Connection project = Connection::open(path);
        for (const QString& person : people) {
            // Empty parts are kept, so "Ann|||" splits into "Ann" and three empty texts. value(4)
            // is then out of range and gives a null QString instead of failing, which lets a test
            // leave out trailing fields.
            const QStringList v = person.split(QLatin1Char('|'));
            insert_participant(project, v.value(0), v.value(1), v.value(2), v.value(3), v.value(4));
        }
        project.close();
        fx.open(path);
        fx.show_page(PARTICIPANTS_PAGE);
        table = fx.app->participants_page->findChild<QTableWidget*>(QStringLiteral("participants_table"));
        search = fx.app->participants_page->findChild<QLineEdit*>(QStringLiteral("participants_search"));
    }

    // The window's own project connection, so the checks read the very database the page writes
    // to.
    Connection db() const { return fx.app->project_db; }
    // The names from top to bottom as displayed, including the blank row, which appears as an
    // empty text: at the end before any sorting, but first after an ascending sort.
    QStringList names() const { return test::column_texts(table, 1); }
};

} // namespace

class TestParticipantsPage final : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void typing_into_blank_row_data();
    void typing_into_blank_row();
    void search_filter_data();
    void search_filter();
    void new_participant_under_active_search();
    void header_click_keeps_rows_together();
    void enter_moves_to_blank_row_editor();
    void delete_confirmation_and_refusal();
    void context_menu_deletes_selection();
};

void TestParticipantsPage::layout()
{
    ParticipantsPage page;
    QCOMPARE(page.search->placeholderText(), QStringLiteral("Search by name, designation, company, email, or phone..."));
    QStringList headers;
    for (int c = 0; c < page.table->columnCount(); ++c)
        headers << page.table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers.join(QLatin1Char('|')), QStringLiteral("ID|Name|Designation|Company|Email|Phone Number"));
    QVERIFY(page.table->isColumnHidden(0));
    QCOMPARE(page.table->rowCount(), 1); // the blank row
}

void TestParticipantsPage::typing_into_blank_row_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // name|designation|company|email|phone of the new participant, or empty
    // Column 4 is the email, so the expected text has three empty fields before it and one after.
    // The untouched fields must be stored as empty texts, since a null would show up as "<null>".
    QTest::newRow("email only") << 4 << "ann@example.com" << "|||ann@example.com|";
    QTest::newRow("name kept untrimmed") << 1 << " Ann Lee " << " Ann Lee ||||";
    QTest::newRow("spaces only") << 1 << "   " << "";
}

void TestParticipantsPage::typing_into_blank_row()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    ParticipantsPage page;
    test::type_into_cell(page.table, 0, column, text);
    const QList<Participant> people = get_participants(page.db());
    // An empty `stored` means that the typed text must not create a participant at all: the table
    // keeps its single blank row.
    if (stored.isEmpty()) {
        QVERIFY(people.isEmpty());
        QCOMPARE(page.table->rowCount(), 1);
        return;
    }
    QCOMPARE(people.size(), 1);
    const Participant& p = people.first();
    QCOMPARE(QStringList({p.name.value_or(QStringLiteral("<null>")), p.designation.value_or(QStringLiteral("<null>")),
                          p.company.value_or(QStringLiteral("<null>")), p.email.value_or(QStringLiteral("<null>")),
                          p.phone_number.value_or(QStringLiteral("<null>"))})
                 .join(QLatin1Char('|')),
             stored);
    // Stored row plus a new blank row, the stored one carrying its id.
    QCOMPARE(page.table->rowCount(), 2);
    // Column 0 is hidden but holds the participant's id. An empty id cell is what marks row 1 as
    // the new blank row.
    QCOMPARE(test::cell_text(page.table, 0, 0), QString::number(p.id));
    QVERIFY(test::cell_text(page.table, 1, 0).isEmpty());
}

void TestParticipantsPage::search_filter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("shown");
    QTest::newRow("surname and company, any case") << "SMITH nimbo" << "Ann Smith";
    QTest::newRow("order free") << "nimbo smith" << "Ann Smith";
    // The words may match in different columns: Ann has "Engineer" in the designation and "Nimbo"
    // in the company, and so does Cy. Bob has neither word.
    QTest::newRow("across two values") << "engineer nimbo" << "Ann Smith|Cy Jones";
    // Ann and Bob contain "smith" and Cy contains "lead", but no single row has both words, so
    // only the blank row is left.
    QTest::newRow("no match") << "smith lead" << "";
    QTest::newRow("empty shows all") << "  " << "Ann Smith|Bob Smith|Cy Jones";
}

void TestParticipantsPage::search_filter()
{
    QFETCH(QString, search);
    QFETCH(QString, shown);
    ParticipantsPage page({QStringLiteral("Ann Smith|Process Engineer|Nimbo Energy||"),
                           QStringLiteral("Bob Smith|Operator|Acme Ltd||"),
                           QStringLiteral("Cy Jones|Lead Engineer|Nimbo|cy@nimbo.example|")});
    // The names are read straight after setText, with no event processing between, so the filter
    // has to be applied synchronously.
    page.search->setText(search);
    QStringList expected = shown.isEmpty() ? QStringList() : shown.split(QLatin1Char('|'));
    expected << QString(); // the blank row
    QCOMPARE(page.names(), expected);
}

void TestParticipantsPage::new_participant_under_active_search()
{
    ParticipantsPage page({QStringLiteral("Ann Smith|||")});
    page.search->setText(QStringLiteral("smith"));
    // Ann matches "smith" and takes row 0, so row 1 is the blank row here. Bob matches too and
    // stays visible, which moves the blank row to row 2.
    test::type_into_cell(page.table, 1, 1, QStringLiteral("Bob Smith"));
    QCOMPARE(page.names(), QStringList({QStringLiteral("Ann Smith"), QStringLiteral("Bob Smith"), QString()}));
    test::type_into_cell(page.table, 2, 1, QStringLiteral("Cy Jones"));
    // Stored, but hidden by the search.
    QCOMPARE(get_participants(page.db()).size(), 3);
    QCOMPARE(page.names(), QStringList({QStringLiteral("Ann Smith"), QStringLiteral("Bob Smith"), QString()}));
}

void TestParticipantsPage::header_click_keeps_rows_together()
{
    ParticipantsPage page({QStringLiteral("Cy|Operator|Acme||"), QStringLiteral("Ann|Lead|Nimbo||"),
                           QStringLiteral("Bob|Engineer|Beta||")});
    QCOMPARE(page.names(), QStringList({QStringLiteral("Cy"), QStringLiteral("Ann"), QStringLiteral("Bob"), QString()}));
    QHeaderView* header = page.table->horizontalHeader();
    // The header receives its mouse events on its viewport, so the click goes there: five pixels
    // into the Company section, at half the header's height.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(3) + 5, header->height() / 2));
    // By company; the blank row's empty text sorts first.
    QCOMPARE(test::column_texts(page.table, 3),
             QStringList({QString(), QStringLiteral("Acme"), QStringLiteral("Beta"), QStringLiteral("Nimbo")}));
    // The companies in sorted order belong to Cy, Bob and Ann. Names and designations are compared
    // as well because sorting one column on its own would leave the company check passing with
    // mixed-up rows.
    QCOMPARE(page.names(), QStringList({QString(), QStringLiteral("Cy"), QStringLiteral("Bob"), QStringLiteral("Ann")}));
    QCOMPARE(test::column_texts(page.table, 2),
             QStringList({QString(), QStringLiteral("Operator"), QStringLiteral("Engineer"), QStringLiteral("Lead")}));

    // An edit after sorting still reaches the participant of its row.
    test::type_into_cell(page.table, 3, 2, QStringLiteral("Lead Engineer"));
    // After the sort row 3 is Ann, whereas it was the blank row before. She was inserted second
    // and the list read here is in insertion order, so index 1 must carry the new designation.
    const auto people = get_participants(page.db());
    QCOMPARE(people.at(1).name, std::optional<QString>(QStringLiteral("Ann")));
    QCOMPARE(people.at(1).designation, std::optional<QString>(QStringLiteral("Lead Engineer")));
}

void TestParticipantsPage::enter_moves_to_blank_row_editor()
{
    ParticipantsPage page({QStringLiteral("Ann|||"), QStringLiteral("Bob|||")});
    // Column 5 of Bob's row. Enter has to store the phone number, move to the name cell of the
    // blank row 2 and open an editor there.
    test::type_into_cell(page.table, 1, 5, QStringLiteral("0123"));
    QCOMPARE(page.table->currentRow(), 2);
    QCOMPARE(page.table->currentColumn(), 1);
    QVERIFY(page.table->indexWidget(page.table->model()->index(2, 1)) != nullptr);
    QCOMPARE(get_participants(page.db()).at(1).phone_number, std::optional<QString>(QStringLiteral("0123")));

    // Enter on the table itself (no editor): the next column, and nothing past the last row.
    QTest::keyClick(page.table->indexWidget(page.table->model()->index(2, 1)), Qt::Key_Escape);
    // Polled, since the view may let go of a closed editor only when pending events are processed.
    QTRY_VERIFY(!page.table->indexWidget(page.table->model()->index(2, 1)));
    page.table->setCurrentCell(0, 2);
    QTest::keyClick(page.table, Qt::Key_Return);
    QCOMPARE(page.table->currentColumn(), 3);
    // The last column of the last row: Enter must leave the current cell where it is and must not
    // add a row.
    page.table->setCurrentCell(2, 5);
    QTest::keyClick(page.table, Qt::Key_Return);
    QCOMPARE(page.table->currentRow(), 2);
    QCOMPARE(page.table->currentColumn(), 5);
    QCOMPARE(page.table->rowCount(), 3);
}

void TestParticipantsPage::delete_confirmation_and_refusal()
{
    ParticipantsPage page({QStringLiteral("Ann|||"), QStringLiteral("Bob|||"), QStringLiteral("|||x@y.z")});
    Connection project = page.db();
    const QList<Participant> people = get_participants(project);
    const qint64 session = *insert_session(project, QStringLiteral("1 May"), {}, {}, {});
    // Each of the three participants gets one attendance row, which is the starting point for the
    // count of 2 after Bob is deleted.
    insert_missing_attendance(project, QStringLiteral("Present"), session);
    // Ann is responsible for an action, so the store refuses to delete her.
    exec(project, QStringLiteral("INSERT INTO actions (action_text, responsible_id, action_num) VALUES ('Fix', ?, 1)"),
         people.at(0).id);

    // Without a selection, and on the blank row.
    page.table->clearSelection();
    // clearSelection leaves the current cell in place, so that is reset separately to reach the
    // state with nothing chosen.
    page.table->setCurrentIndex(QModelIndex());
    QTest::keyClick(page.table, Qt::Key_Delete);
    // Rows 0 to 2 hold the three participants, which makes row 3 the blank one.
    page.table->setCurrentCell(3, 1);
    QTest::keyClick(page.table, Qt::Key_Delete);
    auto infos = page.fx.hook.shown_of(Kind::Information);
    QCOMPARE(infos.size(), 2);
    QCOMPARE(infos.at(0).text, QStringLiteral("Please select a participant to delete."));
    QCOMPARE(infos.at(1).title, QStringLiteral("Invalid Selection"));
    QCOMPARE(infos.at(1).text, QStringLiteral("Cannot delete the new participant row."));

    // The nameless third row is named by its position; No keeps it.
    page.table->setCurrentCell(2, 4);
    // The answer is queued first because the question comes up, and is answered, while the key
    // click is being handled.
    page.fx.hook.answer_question(false);
    QTest::keyClick(page.table, Qt::Key_Delete);
    QCOMPARE(page.fx.hook.shown_of(Kind::Question).last().text, QStringLiteral("Are you sure you want to delete Participant 3?"));
    QCOMPARE(get_participants(project).size(), 3);

    // Bob goes, with his attendance.
    page.table->setCurrentCell(1, 1);
    page.fx.hook.answer_question(true);
    QTest::keyClick(page.table, Qt::Key_Delete);
    QCOMPARE(page.fx.hook.shown_of(Kind::Question).last().text, QStringLiteral("Are you sure you want to delete Bob?"));
    // Two empty names remain after Ann: the participant who has only an email, and the blank row.
    QCOMPARE(page.names(), QStringList({QStringLiteral("Ann"), QString(), QString()}));
    QCOMPARE(test::count_rows(project, QStringLiteral("session_attendance")), 2);

    // Ann is refused by the store: listed again, unchanged, and the refusal is said.
    page.fx.hook.clear_shown();
    page.table->setCurrentCell(0, 1);
    page.fx.hook.answer_question(true);
    QTest::keyClick(page.table, Qt::Key_Delete);
    // The earlier boxes were cleared, so these two are the question about Ann and the error that
    // follows it.
    QCOMPARE(page.fx.hook.shown().size(), 2);
    const message_box::Shown refusal = page.fx.hook.shown().last();
    QCOMPARE(refusal.kind, Kind::Critical);
    // Only the beginning is fixed; the detail after the colon is printed if the check fails.
    QVERIFY2(refusal.text.startsWith(QStringLiteral("Failed to delete participant: ")), qPrintable(refusal.text));
    QCOMPARE(page.names(), QStringList({QStringLiteral("Ann"), QString(), QString()}));
    QCOMPARE(get_participants(project).size(), 2);
    // The failed deletion also leaves exactly one entry in the project's error log. Bob's
    // successful one left none.
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE function = 'delete_participant'")),
             std::optional<qint64>(1));
}

void TestParticipantsPage::context_menu_deletes_selection()
{
    ParticipantsPage page({QStringLiteral("Ann|||"), QStringLiteral("Bob|||")});
    auto* manager = page.fx.app->participants_manager;
    // The timer callbacks below write to this list by reference, so it has to outlive both of
    // them.
    QStringList entries;
    // Armed before the menu is requested, because show_context_menu does not return while the menu
    // is open. The callback runs inside the menu's event loop, 50 ms later, and picks the entry
    // there.
    QTimer::singleShot(50, [&] {
        if (auto* menu = page.table->findChild<QMenu*>(QStringLiteral("participants_context_menu"))) {
            for (QAction* action : menu->actions())
                entries << action->text();
            menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    page.table->setCurrentCell(1, 2);
    page.fx.hook.answer_question(true);
    manager->show_context_menu(QPoint(5, 5));
    QCOMPARE(entries, QStringList({QStringLiteral("Delete Participant")}));
    QCOMPARE(page.names(), QStringList({QStringLiteral("Ann"), QString()}));

    // No menu on the blank row.
    page.table->setCurrentCell(1, 1);
    entries.clear();
    // With no menu, show_context_menu returns at once and this timer is still pending, so the wait
    // of 100 ms below gives it time to run. If a menu did open, closing it lets the test go on to
    // its failing comparison instead of hanging.
    QTimer::singleShot(50, [&] {
        auto* menu = page.table->findChild<QMenu*>(QStringLiteral("participants_context_menu"));
        entries << (menu ? QStringLiteral("menu") : QStringLiteral("none"));
        if (menu)
            menu->close();
    });
    manager->show_context_menu(QPoint(5, 5));
    QTest::qWait(100);
    QCOMPARE(entries, QStringList({QStringLiteral("none")}));
    // The single Yes was used up by deleting Bob, and the blank row asked nothing more.
    QCOMPARE(page.fx.hook.unused_answers(), 0);
}

TOLVANE_TEST_MAIN(TestParticipantsPage)
#include "test_participants_page.moc"

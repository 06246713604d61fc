// File > Open Example and Tools > Reset Example in the main window, on a small fixture seed.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/paths.h"
#include "test_main.h"
#include "test_support.h"
#include "widgets/message_box.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTest>

using namespace tolvane;
using namespace Qt::StringLiterals;
using message_box::Kind;

namespace {

// Each statement leaves a value that a test reads back: 'EX-1' and 'Example' end up in the window
// title, 'Node 1' is the only node of an untouched example, and 'Pumps' is the drawing title. The
// drawing is updated, not inserted, so its row must exist before the seed runs. SQL accepts an
// UPDATE that matches no row without an error, and only the later check on the title would show
// it.
const QString SEED = u"UPDATE project_info SET project_number = 'EX-1', project_name = 'Example' WHERE id = 1;\n"
                     "INSERT INTO nodes (id, name) VALUES (1, 'Node 1');\n"
                     "UPDATE drawings SET title = 'Pumps' WHERE drawing_number = 'P&ID 001';\n"_s;

// Missing parent folders are created first, so a path like "x-wal/held" also makes a folder called
// "x-wal". WriteOnly truncates, so a second call for the same path replaces the content, which is
// how a test swaps the seed. A failed QVERIFY here returns from this helper only; the calling test
// runs on, though it is marked as failed.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The example's seed under the environment's assets and one drawing PDF under data/PIDs.
void write_example_sources(const QString& seed = SEED)
{
    write_file(resource_path(u"assets/nimboenergy_seed.sql"_s), seed.toUtf8());
    write_file(data_path(u"data/PIDs/P&ID 001.pdf"_s), "%PDF-1.4\n%%EOF\n");
}

QString example_path()
{
    return data_path(u"data/NimboEnergy.db"_s);
}

// Reads through a read-only connection of its own, so the result is what has been committed to the
// file and not what the window's connection holds. Ordering by id lets callers compare whole
// lists.
QStringList node_names(const QString& path)
{
    Connection c = Connection::open(path, Connection::OpenMode::ReadOnly);
    QStringList names;
    Query q(c, u"SELECT name FROM nodes ORDER BY id"_s);
    while (q.next())
        names << q.text(0);
    return names;
}

// Joins title and text, as in "Reset Complete: The example database...", so that one comparison
// covers the number, order, titles and texts of the boxes of a kind.
QStringList texts_of(const message_box::TestHook& hook, Kind kind)
{
    QStringList texts;
    for (const message_box::Shown& shown : hook.shown_of(kind))
        texts << shown.title + u": "_s + shown.text;
    return texts;
}

// Finds the action by object name. The checks that follow a call rely on the command being
// finished when trigger() returns.
void trigger(ReviewApp& app, const char* action)
{
    app.findChild<QAction*>(QLatin1StringView(action))->trigger();
}

} // namespace

// Each test sets up in the same order: the temporary environment, the example sources, the message
// box hook, then the window. Locals are destroyed in reverse, so the window goes before the hook
// that answers it and the folders it works in. Answers are queued on the hook before the action
// that asks for them, because the box appears while trigger() is still running.
class TestExampleProjectGui final : public QObject
{
    Q_OBJECT

private slots:
    void first_open_builds_then_reopens_with_edits();
    void reset_with_the_example_open_shows_its_first_state();
    void reset_keeps_another_project_open();
    void reset_declined_changes_nothing();
    void failed_build_warns_and_leaves_nothing_data();
    void failed_build_warns_and_leaves_nothing();
    void reset_that_cannot_delete_reports_it();
};

void TestExampleProjectGui::first_open_builds_then_reopens_with_edits()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    write_example_sources();
    message_box::TestHook hook;
    ReviewApp app;

    // With no example on disk yet, the first open has to build it.
    QVERIFY(!QFileInfo::exists(example_path()));
    trigger(app, "action_open_example");
    QVERIFY(app.has_project());
    QCOMPARE(*app.project_db_file, example_path());
    QCOMPARE(app.stacked_widget->currentIndex(), int(ReviewApp::PROJECT_PAGE));
    // Only the end of the title is compared: the file name, then the number and name that the seed
    // put into project_info.
    QVERIFY2(app.windowTitle().endsWith(u" - NimboEnergy.db - EX-1 - Example"_s), qPrintable(app.windowTitle()));
    QCOMPARE(get_recent_files(app.db_connection).value(0), QFileInfo(example_path()).absoluteFilePath());
    // Neither building nor opening the example may show a box when it succeeds.
    QVERIFY(hook.shown().isEmpty());

    // An edit, the project closed, the example opened again: the same file with the edit.
    QVERIFY(insert_node(app.project_db, u"Node 2"_s, QString()));
    trigger(app, "action_close_project");
    QVERIFY(!app.has_project());
    trigger(app, "action_open_example");
    QVERIFY(app.has_project());
    QCOMPARE(*app.project_db_file, example_path());
    QCOMPARE(node_names(example_path()), (QStringList{u"Node 1"_s, u"Node 2"_s}));
    // Opening it while it is open also keeps it.
    trigger(app, "action_open_example");
    QCOMPARE(node_names(example_path()), (QStringList{u"Node 1"_s, u"Node 2"_s}));
    QVERIFY(hook.shown().isEmpty());
}

void TestExampleProjectGui::reset_with_the_example_open_shows_its_first_state()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    write_example_sources();
    message_box::TestHook hook;
    ReviewApp app;
    trigger(app, "action_open_example");
    QVERIFY(insert_node(app.project_db, u"Node 2"_s, QString()));
    // The view and the stored name are both changed so that the reset has something to undo:
    // afterwards the window must be on PROJECT_PAGE, with 'Example' back in its title.
    app.show_view(2);
    QVERIFY(update_project_info(app.project_db, ProjectInfo{1, u"EX-1"_s, u"Changed"_s, {}, {}, {}, {}, {}}));

    hook.answer_question(true);
    trigger(app, "action_reset_example");
    QCOMPARE(texts_of(hook, Kind::Question),
             QStringList{u"Reset Example: Reset Example Database to Original State?"_s});
    QCOMPARE(texts_of(hook, Kind::Information),
             QStringList{u"Reset Complete: The example database was successfully recreated."_s});
    QVERIFY(app.has_project());
    QCOMPARE(*app.project_db_file, example_path());
    QCOMPARE(app.stacked_widget->currentIndex(), int(ReviewApp::PROJECT_PAGE));
    QVERIFY2(app.windowTitle().endsWith(u" - EX-1 - Example"_s), qPrintable(app.windowTitle()));
    // 'Node 2' was committed before the reset, so its absence shows that the file was rebuilt and
    // not merely reopened.
    QCOMPARE(node_names(example_path()), QStringList{u"Node 1"_s});
    // The connection is the rebuilt file's.
    QCOMPARE(get_project_info(app.project_db)->project_name, std::optional<QString>(u"Example"_s));
    QCOMPARE(scalar_text(app.project_db, u"SELECT title FROM drawings"_s), std::optional<QString>(u"Pumps"_s));
}

void TestExampleProjectGui::reset_keeps_another_project_open()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    write_example_sources();
    QString other;
    {
        // The block ends this connection before the window opens the same file.
        Connection project = env.new_project(u"other.db"_s, &other);
        QVERIFY(insert_node(project, u"Other node"_s, QString()));
    }
    message_box::TestHook hook;
    ReviewApp app;
    trigger(app, "action_open_example");
    // Edits the example before switching away, so that the node list can later prove the reset
    // happened while another project was open.
    QVERIFY(insert_node(app.project_db, u"Node 2"_s, QString()));
    hook.answer_file(other);
    trigger(app, "action_open");
    QCOMPARE(*app.project_db_file, other);

    hook.answer_question(true);
    trigger(app, "action_reset_example");
    QCOMPARE(texts_of(hook, Kind::Information),
             QStringList{u"Reset Complete: The example database was successfully recreated."_s});
    QVERIFY(app.has_project());
    QCOMPARE(*app.project_db_file, other);
    QCOMPARE(scalar_text(app.project_db, u"SELECT name FROM nodes"_s), std::optional<QString>(u"Other node"_s));
    // A write through the window's own connection shows that the reset left it open and usable.
    QVERIFY(insert_node(app.project_db, u"Still writable"_s, QString()));
    QCOMPARE(node_names(example_path()), QStringList{u"Node 1"_s});

    // Without an example on disk the reset simply builds one.
    app.close_project();
    QVERIFY(QFile::remove(example_path()));
    hook.answer_question(true);
    trigger(app, "action_reset_example");
    QVERIFY(!app.has_project());
    QCOMPARE(node_names(example_path()), QStringList{u"Node 1"_s});
}

void TestExampleProjectGui::reset_declined_changes_nothing()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    write_example_sources();
    message_box::TestHook hook;
    ReviewApp app;
    trigger(app, "action_open_example");
    QVERIFY(insert_node(app.project_db, u"Node 2"_s, QString()));

    hook.answer_question(false);
    trigger(app, "action_reset_example");
    QVERIFY(app.has_project());
    QCOMPARE(node_names(example_path()), (QStringList{u"Node 1"_s, u"Node 2"_s}));
    // The single box is the question itself; declining gives no completion message.
    QCOMPARE(hook.shown().size(), 1);
}

// Qt Test pairs this with the test of the same name without "_data" and runs that test once per
// row.
void TestExampleProjectGui::failed_build_warns_and_leaves_nothing_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("seed"); // empty: no seed script at all
    QTest::addColumn<QString>("warning");

    // The good statements run first and the repeated id 1 then breaks a UNIQUE constraint, so the
    // build fails when there is already content to clean up.
    const QString bad = SEED + u"INSERT INTO nodes (id, name) VALUES (1, 'Duplicate');\n"_s;
    QTest::newRow("open, seed fails part way")
        << false << bad << u"Example Not Found: The example project could not be created."_s;
    QTest::newRow("open, no seed") << false << QString()
                                   << u"Example Not Found: The example project could not be created."_s;
    QTest::newRow("reset, seed fails part way")
        << true << bad << u"Example Not Found: The example project could not be recreated."_s;
}

void TestExampleProjectGui::failed_build_warns_and_leaves_nothing()
{
    QFETCH(bool, reset);
    QFETCH(QString, seed);
    QFETCH(QString, warning);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    write_example_sources();
    message_box::TestHook hook;
    ReviewApp app;
    // This must come before the seed is spoiled, since the example can only be built from the good
    // one.
    if (reset) {
        // The example is open when the reset finds the seed broken: the window is left without a project.
        trigger(app, "action_open_example");
        QVERIFY(app.has_project());
        hook.answer_question(true);
    }
    if (seed.isEmpty())
        QVERIFY(QFile::remove(resource_path(u"assets/nimboenergy_seed.sql"_s)));
    else
        write_example_sources(seed);

    trigger(app, reset ? "action_reset_example" : "action_open_example");
    QCOMPARE(texts_of(hook, Kind::Warning), QStringList{warning});
    QVERIFY(!app.has_project());
    QCOMPARE(app.stacked_widget->currentIndex(), int(ReviewApp::NO_PROJECT_PAGE));
    QVERIFY(!QFileInfo::exists(example_path()));
    // Only the main database is left in data/: no half-built file under any name.
    const QStringList left = QDir(data_path(u"data"_s)).entryList(QDir::Files | QDir::Hidden);
    // The filter matches part of a name, so it also catches companions such as NimboEnergy.db-wal,
    // and QDir::Hidden adds hidden files to the list.
    QCOMPARE(left.filter(u"NimboEnergy"_s), QStringList{});
    // Opening and resetting log the failed seed under the same function name, so one query serves
    // both. The row without a seed has no UNIQUE error to look for.
    if (!seed.isEmpty())
        QCOMPARE(scalar_int(app.db_connection,
                            u"SELECT COUNT(*) FROM errorlogs WHERE unit = 'ReviewApp' AND "
                            "function = '_ensure_example_db' AND message LIKE '%UNIQUE%'"_s),
                 std::optional<qint64>(1));
}

void TestExampleProjectGui::reset_that_cannot_delete_reports_it()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    write_example_sources();
    message_box::TestHook hook;
    ReviewApp app;
    trigger(app, "action_open_example");
    QVERIFY(insert_node(app.project_db, u"Node 2"_s, QString()));
    app.close_project();
    // A write-ahead log that cannot be deleted (a folder in its place) must not be left beside a new file.
    write_file(example_path() + u"-wal/held"_s, "x");

    hook.answer_question(true);
    trigger(app, "action_reset_example");
    const QList<message_box::Shown> critical = hook.shown_of(Kind::Critical);
    QCOMPARE(critical.size(), 1);
    QCOMPARE(critical.first().title, u"Reset Failed"_s);
    // Only the start is compared, up to where the message goes on to say what could not be
    // deleted.
    QVERIFY2(critical.first().text.startsWith(u"Failed to reset the example database.\n\nCannot delete "_s),
             qPrintable(critical.first().text));
    QVERIFY(hook.shown_of(Kind::Information).isEmpty());
    QCOMPARE(
        scalar_int(app.db_connection,
                   u"SELECT COUNT(*) FROM errorlogs WHERE unit = 'ReviewApp' AND function = 'reset_example_project'"_s),
        std::optional<qint64>(1));
}

TOLVANE_TEST_MAIN(TestExampleProjectGui)
#include "test_example_project_gui.moc"

// tolvane-cli restore-defaults and clear: the maintenance tools without a screen.
#include "cli_runner.h"
#include "core/connection.h"
#include "core/paths.h"
#include "test_main.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace tolvane;

using test::run_cli;

namespace {

// Counts on the tools putting "_bk_" into each backup's name. Subfolders are not searched, and a
// folder that does not exist gives an empty list, so a run without a backup simply compares as 0.
QStringList backups(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*_bk_*")}, QDir::Files);
}

} // namespace

// Each case starts a command through run_cli, then judges it from outside by exit code, printed
// text and the rows and files left behind. Qt Test pairs a slot with the one named after it plus
// _data and runs it once per row, with a new TempEnvironment each time, so no row sees another's
// damage.
class TestMaintenanceCli final : public QObject
{
    Q_OBJECT

private slots:
    void restore_defaults_data();
    void restore_defaults();
    void clear_data();
    void clear();
    void example();
};

void TestMaintenanceCli::restore_defaults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("review_types"); // after the run; the damage leaves 5
    QTest::addColumn<int>("backups");
    // The expected text is only a prefix: it stops after the heading, and whatever follows it is
    // not compared.
    QTest::newRow("review types") << QStringList{QStringLiteral("--review-types")} << 0
                                  << "1 review type restored\n\nBackup saved to:\n"
                                  << 6 << 1;
    // One review type is counted because the test deletes exactly one, while 13 deviation lists
    // are reported although the test removed none.
    QTest::newRow("all without backup") << QStringList{QStringLiteral("--all"), QStringLiteral("--no-backup")} << 0
                                        << "1 review type restored\n13 deviation lists restored\n"
                                        << 6 << 0;
    // The damaged review types must stay at 5 here, which proves that choosing one kind of default
    // leaves the others alone.
    QTest::newRow("client only") << QStringList{QStringLiteral("--client"), QStringLiteral("--no-backup")} << 0
                                 << "1 client restored\n"
                                 << 5 << 0;
    // An empty prefix matches any output, so the two usage rows rest on the exit code, the
    // unchanged counts and the usage text checked at the end of restore_defaults().
    QTest::newRow("no choice") << QStringList{QStringLiteral("--no-backup")} << 2 << QString() << 5 << 0;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--everything")} << 2 << QString() << 5 << 0;
}

void TestMaintenanceCli::restore_defaults()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(int, review_types);
    QFETCH(int, backups);
    test::TempEnvironment env;
    // Takes one of six review types away, leaving 5; a run that restores them brings the count
    // back to 6.
    env.main_db().execute_script(QStringLiteral("DELETE FROM review_types WHERE review_type = 'HRA'"));
    env.main_db().close();
    const test::CliResult r = run_cli(QStringList{QStringLiteral("restore-defaults")} + args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.out.startsWith(out), qPrintable(r.out));
    QCOMPARE(test::count_rows(env.main_db(), QStringLiteral("review_types")), review_types);
    // The leading :: is needed because the local int fetched above hides the helper function of
    // the same name.
    QCOMPARE(::backups(env.path(QStringLiteral("data"))).size(), backups);
    if (code == 2)
        QVERIFY(r.err.startsWith(QStringLiteral("Usage: tolvane-cli restore-defaults")));
}

void TestMaintenanceCli::clear_data()
{
    QTest::addColumn<QStringList>("args"); // "STUDY" stands for the study's path
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("nodes");
    QTest::addColumn<int>("participants");
    QTest::addColumn<int>("backups");
    const QString study = QStringLiteral("STUDY");
    // The one row without --no-backup that succeeds, so the only one that expects a backup file.
    QTest::newRow("nodes with backup") << QStringList{study, QStringLiteral("--categories"), QStringLiteral("nodes")}
                                       << 0 << "Cleared: Nodes\nBackup saved to: " << 0 << 1 << 1;
    // The categories are asked for as participants, actions, review but reported in another order:
    // the tool uses its own. Actions go before participants because an action still naming a
    // participant blocks the delete, as the next row shows.
    QTest::newRow("several without backup")
        << QStringList{study, QStringLiteral("--categories"), QStringLiteral("participants,actions,review"),
                       QStringLiteral("--no-backup")}
        << 0 << "Cleared: Actions, Review, Participants\n"
        << 1 << 0 << 0;
    // The action added in clear() names participant 1, so this delete fails with code 1 and the
    // rollback leaves both counts at 1.
    QTest::newRow("participants named by an action")
        << QStringList{study, QStringLiteral("--categories"), QStringLiteral("participants"),
                       QStringLiteral("--no-backup")}
        << 1 << "Failed to clear project data. Changes have been rolled back: " << 1 << 1 << 0;
    // One bad name refuses the whole request: "nodes" is valid, yet the node is still there
    // afterwards.
    QTest::newRow("unknown category") << QStringList{study, QStringLiteral("--categories"),
                                                     QStringLiteral("nodes,notes")}
                                      << 2 << "Unknown category: notes" << 1 << 1 << 0;
    QTest::newRow("no categories") << QStringList{study} << 2 << "Usage: tolvane-cli clear" << 1 << 1 << 0;
    QTest::newRow("missing file") << QStringList{QStringLiteral("missing.db"), QStringLiteral("--categories"),
                                                 QStringLiteral("nodes")}
                                  << 1 << "File not found: " << 1 << 1 << 0;
}

void TestMaintenanceCli::clear()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, nodes);
    QFETCH(int, participants);
    QFETCH(int, backups);
    test::TempEnvironment env;
    const QString path = test::make_small_study(env, QStringLiteral("study.db"));
    {
        // The block ends this connection's life before the command opens the same file. The
        // action's responsible_id of 1 is what makes clearing participants alone fail.
        Connection c = Connection::open(path);
        c.execute_script(QStringLiteral("INSERT INTO actions (action_text, "
                                        "responsible_id, status_id, action_num) "
                                        "VALUES ('Check', 1, 1, 1)"));
    }
    // The rows are built before any environment exists, so the real paths can only be filled in
    // here.
    args.replaceInStrings(QStringLiteral("STUDY"), path);
    args.replaceInStrings(QStringLiteral("missing.db"), env.path(QStringLiteral("missing.db")));
    const test::CliResult r = run_cli(QStringList{QStringLiteral("clear")} + args);
    QCOMPARE(r.code, code);
    // Success is reported on standard output and failure on standard error; the failure text of
    // this check shows both.
    QVERIFY2((code == 0 ? r.out : r.err).startsWith(message), qPrintable(r.out + r.err));
    Connection c = Connection::open(path, Connection::OpenMode::ReadOnly);
    QCOMPARE(test::count_rows(c, QStringLiteral("nodes")), nodes);
    QCOMPARE(test::count_rows(c, QStringLiteral("participants")), participants);
    // Backups of a study are looked for in the environment's root, those of restore-defaults in
    // its data folder.
    QCOMPARE(::backups(env.root()).size(), backups);
}

void TestMaintenanceCli::example()
{
    // The shipped seed; no PDF folders in this environment, which the example simply goes without.
    test::TempEnvironment env;
    // Worked out before the resource root is changed further down, so the last check still looks
    // at the place where the example was built.
    const QString file = QFileInfo(data_path(QStringLiteral("data/NimboEnergy.db"))).absoluteFilePath();
    test::CliResult r = run_cli({QStringLiteral("example")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QDir::toNativeSeparators(file) + QLatin1Char('\n'));
    // Opens and drops its own connection on every call, so none of these handles is still open
    // when a later run removes and rebuilds the file.
    const auto nodes = [&] {
        Connection c = Connection::open(file, Connection::OpenMode::ReadOnly);
        return test::count_rows(c, QStringLiteral("nodes"));
    };
    const qint64 shipped = nodes();
    QVERIFY(shipped > 0);
    {
        Connection c = Connection::open(file);
        c.execute_script(QStringLiteral("INSERT INTO nodes (name) VALUES ('Added')"));
    }

    // Built once: the next run prints the same file with the edit kept; --reset builds it afresh.
    r = run_cli({QStringLiteral("example")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QDir::toNativeSeparators(file) + QLatin1Char('\n'));
    QCOMPARE(nodes(), shipped + 1);
    r = run_cli({QStringLiteral("example"), QStringLiteral("--reset")});
    QCOMPARE(r.code, 0);
    QCOMPARE(nodes(), shipped);

    // restore-defaults knows --all, but this command must refuse it as a usage error.
    r = run_cli({QStringLiteral("example"), QStringLiteral("--all")});
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.startsWith(QStringLiteral("Usage: tolvane-cli example")));

    // Without its seed nothing can be built, and the reset has already removed the old file.
    set_resource_root(env.path(QStringLiteral("no_seed")));
    r = run_cli({QStringLiteral("example"), QStringLiteral("--reset")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("seed script is missing")), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(file));
}

TOLVANE_TEST_GUILESS_MAIN(TestMaintenanceCli)
#include "test_maintenance_cli.moc"

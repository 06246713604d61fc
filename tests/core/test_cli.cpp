// tolvane-cli: new, check and upgrade on healthy, old, foreign and broken files; the actions register.
#include "cli_runner.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/paths.h"
#include "legacy_project.h"
#include "test_main.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace tolvane;

using test::run_cli;

namespace {

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look alike.
// Tests that care about the difference check for the file's existence as well.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Drives the command line through run_cli and judges it by exit code, standard output and standard
// error. The codes are a contract for scripts: 0 for success, 1 for a file that is refused or has
// a problem, 2 for wrong usage. Where a command must not write, the file's bytes are compared
// before and after.
class TestCli final : public QObject
{
    Q_OBJECT

private slots:
    void new_creates_a_healthy_project();
    void upgrade_then_check_an_old_file_data();
    void upgrade_then_check_an_old_file();
    void refusals_leave_files_unchanged_data();
    void refusals_leave_files_unchanged();
    void check_reports_a_damaged_file();
    void check_reports_an_unfinished_write();
    void upgrade_rolls_back_an_unfinished_write_data();
    void upgrade_rolls_back_an_unfinished_write();
    void actions_lists_the_register();
    void actions_refuses_a_foreign_file();
    void usage_errors_exit_2_data();
    void usage_errors_exit_2();
};

// Follows a new project from creation through its stored settings to a check that finds it
// healthy, and ends with a second new on the same path.
void TestCli::new_creates_a_healthy_project()
{
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("Unit.db"));
    test::CliResult r = run_cli({QStringLiteral("new"), path});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith(QStringLiteral("Created ")));
    {
        // The block closes the connection before the next command opens the same file.
        Connection c = Connection::open(path);
        QVERIFY(get_project_info(c)->client_id); // the example client from the shipped main database
        // The output folder is stored as a full path beside the project file, in the cleaned form
        // with forward slashes, so the expected value is cleaned as well.
        QCOMPARE(get_setting(c, QStringLiteral("minutes_output")),
                 std::optional<QString>(QDir::cleanPath(env.path(QStringLiteral("reports")))));
    }
    r = run_cli({QStringLiteral("check"), path});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QStringLiteral("Upgrade needed: no")));
    QVERIFY(r.out.contains(QStringLiteral("Integrity check: ok")));
    QVERIFY(r.out.contains(QStringLiteral("Foreign key check: ok")));
    // The indent and the line break pin the whole line; without the break, a count of 40 would
    // match too.
    QVERIFY(r.out.contains(QStringLiteral("  action_statuses: 4\n")));
    QVERIFY(r.out.contains(QStringLiteral("Status: healthy")));
    // A second new on the same path is refused rather than reusing the file.
    QCOMPARE(run_cli({QStringLiteral("new"), path}).code, 1);
}

void TestCli::upgrade_then_check_an_old_file_data()
{
    QTest::addColumn<bool>("backup");
    QTest::newRow("with backup") << true;
    QTest::newRow("--no-backup") << false;
}

// Takes a file that records no version through the whole upgrade and then checks and upgrades it
// once more. The backup option must change nothing but the backup.
void TestCli::upgrade_then_check_an_old_file()
{
    QFETCH(bool, backup);
    test::TempEnvironment env;
    env.main_db();
    const QString path = env.path(QStringLiteral("Old.db"));
    // The empty optional leaves the version out, which the check has to report as "none" and not
    // as an error.
    test::create_legacy_project(path, std::nullopt);
    test::CliResult r = run_cli({QStringLiteral("check"), path});
    QVERIFY(r.out.contains(QStringLiteral("Recorded version: none")));
    QVERIFY(r.out.contains(QStringLiteral("Upgrade needed: yes")));

    QStringList args{QStringLiteral("upgrade"), path};
    if (!backup)
        args << QStringLiteral("--no-backup");
    r = run_cli(args);
    QCOMPARE(r.code, 0);
    // Without a recorded version the upgrade starts at 26.05.0 and goes step by step. This early
    // step and the late one below show that a single run covers the chain up to 26.09.15.
    QVERIFY(r.out.contains(QStringLiteral("26.05.0 -> 26.06.0\n")));
    QVERIFY(r.out.contains(QStringLiteral("26.09.12 -> 26.09.13\n")));
    QVERIFY(r.out.contains(QStringLiteral("Version: 26.09.15")));
    // Compares with the flag instead of just looking for the text, so a backup made in spite of
    // --no-backup fails as well.
    QCOMPARE(r.out.contains(QStringLiteral("Backup created: Old_bk_")), backup);
    QCOMPARE(QDir(env.root()).entryList({QStringLiteral("Old_bk_*.db")}).size(), backup ? 1 : 0);

    r = run_cli({QStringLiteral("check"), path});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QStringLiteral("Status: healthy")));
    // The cause from the old file is still there after the upgrade: the content was carried over,
    // not just the tables.
    QVERIFY(r.out.contains(QStringLiteral("  causes: 1\n")));
    // A second upgrade finds nothing to do, so running it again is harmless.
    QVERIFY(run_cli({QStringLiteral("upgrade"), path}).out.contains(QStringLiteral("No upgrade needed")));
}

// The kind says what the test puts at the path, and the message is a part of what must appear on
// standard error. Check and upgrade share most kinds, since both have to turn down the same files
// with the same words.
void TestCli::refusals_leave_files_unchanged_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // A refused file exits 1 with one line saying why.
    QTest::newRow("check missing") << "check" << "missing" << 1 << "File not found";
    QTest::newRow("upgrade missing") << "upgrade" << "missing" << 1 << "File not found";
    QTest::newRow("check text file") << "check" << "text" << 1 << "input.db is not a Tolvane project file (it is not an SQLite database).";
    QTest::newRow("upgrade text file") << "upgrade" << "text" << 1 << "input.db is not a Tolvane project file (it is not an SQLite database).";
    QTest::newRow("upgrade foreign sqlite") << "upgrade" << "foreign" << 1 << "input.db is not a Tolvane project file (it holds the tables of another program).";
    QTest::newRow("check foreign sqlite") << "check" << "foreign" << 1 << "input.db is not a Tolvane project file (it holds the tables of another program).";
    QTest::newRow("upgrade foreign settings") << "upgrade" << "foreign settings" << 1 << "input.db is not a Tolvane project file (it holds the tables of another program).";
    QTest::newRow("check foreign settings") << "check" << "foreign settings" << 1 << "input.db is not a Tolvane project file (it holds the tables of another program).";
    QTest::newRow("upgrade empty file") << "upgrade" << "empty" << 1 << "input.db is not a Tolvane project file (it is empty).";
    QTest::newRow("check empty file") << "check" << "empty" << 1 << "input.db is not a Tolvane project file (it is empty).";
    QTest::newRow("check main database") << "check" << "main" << 1 << "Cannot use tolvane.db as a project file.";
    QTest::newRow("upgrade main database") << "upgrade" << "main" << 1 << "Cannot use tolvane.db as a project file.";
    // For new, the main database is refused by its own message, not by the general "File already
    // exists".
    QTest::newRow("new main database") << "new" << "main" << 1 << "Cannot use tolvane.db as a project file.";
    // The kind matters here just because it puts a file at the path; new must not look inside it
    // or overwrite it.
    QTest::newRow("new existing file") << "new" << "foreign" << 1 << "File already exists";
    // The file is a real project at 26.09.02 that could be upgraded, so its read-only state is the
    // sole reason to refuse it.
    QTest::newRow("upgrade read-only file") << "upgrade" << "read-only" << 1 << "The file input.db is read-only.";
}

// Prepares one input, runs one command and checks that nothing on disk changed. The last check
// counts the names starting with "input" in the folder: 1 is the file itself, and 0 is right for a
// missing one. A backup or journal beside it would raise the count.
void TestCli::refusals_leave_files_unchanged()
{
    QFETCH(QString, command);
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, message);
    test::TempEnvironment env;
    env.main_db();
    // The kind "missing" matches none of the branches below, so nothing is created at this path.
    QString path = env.path(QStringLiteral("input.db"));
    if (kind == QStringLiteral("text")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Gives 22 times 50, or 1100 bytes, well over SQLite's 100-byte header, so the file is
        // turned down for its content and not for being too short.
        f.write(QByteArray("not a database at all\n").repeated(50));
    } else if (kind == QStringLiteral("foreign")) {
        Connection c = Connection::open(path);
        c.execute_script(QStringLiteral("CREATE TABLE inventory (tag TEXT); INSERT INTO inventory VALUES ('P-101');"));
        c.close();
    } else if (kind == QStringLiteral("foreign settings")) {
        // Another program's settings table: a name in common, not our columns.
        Connection c = Connection::open(path);
        c.execute_script(QStringLiteral("CREATE TABLE settings (name TEXT, setting TEXT); "
                                        "INSERT INTO settings VALUES ('theme', 'dark');"));
        c.close();
    } else if (kind == QStringLiteral("empty")) {
        QFile f(path);
        // Opening for writing is enough to create a file of zero bytes; it is closed at the end of
        // the branch.
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == QStringLiteral("read-only")) {
        test::create_legacy_project(path, QStringLiteral("26.09.02"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (kind == QStringLiteral("main")) {
        // Points at the main database itself instead of input.db, which is why the count of
        // "input" files is skipped for this kind.
        path = main_db_path();
    }
    // Read after the connections above are closed, so that later differences can come from the
    // command alone.
    const QByteArray before = read_all(path);
    const test::CliResult r = run_cli({command, path});
    QCOMPARE(r.code, code);
    if (!message.isEmpty())
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Exactly one line break means one line of explanation, with no usage text or second error
    // behind it.
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    QCOMPARE(read_all(path), before);
    // Needed beside the comparison of bytes, because an empty file created by the command would
    // read the same as a missing one.
    if (kind == QStringLiteral("missing"))
        QVERIFY(!QFileInfo::exists(path));
    // Nothing was made beside it either: no backup, no journal.
    if (kind != QStringLiteral("main"))
        QCOMPARE(QDir(env.root()).entryList({QStringLiteral("input*")}, QDir::Files | QDir::Hidden).size(),
                 kind == QStringLiteral("missing") ? 0 : 1);
}

// Damages the middle of a healthy project and leaves its start alone, so the file still passes for
// an SQLite database and the fault has to be found by reading further. Check and upgrade must both
// fail without changing a byte.
void TestCli::check_reports_a_damaged_file()
{
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("Damaged.db"));
    QVERIFY(run_cli({QStringLiteral("new"), path}).code == 0);
    {
        Connection c = Connection::open(path);
        c.execute_script(QStringLiteral("CREATE TABLE filler (x TEXT);"));
        // 200 rows of 400 characters make about 80,000 bytes of content, enough to carry the file
        // past the range overwritten below.
        for (int i = 0; i < 200; ++i)
            exec(c, QStringLiteral("INSERT INTO filler VALUES (?)"), QString(400, QLatin1Char('a' + i % 26)));
    }
    // Scribble over a page in the middle of the file.
    QByteArray bytes = read_all(path);
    QVERIFY(bytes.size() > 40000);
    // Overwrites 4096 bytes, from 20000 to 24095. With pages of 4096 bytes that is the end of the
    // page starting at 16384 and most of the one starting at 20480. The value changes with the
    // position, so the range is not a run of equal bytes: the first is 0x5a ^ 0x20, or 0x7a.
    for (int i = 20000; i < 24096; ++i)
        bytes[i] = static_cast<char>(0x5a ^ (i & 0xff));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    test::CliResult r = run_cli({QStringLiteral("check"), path});
    // Asks for failure without a fixed code or text, since the damage may show up when the file is
    // opened or later in the integrity check.
    QVERIFY2(r.code != 0, qPrintable(r.out + r.err));
    QCOMPARE(read_all(path), bytes);
    r = run_cli({QStringLiteral("upgrade"), path});
    QVERIFY(r.code != 0);
    QCOMPARE(read_all(path), bytes);
}

// A rollback journal left by a crash is normally played back by the next SQLite connection that
// reads the file, which would alter it. A check has to notice the journal first and report it,
// leaving both files as they are.
void TestCli::check_reports_an_unfinished_write()
{
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("Crash.db"));
    QCOMPARE(run_cli({QStringLiteral("new"), path}).code, 0);
    QVERIFY(test::leave_unfinished_write(path));
    const QString journal = path + QStringLiteral("-journal");
    // Taken after the simulated crash: the half-written state is what must be preserved, not the
    // state before it.
    const QByteArray file_before = read_all(path);
    const QByteArray journal_before = read_all(journal);

    const test::CliResult r = run_cli({QStringLiteral("check"), path});
    QCOMPARE(r.code, 1);
    // Compares the whole text, so the message must name the file without its folder and tell the
    // user what will roll the write back.
    QCOMPARE(r.err, QStringLiteral("Crash.db holds an unfinished write from a crash; the next open for writing (the "
                                   "program or tolvane-cli upgrade) rolls it back.\n"));
    // A check changes nothing, the journal included.
    QCOMPARE(read_all(path), file_before);
    QCOMPARE(read_all(journal), journal_before);
}

void TestCli::upgrade_rolls_back_an_unfinished_write_data()
{
    QTest::addColumn<bool>("backup");
    QTest::newRow("with backup") << true;
    QTest::newRow("--no-backup") << false;
}

// Fixes the order of three steps: roll back, back up, upgrade. The backup shows it best: it holds
// no trace of the unfinished write, so it was made after the rollback, yet it still records
// 26.09.02, so it was made before the upgrade.
void TestCli::upgrade_rolls_back_an_unfinished_write()
{
    QFETCH(bool, backup);
    test::TempEnvironment env;
    env.main_db();
    const QString path = env.path(QStringLiteral("Old.db"));
    test::create_legacy_project(path, QStringLiteral("26.09.02"));
    QVERIFY(test::leave_unfinished_write(path));

    QStringList args{QStringLiteral("upgrade"), path};
    if (!backup)
        args << QStringLiteral("--no-backup");
    test::CliResult r = run_cli(args);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // Must be the first line, since the rollback comes before all else and changes the file even
    // when no backup is asked for.
    QVERIFY(r.out.startsWith(QStringLiteral("Rolled back an unfinished write left by a crash\n")));
    QVERIFY(r.out.contains(QStringLiteral("Version: 26.09.15")));
    // A journal that stayed behind could be played back over the upgraded file at the next open.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
    {
        // Opened read-only so that looking at the result cannot alter it. The table half_written
        // belongs to the unfinished write and must be gone.
        Connection c = Connection::open(path, Connection::OpenMode::ReadOnly);
        QVERIFY(!c.has_table(QStringLiteral("half_written")));
    }
    const QStringList made = QDir(env.root()).entryList({QStringLiteral("Old_bk_*")}, QDir::Files);
    QCOMPARE(made.size(), backup ? 1 : 0);
    if (backup) {
        Connection copy = Connection::open(env.path(made.first()), Connection::OpenMode::ReadOnly);
        // The version before the upgrade: restoring this copy gives back the old project.
        QCOMPARE(get_version(copy), std::optional<QString>(QStringLiteral("26.09.02")));
        QVERIFY(!copy.has_table(QStringLiteral("half_written")));
    }
    r = run_cli({QStringLiteral("check"), path});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QStringLiteral("Status: healthy")));
}

// Runs the register command in both its forms, JSON and text, over one project. The blank action
// in the middle takes number 2 and is left out, so both forms list the numbers 1 and 3.
void TestCli::actions_lists_the_register()
{
    test::TempEnvironment env;
    QString path;
    {
        Connection c = env.new_project(QStringLiteral("study.db"), &path);
        const qint64 ann = insert_participant(c, QStringLiteral("Ann"), {}, {}, {}, {}).value_or(0);
        const qint64 node = insert_node(c, QStringLiteral("N1"), QString()).value_or(0);
        const qint64 deviation = insert_node_deviation(c, node, QStringLiteral("High flow")).value_or(0);
        const qint64 cause = insert_cause(c, deviation, QStringLiteral("Valve fails open")).value_or(0);
        const qint64 first = insert_action_for_cause(c, cause, QStringLiteral("Fit a trip")).value_or(0);
        insert_action(c, QStringLiteral(" "));
        insert_action(c, QStringLiteral("Check sizing"));
        update_action_responsible(c, first, ann);
        update_action_due_date(c, first, QStringLiteral("2027-01-31"));
        // The values go by position: the fourth, the originator, is left empty and the fifth, the
        // reviewer, is Ann. The two must not be mixed up in the output.
        const qint64 closeout = upsert_action_closeout(
            c, first, {QStringLiteral("MIN-1-001"), QStringLiteral("0"), QStringLiteral("Trip fitted"), {}, ann, {}, {}})
                                    .value_or(0);
        insert_closeout_note(c, closeout, QStringLiteral("Tested"));
        insert_closeout_attachment(c, closeout, QStringLiteral("CERT"), QStringLiteral("B"), {}, std::nullopt);
        // An attachment without a revision, next to one with "B": the output has to read "PHOTO"
        // with no "Rev" behind it, but "CERT Rev B".
        insert_closeout_attachment(c, closeout, QStringLiteral("PHOTO"), QString(), {}, std::nullopt);
        // Closed before the bytes are read below, so the comparison after the command starts from
        // a finished file.
        c.close();
    }
    const QByteArray before = read_all(path);
    test::CliResult r = run_cli({QStringLiteral("actions"), path, QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    QCOMPARE(read_all(path), before);
    // The underscore is there because register is a reserved word in C++.
    const QJsonArray register_ = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(register_.size(), 2);
    const QJsonObject first = register_.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("number")).toInteger(), 1);
    QCOMPARE(first.value(QStringLiteral("references")).toString(), QStringLiteral("N1 - High flow"));
    QCOMPARE(first.value(QStringLiteral("responsible")).toString(), QStringLiteral("Ann"));
    QCOMPARE(first.value(QStringLiteral("status")).toString(), QStringLiteral("Open"));
    const QJsonObject closeout = first.value(QStringLiteral("closeout")).toObject();
    QCOMPARE(closeout.value(QStringLiteral("doc_number")).toString(), QStringLiteral("MIN-1-001"));
    // isNull() is true for a JSON null but not for a key that is absent, so the key has to be
    // written even when there is no value. The same goes for the second action's person and
    // closeout below.
    QVERIFY(closeout.value(QStringLiteral("originator")).isNull());
    QCOMPARE(closeout.value(QStringLiteral("reviewer")).toString(), QStringLiteral("Ann"));
    QCOMPARE(closeout.value(QStringLiteral("notes")).toArray(), QJsonArray({QStringLiteral("Tested")}));
    QCOMPARE(closeout.value(QStringLiteral("attachments")).toArray(),
             QJsonArray({QStringLiteral("CERT Rev B"), QStringLiteral("PHOTO")}));
    const QJsonObject second = register_.at(1).toObject();
    QCOMPARE(second.value(QStringLiteral("number")).toInteger(), 3);
    QVERIFY(second.value(QStringLiteral("responsible")).isNull());
    QVERIFY(second.value(QStringLiteral("closeout")).isNull());

    r = run_cli({QStringLiteral("actions"), path});
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One heading line and the two actions with text.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).startsWith(QStringLiteral("No")));
    // The space after the number rules out a line for 10 or above.
    QVERIFY(lines.at(1).startsWith(QStringLiteral("1 ")));
    QVERIFY(lines.at(1).contains(QStringLiteral("MIN-1-001 Rev 0")));
    QVERIFY(lines.at(2).contains(QStringLiteral("Check sizing")));
}

// Standard output has to stay empty on a refusal, so a script that reads JSON from it does not get
// half a document or an error text; the reason goes to standard error.
void TestCli::actions_refuses_a_foreign_file()
{
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("foreign.db"));
    {
        Connection c = Connection::open(path);
        exec(c, QStringLiteral("CREATE TABLE other (x)"));
        c.close();
    }
    const test::CliResult r = run_cli({QStringLiteral("actions"), path, QStringLiteral("--json")});
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.contains(QStringLiteral("not a Tolvane project file")));
}

// The rows cover a missing command, an unknown one, too few and too many files, an option nobody
// knows, and --json, which actions takes, given to check.
void TestCli::usage_errors_exit_2_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{QStringLiteral("open"), QStringLiteral("x.db")};
    QTest::newRow("no file") << QStringList{QStringLiteral("check")};
    QTest::newRow("two files") << QStringList{QStringLiteral("check"), QStringLiteral("a.db"), QStringLiteral("b.db")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("new"), QStringLiteral("--force")};
    QTest::newRow("json on another command") << QStringList{QStringLiteral("check"), QStringLiteral("--json"), QStringLiteral("x.db")};
}

// None of the files named in the rows exists. The code is still 2 and not the 1 of "File not
// found", so the arguments are judged before a file is looked for.
void TestCli::usage_errors_exit_2()
{
    QFETCH(QStringList, args);
    test::TempEnvironment env;
    const test::CliResult r = run_cli(args);
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains(QStringLiteral("Usage: tolvane-cli")));
    QVERIFY(r.out.isEmpty());
}

TOLVANE_TEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"

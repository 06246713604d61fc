// The open sequence shared by New, Open, Recent and the command line, and its helpers.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/new_project_file_builder.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/version.h"
#include "legacy_project.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

using namespace tolvane;

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened.
// new_file_replaces_what_was_there uses this: with nothing at the path, the reads before and after
// building are both empty and compare equal.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns bare names, not paths, so callers join them with env.path() before opening one. The stem
// goes into a wildcard pattern: "Plant" finds Plant_bk_20251115_140327.db, whatever its extension.
QStringList backups_of(const QString& dir, const QString& stem)
{
    return QDir(dir).entryList({stem + QStringLiteral("_bk_*")}, QDir::Files);
}

// Every file in the folder, hidden ones and SQLite's journals included.
QStringList files_in(const QString& dir)
{
    // Only files directly in the folder are listed, in name order, so the result can be compared
    // as a whole list. Subfolders are left out, which is why failed_replacement_leaves_the_target
    // can expect an empty list while a folder named Plant.db still stands there.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Replaces existing content, since WriteOnly truncates. The file is flushed and closed when f goes
// out of scope, so the caller can read or open it right after the call.
void write_file(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Stands in for the user interface: it answers the upgrade question and keeps what the open
// sequence reported, for the test to check afterwards.
struct Recorder
{
    int prompts = 0;
    UpgradePrompt last_prompt;
    QStringList messages;
    QStringList damage;
    // Whether to upgrade, then whether to make a backup first. Tests that do not set it agree to
    // both.
    UpgradeDecision answer{true, true};

    // The lambdas hold a pointer to this Recorder, so it must outlive the open call and stay where
    // it is. A copy would not receive the reports. The answer is read when the question is asked,
    // not when the callbacks are made.
    OpenCallbacks callbacks()
    {
        OpenCallbacks cb;
        cb.confirm_upgrade = [this](const UpgradePrompt& p) {
            ++prompts;
            last_prompt = p;
            return answer;
        };
        // Text and display time are joined into one string so that a single comparison covers
        // both, as in "Backup created: <name> @4000".
        cb.status = [this](const QString& m, int ms) { messages << QStringLiteral("%1 @%2").arg(m).arg(ms); };
        cb.damaged = [this](const QString& d) { damage << d; };
        return cb;
    }
};

} // namespace

// Checks the open sequence from outside, by its effects. The file tests prepare a file in a
// TempEnvironment of their own, often keep its bytes, open it with a Recorder, and then compare
// prompts, messages, bytes and leftover files. Qt Test pairs a slot with its table by name, so a
// slot and its _data method must be renamed together. The slot then runs once per row, with a new
// environment each time.
class TestProjectFiles final : public QObject
{
    Q_OBJECT

private slots:
    void backup_name_data();
    void backup_name();
    void versioned_backup_name_data();
    void versioned_backup_name();
    void main_database_is_recognised();

    void current_file_opens_without_prompt();
    void damaged_file_opens_with_a_warning_unless_it_needs_an_upgrade_data();
    void damaged_file_opens_with_a_warning_unless_it_needs_an_upgrade();
    void older_file_with_and_without_backup_data();
    void older_file_with_and_without_backup();
    void declined_upgrade_opens_nothing_and_changes_nothing();
    void unreadable_files_fail_and_stay_unchanged_data();
    void unreadable_files_fail_and_stay_unchanged();
    void failed_backup_opens_nothing();
    void foreign_files_are_refused_unchanged_data();
    void foreign_files_are_refused_unchanged();
    void empty_files_become_projects_data();
    void empty_files_become_projects();
    void read_only_and_locked_files_in_plain_words_data();
    void read_only_and_locked_files_in_plain_words();
    void unfinished_write_from_a_crash_is_rolled_back_data();
    void unfinished_write_from_a_crash_is_rolled_back();
    void new_file_replaces_what_was_there_data();
    void new_file_replaces_what_was_there();
    void failed_replacement_leaves_the_target();

    void title_data();
    void title();
};

void TestProjectFiles::backup_name_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("db") << "/x/Plant.db" << "/x/Plant_bk_20251115_140327.db";
    QTest::newRow("no extension") << "/x/Plant" << "/x/Plant_bk_20251115_140327";
    // Only the last dot starts the extension: Unit.2.db splits into Unit.2 and .db, and the time
    // goes between them.
    QTest::newRow("dots in name") << "/x/Unit.2.db" << "/x/Unit.2_bk_20251115_140327.db";
}

void TestProjectFiles::backup_name()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // A fixed time makes the name predictable: 14:03:27 becomes 140327, with the hour, minute and
    // second padded to two digits.
    const QDateTime when(QDate(2025, 11, 15), QTime(14, 3, 27));
    QCOMPARE(timestamped_backup_path(path, when), expected);
}

void TestProjectFiles::versioned_backup_name_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "26.09.04" << "/x/data/tolvane_bk_26.09.04.db";
    // The slash, the space and the colon each become an underscore, while dots stay, so the
    // version cannot add a folder to the path or a character that Windows forbids in names.
    QTest::newRow("unsafe characters") << "26/09 beta:1" << "/x/data/tolvane_bk_26_09_beta_1.db";
    QTest::newRow("none recorded") << QString() << "/x/data/tolvane_bk_unknown.db";
}

void TestProjectFiles::versioned_backup_name()
{
    QFETCH(QString, version);
    QFETCH(QString, expected);
    // Tests for null rather than empty, because a null string is how the table says that no
    // version was recorded. That row must reach the function as nullopt to get the name "unknown".
    const std::optional<QString> recorded = version.isNull() ? std::nullopt : std::optional<QString>(version);
    QCOMPARE(versioned_backup_path(QStringLiteral("/x/data/tolvane.db"), recorded), expected);
}

void TestProjectFiles::main_database_is_recognised()
{
    test::TempEnvironment env;
    QVERIFY(is_main_database_path(main_db_path()));
    // The same file by a roundabout spelling: a plain comparison of the two strings would miss it.
    QVERIFY(is_main_database_path(env.path(QStringLiteral("data/../data/tolvane.db"))));
    QVERIFY(!is_main_database_path(env.path(QStringLiteral("data/other.db"))));
    // The current folder belongs to the whole process, so it is remembered here and put back
    // below, or later tests would resolve relative paths against a folder of this environment.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(env.path(QStringLiteral("data")));
    QVERIFY(is_main_database_path(QStringLiteral("tolvane.db")));
    QDir::setCurrent(previous);
}

void TestProjectFiles::current_file_opens_without_prompt()
{
    test::TempEnvironment env;
    QString path;
    // Closed at once, so that the open sequence meets a finished file that no other connection
    // holds.
    env.new_project(QStringLiteral("p.db"), &path).close();
    Recorder r;
    Connection c = open_project_file(path, r.callbacks());
    QVERIFY(c.is_open());
    QCOMPARE(r.prompts, 0);
    QVERIFY(r.messages.isEmpty());
    QVERIFY(backups_of(env.root(), QStringLiteral("p")).isEmpty());
}

void TestProjectFiles::damaged_file_opens_with_a_warning_unless_it_needs_an_upgrade_data()
{
    QTest::addColumn<QString>("version"); // recorded in the file; empty: this program's
    QTest::addColumn<bool>("opens");
    QTest::newRow("current") << QString() << true;
    // A version above this program's asks for no upgrade, so a damaged file of that kind opens
    // with a warning just as a current one does.
    QTest::newRow("newer") << QStringLiteral("27.1.0") << true;
    QTest::newRow("older") << QStringLiteral("26.09.02") << false;
}

void TestProjectFiles::damaged_file_opens_with_a_warning_unless_it_needs_an_upgrade()
{
    QFETCH(QString, version);
    QFETCH(bool, opens);
    test::TempEnvironment env;
    QString path;
    // Three ways to make the file. The current row takes a new project as it is, the older row a
    // legacy project, and the newer row (27.1.0, opens) goes to the else branch, where a new
    // project gets a higher version written into it.
    if (version.isEmpty() || !opens) {
        if (opens)
            env.new_project(QStringLiteral("p.db"), &path).close();
        else
            test::create_legacy_project(path = env.path(QStringLiteral("p.db")), version);
    } else {
        Connection c = env.new_project(QStringLiteral("p.db"), &path);
        exec(c, QStringLiteral("UPDATE settings SET value = ? WHERE key = 'version'"), version);
        c.close();
    }
    QVERIFY(test::damage_study_file(path));
    // Read after the damage is done, since the refusal must leave the damaged bytes as they are,
    // not repair them.
    const QByteArray damaged = read_all(path);
    Recorder r;
    if (opens) {
        // Never silently: the damage is named before the project is shown.
        Connection c = open_project_file(path, r.callbacks());
        QVERIFY(c.is_open());
        // One report for the whole file, and below, one line of text that names a page.
        QCOMPARE(r.damage.size(), 1);
        QVERIFY2(r.damage.first().contains(QStringLiteral("Page ")), qPrintable(r.damage.first()));
        QVERIFY(!r.damage.first().contains(QLatin1Char('\n')));
    } else {
        // Nothing is written to a damaged file, an upgrade least of all.
        QVERIFY_THROWS_EXCEPTION(DbError, open_project_file(path, r.callbacks()));
        // The refusal comes before the question: the user is not asked to agree to an upgrade that
        // cannot take place.
        QCOMPARE(r.prompts, 0);
        QCOMPARE(read_all(path), damaged);
    }
}

void TestProjectFiles::older_file_with_and_without_backup_data()
{
    QTest::addColumn<bool>("backup");
    QTest::newRow("with backup") << true;
    QTest::newRow("without backup") << false;
}

void TestProjectFiles::older_file_with_and_without_backup()
{
    QFETCH(bool, backup);
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("Plant.db"));
    test::create_legacy_project(path, QStringLiteral("26.09.02"));
    // Taken before the open, because the upgrade rewrites the file and the backup has to match the
    // state before it.
    const QByteArray original = read_all(path);
    Recorder r;
    r.answer = {true, backup};
    Connection c = open_project_file(path, r.callbacks());
    QCOMPARE(r.prompts, 1);
    QCOMPARE(r.last_prompt.recorded_version, QStringLiteral("26.09.02"));
    QCOMPARE(r.last_prompt.target_version, QString::fromLatin1(VERSION));
    QCOMPARE(get_version(c), std::optional<QString>(QString::fromLatin1(VERSION)));
    const QStringList backups = backups_of(env.root(), QStringLiteral("Plant"));
    QCOMPARE(backups.size(), backup ? 1 : 0);
    if (backup) {
        // The name carries the real time of the run, so only its shape can be checked: eight
        // digits for the date and six for the time.
        QVERIFY(QRegularExpression(QStringLiteral("^Plant_bk_\\d{8}_\\d{6}\\.db$")).match(backups.first()).hasMatch());
        QCOMPARE(read_all(env.path(backups.first())), original);
        // The backup is reported before the upgrade, by file name without its folder.
        QCOMPARE(r.messages.first(), QStringLiteral("Backup created: %1 @4000").arg(backups.first()));
    }
    // The last message lists the upgrade steps in order. For a file recorded as 26.09.02 the first
    // step listed is 26.09.03 -> 26.09.04. Only the two ends of the list are compared, so a step
    // added after the last one changes the expectation below.
    QVERIFY(r.messages.last().startsWith(QStringLiteral("Project upgraded: 26.09.03 -> 26.09.04, ")));
    QVERIFY(r.messages.last().endsWith(QStringLiteral("26.09.12 -> 26.09.13 @5000")));
}

void TestProjectFiles::declined_upgrade_opens_nothing_and_changes_nothing()
{
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("old.db"));
    // No version is recorded at all, which the prompt shows as "unknown".
    test::create_legacy_project(path, std::nullopt);
    const QByteArray original = read_all(path);
    Recorder r;
    // The backup is still ticked while the upgrade is declined, which shows that declining wins
    // and no copy is made.
    r.answer = {false, true};
    Connection c = open_project_file(path, r.callbacks());
    // Declining is a choice, not an error, so the caller gets a null connection and no exception.
    QVERIFY(c.is_null());
    QCOMPARE(r.last_prompt.recorded_version, QStringLiteral("unknown"));
    QCOMPARE(read_all(path), original);
    QVERIFY(backups_of(env.root(), QStringLiteral("old")).isEmpty());
}

void TestProjectFiles::unreadable_files_fail_and_stay_unchanged_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text file") << QByteArray("These are meeting notes, not a database.\n").repeated(20);
    // The length has to be given because the text contains a zero byte, at which it would
    // otherwise end. The content starts with the 16 bytes that mark an SQLite file but has
    // nonsense after them, so recognising the marker alone is not enough to reject it.
    QTest::newRow("truncated header") << QByteArray("SQLite format 3\0garbage", 24).append(QByteArray(2000, '\x7f'));
}

void TestProjectFiles::unreadable_files_fail_and_stay_unchanged()
{
    QFETCH(QByteArray, content);
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("broken.db"));
    {
        // The inner block closes the file, and so flushes it, before it is opened as a project.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    Recorder r;
    QVERIFY_THROWS_EXCEPTION(DbError, open_project_file(path, r.callbacks()));
    QCOMPARE(read_all(path), content);
    QCOMPARE(r.prompts, 0);
}

void TestProjectFiles::failed_backup_opens_nothing()
{
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("old.db"));
    test::create_legacy_project(path, QStringLiteral("26.09.02"));
    // Folders standing where the next few seconds' backups would go make the copy fail.
    const QDateTime now = QDateTime::currentDateTime();
    // Backup names change every second, so one folder would block only one second. Thirty of them
    // cover the time from now to now + 29 s, whenever in that span the backup is attempted.
    for (int s = 0; s < 30; ++s)
        QVERIFY(QDir().mkpath(timestamped_backup_path(path, now.addSecs(s))));
    Recorder r;
    QVERIFY_THROWS_EXCEPTION(BackupError, open_project_file(path, r.callbacks()));
    // The user has agreed by the time the copy fails. The open stops there, without going on to
    // upgrade a file that has no backup.
    QCOMPARE(r.prompts, 1);
    QVERIFY(r.messages.isEmpty());
    // Opened directly, without the open sequence, which would upgrade the file and hide the
    // version being checked.
    Connection c = Connection::open(path);
    QCOMPARE(get_version(c), std::optional<QString>(QStringLiteral("26.09.02")));
}

void TestProjectFiles::foreign_files_are_refused_unchanged_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("reason");
    const QString foreign = QStringLiteral("(it holds the tables of another program)");
    QTest::newRow("tables, no settings") << "CREATE TABLE inventory (tag TEXT); INSERT INTO inventory VALUES ('P-101');"
                                         << foreign;
    // A table with the right name and even a row called version is not enough: its columns are
    // name and setting, not key and value.
    QTest::newRow("settings without our columns")
        << "CREATE TABLE settings (name TEXT, setting TEXT); INSERT INTO settings VALUES ('version', '26.09.02');"
        << foreign;
    // Here the columns fit, but no version is recorded and no other table points to a project.
    QTest::newRow("settings of keys and values, nothing else")
        << "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT); INSERT INTO settings VALUES ('theme', 'dark');"
        << foreign;
    // A view counts as content too. A check that looked at tables alone would take this for an
    // empty database and fill it with a project.
    QTest::newRow("only a view") << "CREATE VIEW answer AS SELECT 42;" << foreign;
    QTest::newRow("not SQLite") << "" << QStringLiteral("(it is not an SQLite database)");
}

void TestProjectFiles::foreign_files_are_refused_unchanged()
{
    QFETCH(QString, schema);
    QFETCH(QString, reason);
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("Other.db"));
    if (schema.isEmpty()) {
        write_file(path, QByteArray("Tag,Service\nP-101,Feed pump\n").repeated(40));
    } else {
        Connection c = Connection::open(path);
        c.execute_script(schema);
        c.close();
    }
    const QByteArray before = read_all(path);
    Recorder r;
    // Caught by hand because the wording matters as well as the type. The message gives the file
    // name without its folder, and the row's reason takes the place of %1.
    try {
        open_project_file(path, r.callbacks());
        QFAIL("the file was opened as a project");
    } catch (const DbError& e) {
        QCOMPARE(error_text(e), QStringLiteral("Other.db is not a Tolvane project file %1.").arg(reason));
    }
    QCOMPARE(r.prompts, 0);
    QVERIFY(r.messages.isEmpty());
    QCOMPARE(read_all(path), before);
    QCOMPARE(files_in(env.root()), QStringList{QStringLiteral("Other.db")}); // no backup, no journal
}

void TestProjectFiles::empty_files_become_projects_data()
{
    QTest::addColumn<bool>("zero_bytes");
    QTest::newRow("zero bytes") << true;
    QTest::newRow("database without tables") << false;
}

void TestProjectFiles::empty_files_become_projects()
{
    QFETCH(bool, zero_bytes);
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("Fresh.db"));
    if (zero_bytes) {
        write_file(path, QByteArray());
    } else {
        Connection c = Connection::open(path);
        // SQLite writes nothing to a new file until something is stored. Setting this number
        // creates a real database header without any table. The size check below makes sure of it,
        // or this row would only repeat the zero-byte one.
        c.execute_script(QStringLiteral("PRAGMA user_version = 3"));
        c.close();
        QVERIFY(QFileInfo(path).size() > 0);
    }
    Recorder r;
    Connection c = open_project_file(path, r.callbacks());
    // No version is recorded here either, but with nothing to upgrade the file is set up as a new
    // project without a question.
    QCOMPARE(r.prompts, 0);
    QCOMPARE(get_version(c), std::optional<QString>(QString::fromLatin1(VERSION)));
    QVERIFY(c.has_table(QStringLiteral("causes")));
}

void TestProjectFiles::read_only_and_locked_files_in_plain_words_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("message");
    QTest::newRow("read-only")
        << "read-only"
        << "The file Plant.db is read-only. Tolvane writes every edit straight into the project file, so it can only "
           "open a file it may change.";
    QTest::newRow("locked while read") << "exclusive"
                                       << "The file Plant.db is locked by another program. Close it there and try again.";
    QTest::newRow("locked while written") << "reserved"
                                          << "The file Plant.db is locked by another program. Close it there and try again.";
}

void TestProjectFiles::read_only_and_locked_files_in_plain_words()
{
    QFETCH(QString, state);
    QFETCH(QString, message);
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("Plant.db"));
    // An older file, with a Recorder that agrees to upgrade and backup, so that the open sequence
    // has every reason to write. The check for backups below shows that it gives up before making
    // a copy.
    test::create_legacy_project(path, QStringLiteral("26.09.02"));
    // Declared outside the branch so that the lock is held during the open call and until
    // other.close().
    Connection other;
    if (state == QStringLiteral("read-only")) {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        // Another program holds a write lock: an exclusive one keeps even readers out.
        other = Connection::open(path);
        // BEGIN IMMEDIATE takes the reserved lock, under which others may still read but not
        // write. The problem then shows up only when the open sequence wants to write, and it must
        // give the same message as a file that cannot even be read.
        other.execute_script(state == QStringLiteral("exclusive") ? QStringLiteral("BEGIN EXCLUSIVE")
                                                                  : QStringLiteral("BEGIN IMMEDIATE"));
        exec(other, QStringLiteral("UPDATE settings SET value = 'elsewhere' WHERE key = 'minutes_output'"));
    }
    // Read after the other connection has made its change, so a difference later can only come
    // from the open call.
    const QByteArray before = read_all(path);
    Recorder r;
    try {
        open_project_file(path, r.callbacks());
        QFAIL("the file was opened");
    } catch (const DbError& e) {
        QCOMPARE(error_text(e), message);
    }
    QCOMPARE(read_all(path), before);
    QVERIFY(backups_of(env.root(), QStringLiteral("Plant")).isEmpty());
    other.close();
    // Windows does not delete read-only files, so write permission is given back before the
    // environment goes away.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

void TestProjectFiles::unfinished_write_from_a_crash_is_rolled_back_data()
{
    QTest::addColumn<QString>("version"); // empty: a file of this version
    QTest::newRow("current file") << QString();
    QTest::newRow("older file, upgraded with a backup") << QStringLiteral("26.09.02");
}

void TestProjectFiles::unfinished_write_from_a_crash_is_rolled_back()
{
    QFETCH(QString, version);
    test::TempEnvironment env;
    QString path = env.path(QStringLiteral("Crash.db"));
    if (version.isEmpty()) {
        Connection c = env.new_project(QStringLiteral("Crash.db"));
        // The name that the legacy file carries as well, so one check at the end serves both rows:
        // the value from before the crash must survive.
        exec(c, QStringLiteral("UPDATE project_info SET project_name = 'Crude Unit' WHERE id = 1"));
        c.close();
    } else {
        test::create_legacy_project(path, version);
    }
    QVERIFY(test::leave_unfinished_write(path));
    {
        // Only a connection that may write can roll the journal back.
        Connection reader = Connection::open(path, Connection::OpenMode::ReadOnly);
        // Proves that the file really is in the crashed state. If this read succeeded there would
        // be nothing to roll back, and the checks below would pass without testing anything.
        QVERIFY_THROWS_EXCEPTION(DbError, reader.table_names());
    }

    Recorder r;
    Connection c = open_project_file(path, r.callbacks());
    QCOMPARE(r.prompts, version.isEmpty() ? 0 : 1);
    // The journal has to be gone, which shows that it was rolled back and not just passed over.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
    QVERIFY(!c.has_table(QStringLiteral("half_written")));
    QCOMPARE(get_version(c), std::optional<QString>(QString::fromLatin1(VERSION)));
    QCOMPARE(scalar_text(c, QStringLiteral("SELECT project_name FROM project_info WHERE id = 1")),
             std::optional<QString>(QStringLiteral("Crude Unit")));
    QCOMPARE(scalar_text(c, QStringLiteral("PRAGMA integrity_check")), std::optional<QString>(QStringLiteral("ok")));
    if (!version.isEmpty()) {
        // The backup is a copy of the file as it was before the crash, not of the half-written one.
        const QStringList made = backups_of(env.root(), QStringLiteral("Crash"));
        QCOMPARE(made.size(), 1);
        Connection backup = Connection::open(env.path(made.first()), Connection::OpenMode::ReadOnly);
        // The old version in the copy shows the order: roll back first, then back up, then
        // upgrade.
        QCOMPARE(get_version(backup), std::optional<QString>(version));
        QVERIFY(!backup.has_table(QStringLiteral("half_written")));
        // The copy must stand on its own. A journal beside it would mean that it still needed a
        // rollback before it could be read.
        QVERIFY(!QFileInfo::exists(env.path(made.first()) + QStringLiteral("-journal")));
    }
}

void TestProjectFiles::new_file_replaces_what_was_there_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("nothing there") << "none";
    QTest::newRow("a project with its study") << "project";
    // The journal of the old file has to go with it. SQLite finds a journal by the database's
    // name, so one left behind could be rolled back into the new file and damage it.
    QTest::newRow("a project with an unfinished write") << "crashed";
    QTest::newRow("another program's database") << "foreign";
    QTest::newRow("a text file") << "text";
}

void TestProjectFiles::new_file_replaces_what_was_there()
{
    QFETCH(QString, kind);
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("Plant.db"));
    if (kind == QStringLiteral("project") || kind == QStringLiteral("crashed")) {
        test::create_legacy_project(path, QStringLiteral("26.09.02"));
        if (kind == QStringLiteral("crashed"))
            QVERIFY(test::leave_unfinished_write(path));
    } else if (kind == QStringLiteral("foreign")) {
        Connection c = Connection::open(path);
        c.execute_script(QStringLiteral("CREATE TABLE inventory (tag TEXT);"));
        c.close();
    } else if (kind == QStringLiteral("text")) {
        write_file(path, QByteArray("meeting notes\n").repeated(100));
    }
    const QByteArray before = read_all(path);

    // Held in an optional so that it can be destroyed before the folder is listed: whatever the
    // builder removes in its destructor must be gone by then.
    std::optional<NewProjectFileBuilder> builder;
    builder.emplace(env.main_db(), path);
    QVERIFY(!builder->defaults_error());
    QCOMPARE(read_all(path), before); // built beside it; the file is not touched yet
    // The step that changes the target. Until this call, giving up costs the user nothing.
    builder->install();
    builder.reset();
    // Only the new file is left: no temporary file, and no journal of the file it replaced.
    QCOMPARE(files_in(env.root()), QStringList{QStringLiteral("Plant.db")});

    Recorder r;
    Connection c = open_project_file(path, r.callbacks());
    QCOMPARE(r.prompts, 0);
    QCOMPARE(scalar_text(c, QStringLiteral("PRAGMA integrity_check")), std::optional<QString>(QStringLiteral("ok")));
    QCOMPARE(get_version(c), std::optional<QString>(QString::fromLatin1(VERSION)));
    // The replaced legacy project had a name, so an empty one shows that nothing was carried over.
    // The checks that follow do the same for its study, for the foreign table and for the
    // unfinished write.
    QCOMPARE(scalar_text(c, QStringLiteral("SELECT project_name FROM project_info WHERE id = 1")), std::nullopt);
    QCOMPARE(test::count_rows(c, QStringLiteral("nodes")), 0);
    QCOMPARE(test::count_rows(c, QStringLiteral("causes")), 0);
    QVERIFY(!c.has_table(QStringLiteral("inventory")));
    QVERIFY(!c.has_table(QStringLiteral("half_written")));
    // The defaults of a new project: report folders and the example client.
    QCOMPARE(get_setting(c, QStringLiteral("minutes_output")),
             std::optional<QString>(QDir::cleanPath(env.path(QStringLiteral("reports")))));
    QVERIFY(get_project_info(c)->client_id);
}

void TestProjectFiles::failed_replacement_leaves_the_target()
{
    test::TempEnvironment env;
    // A folder of that name cannot be replaced by a file.
    const QString path = env.path(QStringLiteral("Plant.db"));
    QVERIFY(QDir().mkpath(path));
    // Content in the folder lets the test tell that it was left alone, not removed and made again.
    write_file(path + QStringLiteral("/kept.txt"), "kept");
    {
        // The block ends the builder's life before the checks, so its own clean-up has run when
        // the folder is listed.
        NewProjectFileBuilder builder(env.main_db(), path);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, builder.install());
    }
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(read_all(path + QStringLiteral("/kept.txt")), QByteArray("kept"));
    QCOMPARE(files_in(env.root()), QStringList{}); // the built file was removed
}

void TestProjectFiles::title_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all empty") << "" << "" << "" << "Base - Plant.db";
    QTest::newRow("number only") << "" << "P-9" << "" << "Base - Plant.db - P-9";
    // The parts follow the base and the file name in a fixed order: client, number, project name.
    QTest::newRow("everything") << "Orca" << "P-9" << "Crude Unit" << "Base - Plant.db - Orca - P-9 - Crude Unit";
}

void TestProjectFiles::title()
{
    QFETCH(QString, client);
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    test::TempEnvironment env;
    // Nothing exists at this path yet, so the open call creates a new project there. No question
    // comes up for a new project, so empty callbacks will do.
    Connection c = open_project_file(env.path(QStringLiteral("Plant.db")), {});
    exec(c, QStringLiteral("UPDATE project_info SET project_number = ?, project_name = ? WHERE id = 1"), number, name);
    if (!client.isEmpty()) {
        // The project refers to its client by id, so the client row is added first and the project
        // is then pointed at it.
        exec(c, QStringLiteral("INSERT INTO clients (id, short_name) VALUES (5, ?)"), client);
        exec(c, QStringLiteral("UPDATE project_info SET client_id = 5 WHERE id = 1"));
    }
    QCOMPARE(compose_project_title(QStringLiteral("Base"), c.path(), c), expected);
}

TOLVANE_TEST_GUILESS_MAIN(TestProjectFiles)
#include "test_project_files.moc"

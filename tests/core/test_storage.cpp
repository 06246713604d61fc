// Connection handle, versions, settings, error log, recent files and the user dictionary.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/db_setup.h"
#include "core/error_log.h"
#include "core/version.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace tolvane;

namespace {

// Captures what a block writes to standard output.
class StdoutCapture
{
public:
    // The redirection works on the file descriptor and not on the C stream, so output counts
    // however it is produced, as long as it ends at the descriptor behind stdout.
    StdoutCapture()
    {
        // Text still in the buffer from before the capture would otherwise be written to the
        // temporary file later and be taken for captured output.
        std::fflush(stdout);
        file_ = std::tmpfile();
        // dup2 on the next line closes what stdout pointed to, so this second descriptor is what
        // keeps the real output reachable for finish().
        saved_ = dup(fileno(stdout));
        dup2(fileno(file_), fileno(stdout));
    }
    // Call this once per capture. It gives stdout back and closes both the saved descriptor and
    // the temporary file, so a second block of output needs a new object.
    QString finish()
    {
        // Must come before the dup2 below: buffered bytes go to wherever the descriptor points at
        // the time of the flush.
        std::fflush(stdout);
        dup2(saved_, fileno(stdout));
        close(saved_);
        // The duplicated descriptor shares its file offset with file_, so after the captured
        // writes the position is at the end and a read from there would give nothing.
        std::rewind(file_);
        QByteArray bytes;
        char buffer[512];
        size_t n;
        // The last chunk is usually short, so n and not the buffer size says how much to append;
        // 700 bytes arrive as 512 and then 188.
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            bytes.append(buffer, static_cast<qsizetype>(n));
        std::fclose(file_);
        return QString::fromUtf8(bytes);
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data supplies.
// Tests that need a database make their own TempEnvironment, so none relies on what another one
// stored.
class TestStorage final : public QObject
{
    Q_OBJECT

private slots:
    void compare_versions_data();
    void compare_versions();
    void needs_upgrade_data();
    void needs_upgrade();

    void closing_a_connection_closes_it_for_every_holder();
    void transaction_rolls_back_unless_committed();
    void settings_round_trip_and_absent_keys();

    void log_error_writes_a_row_with_microseconds();
    void log_error_fallbacks();

    void recent_files_keep_ten_newest_without_duplicates();
    void recent_files_remove_and_clear();
    void user_dictionary_is_case_insensitive();

    void allowed_field_check_data();
    void allowed_field_check();
};

// Parts are compared as numbers: in the first row 10 beats 9, although "26.10.1" sorts before
// "26.9.20" as text.
void TestStorage::compare_versions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("26.10.1 above 26.9.20") << "26.10.1" << "26.9.20" << 1;
    QTest::newRow("leading zeros ignored") << "26.09.02" << "26.9.2" << 0;
    QTest::newRow("26.06.01 above 26.06.0") << "26.06.01" << "26.06.0" << 1;
    // A missing part is not read as zero; when all shared parts are equal, the version with fewer
    // parts ranks lower.
    QTest::newRow("shorter list below") << "26.9" << "26.9.0" << -1;
    QTest::newRow("older below current") << "26.09.13" << VERSION << -1;
    QTest::newRow("equal") << "26.09.15" << "26.09.15" << 0;
}

void TestStorage::compare_versions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(tolvane::compare_versions(a, b), expected);
    // Swapping the arguments must flip the sign, so each row also covers the opposite case; 0
    // stays 0.
    QCOMPARE(tolvane::compare_versions(b, a), -expected);
}

// has_current tells a version that was not recorded from one recorded as empty text. Both call for
// an upgrade, but they reach the code as different values.
void TestStorage::needs_upgrade_data()
{
    QTest::addColumn<bool>("has_current");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("expected");
    QTest::newRow("none recorded") << false << "" << true;
    QTest::newRow("older") << true << "26.09.02" << true;
    // This row and the next hold as long as VERSION is not above 26.09.15; raising VERSION means
    // raising these texts too.
    QTest::newRow("same") << true << "26.09.15" << false;
    QTest::newRow("same with zeros dropped") << true << "26.9.15" << false;
    QTest::newRow("newer") << true << "27.01.1" << false;
    QTest::newRow("not numeric") << true << "26.09.x" << true;
    QTest::newRow("empty text") << true << "" << true;
}

void TestStorage::needs_upgrade()
{
    QFETCH(bool, has_current);
    QFETCH(QString, current);
    QFETCH(bool, expected);
    const std::optional<QString> recorded = has_current ? std::optional<QString>(current) : std::nullopt;
    QCOMPARE(tolvane::needs_upgrade(recorded, QString::fromLatin1(VERSION)), expected);
    // Unreadable text is treated differently by the two functions: needs_upgrade answers true,
    // while compare_versions throws.
    if (has_current && !parse_version(current))
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, tolvane::compare_versions(current, QString::fromLatin1(VERSION)));
}

// Copies of a Connection share one underlying handle, so closing through one copy has to be
// visible through the others.
void TestStorage::closing_a_connection_closes_it_for_every_holder()
{
    test::TempEnvironment env;
    Connection first = Connection::open(env.path(QStringLiteral("a.db")));
    Connection holder = first; // e.g. an editor that outlived its project
    first.execute_script(QStringLiteral("CREATE TABLE t (x)"));
    first.close();
    QVERIFY(!holder.is_open());
    // The error must come from the exec call; if it returns normally, QFAIL records the failure
    // and leaves the test.
    try {
        exec(holder, QStringLiteral("INSERT INTO t VALUES (1)"));
        QFAIL("a closed connection must refuse work");
    } catch (const DbError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("connection is closed"));
    }
    // Data-layer reads on it log (to standard output, the log is unreachable) and give nothing.
    StdoutCapture capture;
    // Reading the setting fails on the closed handle, and so does the attempt to log that failure
    // on the same handle, which leaves standard output as the last resort.
    QVERIFY(!get_setting(holder, QStringLiteral("version")));
    QVERIFY(capture.finish().contains(QStringLiteral("Failed to log error: connection is closed")));
}

void TestStorage::transaction_rolls_back_unless_committed()
{
    test::TempEnvironment env;
    Connection c = Connection::open(env.path(QStringLiteral("t.db")));
    c.execute_script(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    // The throw leaves the block before any commit. Unwinding destroys tx before the handler is
    // entered, so the rollback is done by the time the rows are counted.
    try {
        Transaction tx(c);
        exec(c, QStringLiteral("INSERT INTO t VALUES (1)"));
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    QCOMPARE(test::count_rows(c, QStringLiteral("t")), 0);
    {
        Transaction tx(c);
        exec(c, QStringLiteral("INSERT INTO t VALUES (2)"));
        tx.commit();
    }
    // One row and not two: the value 2 was committed, and the 1 from the first block is gone.
    QCOMPARE(test::count_rows(c, QStringLiteral("t")), 1);
    QVERIFY(!c.in_transaction());
    // Foreign keys are enforced on every connection.
    QCOMPARE(scalar_int(c, QStringLiteral("PRAGMA foreign_keys")).value_or(0), 1);
}

void TestStorage::settings_round_trip_and_absent_keys()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    QVERIFY(!main.is_null());
    QVERIFY(!get_setting(main, QStringLiteral("nothing_here")));
    set_setting(main, QStringLiteral("spellcheck_enabled"), QStringLiteral("0"));
    // The second write to the same key has to replace the first value, not fail or add a second
    // row that the read might miss.
    set_setting(main, QStringLiteral("spellcheck_enabled"), QStringLiteral("1"));
    QCOMPARE(get_setting(main, QStringLiteral("spellcheck_enabled")), std::optional<QString>(QStringLiteral("1")));
    // Nothing in this test wrote the version, so it was recorded when the environment set up the
    // main database.
    QCOMPARE(get_version(main), std::optional<QString>(QString::fromLatin1(VERSION)));
    exec(main, QStringLiteral("DELETE FROM settings WHERE key = 'version'"));
    QVERIFY(!get_version(main));
}

void TestStorage::log_error_writes_a_row_with_microseconds()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    log_error(main, QStringLiteral("ReviewApp"), QStringLiteral("open_project"), QStringLiteral("Failed to open project: x"));
    // Sorting by id downwards picks the row just written, even if the table held earlier entries.
    Query q(main, QStringLiteral("SELECT timestamp, unit, function, message FROM errorlogs ORDER BY id DESC LIMIT 1"));
    QVERIFY(q.next());
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}$"))
                 .match(q.text(0))
                 .hasMatch(),
             qPrintable(q.text(0)));
    QCOMPARE(q.text(1), QStringLiteral("ReviewApp"));
    QCOMPARE(q.text(2), QStringLiteral("open_project"));
    QCOMPARE(q.text(3), QStringLiteral("Failed to open project: x"));
}

void TestStorage::log_error_fallbacks()
{
    test::TempEnvironment env;
    StdoutCapture capture;
    // With a null connection there is nowhere to store the entry, so the whole line is compared:
    // unit, function and message have to survive in the printed text.
    log_error(Connection(), QStringLiteral("db_operations"), QStringLiteral("get_setting"), QStringLiteral("boom"));
    QString printed = capture.finish();
    QCOMPARE(printed, QStringLiteral("Error logging failed - no database connection: db_operations.get_setting: boom\n"));

    Connection bare = Connection::open(env.path(QStringLiteral("bare.db"))); // no errorlogs table
    // finish() ended the first capture, so the second case needs its own. Here the connection is
    // open but the insert fails, and the printed text must name the table.
    StdoutCapture capture2;
    log_error(bare, QStringLiteral("u"), QStringLiteral("f"), QStringLiteral("m"));
    printed = capture2.finish();
    QVERIFY2(printed.startsWith(QStringLiteral("Failed to log error: ")), qPrintable(printed));
    QVERIFY(printed.contains(QStringLiteral("errorlogs")));
}

void TestStorage::recent_files_keep_ten_newest_without_duplicates()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    QVERIFY(get_recent_files(main).isEmpty());
    // Eleven paths go past the limit, so p1, the oldest, has to drop out and p11 has to come
    // first.
    for (int i = 1; i <= 11; ++i)
        add_recent_file(main, env.path(QStringLiteral("p%1.db").arg(i)));
    QStringList recent = get_recent_files(main);
    QCOMPARE(recent.size(), RECENT_FILES_LIMIT);
    QCOMPARE(recent.first(), env.path(QStringLiteral("p11.db")));
    QVERIFY(!recent.contains(env.path(QStringLiteral("p1.db"))));

    // Re-opening moves a path to the top and keeps one row for it.
    add_recent_file(main, env.path(QStringLiteral("p5.db")));
    recent = get_recent_files(main);
    QCOMPARE(recent.first(), env.path(QStringLiteral("p5.db")));
    QCOMPARE(recent.count(env.path(QStringLiteral("p5.db"))), 1);
    // Counting rows in the table shows that old entries are deleted from storage and not just left
    // out of the returned list.
    QCOMPARE(test::count_rows(main, QStringLiteral("recent_files")), RECENT_FILES_LIMIT);

    // Relative paths are stored absolute.
    const QString previous = QDir::currentPath();
    // The directory is changed only around the call and restored before the comparison, because a
    // failing QCOMPARE returns at once. It also shows that the path is resolved when stored, not
    // when read.
    QDir::setCurrent(env.root());
    add_recent_file(main, QStringLiteral("relative.db"));
    QDir::setCurrent(previous);
    QCOMPARE(get_recent_files(main).first(), QFileInfo(env.path(QStringLiteral("relative.db"))).absoluteFilePath());
}

void TestStorage::recent_files_remove_and_clear()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    add_recent_file(main, env.path(QStringLiteral("a.db")));
    add_recent_file(main, env.path(QStringLiteral("b.db")));
    remove_recent_file(main, env.path(QStringLiteral("a.db")));
    QCOMPARE(get_recent_files(main), QStringList{env.path(QStringLiteral("b.db"))});
    clear_recent_files(main);
    QVERIFY(get_recent_files(main).isEmpty());
}

// "Flange" is taken as the word already there, and the first spelling, "flange", is kept. "Bund"
// was added last but comes first in the sorted result.
void TestStorage::user_dictionary_is_case_insensitive()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    add_user_dictionary_word(main, QStringLiteral("flange"));
    add_user_dictionary_word(main, QStringLiteral("Flange"));
    add_user_dictionary_word(main, QStringLiteral("Bund"));
    QCOMPARE(get_user_dictionary(main), (QStringList{QStringLiteral("Bund"), QStringLiteral("flange")}));
}

// The number in set is an index into the sets array of allowed_field_check, and an empty error
// means that the field is accepted.
void TestStorage::allowed_field_check_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("error");
    QTest::newRow("participant name ok") << 2 << "name" << "";
    QTest::newRow("participant id refused") << 2 << "id" << "Invalid participant field: id";
    QTest::newRow("drawing order ok") << 0 << "display_order" << "";
    QTest::newRow("drawing pdf refused") << 0 << "pdf_data" << "Invalid drawing field: pdf_data";
    // The whole name has to match an allowed one; text that merely starts with something like a
    // column name is refused and quoted unchanged in the message.
    QTest::newRow("document injection refused") << 1 << "revision = 1; --" << "Invalid document field: revision = 1; --";
    QTest::newRow("session venue ok") << 3 << "venue" << "";
    QTest::newRow("attendance status ok") << 4 << "status" << "";
    QTest::newRow("attachment refused") << 5 << "closeout_id" << "Invalid closeout attachment field: closeout_id";
    QTest::newRow("empty name refused") << 4 << "" << "Invalid attendance field: ";
}

void TestStorage::allowed_field_check()
{
    QFETCH(int, set);
    QFETCH(QString, field);
    QFETCH(QString, error);
    // The rows refer to these sets by position, 0 for drawings up to 5 for closeout attachments,
    // so reordering the array changes what the rows test.
    const AllowedFields* sets[] = {&ALLOWED_DRAWING_FIELDS,    &ALLOWED_DOCUMENT_FIELDS,   &ALLOWED_PARTICIPANT_FIELDS,
                                   &ALLOWED_SESSION_FIELDS,    &ALLOWED_ATTENDANCE_FIELDS, &ALLOWED_CLOSEOUT_ATTACHMENT_FIELDS};
    try {
        require_allowed_field(*sets[set], field);
        // Reached when nothing was thrown, which is right just for rows with an empty error. An
        // unexpected refusal fails in the handler, where its message does not equal the empty
        // text.
        QVERIFY2(error.isEmpty(), "expected a refusal");
    } catch (const InvalidFieldError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

TOLVANE_TEST_GUILESS_MAIN(TestStorage)
#include "test_storage.moc"

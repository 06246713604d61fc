// tolvane-cli on studies that are not plainly sound: from a newer version, damaged, read-only, or
// held by another writer. Writing commands refuse what they may not change and leave it as it was;
// reading commands go on with a warning.
#include "cli_runner.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "pdf_test_support.h"
#include "test_main.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// Holds the study's write lock from a connection of its own, on a thread of its own, for a while.
class OtherWriter
{
public:
    OtherWriter(const QString& path, std::chrono::milliseconds hold)
        : thread_([this, path, hold] {
            Connection c = Connection::open(path, Connection::OpenMode::ReadWrite);
            c.execute_script(QStringLiteral("BEGIN EXCLUSIVE"));
            locked_ = true;
            std::this_thread::sleep_for(hold);
            c.execute_script(QStringLiteral("ROLLBACK"));
            c.close();
        })
    {
        while (!locked_)
            std::this_thread::yield();
    }
    ~OtherWriter() { thread_.join(); }
    Q_DISABLE_COPY_MOVE(OtherWriter)

private:
    std::atomic<bool> locked_{false};
    std::thread thread_;
};

} // namespace

class TestCliStudyFiles final : public QObject
{
    Q_OBJECT

private slots:
    void commands_on_unsound_studies_data();
    void commands_on_unsound_studies();
};

void TestCliStudyFiles::commands_on_unsound_studies_data()
{
    QTest::addColumn<QString>("command"); // {study}, {out}
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said"); // on standard error, or for the upgrade on standard output
    QTest::addColumn<bool>("unchanged");

    const QString newer = u"The file study.db is from a newer version (27.1.0) than this program (26.09.15)."_s;
    // A newer file is opened as it is: nothing to upgrade and nothing written; commands that write
    // into it say so first.
    QTest::newRow("upgrade, newer") << u"upgrade {study}"_s << u"newer"_s << 0 << u"No upgrade needed: "_s + newer << true;
    QTest::newRow("clear, newer") << u"clear {study} --categories nodes --no-backup"_s << u"newer"_s << 0 << newer
                                  << false;
    QTest::newRow("report closeouts, newer") << u"report closeouts {study} --out {out}"_s << u"newer"_s << 0 << newer
                                             << false;

    // A damaged file: writing commands refuse it, reading commands go on with a warning.
    const QString damaged = u"The file study.db is damaged ("_s;
    QTest::newRow("clear, damaged") << u"clear {study} --categories nodes --no-backup"_s << u"damaged"_s << 1 << damaged
                                    << true;
    QTest::newRow("import-workbook, damaged") << u"import-workbook {study} {out}/book.xlsx"_s << u"damaged"_s << 1
                                              << damaged << true;
    QTest::newRow("report closeouts, damaged") << u"report closeouts {study} --out {out}"_s << u"damaged"_s << 1
                                               << damaged << true;
    const QString warned = u"Warning: The file study.db is damaged ("_s;
    QTest::newRow("actions, damaged") << u"actions {study} --json"_s << u"damaged"_s << 0 << warned << true;
    QTest::newRow("search, damaged") << u"search {study} valve"_s << u"damaged"_s << 0 << warned << true;
    QTest::newRow("export-excel, damaged") << u"export-excel {study} --out {out}/book.xlsx"_s << u"damaged"_s << 0
                                           << warned << true;
    QTest::newRow("report action-list, damaged") << u"report action-list {study} --out {out}"_s << u"damaged"_s << 0
                                                 << warned << true;
    QTest::newRow("import-workbook --dry-run, damaged")
        << u"import-workbook {study} {out}/book.xlsx --dry-run"_s << u"damaged"_s << 1 << warned << true;

    // Closeout sheets store the document numbers they derive: a read-only study is refused then,
    // and generates as usual when there is nothing to store.
    QTest::newRow("report closeouts, read-only") << u"report closeouts {study} --out {out}"_s << u"read-only"_s << 1
                                                 << u"The file study.db is read-only."_s << true;
    QTest::newRow("report closeouts, read-only, numbered")
        << u"report closeouts {study} --out {out}"_s << u"read-only, numbered"_s << 0 << u"1 closeout sheet(s)"_s << true;

    // Another program writing the file: a short write is waited for, a long one reported.
    QTest::newRow("clear, briefly locked") << u"clear {study} --categories nodes --no-backup"_s << u"locked 300"_s << 0
                                           << QString() << false;
    QTest::newRow("actions, briefly locked") << u"actions {study}"_s << u"locked 300"_s << 0 << QString() << true;
    QTest::newRow("clear, locked") << u"clear {study} --categories nodes --no-backup"_s << u"locked 7000"_s << 1
                                   << u"The file study.db is locked by another program."_s << true;
}

void TestCliStudyFiles::commands_on_unsound_studies()
{
    QFETCH(QString, command);
    QFETCH(QString, state);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(bool, unchanged);
    test::TempEnvironment env;
    QVERIFY(test::install_report_templates(env));
    const QString study = test::make_small_study(env, QStringLiteral("study.db"));
    const QString out = env.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    {
        // An action whose closeout sheet takes a number derived from the minutes number.
        Connection c = Connection::open(study);
        QVERIFY(insert_action(c, QStringLiteral("Fit a high-pressure trip")));
        exec(c, QStringLiteral("UPDATE project_info SET minutes_doc_number = 'MIN-1' WHERE id = 1"));
        if (state == u"newer") {
            // A newer version may well have other indexes than ours.
            exec(c, QStringLiteral("UPDATE settings SET value = '27.1.0' WHERE key = 'version'"));
            exec(c, QStringLiteral("DROP INDEX idx_causes_deviation_id"));
        } else if (state == u"read-only, numbered") {
            const qint64 action = scalar_int(c, QStringLiteral("SELECT id FROM actions")).value_or(0);
            QVERIFY(upsert_action_closeout(c, action, {QStringLiteral("CO-7"), QStringLiteral("0"), {}, {}, {}, {}, {}}));
        }
        c.close();
    }
    QFile workbook(out + QStringLiteral("/book.xlsx"));
    QVERIFY(workbook.open(QIODevice::WriteOnly) && workbook.write("not read before the study is checked") > 0);
    workbook.close();
    if (state == u"damaged")
        QVERIFY(test::damage_study_file(study));
    if (state.startsWith(u"read-only"))
        QVERIFY(QFile::setPermissions(study, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = test::read_file(study);

    QStringList arguments = command.split(QLatin1Char(' '));
    for (QString& a : arguments)
        a.replace(QStringLiteral("{study}"), study).replace(QStringLiteral("{out}"), out);
    test::CliResult r;
    if (state.startsWith(u"locked")) {
        const OtherWriter writer(study, std::chrono::milliseconds(state.mid(7).toInt()));
        r = test::run_cli(arguments);
    } else {
        r = test::run_cli(arguments);
    }
    QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.code).arg(r.out, r.err)));
    const QString& where = command.startsWith(u"upgrade") ? r.out : r.err;
    QVERIFY2(where.contains(said), qPrintable(where));
    if (state == u"damaged" && code == 1)
        QVERIFY2(r.err.contains(QStringLiteral("tolvane-cli check")), qPrintable(r.err));
    if (state == u"newer" && !command.startsWith(u"upgrade"))
        QVERIFY2(r.err.startsWith(said), qPrintable(r.err)); // before anything is written
    QCOMPARE(test::read_file(study) == before, unchanged);
    if (state == u"read-only")
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/closeout"))); // refused before anything was made
}

TOLVANE_TEST_GUILESS_MAIN(TestCliStudyFiles)
#include "test_cli_study_files.moc"

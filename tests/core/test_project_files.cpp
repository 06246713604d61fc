// The open sequence shared by New, Open, Recent and the command line, and its helpers.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/version.h"
#include "legacy_project.h"
#include "test_support.h"

#include <QtTest>

using namespace tolvane;

namespace {

QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList backups_of(const QString& dir, const QString& stem)
{
    return QDir(dir).entryList({stem + QStringLiteral("_bk_*")}, QDir::Files);
}

struct Recorder
{
    int prompts = 0;
    UpgradePrompt last_prompt;
    QStringList messages;
    UpgradeDecision answer{true, true};

    OpenCallbacks callbacks()
    {
        OpenCallbacks cb;
        cb.confirm_upgrade = [this](const UpgradePrompt& p) {
            ++prompts;
            last_prompt = p;
            return answer;
        };
        cb.status = [this](const QString& m, int ms) { messages << QStringLiteral("%1 @%2").arg(m).arg(ms); };
        return cb;
    }
};

} // namespace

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
    void older_file_with_and_without_backup_data();
    void older_file_with_and_without_backup();
    void declined_upgrade_opens_nothing_and_changes_nothing();
    void unreadable_files_fail_and_stay_unchanged_data();
    void unreadable_files_fail_and_stay_unchanged();
    void failed_backup_opens_nothing();

    void title_data();
    void title();
};

void TestProjectFiles::backup_name_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("db") << "/x/Plant.db" << "/x/Plant_bk_20251115_140327.db";
    QTest::newRow("no extension") << "/x/Plant" << "/x/Plant_bk_20251115_140327";
    QTest::newRow("dots in name") << "/x/Unit.2.db" << "/x/Unit.2_bk_20251115_140327.db";
}

void TestProjectFiles::backup_name()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QDateTime when(QDate(2025, 11, 15), QTime(14, 3, 27));
    QCOMPARE(timestamped_backup_path(path, when), expected);
}

void TestProjectFiles::versioned_backup_name_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "26.09.04" << "/x/data/tolvane_bk_26.09.04.db";
    QTest::newRow("unsafe characters") << "26/09 beta:1" << "/x/data/tolvane_bk_26_09_beta_1.db";
    QTest::newRow("none recorded") << QString() << "/x/data/tolvane_bk_unknown.db";
}

void TestProjectFiles::versioned_backup_name()
{
    QFETCH(QString, version);
    QFETCH(QString, expected);
    const std::optional<QString> recorded = version.isNull() ? std::nullopt : std::optional<QString>(version);
    QCOMPARE(versioned_backup_path(QStringLiteral("/x/data/tolvane.db"), recorded), expected);
}

void TestProjectFiles::main_database_is_recognised()
{
    test::TempEnvironment env;
    QVERIFY(is_main_database_path(main_db_path()));
    QVERIFY(is_main_database_path(env.path(QStringLiteral("data/../data/tolvane.db"))));
    QVERIFY(!is_main_database_path(env.path(QStringLiteral("data/other.db"))));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(env.path(QStringLiteral("data")));
    QVERIFY(is_main_database_path(QStringLiteral("tolvane.db")));
    QDir::setCurrent(previous);
}

void TestProjectFiles::current_file_opens_without_prompt()
{
    test::TempEnvironment env;
    QString path;
    env.new_project(QStringLiteral("p.db"), &path).close();
    Recorder r;
    Connection c = open_project_file(path, r.callbacks());
    QVERIFY(c.is_open());
    QCOMPARE(r.prompts, 0);
    QVERIFY(r.messages.isEmpty());
    QVERIFY(backups_of(env.root(), QStringLiteral("p")).isEmpty());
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
        QVERIFY(QRegularExpression(QStringLiteral("^Plant_bk_\\d{8}_\\d{6}\\.db$")).match(backups.first()).hasMatch());
        QCOMPARE(read_all(env.path(backups.first())), original);
        QCOMPARE(r.messages.first(), QStringLiteral("Backup created: %1 @4000").arg(backups.first()));
    }
    QVERIFY(r.messages.last().startsWith(QStringLiteral("Project upgraded: 26.09.03 -> 26.09.04, ")));
    QVERIFY(r.messages.last().endsWith(QStringLiteral("26.09.12 -> 26.09.13 @5000")));
}

void TestProjectFiles::declined_upgrade_opens_nothing_and_changes_nothing()
{
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("old.db"));
    test::create_legacy_project(path, std::nullopt);
    const QByteArray original = read_all(path);
    Recorder r;
    r.answer = {false, true};
    Connection c = open_project_file(path, r.callbacks());
    QVERIFY(c.is_null());
    QCOMPARE(r.last_prompt.recorded_version, QStringLiteral("unknown"));
    QCOMPARE(read_all(path), original);
    QVERIFY(backups_of(env.root(), QStringLiteral("old")).isEmpty());
}

void TestProjectFiles::unreadable_files_fail_and_stay_unchanged_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text file") << QByteArray("These are meeting notes, not a database.\n").repeated(20);
    QTest::newRow("truncated header") << QByteArray("SQLite format 3\0garbage", 24).append(QByteArray(2000, '\x7f'));
}

void TestProjectFiles::unreadable_files_fail_and_stay_unchanged()
{
    QFETCH(QByteArray, content);
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("broken.db"));
    {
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
    for (int s = 0; s < 30; ++s)
        QVERIFY(QDir().mkpath(timestamped_backup_path(path, now.addSecs(s))));
    Recorder r;
    QVERIFY_THROWS_EXCEPTION(BackupError, open_project_file(path, r.callbacks()));
    QCOMPARE(r.prompts, 1);
    QVERIFY(r.messages.isEmpty());
    Connection c = Connection::open(path);
    QCOMPARE(get_version(c), std::optional<QString>(QStringLiteral("26.09.02")));
}

void TestProjectFiles::title_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all empty") << "" << "" << "" << "Base - Plant.db";
    QTest::newRow("number only") << "" << "P-9" << "" << "Base - Plant.db - P-9";
    QTest::newRow("everything") << "Orca" << "P-9" << "Crude Unit" << "Base - Plant.db - Orca - P-9 - Crude Unit";
}

void TestProjectFiles::title()
{
    QFETCH(QString, client);
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    test::TempEnvironment env;
    Connection c = open_project_file(env.path(QStringLiteral("Plant.db")), {});
    exec(c, QStringLiteral("UPDATE project_info SET project_number = ?, project_name = ? WHERE id = 1"), number, name);
    if (!client.isEmpty()) {
        exec(c, QStringLiteral("INSERT INTO clients (id, short_name) VALUES (5, ?)"), client);
        exec(c, QStringLiteral("UPDATE project_info SET client_id = 5 WHERE id = 1"));
    }
    QCOMPARE(compose_project_title(QStringLiteral("Base"), c.path(), c), expected);
}

QTEST_GUILESS_MAIN(TestProjectFiles)
#include "test_project_files.moc"

/*
 * Gives tests a private data folder, ready-made study files and two ways to spoil such a file. A
 * TempEnvironment points the data root, the resource root and the QSettings paths away from the
 * user's own, and puts the two roots back when it is destroyed. Study files are built through it:
 * its main database is set up on first use and supplies the defaults and the risk matrix for a new
 * project. The other helpers count or dump rows over an open connection, or take the path of a
 * closed file and damage or interrupt it.
 */
#include "test_support.h"

#include "core/db_operations.h"
#include "core/db_setup.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/version.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace tolvane::test {

bool install_report_templates(const TempEnvironment& env)
{
    const QDir built(source_dir() + QStringLiteral("/reports/templates"));
    if (!QDir(env.root()).mkpath(QStringLiteral("reports/templates")))
        return false;
    const QStringList files = built.entryList({QStringLiteral("*.docx")}, QDir::Files);
    // QFile::copy does not overwrite, so a second call for the same environment fails at the first
    // template.
    for (const QString& file : files)
        if (!QFile::copy(built.filePath(file), env.path(QStringLiteral("reports/templates/")) + file))
            return false;
    // Finding no template at all counts as failure, so a missing source folder does not pass for
    // success.
    return !files.isEmpty();
}

QString make_small_study(TempEnvironment& env, const QString& file_name)
{
    QString path;
    Connection project = env.new_project(file_name, &path);
    Connection main = env.main_db();
    qint64 matrix = 0;
    for (const RiskRankingList& list : get_risk_ranking_lists(main))
        if (list.name == QStringLiteral("Default Risk Matrix"))
            matrix = list.id;
    if (!copy_risk_ranking_to_project(matrix, main, project))
        qWarning("the default risk matrix was not copied");
    // Each insert needs the id given by the one before it: the deviation hangs on the node, the
    // cause on the deviation.
    const qint64 node = insert_node(project, QStringLiteral("Node 1"), QString()).value_or(0);
    const qint64 deviation = insert_node_deviation(project, node, QStringLiteral("High flow")).value_or(0);
    insert_cause(project, deviation, QStringLiteral("Control valve fails open"));
    insert_participant(project, QStringLiteral("Ann"), QString(), QString(), QString(), QString());
    const qint64 session = insert_session(project, QStringLiteral("2026-12-01"), QString(), QString(), QString()).value_or(0);
    insert_missing_attendance(project, QStringLiteral("Present"), session);
    project.close();
    return path;
}

QString source_dir()
{
    return QStringLiteral(TOLVANE_SOURCE_DIR);
}

TempEnvironment::TempEnvironment(Assets assets)
{
    QStandardPaths::setTestModeEnabled(true);
    // Per-user settings of this environment only: test processes run in parallel and would
    // otherwise share one settings file.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path() + QStringLiteral("/settings"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path() + QStringLiteral("/settings"));
    // Both roots must be read before they are replaced below, as the destructor restores these
    // values.
    previous_data_root_ = data_root();
    previous_resource_root_ = resource_root();
    QDir(dir_.path()).mkpath(QStringLiteral("data"));
    set_data_root(dir_.path());
    if (assets == Assets::Real) {
        set_resource_root(source_dir());
    } else {
        QDir(dir_.path()).mkpath(QStringLiteral("no_assets"));
        set_resource_root(dir_.path() + QStringLiteral("/no_assets"));
    }
}

TempEnvironment::~TempEnvironment()
{
    // Closed in the body, while the folder still exists: dir_ removes it only when the members are
    // destroyed.
    main_.close();
    set_data_root(previous_data_root_);
    set_resource_root(previous_resource_root_);
}

QString TempEnvironment::path(const QString& relative) const
{
    return QDir(dir_.path()).filePath(relative);
}

Connection TempEnvironment::main_db()
{
    if (!main_.is_open())
        main_ = setup_main_database(QString::fromLatin1(VERSION));
    return main_;
}

Connection TempEnvironment::new_project(const QString& file_name, QString* path_out)
{
    const QString file = path(file_name);
    Connection project = open_project_file(file, {});
    apply_new_project_defaults(main_db(), project);
    if (path_out)
        *path_out = file;
    return project;
}

qint64 count_rows(const Connection& connection, const QString& table)
{
    // Gives -1 when the query yields no value, which cannot be mistaken for the 0 of an empty
    // table.
    return scalar_int(connection, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).value_or(-1);
}

QString study_rows(const Connection& connection)
{
    QStringList tables;
    {
        Query q(connection, QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'table' "
                                           "AND name NOT LIKE 'sqlite_%' AND name NOT IN ('errorlogs', 'settings') "
                                           "ORDER BY name"));
        while (q.next())
            tables << q.text(0);
    }
    QStringList lines;
    for (const QString& table : std::as_const(tables)) {
        QStringList columns;
        Query info(connection, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        info.bind_all(table);
        // quote() keeps NULL, '' and 0 apart, and keeps one NULL from turning the whole
        // concatenated line into NULL.
        while (info.next())
            columns << QStringLiteral("quote(\"%1\")").arg(info.text(0));
        // For a table t with columns a and b holding 1 and 'x', a line reads: t 1:1,'x'.
        Query rows(connection, QStringLiteral("SELECT rowid || ':' || %1 FROM main.\"%2\" ORDER BY rowid")
                                   .arg(columns.join(QStringLiteral(" || ',' || ")), table));
        while (rows.next())
            lines << table + QLatin1Char(' ') + rows.text(0);
    }
    return lines.join(QLatin1Char('\n'));
}

bool damage_study_file(const QString& path)
{
    qint64 page_size = 0;
    qint64 root = 0;
    {
        Connection c = Connection::open(path, Connection::OpenMode::ReadWrite);
        c.execute_script(QStringLiteral("CREATE TABLE filler (x TEXT)"));
        Transaction transaction(c);
        // The 80,000 characters exceed SQLite's largest page of 65,536 bytes, so the table spans
        // several pages.
        for (int i = 0; i < 200; ++i)
            exec(c, QStringLiteral("INSERT INTO filler VALUES (?)"), QString(400, QLatin1Char('a' + i % 26)));
        transaction.commit();
        page_size = scalar_int(c, QStringLiteral("PRAGMA page_size")).value_or(0);
        root = scalar_int(c, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'filler'")).value_or(0);
        c.close();
    }
    QFile file(path);
    // Pages count from 1, so with 4096-byte pages root 5 starts at byte 16384. Page 1 holds the
    // database header and the schema, hence the refusal of a root of 1 or less.
    if (page_size <= 0 || root <= 1 || !file.open(QIODevice::ReadWrite) || !file.seek((root - 1) * page_size))
        return false;
    QByteArray garbage(static_cast<qsizetype>(page_size), Qt::Uninitialized);
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(0x5a ^ (i & 0xff));
    return file.write(garbage) == garbage.size();
}

bool leave_unfinished_write(const QString& path)
{
    QProcess writer;
    writer.start(QStringLiteral(TOLVANE_BINARY_DIR "/tests/interrupted_writer"), {path});
    if (!writer.waitForStarted(10000))
        return false;
    QByteArray said;
    const QDeadlineTimer deadline(30000);
    // Ends when the word arrives, the process stops or 30 seconds pass. Output is accumulated, so
    // a word split over two reads is still found.
    while (!said.contains("ready") && writer.state() == QProcess::Running && !deadline.hasExpired()) {
        writer.waitForReadyRead(200);
        said += writer.readAllStandardOutput();
    }
    const bool ready = said.contains("ready");
    writer.kill(); // SIGKILL: no chance to commit, roll back or clean up
    // Waits for the end of the process, ready or not, before the journal is looked at.
    writer.waitForFinished(10000);
    if (!ready)
        return false;
    // A journal is hot while its header is set (its first byte is not zero).
    QFile journal(path + QStringLiteral("-journal"));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = journal.read(1);
    // An empty journal gives no byte and counts as not hot.
    return head.size() == 1 && head.at(0) != 0;
}

} // namespace tolvane::test

/*
 * Builds a ready-made example project from a SQL seed script and three folders of PDFs, and also
 * finds or deletes that project. A build works on a hidden file beside the target: the schema is
 * set up, the PDF rows are committed, the script runs in a second transaction, and the report
 * defaults follow. Only after the connection is closed does the file replace the target. If a step
 * on the hidden file throws, the file is removed and the exception passed on.
 */
#include "maintenance/example_project.h"

#include "core/connection.h"
#include "core/db_setup.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <stdexcept>

namespace tolvane {

namespace {

// Marked noreturn so that callers can treat a failed check as the end of their path. The message
// is carried as UTF-8.
[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

QString read_seed_script(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    QString script = QString::fromUtf8(file.readAll());
    // An editor may have saved the script with a byte-order mark, which SQLite would take for SQL.
    if (script.startsWith(QChar(0xFEFF)))
        script.remove(0, 1);
    return script;
}

QByteArray read_pdf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return file.readAll();
}

enum class PdfRowKind { Drawing, Document, Attachment };

// Adds one row per PDF of the folder, inside the transaction the caller has opened. The number is
// the file name up to its last dot, so "P-101.A.pdf" is stored as "P-101.A". A missing folder adds
// no rows, but a file that cannot be read raises and so ends the whole build.
void insert_pdf_rows(const Connection& project, const QString& folder, PdfRowKind kind)
{
    const QDir dir(folder);
    for (const QString& name : example_pdf_files(folder)) {
        const QString number = QFileInfo(name).completeBaseName();
        const QByteArray bytes = read_pdf(dir.filePath(name));
        switch (kind) {
        case PdfRowKind::Drawing:
            // The subquery continues the numbering from the highest display_order, with COALESCE
            // supplying 0 for an empty table. Two files put into an empty table get 1 and 2, in
            // sorted name order.
            exec(project,
                 QStringLiteral("INSERT INTO drawings (drawing_number, revision, title, pdf_data, display_order) "
                                "VALUES (?, '', '', ?, (SELECT COALESCE(MAX(display_order), 0) + 1 FROM drawings))"),
                 number, bytes);
            break;
        case PdfRowKind::Document:
            exec(project,
                 QStringLiteral("INSERT INTO documents (document_number, revision, description, pdf_data) "
                                "VALUES (?, '', '', ?)"),
                 number, bytes);
            break;
        case PdfRowKind::Attachment:
            // The attachment belongs to no closeout yet, hence the NULL closeout_id.
            exec(project,
                 QStringLiteral("INSERT INTO action_closeout_attachments "
                                "(closeout_id, document_number, revision, description, pdf_data) "
                                "VALUES (NULL, ?, '', '', ?)"),
                 number, bytes);
            break;
        }
    }
}

// Results are ignored on purpose: this runs while another exception is being handled, and some of
// these files may never have been created.
void remove_with_side_files(const QString& path)
{
    QFile::remove(path);
    for (const char* side : SQLITE_SIDE_FILES)
        QFile::remove(path + QLatin1String(side));
}

// A hidden name beside the target, so the final move stays on one file system.
QString building_name(const QString& target)
{
    const QFileInfo info(target);
    QString name;
    do {
        // The random number is padded to 16 hex digits: for "study.db" and a draw of 255 the name
        // is ".study.db.building-00000000000000ff". A name already taken leads to another draw.
        name = info.dir().filePath(
            QLatin1Char('.') + info.fileName() +
            QStringLiteral(".building-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
    } while (QFileInfo::exists(name));
    return name;
}

} // namespace

ExampleSources default_example_sources()
{
    ExampleSources sources;
    sources.project_file = data_path(QStringLiteral("data/NimboEnergy.db"));
    sources.seed_script = resource_path(QStringLiteral("assets/nimboenergy_seed.sql"));
    sources.drawings_dir = data_path(QStringLiteral("data/PIDs"));
    sources.documents_dir = data_path(QStringLiteral("data/docs"));
    sources.attachments_dir = data_path(QStringLiteral("data/attachments"));
    return sources;
}

QStringList example_pdf_files(const QString& folder)
{
    const QDir dir(folder);
    // QDir takes an empty path as the current directory, so without the first test an unset folder
    // would pick up whatever PDFs lie there.
    if (folder.isEmpty() || !dir.exists())
        return {};
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    // Sorted by the names' code points, the same on every platform.
    std::sort(names.begin(), names.end());
    QStringList pdfs;
    for (const QString& name : names)
        if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            pdfs << name;
    return pdfs;
}

void build_example_project(const ExampleSources& sources)
{
    if (!QFileInfo(sources.seed_script).isFile())
        fail(QStringLiteral("The example seed script is missing: %1")
                 .arg(QDir::toNativeSeparators(sources.seed_script)));
    // Read before anything is created, so an unreadable script leaves neither a folder nor a file
    // behind.
    const QString script = read_seed_script(sources.seed_script);

    const QString target = QFileInfo(sources.project_file).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        fail(QStringLiteral("Cannot create the folder %1")
                 .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath())));
    const QString built = building_name(target);

    // Declared outside the try block so that the handler can still close it.
    Connection project;
    try {
        project = connect_project_database(built);
        setup_project_database(project, QString::fromLatin1(VERSION));
        {
            // The PDF rows are committed in a transaction of their own, so they are already in
            // place when the seed script runs.
            Transaction transaction(project);
            insert_pdf_rows(project, sources.drawings_dir, PdfRowKind::Drawing);
            insert_pdf_rows(project, sources.documents_dir, PdfRowKind::Document);
            insert_pdf_rows(project, sources.attachments_dir, PdfRowKind::Attachment);
            transaction.commit();
        }
        {
            // The whole study or nothing of it.
            Transaction transaction(project);
            project.execute_script(script);
            // A COMMIT or ROLLBACK as the script's last transaction statement leaves none open
            // here. The build then fails instead of keeping a study that was not applied as a
            // unit.
            if (!project.in_transaction())
                fail(QStringLiteral("The example seed script ends its own transaction"));
            transaction.commit();
        }
        apply_report_defaults(project);
        project.commit();
        // The connection is closed before the move because replace_file is given the main file
        // alone, and SQLite may still hold content in side files while a connection is open.
        project.close();
        replace_file(built, target);
    } catch (...) {
        // Closing comes first so that the files are no longer in use when they are deleted. This
        // is also reached when connecting failed or when the move failed after close(), so close()
        // has to cope with a connection that is not open.
        project.close();
        remove_with_side_files(built);
        throw;
    }
}

std::optional<QString> ensure_example_project(const ExampleSources& sources)
{
    // Checked before the seed script, so an existing project is returned even when the script is
    // gone.
    if (QFileInfo::exists(sources.project_file))
        return sources.project_file;
    if (!QFileInfo::exists(sources.seed_script))
        return std::nullopt;
    build_example_project(sources);
    return sources.project_file;
}

void remove_example_project(const QString& project_file)
{
    QStringList files{project_file};
    for (const char* side : SQLITE_SIDE_FILES)
        files << project_file + QLatin1String(side);
    // The project file goes first, then its side files. Files already absent are skipped, so a
    // repeated call succeeds; the first one that cannot be deleted raises and leaves those after
    // it untouched.
    for (const QString& file : files) {
        if (!QFileInfo::exists(file))
            continue;
        QFile handle(file);
        if (!handle.remove() || QFileInfo::exists(file))
            fail(QStringLiteral("Cannot delete %1: %2").arg(QDir::toNativeSeparators(file), handle.errorString()));
    }
}

} // namespace tolvane

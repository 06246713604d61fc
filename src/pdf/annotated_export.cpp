/*
 * Exports the PDFs stored in a project database, either as one file per entity or merged into a
 * single file, with or without their annotations drawn in. An export first surveys names and PDF
 * presence, then passes that list to the separate or the merged routine, which load one PDF at a
 * time. Both routines fill the same result object and advance the same step counter. A failure of
 * one entity becomes an error line and the loop goes on, while a failure of the whole run sets the
 * result's failure text and ends it. The finished result is then turned into the message for the
 * user.
 */
#include "annotated_export.h"

#include "annotation_baking.h"
#include "core/connection.h"
#include "core/db_operations/annotations.h"
#include "core/error_log.h"
#include "file_output.h"
#include "markup_internal.h"
#include "pdf_file_names.h"
#include "pdf_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <qpdf/ClosedFileInputSource.hh>
#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <sqlite3.h>

namespace tolvane {

using namespace pdf_internal;

namespace {

// Source files kept open during a merged export; beyond this many, each is opened only while it is
// read, so that a merge of thousands of PDFs stays within the limit on open files.
constexpr std::size_t OPEN_SOURCES = 200;

struct Entity
{
    qint64 id = 0;
    QString name;
    bool has_pdf = false;
};

// Names and PDF presence first, without reading any PDF: the PDFs are read one at a time later.
QList<Entity> survey(const Connection& project, const PdfExportConfig& config, const QList<qint64>& ids)
{
    QList<Entity> entities;
    // length() of a blob is read from its header; testing the value itself would read every PDF.
    Query q(project, QStringLiteral("SELECT %1, length(pdf_data) IS NOT NULL FROM %2 WHERE %3 = ?")
                         .arg(config.number_column, config.table, config.id_column));
    for (qint64 id : ids) {
        // The statement is prepared once and run for each id; SQLite refuses a new binding while a
        // run is still under way, so the reset has to come before the bind.
        q.reset();
        q.bind(1, id);
        // These values stand when the id has no row: id 7 is then named "id 7", counts as having
        // no PDF and ends up in the skipped list.
        Entity entity{id, QStringLiteral("id %1").arg(id), false};
        if (q.next()) {
            const QString number = q.opt_text(0).value_or(QString());
            // A null or empty number falls back to the owner kind and id, such as "drawing_12", so
            // that the entity still has a usable name.
            entity.name = number.isEmpty() ? QStringLiteral("%1_%2").arg(config.owner_kind).arg(id) : number;
            // Only null counts as absent: a blob of zero bytes has length 0, which is not null, so
            // it goes on to the export.
            entity.has_pdf = q.int64(1) != 0;
        }
        // One entry per requested id, in the order given; this order becomes the page order of a
        // merged file.
        entities.append(entity);
    }
    return entities;
}

// Loads the whole PDF into memory, as the separate export needs it for baking. The row can have
// changed since the survey, so presence is tested again here.
QByteArray read_pdf(const Connection& project, const PdfExportConfig& config, qint64 id)
{
    Query q(project,
            QStringLiteral("SELECT pdf_data FROM %1 WHERE %2 = ?").arg(config.table, config.id_column));
    q.bind(1, id);
    if (!q.next() || q.is_null(0))
        throw PdfError(QStringLiteral("the PDF is no longer stored"));
    return q.blob(0);
}

// Copies an entity's PDF into a file in pieces, so that no whole PDF is held in memory.
void spool_pdf(const Connection& project, const PdfExportConfig& config, qint64 id, const QString& path)
{
    sqlite3_blob* blob = nullptr;
    const QByteArray table = config.table.toUtf8();
    // The blob is looked up by rowid and not through config.id_column, so the id has to be the
    // table's rowid. The 0 opens it for reading only.
    if (sqlite3_blob_open(project.handle(), "main", table.constData(), "pdf_data", id, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        throw PdfError(QStringLiteral("the PDF is no longer stored"));
    }
    const std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> closer(blob, sqlite3_blob_close);
    const int size = sqlite3_blob_bytes(blob);
    // Tested before the output file is opened, so an oversized PDF costs no disk space.
    if (size > MAX_PDF_INPUT_BYTES)
        throw PdfError(QStringLiteral("the PDF is larger than %1 MB").arg(MAX_PDF_INPUT_BYTES / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PdfError(file.errorString());
    static constexpr int CHUNK = 256 * 1024;
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    // The last piece is shorter: a blob of 600 KB is copied as 256, 256 and 88 KB. An empty blob
    // skips the loop and leaves an empty file.
    for (int offset = 0; offset < size; offset += CHUNK) {
        const int length = std::min(CHUNK, size - offset);
        // SQLite fails this read if the row was changed after the blob was opened, so the copy
        // cannot mix old and new content.
        if (sqlite3_blob_read(blob, buffer.data(), length, offset) != SQLITE_OK)
            throw PdfError(QString::fromUtf8(sqlite3_errmsg(project.handle())));
        if (file.write(buffer.constData(), length) != length)
            throw PdfError(file.errorString());
    }
    // QFile buffers its writes, and an error while closing in the destructor would go unnoticed;
    // flushing here reports a full disk before qpdf reads the file.
    if (!file.flush())
        throw PdfError(file.errorString());
}

// For failures that cost one entity only: the line goes to the project's log and into the result,
// and the caller carries on with the next entity.
void record_error(const Connection& project, PdfExportResult& result, const QString& line)
{
    log_error(project, QStringLiteral("pdf_export_dialog"), QStringLiteral("run_pdf_export"), line);
    result.errors << line;
}

// Counts the steps of one export for its progress callback.
class StepCounter
{
public:
    StepCounter(const PdfExportProgress& progress, int total)
        : progress_(progress)
        , total_(total)
    {
    }
    void step()
    {
        done_ = std::min(done_ + 1, total_);
        if (progress_)
            progress_(done_, total_);
    }

private:
    // Held by reference, so the callback has to outlive the counter; it does, as the counter is a
    // local of export_annotated_pdfs, which receives the callback as a parameter.
    const PdfExportProgress& progress_;
    int total_;
    int done_ = 0;
};

// Reads, checks, optionally bakes and writes each entity in turn. Reading and writing have
// separate try blocks because their error lines identify the entity differently, by id or by name.
void export_separate(const Connection& project, const PdfExportConfig& config, const QList<Entity>& entities,
                     const QString& folder, bool include_annotations, PdfExportResult& result, StepCounter& steps)
{
    if (!QFileInfo(folder).isDir()) {
        result.failure = QStringLiteral("The output folder does not exist:\n%1").arg(folder);
        return;
    }
    QSet<QString> batch;
    for (const Entity& entity : entities) {
        if (!entity.has_pdf)
            continue;
        // Runs on every way out of this iteration, including the continue after an error, so a
        // failed entity still advances the progress. The callback is called from a destructor and
        // therefore must not throw.
        const auto counted = qScopeGuard([&steps] { steps.step(); });
        QByteArray bytes;
        try {
            bytes = read_pdf(project, config, entity.id);
            // A stored PDF that cannot be read is an error, never copied out as it is.
            check_pdf(bytes);
            if (include_annotations) {
                BakedPdf baked = bake_annotations(bytes, read_annotations(project, config.owner_kind, entity.id), project);
                bytes = baked.pdf;
                result.replaced_characters += baked.replaced_characters;
            }
        } catch (const std::exception& e) {
            record_error(project, result,
                         QStringLiteral("%1 id %2: %3").arg(config.noun).arg(entity.id).arg(QString::fromUtf8(e.what())));
            continue;
        }
        // Asked for only once the bytes are ready, so an entity that failed above takes up no file
        // name in the batch.
        const QString path = QDir(folder).filePath(unique_pdf_filename(entity.name, batch));
        try {
            write_file_atomically(path, bytes);
            ++result.written;
            result.files << path;
        } catch (const std::exception& e) {
            record_error(project, result, QStringLiteral("%1: %2").arg(entity.name, QString::fromUtf8(e.what())));
        }
    }
}

// Spools each PDF to disk, appends its pages to one output document and draws the annotations
// there, then writes that document once at the end. An entity is taken in whole or not at all: on
// failure its pages are removed again.
void export_merged(const Connection& project, const PdfExportConfig& config, const QList<Entity>& entities,
                   const QString& destination, bool include_annotations, PdfExportResult& result, StepCounter& steps)
{
    const QString path = merged_export_path(destination);
    const QString parent = QFileInfo(path).path();
    if (!QFileInfo(parent).isDir()) {
        result.failure = QStringLiteral("The output folder does not exist:\n%1").arg(parent);
        return;
    }
    // Each PDF goes to a temporary file that qpdf reads on demand while writing the merged file,
    // so no more than one stored PDF is held in memory at a time.
    QTemporaryDir spool;
    // The directory is declared before the sources and so destroyed after them: the files in it
    // are closed by the time it is removed.
    if (!spool.isValid()) {
        result.failure = QStringLiteral("Failed to write merged PDF: %1").arg(spool.errorString());
        return;
    }
    std::vector<std::unique_ptr<QPDF>> sources; // must outlive the write: pages are copied lazily
    std::unique_ptr<QPDF> out = new_pdf();
    out->emptyPDF();
    QPDFPageDocumentHelper merged(*out);
    // One font holder for the whole output, so labels from all entities share a single font
    // object.
    MarkupFont font;
    int prepared = 0;
    for (const Entity& entity : entities) {
        if (!entity.has_pdf)
            continue;
        const auto counted = qScopeGuard([&steps] { steps.step(); });
        // The index at which this entity's pages will start, needed both to find them for baking
        // and to remove them after a failure.
        const std::size_t first_page = out->getAllPages().size();
        // Numbered by the sources kept so far. A failed entity adds none, so the next one
        // overwrites its file, while the files of earlier, still needed sources are never touched.
        const QString spool_path = spool.filePath(QStringLiteral("%1.pdf").arg(sources.size()));
        try {
            spool_pdf(project, config, entity.id, spool_path);
            const QByteArray file_name = QFile::encodeName(spool_path);
            std::shared_ptr<ClosedFileInputSource> closing;
            std::shared_ptr<InputSource> input;
            if (sources.size() < OPEN_SOURCES) {
                input = std::make_shared<FileInputSource>(file_name.constData());
            } else {
                closing = std::make_shared<ClosedFileInputSource>(file_name.constData());
                closing->stayOpen(true); // until this entity's pages are copied
                input = closing;
            }
            std::unique_ptr<QPDF> source = open_pdf_source(input);
            const QList<AnnotationRecord> records =
                include_annotations ? read_annotations(project, config.owner_kind, entity.id) : QList<AnnotationRecord>{};
            translate_errors([&] {
                for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*source).getAllPages())
                    merged.addPage(page, false);
                // Records count pages from the start of their own PDF, so they need just the pages
                // added now: with 10 pages already merged, page index 0 means the merged page at
                // index 10.
                if (!records.isEmpty()) {
                    std::vector<QPDFPageObjectHelper> all = merged.getAllPages();
                    const std::vector<QPDFPageObjectHelper> added(all.begin() + static_cast<std::ptrdiff_t>(first_page),
                                                                  all.end());
                    bake_document(*out, added, records, font, result.replaced_characters);
                }
            });
            // From here on the file is opened only for each read, which keeps the number of open
            // files bounded while the merged file is written.
            if (closing)
                closing->stayOpen(false);
            sources.push_back(std::move(source));
            ++prepared;
        } catch (const std::exception& e) {
            // qpdf names the temporary copy it read; the user knows the entity.
            const QString reason = QString::fromUtf8(e.what()).replace(spool_path, entity.name);
            // Take back whatever pages of this entity made it in.
            try {
                // Removed from the back, down to the remembered start: with a start of 10 and 13
                // pages now, indexes 12, 11 and 10 go.
                std::vector<QPDFPageObjectHelper> all = merged.getAllPages();
                for (std::size_t i = all.size(); i > first_page; --i)
                    merged.removePage(all[i - 1]);
            } catch (const std::exception&) {
                // If the pages cannot be taken back, the merged file would hold part of a failed
                // entity, so the whole export stops.
                result.failure = QStringLiteral("Failed to write merged PDF: %1").arg(QString::fromUtf8(e.what()));
                return;
            }
            record_error(project, result, QStringLiteral("%1 id %2: %3").arg(config.noun).arg(entity.id).arg(reason));
        }
    }
    // Every PDF failed, and the error lines already say why. Nothing is written, so an existing
    // file at the destination stays as it is.
    if (prepared == 0)
        return;
    const auto counted = qScopeGuard([&steps] { steps.step(); });
    try {
        // Page content is read from the spooled copies during this call, so the sources and the
        // temporary directory must still exist.
        write_file_atomically(path, [&out](QIODevice& device) { translate_errors([&] { write_pdf(*out, device); }); });
    } catch (const std::exception& e) {
        result.failure = QStringLiteral("Failed to write merged PDF: %1").arg(QString::fromUtf8(e.what()));
        log_error(project, QStringLiteral("pdf_export_dialog"), QStringLiteral("run_pdf_export"), result.failure);
        return;
    }
    // Set only after the write succeeded, so a failed merge reports no entities as written.
    result.written = prepared;
    result.files << path;
}

} // namespace

// The values are matched to the members of PdfExportConfig by position, so a change to its member
// order has to be made in all three of these functions. The object is built on the first call and
// then shared.
const PdfExportConfig& drawings_export_config()
{
    static const PdfExportConfig config{
        QStringLiteral("Export Drawings"),
        QStringLiteral("drawing"),
        QStringLiteral("drawings"),
        QStringLiteral("id"),
        QStringLiteral("drawing_number"),
        QStringLiteral("drawing"),
        {{QStringLiteral("drawing_number"), QStringLiteral("Drawing Number")},
         {QStringLiteral("revision"), QStringLiteral("Revision")},
         {QStringLiteral("title"), QStringLiteral("Title")}}};
    return config;
}

const PdfExportConfig& documents_export_config()
{
    static const PdfExportConfig config{
        QStringLiteral("Export Documents"),
        QStringLiteral("document"),
        QStringLiteral("documents"),
        QStringLiteral("id"),
        QStringLiteral("document_number"),
        QStringLiteral("document"),
        {{QStringLiteral("document_number"), QStringLiteral("Document Number")},
         {QStringLiteral("revision"), QStringLiteral("Revision")},
         {QStringLiteral("description"), QStringLiteral("Description")}}};
    return config;
}

// The table name differs from the noun here: the noun appears in messages, while the owner kind
// selects the annotations.
const PdfExportConfig& attachments_export_config()
{
    static const PdfExportConfig config{
        QStringLiteral("Export Attachments"),
        QStringLiteral("attachment"),
        QStringLiteral("action_closeout_attachments"),
        QStringLiteral("id"),
        QStringLiteral("document_number"),
        QStringLiteral("attachment"),
        {{QStringLiteral("document_number"), QStringLiteral("Document Number")},
         {QStringLiteral("revision"), QStringLiteral("Revision")},
         {QStringLiteral("description"), QStringLiteral("Description")}}};
    return config;
}

QList<PdfExportRow> get_export_rows(const Connection& project, const PdfExportConfig& config)
{
    QStringList columns;
    for (const auto& column : config.columns)
        columns << column.first;
    Query q(project, QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1")
                         .arg(config.id_column, columns.join(QStringLiteral(", ")), config.table));
    QList<PdfExportRow> rows;
    while (q.next()) {
        // Column 0 is the id, so the configured column i is found at i + 1.
        PdfExportRow row{q.int64(0), {}};
        for (int i = 0; i < columns.size(); ++i)
            row.values << q.opt_text(i + 1).value_or(QString());
        rows.append(row);
    }
    return rows;
}

// Any other ending is kept and added to: "plans.v2" becomes "plans.v2.pdf", while "plans.PDF"
// stays.
QString merged_export_path(const QString& path)
{
    return path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".pdf");
}

PdfExportResult export_annotated_pdfs(const Connection& project, const PdfExportConfig& config,
                                      const QList<qint64>& ids, PdfExportMode mode, const QString& destination,
                                      bool include_annotations, const PdfExportProgress& progress)
{
    PdfExportResult result;
    QList<Entity> entities;
    try {
        entities = survey(project, config, ids);
    } catch (const std::exception& e) {
        result.failure = QString::fromUtf8(e.what());
        log_error(project, QStringLiteral("pdf_export_dialog"), QStringLiteral("run_pdf_export"), result.failure);
        return result;
    }
    int with_pdf = 0;
    for (const Entity& entity : entities) {
        if (!entity.has_pdf)
            result.skipped << entity.name;
        with_pdf += entity.has_pdf ? 1 : 0;
    }
    // With nothing to export the result carries only the skipped names; the destination is not
    // looked at and the progress callback is never called.
    if (with_pdf == 0)
        return result;
    // Merging has one more step for writing the file: 5 entities with a PDF give a total of 6,
    // against 5 when written separately.
    StepCounter steps(progress, mode == PdfExportMode::Merged ? with_pdf + 1 : with_pdf);
    if (mode == PdfExportMode::Separate)
        export_separate(project, config, entities, destination, include_annotations, result, steps);
    else
        export_merged(project, config, entities, destination, include_annotations, result, steps);
    return result;
}

// A failure of the whole run outranks everything else, and skipped names and errors are then left
// out. Otherwise the outcome depends on how many were written and whether there are details to
// list.
PdfExportMessage pdf_export_message(const PdfExportResult& result, const PdfExportConfig& config)
{
    if (!result.failure.isEmpty())
        return {true, QStringLiteral("Export Error"), result.failure, {}};
    QStringList details;
    if (!result.skipped.isEmpty())
        details << QStringLiteral("Skipped (no PDF): ") + result.skipped.join(QStringLiteral(", "));
    if (!result.errors.isEmpty())
        details << QStringLiteral("Errors:\n") + result.errors.join(QLatin1Char('\n'));
    const QString detail_text = details.join(QStringLiteral("\n\n"));
    const QString exported = QStringLiteral("Exported %1 %2(s)").arg(result.written).arg(config.noun);
    PdfExportMessage message;
    if (result.written == 0 && !details.isEmpty())
        message = {true, QStringLiteral("Export Failed"),
                   QStringLiteral("No %1s were exported.\n\n").arg(config.noun) + detail_text, {}};
    else if (!details.isEmpty())
        message = {true, QStringLiteral("Export Completed With Issues"), exported + QStringLiteral(".\n\n") + detail_text,
                   exported};
    else
        message = {false, QStringLiteral("Export Successful"), exported + QLatin1Char('.'), exported};
    // Added to whichever of the three messages was chosen, without turning a success into a
    // warning.
    if (result.replaced_characters > 0)
        message.text += QStringLiteral("\n\n%1 character(s) of labels have no equivalent in the PDF font and were "
                                       "written as \"?\".")
                            .arg(result.replaced_characters);
    return message;
}

} // namespace tolvane

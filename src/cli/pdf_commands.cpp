/*
 * Flattens, rotates or splits a single PDF, and exports the annotated PDFs of a study. Both entry
 * points run their arguments through one parser, then check the combination of options before any
 * file is read, so bad usage ends with 2. For single files the path is read, transform in memory,
 * then write, with helpers that print the reason for a failure and return false. The study export
 * opens the database for reading, collects row ids section by section and hands them to the
 * exporter, gathering failures into one exit code at the end.
 */
#include "pdf_commands.h"

#include "study_file.h"

#include "core/connection.h"
#include "pdf/annotated_export.h"
#include "pdf/file_output.h"
#include "pdf/pdf_file_names.h"
#include "pdf/pdf_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>

namespace tolvane::cli {

namespace {

const char* const PDF_USAGE =
    "Usage:\n"
    "  tolvane-cli pdf flatten IN.pdf --out OUT.pdf\n"
    "  tolvane-cli pdf rotate IN.pdf --degrees N --out OUT.pdf\n"
    "  tolvane-cli pdf split IN.pdf --out DIR\n"
    "  tolvane-cli export-annotated STUDY.db --out DIR [--drawings] [--documents] [--attachments] [--merged] "
    "[--json]\n";

// The keys of `values` and the entries of `flags` keep their leading dashes. `positional` keeps
// the order given, so for `pdf` the action word is at 0 and the input file at 1.
struct Arguments
{
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;
};

// Splits options from positional arguments; false on an unknown option or a missing value.
bool parse(const QStringList& arguments, const QStringList& value_options, const QStringList& flag_options,
           Arguments& parsed)
{
    // Value options are tested before the dash check, so a value may itself start with a dash:
    // `--degrees -90` stores "-90". A value option given twice is refused, while a repeated flag
    // just lands in the set again.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (value_options.contains(a)) {
            if (i + 1 >= arguments.size() || parsed.values.contains(a))
                return false;
            parsed.values.insert(a, arguments[++i]);
        } else if (flag_options.contains(a)) {
            parsed.flags.insert(a);
        } else if (a.startsWith(QLatin1Char('-'))) {
            return false;
        } else {
            parsed.positional << a;
        }
    }
    return true;
}

// Returns the exit code as well, so that callers can leave with `return usage(err)`.
int usage(QTextStream& err)
{
    err << PDF_USAGE;
    return 2;
}

// Reads an input PDF through the same checks as an import; prints why and gives false on refusal.
bool read_input(const QString& path, QByteArray& bytes, QTextStream& err)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "Cannot read " << path << ": " << file.errorString() << "\n";
        return false;
    }
    // The size is checked before readAll(), so an oversized file is not loaded into memory. A file
    // of exactly the limit is still accepted.
    if (file.size() > MAX_PDF_INPUT_BYTES) {
        err << "Cannot read " << path << ": the file is larger than " << MAX_PDF_INPUT_BYTES / (1024 * 1024) << " MB\n";
        return false;
    }
    bytes = file.readAll();
    // check_pdf refuses by throwing. `bytes` is already filled by then, so callers must not use it
    // when this function returns false.
    try {
        check_pdf(bytes);
    } catch (const std::exception& e) {
        err << "Cannot read " << path << ": " << QString::fromUtf8(e.what()) << "\n";
        return false;
    }
    return true;
}

bool write_output(const QString& path, const QByteArray& bytes, QTextStream& err)
{
    // Turns the exception of the atomic write into a message and false, so that callers only have
    // to return 1.
    try {
        write_file_atomically(path, bytes);
        return true;
    } catch (const std::exception& e) {
        err << "Cannot write " << path << ": " << QString::fromUtf8(e.what()) << "\n";
        return false;
    }
}

int pdf_flatten(const Arguments& a, QTextStream& out, QTextStream& err)
{
    const QString in = a.positional.value(1);
    const QString target = a.values.value(QStringLiteral("--out"));
    // This call reads the file itself, so read_input is not used here. On an error, empty bytes
    // mean that reading failed and filled bytes that flattening did; the message is worded
    // accordingly.
    const ReadPdfResult result = read_and_flatten_pdf(in);
    if (!result.error.isEmpty()) {
        err << (result.bytes.isEmpty() ? "Cannot read " : "Cannot flatten ") << in << ": " << result.error << "\n";
        return 1;
    }
    // The comparison must come before the write: IN and OUT may be the same file, and afterwards
    // the two would always match. It only picks the closing message; if the file cannot be
    // reopened, the message says it was flattened.
    QFile original(in);
    const bool unchanged = original.open(QIODevice::ReadOnly) && original.readAll() == result.bytes;
    if (!write_output(target, result.bytes, err))
        return 1;
    out << (unchanged ? "Nothing to flatten; copied to " : "Flattened into ") << target << "\n";
    return 0;
}

int pdf_rotate(const Arguments& a, QTextStream& out, QTextStream& err)
{
    bool ok = false;
    const int degrees = a.values.value(QStringLiteral("--degrees")).toInt(&ok);
    // Zero, negative and large multiples pass: -90 and 450 both leave no remainder, while 45
    // leaves 45 and is refused. Text that is not a whole number clears `ok`. This counts as bad
    // usage, so it is settled before the input is read.
    if (!ok || degrees % 90 != 0) {
        err << "--degrees must be a whole multiple of 90\n";
        return 2;
    }
    const QString in = a.positional.value(1);
    QByteArray bytes;
    if (!read_input(in, bytes, err))
        return 1;
    QByteArray turned;
    try {
        turned = rotate_pdf_data(bytes, degrees);
    } catch (const std::exception& e) {
        err << "Cannot rotate " << in << ": " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    const QString target = a.values.value(QStringLiteral("--out"));
    if (!write_output(target, turned, err))
        return 1;
    out << "Rotated by " << degrees << " degrees into " << target << "\n";
    return 0;
}

int pdf_split(const Arguments& a, QTextStream& out, QTextStream& err)
{
    const QString in = a.positional.value(1);
    const QString folder = a.values.value(QStringLiteral("--out"));
    QByteArray bytes;
    if (!read_input(in, bytes, err))
        return 1;
    // All pages are split in memory before the folder is created, so a PDF that cannot be split
    // leaves no empty folder behind.
    QList<QByteArray> pages;
    try {
        pages = split_pdf_pages(bytes);
    } catch (const std::exception& e) {
        err << "Cannot split " << in << ": " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    if (!QDir().mkpath(folder)) {
        err << "Cannot create the folder " << folder << "\n";
        return 1;
    }
    // Named as an import names the drawings of a multi-page file: "Name - 01", "Name - 02" ...
    const QString base = QFileInfo(in).completeBaseName();
    // One set serves the whole run, so that each page's name can be told apart from the names
    // already given out.
    QSet<QString> batch;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // Page 7 of 12 of Plan.pdf becomes "Plan - 07" and page 100 of a longer file "Plan - 100";
        // a single page keeps the plain name. Only the number goes through arg(), so a "%1" in the
        // file name is left as it is.
        const QString number = pages.size() == 1
            ? base
            : base + QStringLiteral(" - ") + QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString path = QDir(folder).filePath(unique_pdf_filename(number, batch));
        // A failed write ends the run, but the pages before it stay on disk and their paths have
        // already been printed.
        if (!write_output(path, pages[i], err))
            return 1;
        out << path << "\n";
    }
    return 0;
}

} // namespace

int command_pdf(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    Arguments a;
    // Exactly two positional arguments are needed, the action and the input file, and `--out` is
    // required whatever the action.
    if (!parse(arguments, {QStringLiteral("--out"), QStringLiteral("--degrees")}, {}, a) || a.positional.size() != 2 ||
        !a.values.contains(QStringLiteral("--out")))
        return usage(err);
    const QString action = a.positional.first();
    if (action == QStringLiteral("rotate")) {
        if (!a.values.contains(QStringLiteral("--degrees")))
            return usage(err);
        return pdf_rotate(a, out, err);
    }
    // `--degrees` belongs to rotate alone; with another action it is refused rather than ignored.
    if (a.values.contains(QStringLiteral("--degrees")))
        return usage(err);
    if (action == QStringLiteral("flatten"))
        return pdf_flatten(a, out, err);
    if (action == QStringLiteral("split"))
        return pdf_split(a, out, err);
    return usage(err);
}

int command_export_annotated(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    Arguments a;
    // The code below picks these by index, so their order must match the sections: 0 drawings, 1
    // documents, 2 attachments.
    const QStringList section_flags{QStringLiteral("--drawings"), QStringLiteral("--documents"),
                                    QStringLiteral("--attachments")};
    if (!parse(arguments, {QStringLiteral("--out")}, section_flags + QStringList{QStringLiteral("--merged"), QStringLiteral("--json")},
               a) ||
        a.positional.size() != 1 || !a.values.contains(QStringLiteral("--out")))
        return usage(err);
    const QString study = a.positional.first();
    const QString folder = a.values.value(QStringLiteral("--out"));
    const bool merged = a.flags.contains(QStringLiteral("--merged"));
    const bool json = a.flags.contains(QStringLiteral("--json"));

    // `name` is used three ways: as the folder or file name of the output, as the key in the JSON
    // report and as the prefix of the printed summary. `config` is not owned.
    struct Section
    {
        QString flag;
        QString name;
        const PdfExportConfig* config;
    };
    QList<Section> sections;
    // Without a section flag all three sections are exported, so `--merged` alone still covers
    // everything; `--documents` alone leaves out the other two.
    const bool all_sections = !(a.flags.contains(section_flags[0]) || a.flags.contains(section_flags[1]) ||
                                a.flags.contains(section_flags[2]));
    for (const Section& s : {Section{section_flags[0], QStringLiteral("drawings"), &drawings_export_config()},
                             Section{section_flags[1], QStringLiteral("documents"), &documents_export_config()},
                             Section{section_flags[2], QStringLiteral("attachments"), &attachments_export_config()}})
        if (all_sections || a.flags.contains(s.flag))
            sections << s;

    // Read-only: an export never changes the study.
    const QString lead = QStringLiteral("Cannot export from");
    std::optional<Connection> opened = open_study(study, StudyAccess::Read, lead, err);
    if (!opened || !vet_study(*opened, study, StudyAccess::Read, lead, err))
        return 1;
    const Connection project = *opened;
    if (!QDir().mkpath(folder)) {
        err << "Cannot create the folder " << folder << "\n";
        return 1;
    }

    bool failed = false;
    QJsonObject report;
    for (const Section& s : sections) {
        QList<qint64> ids;
        try {
            for (const PdfExportRow& row : get_export_rows(project, *s.config))
                ids << row.id;
        } catch (const std::exception& e) {
            err << "Cannot export from " << study << ": " << QString::fromUtf8(e.what()) << "\n";
            return 1;
        }
        // A section without rows keeps this default result. No folder is made for it, but it still
        // gets its entry in the JSON report.
        PdfExportResult result;
        if (!ids.isEmpty()) {
            // Merged output is one file, such as drawings.pdf in the target folder; otherwise a
            // folder named drawings is created to take the separate files.
            QString destination = QDir(folder).filePath(s.name);
            if (merged)
                destination += QStringLiteral(".pdf");
            else if (!QDir().mkpath(destination)) {
                err << "Cannot create the folder " << destination << "\n";
                return 1;
            }
            result = export_annotated_pdfs(project, *s.config, ids, merged ? PdfExportMode::Merged : PdfExportMode::Separate,
                                           destination, true);
        }
        // Failures add up over the sections instead of ending the loop, so a problem with the
        // drawings does not keep the documents from being exported.
        failed = failed || !result.failure.isEmpty() || !result.errors.isEmpty();
        if (json) {
            report.insert(s.name, QJsonObject{{QStringLiteral("written"), result.written},
                                              {QStringLiteral("skipped"), QJsonArray::fromStringList(result.skipped)},
                                              {QStringLiteral("errors"), QJsonArray::fromStringList(result.errors)},
                                              {QStringLiteral("replaced_characters"), result.replaced_characters},
                                              {QStringLiteral("failure"), result.failure},
                                              {QStringLiteral("files"), QJsonArray::fromStringList(result.files)}});
        } else if (ids.isEmpty()) {
            out << s.name << ": nothing to export\n";
        } else {
            // A summary that lists errors goes to standard error, whole.
            const PdfExportMessage message = pdf_export_message(result, *s.config);
            const bool errors = !result.failure.isEmpty() || !result.errors.isEmpty();
            (errors ? err : out) << s.name << ": " << message.title << "\n" << message.text << "\n";
        }
    }
    // Printed once after the loop, so that standard output holds a single JSON document and not
    // one for each section.
    if (json)
        out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    return failed ? 1 : 0;
}

} // namespace tolvane::cli

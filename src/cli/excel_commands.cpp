/*
 * Exports a study to a workbook from the command line. The arguments are checked in full before
 * the study is opened, then the study is opened read-only and vetted, and the export runs with an
 * optional progress callback. What the export reports is then sorted into results on `out` and
 * warnings or errors on `err`, and the errors alone decide between exit codes 0 and 1.
 */
#include "excel_commands.h"

#include "study_file.h"

#include "core/connection.h"
#include "exchange/excel_export.h"

#include <QFileInfo>

namespace tolvane::cli {

namespace {

const char* const EXCEL_USAGE = "Usage: tolvane-cli export-excel STUDY.db --out BOOK.xlsx [--sections K,...] [--pdfs]\n";

// Gives the exit code for bad usage, so that a caller can print and leave in one return statement.
int usage(QTextStream& err, const QString& why = {})
{
    if (!why.isEmpty())
        err << why << "\n";
    err << EXCEL_USAGE << "Sections: " << excel_display_order().join(QLatin1Char(',')) << "\n";
    return 2;
}

} // namespace

int command_export_excel(const QStringList& arguments, QTextStream& out, QTextStream& err, QTextStream* progress)
{
    QString study;
    QString book;
    // Stands when --sections is not given: every section, in display order.
    QStringList sections = excel_display_order();
    bool pdfs = false;
    bool have_out = false;
    bool have_sections = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // A repeated --out, or one with nothing after it, fails this condition and drops to the
        // branch for leading dashes, which ends as a usage error. The same holds for --sections.
        if (a == u"--out" && !have_out && i + 1 < arguments.size()) {
            book = arguments[++i];
            have_out = true;
        } else if (a == u"--sections" && !have_sections && i + 1 < arguments.size()) {
            // Empty parts are dropped before the names are checked: "K,,L" gives two keys, and ","
            // gives none, which is refused after the loop. A part of blanks survives the split, is
            // trimmed to nothing and is looked up like any other key.
            sections = arguments[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (QString& key : sections) {
                key = key.trimmed();
                if (!excel_display_order().contains(key))
                    return usage(err, QStringLiteral("Unknown section: %1").arg(key));
            }
            have_sections = true;
        } else if (a == u"--pdfs") {
            pdfs = true;
        } else if (a.startsWith(QLatin1Char('-')) || !study.isEmpty()) {
            return usage(err);
        } else {
            study = a;
        }
    }
    if (study.isEmpty() || !have_out || book.isEmpty())
        return usage(err);
    if (sections.isEmpty())
        return usage(err, QStringLiteral("No sections selected for export."));
    const QStringList pdf_sections = pdfs ? excel_pdf_sections() : QStringList();
    // Read-only: an export never changes the study.
    const QString lead = QStringLiteral("Cannot export");
    std::optional<Connection> opened = open_study(study, StudyAccess::Read, lead, err);
    if (!opened || !vet_study(*opened, study, StudyAccess::Read, lead, err))
        return 1;
    try {
        const Connection& project = *opened;
        // Counted from the same sections as the export below, so that the progress shows a total
        // from its first message.
        const int total = count_work_units(project, sections, pdf_sections);
        int done = 0;
        ExcelProgress report;
        if (progress)
            report = [&](const QString& message) {
                // Each message overwrites the last: "\r" goes back to the start of the line and
                // "\x1b[K" clears what a longer text left behind. The third of 12 units shows
                // "[3/12]".
                ++done;
                *progress << "\r[" << done << "/" << total << "] " << message << "\x1b[K";
                progress->flush();
            };
        const ExportResult result =
            export_project_to_excel(project, book, sections, pdf_sections, QFileInfo(study).absoluteFilePath(), report);
        // Ends the progress line, so that the following output starts on a line of its own.
        if (progress && done > 0)
            *progress << "\n";
        out << "Workbook saved to: " << result.xlsx_path << "\n";
        out << "Sheets: " << result.sheets.join(QStringLiteral(", ")) << "\n";
        if (!result.pdf_dirs.isEmpty())
            out << "PDFs written: " << result.pdfs_written << "\n";
        if (!result.skipped.isEmpty())
            out << "Skipped (no PDF): " << result.skipped.join(QStringLiteral(", ")) << "\n";
        // A sheet or PDF missing or incomplete fails the export; what the workbook is complete
        // without is a warning.
        QStringList failures;
        // An entry of `errors` that is also in `warnings` is printed as a warning and does not
        // affect the exit code; the rest are collected as failures.
        for (const QString& error : result.errors) {
            if (result.warnings.contains(error))
                err << "Warning: " << error << "\n";
            else
                failures << error;
        }
        if (!failures.isEmpty()) {
            err << "Errors:\n" << failures.join(QLatin1Char('\n')) << "\n";
            // The result lines have been printed by now, so code 1 can follow "Workbook saved to".
            return 1;
        }
        return 0;
    } catch (const ExportFolderMissingError& e) {
        err << "The output folder does not exist: " << e.folder() << "\n";
    } catch (const ExportSaveDeniedError& e) {
        err << "Could not write the workbook (is it open in another program?): " << QString::fromUtf8(e.what()) << "\n";
    } catch (const std::exception& e) {
        err << "Cannot export " << study << ": " << error_text(e) << "\n";
    }
    return 1;
}

} // namespace tolvane::cli

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

// Where the worked example study is built and what it is built from.
struct ExampleSources
{
    QString project_file; // the example project file
    QString seed_script; // SQL holding the rest of the study
    QString drawings_dir; // PDFs that become drawings
    QString documents_dir; // PDFs that become documents
    QString attachments_dir; // PDFs that become closeout attachments
};

// data/NimboEnergy.db, data/PIDs, data/docs and data/attachments under data_path, and
// assets/nimboenergy_seed.sql under resource_path, resolved at the moment of the call.
ExampleSources default_example_sources();

// The PDF files of a folder that the example takes, in sorted name order: those whose names end in
// ".pdf" in any letter case. None when the folder does not exist.
QStringList example_pdf_files(const QString& folder);

// Builds the example study at sources.project_file: a set-up project file holding the three folders'
// PDFs, the seed script run in one transaction, and the report folders and templates of a new project.
// It is built under a temporary name beside the target and moved into place only once complete, so a
// half-built file is never taken for the example. Raises on failure, leaving nothing behind; a missing
// seed script is a failure.
void build_example_project(const ExampleSources& sources);

// The example file's path: the file that is there (neither rebuilt nor checked), else the one just built.
// None when there is no file and no seed script to build one from. Raises when a build fails.
std::optional<QString> ensure_example_project(const ExampleSources& sources);

// Deletes the example file and its SQLite side files. Raises when any of them is still there afterwards.
void remove_example_project(const QString& project_file);

} // namespace tolvane

/*
 * Creates a project database under a random hidden name, fills it with defaults and renames it
 * over the target on request. The constructor does the whole build and install() does the move.
 * The destructor deletes the built file if that move has not happened.
 */
#include "new_project_file_builder.h"

#include "project_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace tolvane {

namespace {

void remove_with_side_files(const QString& path)
{
    QFile::remove(path);
    for (const char* side : SQLITE_SIDE_FILES)
        QFile::remove(path + QLatin1String(side));
}

} // namespace

NewProjectFileBuilder::NewProjectFileBuilder(const Connection& main, const QString& target)
    : target_(QFileInfo(target).absoluteFilePath())
{
    // A hidden name in the target's folder, so the final move stays on one file system.
    const QFileInfo info(target_);
    // The name carries 64 random bits as 16 hex digits and is drawn again if it is taken.
    do {
        built_ = info.dir().filePath(
            QLatin1Char('.') + info.fileName() +
            QStringLiteral(".new-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
    } while (QFileInfo::exists(built_));
    try {
        Connection project = open_project_file(built_, {});
        try {
            apply_new_project_defaults(main, project);
        } catch (const std::exception& e) {
            // Failing defaults are kept as text instead of ending the build.
            defaults_error_ = error_text(e);
        }
        project.close();
    } catch (...) {
        // A throwing constructor gets no destructor call, so the clean-up is repeated here.
        remove_with_side_files(built_);
        throw;
    }
}

NewProjectFileBuilder::~NewProjectFileBuilder()
{
    if (!installed_)
        remove_with_side_files(built_);
}

void NewProjectFileBuilder::install()
{
    replace_file(built_, target_);
    // Set after the move, so a throw above leaves the built file to the destructor.
    installed_ = true;
}

} // namespace tolvane

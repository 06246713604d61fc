#include "new_project_file_builder.h"

#include "project_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tolvane {

namespace {

// SQLite keeps these beside a database; left beside a replaced file they would be taken for the new
// file's own, and a hot journal would be rolled back into it.
const char* const SIDE_FILES[] = {"-journal", "-wal", "-shm"};

std::filesystem::path native_path(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

void remove_with_side_files(const QString& path)
{
    QFile::remove(path);
    for (const char* side : SIDE_FILES)
        QFile::remove(path + QLatin1String(side));
}

} // namespace

NewProjectFileBuilder::NewProjectFileBuilder(const Connection& main, const QString& target)
    : target_(QFileInfo(target).absoluteFilePath())
{
    // A hidden name in the target's folder, so the final move stays on one file system.
    const QFileInfo info(target_);
    do {
        built_ = info.dir().filePath(QStringLiteral(".%1.new-%2")
                                         .arg(info.fileName())
                                         .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
    } while (QFileInfo::exists(built_));
    try {
        Connection project = open_project_file(built_, {});
        try {
            apply_new_project_defaults(main, project);
        } catch (const std::exception& e) {
            defaults_error_ = error_text(e);
        }
        project.close();
    } catch (...) {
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
    // The side files of the replaced file are moved aside first and put back if the move fails.
    QStringList moved;
    for (const char* side : SIDE_FILES) {
        const QString from = target_ + QLatin1String(side);
        const QString aside = built_ + QStringLiteral(".old") + QLatin1String(side);
        if (!QFileInfo::exists(from))
            continue;
        if (!QFile::rename(from, aside)) {
            for (const QString& side_name : moved)
                QFile::rename(built_ + QStringLiteral(".old") + side_name, target_ + side_name);
            throw std::runtime_error(QStringLiteral("Cannot replace %1: its file %2 cannot be moved")
                                         .arg(QDir::toNativeSeparators(target_), QFileInfo(from).fileName())
                                         .toStdString());
        }
        moved << QLatin1String(side);
    }
    std::error_code error;
    // Replaces the target in one step where the platform allows it.
    std::filesystem::rename(native_path(built_), native_path(target_), error);
    if (error) {
        for (const QString& side_name : moved)
            QFile::rename(built_ + QStringLiteral(".old") + side_name, target_ + side_name);
        throw std::runtime_error(QStringLiteral("Cannot replace %1: %2")
                                     .arg(QDir::toNativeSeparators(target_), QString::fromStdString(error.message()))
                                     .toStdString());
    }
    installed_ = true;
    for (const QString& side_name : moved)
        QFile::remove(built_ + QStringLiteral(".old") + side_name);
}

} // namespace tolvane

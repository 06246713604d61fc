#pragma once

#include "core/connection.h"

#include <QString>
#include <QTemporaryDir>

namespace tolvane::test {

// Points data_path (and, unless real assets are wanted, resource_path) at a fresh temporary folder
// with a data/ sub-folder, so tests never touch the developer's own files. Restores on destruction.
class TempEnvironment
{
public:
    enum class Assets { Real, None };
    explicit TempEnvironment(Assets assets = Assets::Real);
    ~TempEnvironment();
    Q_DISABLE_COPY_MOVE(TempEnvironment)

    QString root() const { return dir_.path(); }
    QString path(const QString& relative) const;
    // Sets up (creating when needed) the main database of this environment.
    Connection main_db();
    // A project file created by the open sequence, with the defaults of a new project.
    Connection new_project(const QString& file_name, QString* path_out = nullptr);

private:
    QTemporaryDir dir_;
    QString previous_data_root_;
    QString previous_resource_root_;
    Connection main_;
};

// Copies the report templates the build makes into the environment's reports/templates, where a
// new project takes its templates from and reports look when a study embeds none.
bool install_report_templates(const TempEnvironment& env);

// A small study made through the data layer, closed again: the default risk matrix, one node with
// the deviation "High flow" and its cause "Control valve fails open", and the participant "Ann"
// present at one session. Gives the file's path.
QString make_small_study(TempEnvironment& env, const QString& file_name);

QString source_dir();
qint64 count_rows(const Connection& connection, const QString& table);
// Every row of every study table but errorlogs and settings, values quoted exactly and rowids
// included, one line per row in table and rowid order: two equal dumps are the same study.
QString study_rows(const Connection& connection);

// Damages the file the way a failing disk does: a table of its own ("filler") gets garbage over its
// root page, so PRAGMA quick_check reports damage while every table of the study reads as before.
// True when the file was changed.
bool damage_study_file(const QString& path);

// Kills a writer process in the middle of a transaction on the file (which needs a settings table),
// leaving SQLite's hot journal beside it. True when the journal is there and hot.
bool leave_unfinished_write(const QString& path);

} // namespace tolvane::test

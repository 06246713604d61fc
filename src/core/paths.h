#pragma once

#include <QString>

namespace tolvane {

// Read-only assets (icons, logos, help, seed SQL): beside the executable once installed, the project
// root in a development tree.
QString resource_path(const QString& relative);
// Writable files (the main database, the example project, report templates and output): beside the
// executable, the project root in a development tree.
QString data_path(const QString& relative);
// The main database, data/tolvane.db under data_path.
QString main_db_path();

// Overrides for tests and tools; an empty root restores the default.
void set_resource_root(const QString& root);
void set_data_root(const QString& root);
QString resource_root();
QString data_root();

} // namespace tolvane

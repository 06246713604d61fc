#pragma once

#include "connection.h"

#include <QString>

namespace tolvane {

// Opens or creates the main database, adds missing tables, seeds a new file and stamps its version.
// Gives a null connection on failure (after writing the reason to standard output).
Connection setup_main_database(const QString& version);

// The seven tables of a risk ranking list, parents first. Raises on failure; does not commit.
void create_risk_ranking_tables(Connection& connection);
// Adds a column to an existing table that lacks it (table and column names are our own constants).
void add_column_if_missing(Connection& connection, const QString& table, const QString& column,
                           const QString& definition);

// Opens (creating when absent) a project file with foreign keys on. Logs failures into the main
// database and raises them.
Connection connect_project_database(const QString& path);
// Brings an opened project file to today's schema and default rows. Idempotent; raises on failure.
void setup_project_database(Connection& connection, const QString& version);
// The worksheet look-up indexes; logs and swallows failures.
void migrate_add_indexes(Connection& connection);
// Commits and compacts. Logs failures into the main database and raises them.
void vacuum_db(Connection& connection);

// The tables, indexes and default rows a project file must have (used by checks and tests).
QStringList project_table_names();
QStringList project_index_names();

} // namespace tolvane

#pragma once

#include <QString>
#include <QStringList>

namespace tolvane {

class Connection;

// The categories of a project file that can be emptied, in the order they are cleared.
QStringList CLEAR_CATEGORY_ORDER();
// The same categories in the order the dialog lists them.
QStringList CLEAR_CATEGORY_DISPLAY_ORDER();
// The tables a category empties, in order; empty for a key that is not a category.
QStringList CLEAR_CATEGORY_TABLES(const QString& key);
QString clear_category_label(const QString& key);

// True when an action names a responsible participant or a closeout names an originator, reviewer, approver
// or client approver. False when there is none or the query fails (logged).
bool has_participant_references(const Connection& project);

// Empties the chosen categories in clear order in one transaction; keys that are not categories are ignored.
// Gives the keys cleared, in order. On failure everything is rolled back, the error is logged into the
// project file (unit "db_operations") and raised.
QStringList clear_project_categories(const Connection& project, const QStringList& categories);

} // namespace tolvane

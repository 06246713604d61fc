#pragma once

#include <QString>

namespace tolvane {

// Style sheets shared by the pages, applied with setStyleSheet.

// Every editable table.
extern const QString TABLE_STYLE;
// Tables with a colour column (risk ranking scales) and the risk matrix: no item borders, so the
// cell colours meet.
extern const QString COLOR_CELL_TABLE_STYLE;
// Check-box pick lists (QListWidget); the checked indicator shows a white tick.
extern const QString CHECKBOX_LIST_STYLE;

// The resource path of the tick drawn in a checked indicator.
extern const QString CHECKBOX_TICK_RESOURCE;

} // namespace tolvane

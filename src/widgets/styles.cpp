#include "widgets/styles.h"

#include <QtGlobal>

// The widget resources live in a static library, so they must be registered explicitly; doing it
// here means any user of the styles gets the tick image registered before main() runs.
static int register_widget_resources()
{
    Q_INIT_RESOURCE(widgets);
    return 0;
}

namespace tolvane {

namespace {
[[maybe_unused]] const int resources_registered = register_widget_resources();
} // namespace

const QString CHECKBOX_TICK_RESOURCE = QStringLiteral(":/tolvane/widgets/icons/checkbox_tick.svg");

const QString TABLE_STYLE = QStringLiteral(
    "QTableWidget { gridline-color: #cccccc; border: 1px solid #888888; } "
    "QTableWidget::item { border: 0.2px solid #cccccc; }");

const QString COLOR_CELL_TABLE_STYLE =
    QStringLiteral("QTableWidget { gridline-color: #cccccc; border: 1px solid #888888; }");

const QString CHECKBOX_LIST_STYLE = QStringLiteral(
    "QListWidget::item { min-height: 24px; } "
    "QListWidget::indicator { width: 14px; height: 14px; border: 2px solid #333333; border-radius: 3px; "
    "background-color: #ffffff; } "
    "QListWidget::indicator:checked { background-color: #4a90e2; border: 2px solid #2e5c8a; "
    "image: url(:/tolvane/widgets/icons/checkbox_tick.svg); } "
    "QListWidget::indicator:unchecked { background-color: #ffffff; border: 2px solid #666666; } "
    "QListWidget::indicator:hover { border: 2px solid #4a90e2; }");

} // namespace tolvane

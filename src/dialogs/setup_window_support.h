#pragma once

class QWidget;

namespace tolvane {

// Centres a Setup window over its parent window, or over the primary screen's available area.
void centre_window_over(QWidget* window, QWidget* parent);

} // namespace tolvane

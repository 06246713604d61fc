#pragma once

class QWidget;

namespace tolvane {

// After spellchecking was switched on or off: re-highlights every spell-check highlighter under
// `root`, so underlines appear or vanish at once, then repaints `root` and every descendant widget
// (single-line fields paint their own underlines).
void refresh_spellcheck(QWidget* root);

} // namespace tolvane

#include "spellcheck/widgets/spell_refresh.h"

#include "spellcheck/widgets/spell_check_highlighter.h"

#include <QWidget>

namespace tolvane {

void refresh_spellcheck(QWidget* root)
{
    if (!root)
        return;
    // Highlighters hang under their documents, which hang under their editors: all in root's tree.
    const auto highlighters = root->findChildren<SpellCheckHighlighter*>();
    for (SpellCheckHighlighter* highlighter : highlighters)
        highlighter->rehighlight();
    root->update();
    const auto widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets)
        widget->update();
}

} // namespace tolvane

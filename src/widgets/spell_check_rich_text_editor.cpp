/*
 * Attaches a spell-check highlighter to the editor's document and shows the spell context menu,
 * with a flag raised meanwhile.
 */
#include "widgets/spell_check_rich_text_editor.h"

#include "spellcheck/widgets/spell_check_highlighter.h"
#include "spellcheck/widgets/spell_context_menu.h"

#include <QContextMenuEvent>
#include <QPointer>

namespace tolvane {

SpellCheckRichTextEditor::SpellCheckRichTextEditor(QWidget* parent)
    : RichTextEditor(parent)
    , highlighter_(new SpellCheckHighlighter(document()))
{
}

void SpellCheckRichTextEditor::contextMenuEvent(QContextMenuEvent* event)
{
    // The editor may be destroyed before the menu call returns; menu_open_ must not be written
    // then.
    const QPointer<SpellCheckRichTextEditor> self(this);
    menu_open_ = true;
    exec_text_edit_spell_menu(this, highlighter_, event->pos(), event->globalPos());
    if (self)
        menu_open_ = false;
}

} // namespace tolvane

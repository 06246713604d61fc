/*
 * Attaches a highlighter to the field's own document on construction and hands each context-menu
 * click, in widget and global coordinates, to the shared spelling menu.
 */
#include "spellcheck/widgets/spell_check_text_edit.h"

#include "spellcheck/widgets/spell_check_highlighter.h"
#include "spellcheck/widgets/spell_context_menu.h"

#include <QContextMenuEvent>

namespace tolvane {

SpellCheckTextEdit::SpellCheckTextEdit(QWidget* parent)
    : QTextEdit(parent)
    , highlighter_(new SpellCheckHighlighter(document()))
{
}

void SpellCheckTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    exec_text_edit_spell_menu(this, highlighter_, event->pos(), event->globalPos());
}

} // namespace tolvane

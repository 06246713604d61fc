#include "spellcheck/widgets/spell_check_highlighter.h"

#include "spellcheck/engine/spell_engine.h"

#include <QTextDocument>
#include <QTextEdit>

namespace tolvane {

SpellCheckHighlighter::SpellCheckHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
    format_.setUnderlineColor(Qt::red);
    format_.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
}

bool SpellCheckHighlighter::_owner_read_only()
{
    // A text edit owns its document through its internal text control, so the owner is found by
    // walking up; a document without a text edit has no read-only state.
    if (!owner_searched_) {
        owner_searched_ = true;
        for (QObject* o = document() ? document()->parent() : nullptr; o; o = o->parent()) {
            if (auto* edit = qobject_cast<QTextEdit*>(o)) {
                owner_ = edit;
                break;
            }
        }
    }
    return owner_ && owner_->isReadOnly();
}

void SpellCheckHighlighter::highlightBlock(const QString& text)
{
    SpellEngine& engine = get_engine();
    if (!engine.enabled() || _owner_read_only())
        return;
    for (const SpellToken& token : SpellEngine::tokenize(text)) {
        if (engine.is_misspelled(token.word))
            setFormat(static_cast<int>(token.start), static_cast<int>(token.end - token.start), format_);
    }
}

} // namespace tolvane

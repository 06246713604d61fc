#pragma once

#include "widgets/rich_text_editor.h"

namespace tolvane {

class SpellCheckHighlighter;

// The multi-line cell editor: a growing RichTextEditor whose misspelled words are underlined and
// offered for correction in its context menu, as in the multi-line spell-checking field.
class SpellCheckRichTextEditor final : public RichTextEditor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpellCheckRichTextEditor)

public:
    explicit SpellCheckRichTextEditor(QWidget* parent = nullptr);

    SpellCheckHighlighter* highlighter() const { return highlighter_; }
    // True while the context menu is shown.
    bool is_menu_open() const { return menu_open_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    SpellCheckHighlighter* highlighter_;
    bool menu_open_ = false;
};

} // namespace tolvane

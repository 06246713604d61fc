#pragma once

#include <QTextEdit>

namespace tolvane {

class SpellCheckHighlighter;

// A multi-line field whose misspelled words are underlined as they are typed and corrected or added
// to the dictionary from its context menu.
class SpellCheckTextEdit final : public QTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpellCheckTextEdit)

public:
    explicit SpellCheckTextEdit(QWidget* parent = nullptr);

    SpellCheckHighlighter* highlighter() const { return highlighter_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    SpellCheckHighlighter* highlighter_;
};

} // namespace tolvane

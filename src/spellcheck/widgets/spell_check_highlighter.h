#pragma once

#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextEdit;

namespace tolvane {

// Underlines the misspelled words of a document with a red wavy line, paragraph by paragraph, as
// the text engine lays them out. Nothing is marked while spellchecking is off or while the text
// editor that owns the document is read-only.
class SpellCheckHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpellCheckHighlighter)

public:
    explicit SpellCheckHighlighter(QTextDocument* document);

    const QTextCharFormat& misspelled_format() const { return format_; }

protected:
    void highlightBlock(const QString& text) override;

private:
    bool _owner_read_only();

    QTextCharFormat format_;
    QPointer<QTextEdit> owner_;
    bool owner_searched_ = false;
};

} // namespace tolvane

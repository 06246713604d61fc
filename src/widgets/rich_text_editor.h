#pragma once

#include <QTextEdit>

class QTimer;

namespace tolvane {

// A frameless multi-line editor that wraps at its width and never scrolls vertically: it asks to
// grow instead. Every burst of text changes in one pass of the event loop gives one sizeHintChanged.
class RichTextEditor : public QTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RichTextEditor)

public:
    static constexpr int DOCUMENT_MARGIN = 4;
    static constexpr int MINIMUM_HEIGHT = 24;

    explicit RichTextEditor(QWidget* parent = nullptr);

    // The height the whole text needs at the current width (at least 24 pixels).
    QSize sizeHint() const override;

signals:
    void sizeHintChanged();

private:
    int _content_height(int width) const;

    QTimer* size_timer_ = nullptr;
};

} // namespace tolvane

#include "widgets/rich_text_editor.h"

#include "widgets/ui_log.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTimer>
#include <QtMath>

#include <memory>

namespace tolvane {

RichTextEditor::RichTextEditor(QWidget* parent)
    : QTextEdit(parent)
    , size_timer_(new QTimer(this))
{
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::NoFrame);
    document()->setDocumentMargin(DOCUMENT_MARGIN);

    size_timer_->setSingleShot(true);
    size_timer_->setInterval(0);
    connect(size_timer_, &QTimer::timeout, this, &RichTextEditor::sizeHintChanged);
    connect(this, &QTextEdit::textChanged, size_timer_, qOverload<>(&QTimer::start));
}

int RichTextEditor::_content_height(int width) const
{
    // Our own document is already laid out at the viewport's width while the widget wraps at it;
    // only a width it has not been laid out at needs a separate copy, so the shown layout is never
    // disturbed (and a large text is not copied on every keystroke).
    const QTextDocument* own = document();
    if (qFuzzyCompare(own->textWidth(), qreal(width)))
        return qCeil(own->size().height());
    std::unique_ptr<QTextDocument> copy(own->clone());
    copy->setTextWidth(width);
    return qCeil(copy->size().height());
}

QSize RichTextEditor::sizeHint() const
{
    try {
        const int width = viewport()->width();
        const int height = _content_height(width) + 2 * qCeil(document()->documentMargin()) + 2 * frameWidth() + 4;
        return {width, qMax(height, MINIMUM_HEIGHT)};
    } catch (const std::exception& e) {
        log_delegate_error("sizeHint", e);
        return {100, MINIMUM_HEIGHT};
    }
}

} // namespace tolvane

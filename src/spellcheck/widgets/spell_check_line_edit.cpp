#include "spellcheck/widgets/spell_check_line_edit.h"

#include "spellcheck/engine/spell_engine.h"
#include "spellcheck/widgets/spell_context_menu.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>

#include <limits>

namespace tolvane {

namespace {

constexpr qreal WAVE_AMPLITUDE = 1.2;
constexpr qreal WAVE_PERIOD = 4.0;

bool is_word_character(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'\'';
}

// Widens [from, to) to the nearest places where no word can run across, so that the words of the
// slice are exactly the words of the whole text that lie in it.
std::pair<qsizetype, qsizetype> word_safe_slice(const QString& text, qsizetype from, qsizetype to)
{
    from = qBound(qsizetype(0), from, text.size());
    to = qBound(from, to, text.size());
    while (from > 0 && is_word_character(text.at(from - 1)))
        --from;
    while (to < text.size() && is_word_character(text.at(to)))
        ++to;
    return {from, to};
}

} // namespace

SpellCheckLineEdit::SpellCheckLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // The line edit's default limit (32767 characters) would silently cut a long stored text.
    setMaxLength(std::numeric_limits<int>::max());
}

SpellCheckLineEdit::SpellCheckLineEdit(const QString& text, QWidget* parent)
    : SpellCheckLineEdit(parent)
{
    setText(text);
}

QPainterPath SpellCheckLineEdit::wave_path(qreal x1, qreal x2, qreal y)
{
    QPainterPath path;
    if (x2 <= x1)
        return path;
    const int segments = qMax(1, qCeil((x2 - x1) / WAVE_PERIOD));
    path.moveTo(x1, y);
    for (int i = 1; i <= segments; ++i) {
        const qreal control_x = x1 + (i - 0.5) * WAVE_PERIOD;
        const qreal control_y = (i % 2 == 1) ? y + WAVE_AMPLITUDE : y - WAVE_AMPLITUDE;
        path.quadTo(control_x, control_y, qMin(x1 + i * WAVE_PERIOD, x2), y);
    }
    return path;
}

QList<SpellCheckLineEdit::Underline> SpellCheckLineEdit::underlines()
{
    const QString content = text();
    if (content.isEmpty() || spelling_suppressed(this))
        return {};
    SpellEngine& engine = get_engine();

    const QRect caret = cursorRect();
    const qreal baseline = caret.bottom() - 1;
    // The cursor rectangle is centred on the caret. Positions are measured from the caret rather
    // than from the first character: the same place, but only the visible part of a long text has
    // to be measured (the field always keeps its cursor in view).
    const qreal caret_x = QRectF(caret).center().x();
    const qsizetype cursor = cursorPosition();
    const QFontMetricsF metrics(font());
    const auto x_of = [&](qsizetype index) {
        if (index >= cursor)
            return caret_x + metrics.horizontalAdvance(content.mid(cursor, index - cursor));
        return caret_x - metrics.horizontalAdvance(content.mid(index, cursor - index));
    };

    const int mid_y = caret.center().y();
    const auto [from, to] =
        word_safe_slice(content, cursorPositionAt(QPoint(0, mid_y)), cursorPositionAt(QPoint(width(), mid_y)) + 1);
    const QString slice = content.mid(from, to - from);

    QList<Underline> result;
    for (const SpellToken& token : SpellEngine::tokenize(slice)) {
        if (!engine.is_misspelled(token.word))
            continue;
        const qreal x1 = x_of(from + token.start);
        const qreal x2 = x_of(from + token.end);
        if (x2 < 0 || x1 > width())
            continue;
        result.append({x1, x2, baseline});
    }
    return result;
}

void SpellCheckLineEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    const QList<Underline> lines = underlines();
    if (lines.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::red, 1.0));
    painter.setBrush(Qt::NoBrush);
    for (const Underline& line : lines)
        painter.drawPath(wave_path(line.x1, line.x2, line.y));
}

void SpellCheckLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QPointer<QMenu> menu = createStandardContextMenu();
    if (!spelling_suppressed(this)) {
        const qsizetype position = cursorPositionAt(event->pos());
        const QString content = text();
        for (const SpellToken& token : SpellEngine::tokenize(content)) {
            if (token.start > position || token.end <= position)
                continue;
            if (get_engine().is_misspelled(token.word)) {
                const int start = static_cast<int>(token.start);
                const int length = static_cast<int>(token.end - token.start);
                add_spelling_entries(
                    menu, token.word,
                    [this, start, length](const QString& suggestion) {
                        // Replaces exactly the word's characters; the cursor ends up after it.
                        setSelection(start, length);
                        insert(suggestion);
                    },
                    [this] { update(); });
            }
            break;
        }
    }
    const QPointer<SpellCheckLineEdit> self(this);
    menu_open_ = true;
    menu->exec(event->globalPos());
    // The menu is our child: if we went while it was up, it went with us.
    if (!self)
        return;
    menu_open_ = false;
    delete menu.data();
}

void SpellCheckLineEdit::focusOutEvent(QFocusEvent* event)
{
    // The own context menu takes the focus for a moment; the edit must not end because of it.
    if (menu_open_)
        return;
    QLineEdit::focusOutEvent(event);
}

} // namespace tolvane

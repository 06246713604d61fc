#pragma once

#include <QLineEdit>
#include <QList>

class QPainterPath;

namespace tolvane {

// A single-line field that underlines misspelled words with a red wave it paints itself (also when
// the text is scrolled sideways) and offers corrections at the top of its context menu.
class SpellCheckLineEdit final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpellCheckLineEdit)

public:
    // One underline: from x1 to x2 at baseline y, in widget coordinates.
    struct Underline
    {
        qreal x1 = 0;
        qreal x2 = 0;
        qreal y = 0;
    };

    explicit SpellCheckLineEdit(QWidget* parent = nullptr);
    explicit SpellCheckLineEdit(const QString& text, QWidget* parent = nullptr);

    // True while the context menu is shown; focus loss is ignored then.
    bool is_menu_open() const { return menu_open_; }

    // The underlines the next paint draws: the visible misspelled words.
    QList<Underline> underlines();

    // The red wave: nothing unless x2 > x1; quadratic segments of period 4.0 and amplitude 1.2.
    static QPainterPath wave_path(qreal x1, qreal x2, qreal y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool menu_open_ = false;
};

} // namespace tolvane

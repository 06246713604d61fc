#pragma once

#include <QLabel>
#include <QPixmap>

namespace tolvane {

// A centred label that keeps its image unscaled and shows it fitted to its own size on every resize,
// aspect ratio kept. A null image shows nothing.
class ScaledLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScaledLabel)

public:
    explicit ScaledLabel(const QPixmap& image, QWidget* parent = nullptr);

    const QPixmap& original() const { return original_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _rescale();

    QPixmap original_;
};

} // namespace tolvane

/*
 * Offers a slider of whole point sizes around a base size and keeps the chosen size in QSettings.
 * Moving the slider, by hand or by zooming, only emits size_changed; storing the size with
 * store_size and showing it with show_size is left to the receiver. Restoring is silent, so its
 * caller has to apply value() itself.
 */
#include "views/review_text_size_bar.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>

namespace tolvane {

const char* const ReviewTextSizeBar::SETTINGS_ORGANISATION = "Tolvane Software";
const char* const ReviewTextSizeBar::SETTINGS_APPLICATION = "Tolvane";
const char* const ReviewTextSizeBar::SETTINGS_KEY = "review/text_size_pt";

namespace {

QSettings text_size_settings()
{
    return QSettings(QString::fromLatin1(ReviewTextSizeBar::SETTINGS_ORGANISATION),
                     QString::fromLatin1(ReviewTextSizeBar::SETTINGS_APPLICATION));
}

} // namespace

ReviewTextSizeBar::ReviewTextSizeBar(int base_pt, QWidget* parent)
    : QWidget(parent)
    , base_pt_(base_pt)
    , slider_(new QSlider(Qt::Horizontal, this))
    , value_label_(new QLabel(this))
{
    setObjectName(QStringLiteral("text_size_bar"));
    slider_->setObjectName(QStringLiteral("text_size_slider"));
    value_label_->setObjectName(QStringLiteral("text_size_label"));
    slider_->setRange(minimum_for(base_pt), maximum_for(base_pt));
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setFixedWidth(SLIDER_WIDTH);
    slider_->setValue(base_pt);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(new QLabel(QStringLiteral("Text Size:"), this));
    layout->addWidget(slider_);
    layout->addWidget(value_label_);
    // Connected after the range and the first value are set, so construction reports no change.
    connect(slider_, &QSlider::valueChanged, this, &ReviewTextSizeBar::size_changed);
}

int ReviewTextSizeBar::base_size(const QFont& font)
{
    // Qt gives -1 as the point size of a font that was set in pixels.
    return font.pointSize() > 0 ? font.pointSize() : FALLBACK_BASE_PT;
}

int ReviewTextSizeBar::minimum_for(int base_pt)
{
    // Base 10 gives 7, while base 8 would give 5 and is held at 6.
    return qMax(6, base_pt - 3);
}

int ReviewTextSizeBar::maximum_for(int base_pt)
{
    return base_pt + 9;
}

int ReviewTextSizeBar::value() const
{
    return slider_->value();
}

void ReviewTextSizeBar::restore_stored_size()
{
    const QSignalBlocker blocker(slider_);
    slider_->setValue(stored_size(base_pt_)); // the slider clamps to its range
}

int ReviewTextSizeBar::stored_size(int fallback_pt)
{
    bool ok = false;
    const int pt = text_size_settings().value(QString::fromLatin1(SETTINGS_KEY), fallback_pt).toInt(&ok);
    // A stored value that is not a whole number falls back instead of becoming 0.
    return ok ? pt : fallback_pt;
}

void ReviewTextSizeBar::store_size(int pt)
{
    QSettings settings = text_size_settings();
    settings.setValue(QString::fromLatin1(SETTINGS_KEY), pt);
}

void ReviewTextSizeBar::show_size(int pt)
{
    value_label_->setText(QStringLiteral("%1pt").arg(pt));
}

void ReviewTextSizeBar::zoom_in()
{
    // At the top of the range the slider keeps its value, so no change is reported.
    slider_->setValue(slider_->value() + slider_->singleStep());
}

void ReviewTextSizeBar::zoom_out()
{
    slider_->setValue(slider_->value() - slider_->singleStep());
}

} // namespace tolvane

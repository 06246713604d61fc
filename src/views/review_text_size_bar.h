#pragma once

#include <QWidget>

class QFont;
class QLabel;
class QSlider;

namespace tolvane {

// The review worksheet's text size control: "Text Size:", a slider in whole points and the size
// shown as "{pt}pt". The size chosen is kept in the per-user settings store, not in a database, so
// it holds for every project and survives a restart.
class ReviewTextSizeBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewTextSizeBar)

public:
    static constexpr int FALLBACK_BASE_PT = 9;
    static constexpr int SLIDER_WIDTH = 150;
    static const char* const SETTINGS_ORGANISATION;
    static const char* const SETTINGS_APPLICATION;
    static const char* const SETTINGS_KEY;

    // The range runs from the larger of 6 and base - 3 up to base + 9.
    explicit ReviewTextSizeBar(int base_pt, QWidget* parent = nullptr);

    // The point size of a font, or 9 when it has none.
    static int base_size(const QFont& font);
    static int minimum_for(int base_pt);
    static int maximum_for(int base_pt);

    int base_pt() const { return base_pt_; }
    int value() const;
    QSlider* slider() const { return slider_; }
    QLabel* value_label() const { return value_label_; }

    // Puts the slider on the stored size (the base size when none is stored), clamped to the range,
    // without reporting a change.
    void restore_stored_size();
    // Writes the size to the settings store.
    static void store_size(int pt);
    static int stored_size(int fallback_pt);

    void show_size(int pt);
    // One step up or down; nothing at the ends of the range.
    void zoom_in();
    void zoom_out();

signals:
    void size_changed(int pt);

private:
    int base_pt_;
    QSlider* slider_;
    QLabel* value_label_;
};

} // namespace tolvane

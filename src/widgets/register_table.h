#pragma once

#include <QList>
#include <QTableWidget>

namespace tolvane {

// A table for registers with widgets in some cells (combo boxes): such widgets keep their natural
// height, centred in a row made tall by wrapped text, and the columns share the width by weights
// instead of equally (hidden columns take none).
class RegisterTable final : public QTableWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegisterTable)

public:
    explicit RegisterTable(QWidget* parent = nullptr);

    // One weight per column; the table then sizes the columns itself on every resize. A column of
    // weight 0 keeps the width it has.
    void set_column_weights(const QList<int>& weights);

protected:
    void updateEditorGeometries() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _apply_column_weights();

    QList<int> weights_;
    int applied_width_ = -1;
};

} // namespace tolvane

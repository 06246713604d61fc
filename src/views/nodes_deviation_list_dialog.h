#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;

namespace tolvane {

// Asks which deviation list to copy into a node: the list names in the order given, OK and Cancel.
class NodesDeviationListDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NodesDeviationListDialog)

public:
    explicit NodesDeviationListDialog(const QStringList& list_names, QWidget* parent = nullptr);

    // Position of the chosen list among the names given (names may repeat, so no text is returned).
    int chosen_index() const;

private:
    QComboBox* combo_;
};

} // namespace tolvane

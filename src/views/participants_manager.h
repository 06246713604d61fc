#pragma once

#include "core/db_operations/participants.h"
#include "views/page_manager.h"

#include <QList>

#include <optional>

class QLineEdit;
class QPoint;
class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

class BlankRowTable;

// The Participants page: the study team typed straight into a searchable, sortable table.
class ParticipantsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ParticipantsManager)

public:
    explicit ParticipantsManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_participants();
    void filter_participants(const QString& text);
    void handle_participant_change(QTableWidgetItem* item);
    void delete_selected_participant();
    void delete_participant_at_row(int row);
    void show_context_menu(const QPoint& position);

    const QList<Participant>& all_participants() const { return all_participants_; }
    QTableWidget* table() const { return table_; }

private:
    void _populate_table(const QList<Participant>& participants);
    void _sort_by(int column);
    void _report(const char* function, const QString& what, const std::exception& e);

    QLineEdit* search_ = nullptr;
    QTableWidget* table_ = nullptr;
    BlankRowTable* rows_ = nullptr;
    QList<Participant> all_participants_;
    // The column a header click sorted by, kept across reloads.
    std::optional<int> sort_column_;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

} // namespace tolvane

#pragma once

#include "views/page_manager.h"

#include <optional>

class QModelIndex;
class QPoint;
class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

class BlankRowTable;

// The Sessions page: the workshop sessions on the left and, for the current session, every
// participant's attendance on the right.
class SessionsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionsManager)

public:
    explicit SessionsManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_sessions();
    // The current cell of the sessions table changed.
    void load_attendance(const QModelIndex& current, const QModelIndex& previous);
    void handle_session_change(QTableWidgetItem* item);
    void handle_attendance_change(QTableWidgetItem* item);
    void delete_selected_session();
    void delete_session();
    void show_context_menu(const QPoint& position);

    QTableWidget* sessions_table() const { return sessions_table_; }
    QTableWidget* attendance_table() const { return attendance_table_; }

private:
    void _show_attendance(int session_row);
    void _clear_attendance();
    std::optional<qint64> _current_session_id() const;
    void _report(const char* function, const QString& what, const std::exception& e);

    QTableWidget* sessions_table_ = nullptr;
    BlankRowTable* session_rows_ = nullptr;
    QTableWidget* attendance_table_ = nullptr;
};

} // namespace tolvane

#pragma once

#include "core/db_operations/project_page.h"

#include <QDialog>

#include <optional>

class QTableWidget;

namespace tolvane {

class ReviewApp;

// Settles a project's client copy that differs from the main database's client of the same GUID:
// take the library's details, give the library the project's, or make the project's a new client.
// Reads the main window's two connections when a button is chosen.
class ClientSyncDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientSyncDialog)

public:
    ClientSyncDialog(ReviewApp* window, const ClientMismatch& mismatch);

    // The main-database client the project now uses; null when the dialog was cancelled.
    const std::optional<qint64>& resolved_client_id() const { return resolved_client_id_; }
    QTableWidget* table() const { return table_; }

    void accept_main_details();
    void accept_project_details();
    void create_new_client();

private:
    void _warn_refused(const QString& action, const QString& consequence, std::optional<qint64> except_id);

    ReviewApp* window_;
    ClientMismatch mismatch_;
    QTableWidget* table_ = nullptr;
    std::optional<qint64> resolved_client_id_;
};

} // namespace tolvane

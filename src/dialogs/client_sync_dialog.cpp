/*
 * Shows one client's details from the main database and the project side by side and lets the user
 * settle the difference with one of three buttons. The table is filled once from the mismatch
 * given to the constructor; the databases are touched only by the button handlers. Each handler
 * writes first, then records the resolved client id, then calls accept(), so an id is present only
 * after a finished choice. A refused or failed write leaves the dialog open for another try, and
 * Cancel closes it with no id.
 */
#include "dialogs/client_sync_dialog.h"

#include "app/review_app.h"
#include "core/db_operations.h"
#include "core/error_log.h"
#include "widgets/message_box.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <tuple>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("ClientSyncDialog");
constexpr int DIALOG_WIDTH = 500;
constexpr int DIALOG_HEIGHT = 260;

// The button starts without a parent; it gets one when the constructor adds the row to the
// dialog's layout, and the dialog then owns it. Auto-default is off because push buttons in a
// QDialog have it on by default, and Enter could then trigger one of these database writes by
// accident.
QPushButton* add_button(QHBoxLayout* row, const QString& name, const QString& text)
{
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

} // namespace

// The mismatch is copied into a member because the handlers need it long after the constructor has
// returned, when the caller's object may be gone.
ClientSyncDialog::ClientSyncDialog(ReviewApp* window, const ClientMismatch& mismatch)
    : QDialog(window)
    , window_(window)
    , mismatch_(mismatch)
{
    setWindowTitle(QStringLiteral("Client Details Mismatch"));
    setModal(true);
    resize(DIALOG_WIDTH, DIALOG_HEIGHT);

    auto* layout = new QVBoxLayout(this);
    // The six rows here must equal the number of entries in the list below: a seventh field needs
    // both changed, as setItem does not add rows.
    table_ = new QTableWidget(6, 3, this);
    table_->setObjectName(QStringLiteral("client_sync_table"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Tolvane"), QStringLiteral("Project")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);

    const ClientDetails& main = mismatch.main_details;
    const ClientDetails& project = mismatch.project_details;
    // Both sides are optional strings so that fields which may be null share one row type with the
    // short name, which is a plain string.
    const QList<std::tuple<QString, std::optional<QString>, std::optional<QString>>> rows{
        {QStringLiteral("Short Name"), main.short_name, project.short_name},
        {QStringLiteral("Full Name"), main.full_name, project.full_name},
        {QStringLiteral("Address"), main.address, project.address},
        {QStringLiteral("Contact Person"), main.contact_person, project.contact_person},
        {QStringLiteral("Email"), main.email, project.email},
        {QStringLiteral("Phone"), main.phone, project.phone},
    };
    for (int row = 0; row < rows.size(); ++row) {
        const auto& [label, in_main, in_project] = rows.at(row);
        table_->setItem(row, 0, new QTableWidgetItem(label));
        // A null detail is shown as an empty cell, so null and empty text look alike in the table.
        table_->setItem(row, 1, new QTableWidgetItem(in_main.value_or(QString())));
        table_->setItem(row, 2, new QTableWidgetItem(in_project.value_or(QString())));
    }
    layout->addWidget(table_);

    auto* buttons = new QHBoxLayout;
    connect(add_button(buttons, QStringLiteral("accept_main_button"), QStringLiteral("Accept Tolvane Details")),
            &QPushButton::clicked, this, &ClientSyncDialog::accept_main_details);
    connect(add_button(buttons, QStringLiteral("accept_project_button"), QStringLiteral("Accept Project Details")),
            &QPushButton::clicked, this, &ClientSyncDialog::accept_project_details);
    connect(add_button(buttons, QStringLiteral("create_new_button"), QStringLiteral("Create New Client in Tolvane")),
            &QPushButton::clicked, this, &ClientSyncDialog::create_new_client);
    // Cancel goes straight to reject(), which leaves resolved_client_id_ empty; that is how the
    // caller tells it from the other three.
    connect(add_button(buttons, QStringLiteral("cancel_button"), QStringLiteral("Cancel")), &QPushButton::clicked, this,
            &QDialog::reject);
    layout->addLayout(buttons);
}

// Overwrites the project's copy with the main client's details; the main database is only the
// source. If the copy throws, the error is logged, the id stays unset and the dialog stays open.
void ClientSyncDialog::accept_main_details()
{
    try {
        copy_client_to_project(mismatch_.main_id, window_->db_connection, window_->project_db);
        resolved_client_id_ = mismatch_.main_id;
        accept();
    } catch (const std::exception& e) {
        log_error(window_->db_connection, UNIT, QStringLiteral("accept_main_details"), error_text(e));
    }
}

// Works in two steps: the project's details go into the main client, then that client is copied
// back to the project. The order matters, since copying first would replace the project's details
// with the old main ones. A false result from the first step ends in a warning before the project
// is touched, whereas an exception is only logged.
void ClientSyncDialog::accept_project_details()
{
    try {
        if (!update_main_from_project(window_->db_connection, mismatch_.main_id, mismatch_.project_details)) {
            _warn_refused(QStringLiteral("Accept Project Details"),
                          QStringLiteral("the project's details were not stored in Tolvane"), mismatch_.main_id);
            return;
        }
        copy_client_to_project(mismatch_.main_id, window_->db_connection, window_->project_db);
        resolved_client_id_ = mismatch_.main_id;
        accept();
    } catch (const std::exception& e) {
        log_error(window_->db_connection, UNIT, QStringLiteral("accept_project_details"), error_text(e));
    }
}

// Unlike the other two handlers this one makes no separate copy call: the creating function is
// given both connections. The resolved id is therefore the new client's, not mismatch_.main_id.
void ClientSyncDialog::create_new_client()
{
    try {
        const std::optional<qint64> new_id =
            create_main_client_from_project(window_->db_connection, window_->project_db, mismatch_.project_details);
        if (!new_id) {
            _warn_refused(QStringLiteral("Create New Client in Tolvane"), QStringLiteral("no new client was created"),
                          std::nullopt);
            return;
        }
        resolved_client_id_ = new_id;
        accept();
    } catch (const std::exception& e) {
        log_error(window_->db_connection, UNIT, QStringLiteral("create_new_client"), error_text(e));
    }
}

// Works out why a write was refused by looking the short name up again. except_id leaves out the
// client being updated, which may rightly hold that name already: with main id 7, only a holder
// other than 7 counts as a clash. For a new client nothing is left out, so client 7 itself counts.
void ClientSyncDialog::_warn_refused(const QString& action, const QString& consequence, std::optional<qint64> except_id)
{
    // The dialog stays open with both databases unchanged, so the user can choose again.
    const QString& short_name = mismatch_.project_details.short_name;
    if (find_client_by_short_name(window_->db_connection, short_name, except_id)) {
        const QString holder = except_id ? QStringLiteral("another client") : QStringLiteral("a client");
        // All three texts go into a single arg() call, which replaces the markers in one pass, so
        // a short name containing something like "%3" is shown as typed.
        message_box::warning(this, action,
                             QStringLiteral("Tolvane already has %1 with the short name '%2', so %3 and nothing was "
                                            "changed.\n\nGive one of the two clients another short name "
                                            "(Setup > Clients), or choose another option.")
                                 .arg(holder, short_name, consequence));
        return;
    }
    message_box::warning(this, action,
                         QStringLiteral("Tolvane could not store the client '%1', so %2 and nothing was changed.\n\n"
                                        "The error log has the details; choose another option or try again.")
                             .arg(short_name, consequence));
}

} // namespace tolvane

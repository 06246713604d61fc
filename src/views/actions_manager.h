#pragma once

#include "core/db_operations/actions.h"
#include "core/db_operations/closeouts.h"
#include "views/page_manager.h"

#include <QHash>
#include <QList>
#include <QPair>

#include <optional>

class QComboBox;
class QLabel;
class QPoint;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTextEdit;

namespace tolvane {

class BlankRowTable;
class DrawingEditPane;
class ImportProgressRow;
class PdfImportController;
class SpellCheckLineEdit;
class SpellCheckTextEdit;

// The Actions page: the register of every action with its references, responsible person, due date
// and status, typed into a table with a blank row for a new action; and the "Management" tab, where
// one action at a time is closed out (closeout form, notes and PDF attachments).
class ActionsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionsManager)

public:
    // A combo entry: its text and the id it carries (null for the empty entry).
    using Option = QPair<QString, std::optional<qint64>>;

    explicit ActionsManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_actions();
    void handle_tab_changed(int index);
    // An empty entry, then every participant by id.
    QList<Option> get_participant_options();
    // Every status in status order.
    QList<Option> get_status_options();
    void handle_action_change(QTableWidgetItem* item);
    void handle_responsible_change(qint64 action_id, QComboBox* combo);
    void handle_status_change(qint64 action_id, QComboBox* combo);
    // Asks about the selected stored row and deletes it, renumbering the rest.
    void delete_action();
    void show_action_context_menu(const QPoint& position);

    QTableWidget* table() const { return table_; }
    const QHash<qint64, qint64>& action_status_map() const { return action_status_map_; }

    // The "Management" tab (actions_manager_closeout.cpp).
    // Shows the selected action's closeout; stores nothing.
    void load_closeout();
    // Stores the seven values as shown for the action they belong to, when they differ from what
    // the file holds.
    void save_closeout();
    void handle_management_status_change(int index);
    void load_action_context(std::optional<qint64> action_id);
    void load_closeout_notes();
    void handle_closeout_note_change(QTableWidgetItem* item);
    void do_add_closeout_note(int row, const QString& text);
    void delete_closeout_note();
    void load_attachments(int select_row = 0);
    // Shows the attachment of the row in the pane, or the placeholder for the blank row, a row
    // without a PDF or a PDF that cannot be shown.
    void load_attachment_pdf(int current_row);
    void handle_attachment_change(QTableWidgetItem* item);
    void do_add_attachment(int row);
    void delete_attachment();
    // Picks PDFs and imports them in the background as attachments of the shown closeout.
    void import_attach_pdfs();
    void replace_attachment();
    void clear_all_attachments();
    void show_attachment_context_menu(const QPoint& position);
    // Turn the shown attachment and its mark-up by 90 degrees and store both.
    void rotate_attachment();
    void rotate_attachment_anti();
    void attach_fit_to_view();
    void show_attach_viewer_context_menu(const QPoint& position);

    std::optional<qint64> current_closeout_id() const { return current_closeout_id_; }
    std::optional<qint64> shown_action_id() const { return shown_action_id_; }
    PdfImportController* attach_import_controller() const { return attach_import_controller_; }
    QWidget* attachment_viewer_host() const { return attachment_viewer_host_; }
    // The one attachment pane, made the first time an attachment is shown; null before.
    DrawingEditPane* attach_pane() const { return attach_pane_; }
    // The attachment the pane shows, null while the placeholder is up.
    std::optional<qint64> shown_attachment_id() const { return shown_attachment_id_; }

private:
    QComboBox* _responsible_combo(const QList<Option>& options, std::optional<qint64> selected,
                                  std::optional<qint64> action_id);
    QComboBox* _status_combo(const QList<Option>& options, std::optional<qint64> selected,
                             std::optional<qint64> action_id);
    void _set_row_combos(int row, const std::optional<qint64>& action_id, std::optional<qint64> responsible,
                         std::optional<qint64> status);
    void _report(const char* function, const QString& what, const std::exception& e);

    QWidget* _build_management_tab();
    void _fill_management_combos(const QList<RegisterAction>& actions);
    std::optional<qint64> _selected_action_id() const;
    // Sets the Management tab's status combo to the shown action's status; stores nothing.
    void _show_management_status();
    CloseoutValues _values_shown() const;
    void _show_values(const CloseoutValues& values);
    // Writes the values for `action_id`; true when stored.
    bool _store_closeout(qint64 action_id, const CloseoutValues& values);
    // The shown action's record, created from the values shown when it has none; null when it could
    // not be stored.
    std::optional<qint64> _ensure_closeout();
    // Shows the placeholder and lets the pane drop its document and mark-up.
    void _show_attachment_placeholder();
    DrawingEditPane* _make_attach_pane(qint64 attachment_id, const QByteArray& pdf);
    // The pane's attachment, when it is the stored attachment of the current row and is shown.
    std::optional<qint64> _attachment_in_view() const;
    void _rotate_attachment(int degrees);
    void _on_project_connection_changed();
    bool _store_imported_attachment(qint64 closeout_id, const QString& path, const QByteArray& bytes,
                                    const QString& error);

    QTabWidget* tabs_ = nullptr;
    QTableWidget* table_ = nullptr;
    BlankRowTable* rows_ = nullptr;
    QHash<qint64, qint64> action_status_map_;
    QList<Option> participant_options_;
    QList<Option> status_options_;

    // Management tab.
    QComboBox* closeout_action_combo_ = nullptr;
    SpellCheckLineEdit* doc_number_edit_ = nullptr;
    SpellCheckLineEdit* revision_edit_ = nullptr;
    QComboBox* management_status_combo_ = nullptr;
    QTextEdit* references_box_ = nullptr;
    QTextEdit* causes_box_ = nullptr;
    QTextEdit* consequences_box_ = nullptr;
    QTextEdit* safeguards_box_ = nullptr;
    SpellCheckTextEdit* response_edit_ = nullptr;
    QList<QComboBox*> person_combos_; // originator, reviewer, approver, client approver
    QTableWidget* notes_table_ = nullptr;
    BlankRowTable* notes_rows_ = nullptr;
    QTableWidget* attachments_table_ = nullptr;
    BlankRowTable* attachment_rows_ = nullptr;
    ImportProgressRow* attach_progress_row_ = nullptr;
    PdfImportController* attach_import_controller_ = nullptr;
    QStackedWidget* attachment_stack_ = nullptr;
    QLabel* attachment_placeholder_ = nullptr;
    QWidget* attachment_viewer_host_ = nullptr;
    DrawingEditPane* attach_pane_ = nullptr;

    std::optional<qint64> last_action_id_;
    // The action whose closeout the form shows, and its values as the file holds them (or, without
    // a record, as proposed): a save compares against them and writes only to this action.
    std::optional<qint64> shown_action_id_;
    CloseoutValues stored_values_;
    std::optional<qint64> current_closeout_id_;
    QString shown_response_;
    std::optional<qint64> shown_attachment_id_;
    bool loading_closeout_ = false;
    bool saving_closeout_ = false; // a failure box must not start a second save
};

} // namespace tolvane

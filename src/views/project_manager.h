#pragma once

#include "core/connection.h"
#include "core/db_operations/clients.h"
#include "core/db_operations/project_page.h"
#include "views/page_manager.h"

#include <QList>
#include <QPointer>

#include <optional>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTextEdit;
class QVBoxLayout;

namespace tolvane {

class BlankRowTable;
class RiskRankingEditor;

// The Project page: the "Project Info" tab with the study's details, its client (kept in step with
// the main database's client library) and the general notes, and the "Risk Ranking" tab with the
// project's own risk ranking list.
class ProjectManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProjectManager)

public:
    ProjectManager(ReviewApp* window, const Connection& main_connection);

    // Reload the page from the open project file on every entry, in this order.
    void load_project_info();
    void load_notes();
    void load_risk_ranking();

    // Writes the page's fields back to the project file (focus leaving a field, leaving the page).
    void save_project_info();
    // True while a field holds typing (or a combo a choice) that save_project_info has not stored.
    bool has_unsaved_edits() const;
    // Drops the embedded risk ranking editor, which holds the project connection, before the main
    // window closes or replaces that connection.
    void teardown_risk_editor();

    // The Setup windows' update signals.
    void refresh_client_combo();
    void refresh_review_type_combo();

    void on_client_changed();
    void filter_notes(const QString& text);
    void handle_note_change(QTableWidgetItem* item);
    void delete_note_at_row(int row);
    void on_risk_list_selected(int index);

    RiskRankingEditor* risk_editor() const;
    // Brings the "Risk Ranking" tab forward (from the worksheet's hint).
    void show_risk_ranking_tab();
    // The eight fields in their focus order.
    const QList<QWidget*>& fields() const { return fields_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_info_tab(QWidget* tab);
    void _build_risk_tab(QWidget* tab);
    void _populate_client_combo();
    void _select_client(std::optional<qint64> client_id);
    void _populate_review_type_combo(const QString& wanted);
    void _select_review_type(const QString& stored);
    void _populate_notes_table(const QList<GeneralNote>& notes);
    void _populate_risk_list_combo();
    void _ensure_risk_editor();
    void _on_tab_changed(int index);
    bool _handle_field_key(QWidget* field, const QKeyEvent* key);
    void _log(const char* function, const QString& message) const;
    // The fields now match the file.
    void _mark_stored();
    // A write the file refused: logged under `function` and shown.
    void _not_saved(const char* function);

    Connection main_connection_;

    QTabWidget* tabs_ = nullptr;
    QComboBox* client_combo_ = nullptr;
    QLineEdit* project_number_ = nullptr;
    QLineEdit* project_name_ = nullptr;
    QComboBox* review_type_combo_ = nullptr;
    QTextEdit* description_ = nullptr;
    QLineEdit* location_ = nullptr;
    QLineEdit* facility_ = nullptr;
    QLineEdit* minutes_doc_number_ = nullptr;
    QList<QWidget*> fields_;

    QLineEdit* notes_search_ = nullptr;
    QTableWidget* notes_table_ = nullptr;
    BlankRowTable* notes_rows_ = nullptr;
    QList<GeneralNote> all_notes_;

    QComboBox* risk_list_combo_ = nullptr;
    QVBoxLayout* risk_layout_ = nullptr;
    QLabel* risk_placeholder_ = nullptr;
    QLabel* risk_empty_hint_ = nullptr; // how to start, while the project has no risk ranking
    QPointer<RiskRankingEditor> risk_editor_;

    // Set while the project's client could not join the main database: the combo then offers the
    // project's own copy, which must not be replaced unless the user picks another client.
    std::optional<ClientDetails> project_only_client_;
    // Loading writes the fields programmatically and may show dialogs; no save may run meanwhile.
    bool loading_ = false;
    bool saving_ = false;
    bool choice_pending_ = false;
};

} // namespace tolvane

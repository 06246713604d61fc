#pragma once

#include "views/page_manager.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTemporaryDir;
class QToolButton;

namespace tolvane {

class BlankRowTable;
class CheckBoxHeader;
struct ActionListRow;
struct FolderAnswer;
struct ReportKind;

// The Reports page: one tab per report with its embedded template, its output folder and its
// Generate button, and the Risk Ranking tab's preview of the register.
class ReportsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportsManager)

public:
    explicit ReportsManager(ReviewApp* window);
    ~ReportsManager() override;

    // Reloads the page from the open project file on every entry.
    void load_reports();
    void load_risk_ranking_list();
    void generate_risk_ranking();
    void load_sessions_list();
    void load_minutes_revisions();
    void load_action_list();
    void load_closeout_list();
    // The Generate buttons of the Attendance, Minutes, Action List and Closeouts tabs.
    void generate_report();
    void generate_minutes();
    void generate_action_list();
    void generate_closeout_list();
    // True while a generation runs (closeout sheets pump events between actions): a second click
    // then does nothing.
    bool is_generating() const { return generating_; }

    // Closeout sheets show a progress dialog above this many actions.
    static constexpr int SHOW_PROGRESS_THRESHOLD = 5;
    // Opens each file (or folder) with the desktop's default application.
    void open_files(const QStringList& paths);

    // Seams for tests: what opens files on the desktop and what asks for a folder.
    static void set_desktop_opener(std::function<void(const QString&)> opener);
    static void set_folder_chooser(std::function<QString(QWidget*, const QString&, const QString&)> chooser);
    // Answers "Folder Exists" instead of the dialog (given the folder's name).
    static void set_folder_question(std::function<FolderAnswer(QWidget*, const QString&)> question);

    QTabWidget* tabs() const { return tabs_; }
    QTableWidget* risk_preview() const { return risk_preview_; }
    QTableWidget* sessions_table() const { return sessions_table_; }
    QTableWidget* revisions_table() const { return revisions_table_; }
    QTableWidget* action_table() const { return action_table_.table; }
    QTableWidget* closeout_table() const { return closeout_table_.table; }
    CheckBoxHeader* action_header() const { return action_table_.header; }
    CheckBoxHeader* closeout_header() const { return closeout_table_.header; }
    QComboBox* attendance_type() const { return attendance_type_; }
    QCheckBox* minutes_drawings() const { return minutes_drawings_; }
    QCheckBox* minutes_documents() const { return minutes_documents_; }

private:
    struct Tab
    {
        QString tab_name;
        QToolButton* import_button = nullptr;
        QToolButton* open_button = nullptr;
        QLineEdit* output = nullptr;
        QToolButton* browse_button = nullptr;
        QToolButton* open_folder_button = nullptr;
        QToolButton* generate_button = nullptr;
    };

    QWidget* _build_tab(Tab& tab, QWidget* generate_extra_before, QWidget* generate_extra_after, QWidget* below);
    // The report a tab serves now (Attendance: by its type combo).
    ReportKind _kind(const Tab& tab) const;
    void _load_output(const Tab& tab);
    void _load_template_button(const Tab& tab);
    void _import_template(const Tab& tab);
    void _open_template(const Tab& tab);
    void _browse_output(const Tab& tab);
    void _open_output_folder(const Tab& tab);
    void _log(const char* function, const QString& message) const;

    struct ActionTable
    {
        QTableWidget* table = nullptr;
        CheckBoxHeader* header = nullptr;
    };
    ActionTable _make_action_table(const QString& name);
    void _fill_action_table(const ActionTable& table, const char* loader);
    // The checked rows in table order, as the cells show them.
    QList<ActionListRow> _checked_actions(const ActionTable& table) const;
    void _handle_revision_change(QTableWidgetItem* item);
    bool _swap_revisions(qint64 moved, qint64 neighbour);
    // The "Success" dialog: the text and a push button per (label, action); "Close" closes it.
    void _show_success(const QString& text, const QList<QPair<QString, std::function<void()>>>& buttons);
    // With `problems`, the box of a run that wrote its main file but left part of what was asked for
    // missing: titled and marked as a warning, so it is never read as a plain success.
    void _show_outcome(bool problems, const QString& text, const QList<QPair<QString, std::function<void()>>>& buttons);
    FolderAnswer _ask_folder_exists(const QString& name);

    QTabWidget* tabs_ = nullptr;
    QList<Tab> tab_list_;
    QComboBox* attendance_type_ = nullptr;
    QCheckBox* minutes_drawings_ = nullptr;
    QCheckBox* minutes_documents_ = nullptr;
    QTableWidget* risk_preview_ = nullptr;
    QTableWidget* sessions_table_ = nullptr;
    QTableWidget* revisions_table_ = nullptr;
    BlankRowTable* revision_rows_ = nullptr;
    ActionTable action_table_;
    ActionTable closeout_table_;
    bool generating_ = false;
    std::vector<std::unique_ptr<QTemporaryDir>> opened_templates_;
};

} // namespace tolvane

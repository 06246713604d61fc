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
class QTemporaryDir;
class QToolButton;

namespace tolvane {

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
    // Opens each file (or folder) with the desktop's default application.
    void open_files(const QStringList& paths);

    // Seams for tests: what opens files on the desktop and what asks for a folder.
    static void set_desktop_opener(std::function<void(const QString&)> opener);
    static void set_folder_chooser(std::function<QString(QWidget*, const QString&, const QString&)> chooser);

    QTabWidget* tabs() const { return tabs_; }
    QTableWidget* risk_preview() const { return risk_preview_; }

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

    QTabWidget* tabs_ = nullptr;
    QList<Tab> tab_list_;
    QComboBox* attendance_type_ = nullptr;
    QCheckBox* minutes_drawings_ = nullptr;
    QCheckBox* minutes_documents_ = nullptr;
    QTableWidget* risk_preview_ = nullptr;
    std::vector<std::unique_ptr<QTemporaryDir>> opened_templates_;
};

} // namespace tolvane

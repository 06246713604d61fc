/*
 * Builds the Reports page and handles its templates, output folders and report generation. Five
 * tabs share one layout, a Template, Output and Generate row made by _build_tab with a
 * tab-specific table below, and the constructor ties them together by their position in tab_list_.
 * load_reports refills the tables from the open project and then each tab's folder and template
 * button. _kind turns a tab into the report kind whose keys locate its template and folder in the
 * project, so loading, importing and browsing all go through it. Generating needs both a stored
 * template and an existing folder, and ends in a dialog that does not block.
 */
#include "views/reports_manager.h"

#include "app/review_app.h"
#include "core/colour_contrast.h"
#include "core/db_guard.h"
#include "core/db_operations/project.h"
#include "core/db_operations/settings.h"
#include "core/error_log.h"
#include "core/paths.h"
#include "core/risk_register.h"
#include "docx/docx_template.h"
#include "reports/report_common.h"
#include "reports/report_files.h"
#include "reports/risk_ranking_report.h"
#include "core/db_operations/minutes_revs.h"
#include "widgets/blank_row_table.h"
#include "widgets/check_box_header.h"
#include "widgets/enter_delegate.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QStyle>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("reports_view");
// Index of the last of the ten revision columns. It is hidden, and the stretched columns end just
// before it.
constexpr int REV_ORDER_COLUMN = 9;

// Replacement for opening paths on the desktop. It is empty until set_desktop_opener fills it, and
// open_files then uses QDesktopServices. Being a function-local static, it is shared by the whole
// program and built on first use.
std::function<void(const QString&)>& desktop_opener()
{
    static std::function<void(const QString&)> opener;
    return opener;
}

// Replacement for the folder dialog, called with the parent widget, the title and the starting
// folder. An empty result means nothing was chosen.
std::function<QString(QWidget*, const QString&, const QString&)>& folder_chooser()
{
    static std::function<QString(QWidget*, const QString&, const QString&)> chooser;
    return chooser;
}

QFont bold_10()
{
    QFont font;
    font.setBold(true);
    font.setPointSize(10);
    return font;
}

QToolButton* tool_button(QWidget* parent, const QString& icon, const QString& tooltip, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setIcon(QIcon(resource_path(icon)));
    button->setToolTip(tooltip);
    button->setObjectName(name);
    return button;
}

// An untitled group box headed by a centred bold label, its content below. The heading keeps its
// height and the spare height goes below the content, so the headings of a row line up when one
// group is taller than the others.
QGroupBox* headed_group(QWidget* parent, const QString& heading, QLayout* content)
{
    auto* group = new QGroupBox(parent);
    auto* layout = new QVBoxLayout(group);
    auto* label = new QLabel(heading, group);
    label->setFont(bold_10());
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(label);
    layout->addLayout(content);
    layout->addStretch(1);
    return group;
}

// Stretches the visible columns first..last over the table's width, none narrower than `minimum`;
// when they do not fit they keep that width and the table scrolls sideways. (A header's minimum
// section size holds for every column, also the narrower fixed ones.)
class StretchAtLeast final : public QObject
{
public:
    // The table is the parent and deletes this object, so the creator keeps no pointer. The filter
    // sits on the viewport because its width, without scroll bar or frame, is what the columns
    // have to share.
    StretchAtLeast(QTableWidget* table, int first, int last, int minimum)
        : QObject(table)
        , table_(table)
        , first_(first)
        , last_(last)
        , minimum_(minimum)
    {
        table->viewport()->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            apply();
        // The event is only observed; returning true would keep the viewport from handling its own
        // resize.
        return false;
    }

private:
    // Compares the least width needed with the width available. For the revisions table, columns 2
    // to 8 need 7 × 120 = 840 pixels; if the 80-pixel Revision column is the only other visible
    // one, the limit is 920. From there on the columns stretch, while at 900 each is set to 120
    // and the table scrolls.
    void apply()
    {
        QHeaderView* header = table_->horizontalHeader();
        int others = 0;
        int stretching = 0;
        for (int column = 0; column < table_->columnCount(); ++column) {
            // Hidden columns take no room; counting them would switch to scrolling too early.
            if (table_->isColumnHidden(column))
                continue;
            if (column >= first_ && column <= last_)
                ++stretching;
            else
                others += header->sectionSize(column);
        }
        const bool fits = others + stretching * minimum_ <= table_->viewport()->width();
        for (int column = first_; column <= last_; ++column) {
            // The mode has to change before the width is set, because a stretched section gets its
            // size from the header and would not keep 120 pixels.
            header->setSectionResizeMode(column, fits ? QHeaderView::Stretch : QHeaderView::Interactive);
            if (!fits)
                header->resizeSection(column, minimum_);
        }
    }

    QTableWidget* table_;
    int first_;
    int last_;
    int minimum_;
};

} // namespace

ReportsManager::ReportsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("reports_page"))
{
    auto* layout = new QVBoxLayout(page());
    tabs_ = new QTabWidget(page());
    tabs_->setObjectName(QStringLiteral("reports_tabs"));
    tabs_->setTabPosition(QTabWidget::West);
    tabs_->tabBar()->setFont(bold_10());
    layout->addWidget(tabs_);

    // The order matters: the code below addresses tabs by index, with Attendance at 0, Minutes at
    // 1 and Risk Ranking last. The names matter too, since _kind and the buttons' lookup compare
    // them.
    for (const char* name : {"Attendance", "Minutes", "Action List", "Closeouts", "Risk Ranking"})
        tab_list_.append(Tab{QString::fromLatin1(name)});

    attendance_type_ = new QComboBox(page());
    attendance_type_->setObjectName(QStringLiteral("attendance_type_combo"));
    attendance_type_->addItems({QStringLiteral("Attendance Form"), QStringLiteral("Attendance List")});
    minutes_drawings_ = new QCheckBox(QStringLiteral("Drawings"), page());
    minutes_documents_ = new QCheckBox(QStringLiteral("Documents"), page());
    minutes_drawings_->setChecked(true);
    minutes_documents_->setChecked(true);
    // A plain container lets _build_tab treat the two check boxes as one extra widget beside the
    // Generate button.
    auto* minutes_options = new QWidget(page());
    auto* minutes_options_layout = new QVBoxLayout(minutes_options);
    minutes_options_layout->setContentsMargins(0, 0, 0, 0);
    minutes_options_layout->addWidget(minutes_drawings_);
    minutes_options_layout->addWidget(minutes_documents_);

    risk_preview_ = new QTableWidget(0, 5, page());
    risk_preview_->setObjectName(QStringLiteral("risk_preview_table"));
    // The register's severity is the one after safeguards; the heading says so.
    risk_preview_->setHorizontalHeaderLabels({QStringLiteral("Node"), QStringLiteral("Deviation"),
                                              QStringLiteral("Cause"), QStringLiteral("Consequence"),
                                              QStringLiteral("Severity (After)")});
    risk_preview_->setStyleSheet(TABLE_STYLE);
    risk_preview_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    risk_preview_->setWordWrap(true);
    risk_preview_->setSelectionBehavior(QAbstractItemView::SelectRows);
    risk_preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    risk_preview_->verticalHeader()->setVisible(false);

    sessions_table_ = new QTableWidget(0, 1, page());
    sessions_table_->setObjectName(QStringLiteral("sessions_list_table"));
    sessions_table_->setHorizontalHeaderLabels({QStringLiteral("Session Details")});
    sessions_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    sessions_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several sessions can be selected at once with Ctrl or Shift; the Attendance Generate button
    // follows this selection.
    sessions_table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sessions_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sessions_table_->setStyleSheet(TABLE_STYLE);
    auto* sessions_group = new QGroupBox(QStringLiteral("Sessions"), page());
    (new QVBoxLayout(sessions_group))->addWidget(sessions_table_);

    // The table starts without columns and its ten headings are handed to BlankRowTable, so the
    // settings made per column have to come after that.
    revisions_table_ = new QTableWidget(page());
    revisions_table_->setObjectName(QStringLiteral("revisions_table"));
    revision_rows_ = new BlankRowTable(
        revisions_table_, {QStringLiteral("ID"), QStringLiteral("Revision"), QStringLiteral("Description"),
                           QStringLiteral("Originator"), QStringLiteral("Reviewer"), QStringLiteral("Approver"),
                           QStringLiteral("Org Date"), QStringLiteral("Client Approver"), QStringLiteral("Client Date"),
                           QStringLiteral("Rev Order")});
    revisions_table_->setColumnHidden(REV_ORDER_COLUMN, true);
    // "Revision" is 80 pixels wide; the other columns stretch and keep at least 120.
    revisions_table_->horizontalHeader()->setMinimumSectionSize(80);
    revisions_table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    revisions_table_->setColumnWidth(1, 80);
    new StretchAtLeast(revisions_table_, 2, REV_ORDER_COLUMN - 1, 120);
    // A view does not take ownership of its delegates, so the table is passed as their parent. The
    // id column, 0, gets none.
    for (int column = 1; column <= REV_ORDER_COLUMN; ++column)
        revisions_table_->setItemDelegateForColumn(column, new EnterDelegate(revisions_table_));
    BlankRowTable::DeleteRule rule;
    rule.question = [this](int row) {
        // A cell that was never filled has no item, hence the null test.
        const QTableWidgetItem* item = revisions_table_->item(row, 1);
        const QString label = item ? item->text().trimmed() : QString();
        return QStringLiteral("Are you sure you want to delete revision %1?")
            .arg(label.isEmpty() ? QStringLiteral("this revision") : label);
    };
    // Inside the constructor the name window means the parameter, so the lambda writes
    // this->window() to reach the method. The id identifies the revision; the row number is
    // ignored.
    rule.remove = [this](int, qint64 id) {
        if (!this->window()->has_project())
            return;
        // The database comes first: the row disappears only once the delete has succeeded. On
        // refusal the table stays as it is and the database's error is shown.
        if (!delete_minutes_rev(this->window()->project_db, id)) {
            message_box::not_saved(page(), last_db_error());
            return;
        }
        revision_rows_->remove_row_of_id(id);
    };
    revision_rows_->set_delete_rule(std::move(rule));
    revision_rows_->set_swap_handler([this](qint64 moved, qint64 neighbour) { return _swap_revisions(moved, neighbour); });
    connect(revisions_table_, &QTableWidget::itemChanged, this, &ReportsManager::_handle_revision_change);
    auto* revisions_group = new QGroupBox(QStringLiteral("Revision History"), page());
    (new QVBoxLayout(revisions_group))->addWidget(revisions_table_);

    action_table_ = _make_action_table(QStringLiteral("action_list_table"));
    closeout_table_ = _make_action_table(QStringLiteral("closeout_list_table"));

    // Runs parallel to tab_list_: entry i goes below tab i. A tab added to the list needs an entry
    // here at the same place.
    QWidget* const below[] = {sessions_group, revisions_group, action_table_.table, closeout_table_.table, risk_preview_};
    for (qsizetype i = 0; i < tab_list_.size(); ++i) {
        // Taken by reference because _build_tab stores the buttons and output field it creates in
        // the Tab; a copy would lose them.
        Tab& tab = tab_list_[i];
        QWidget* before = i == 0 ? attendance_type_ : nullptr;
        QWidget* after = i == 1 ? minutes_options : nullptr;
        tabs_->addTab(_build_tab(tab, before, after, below[i]), tab.tab_name);
    }
    // Attendance can be generated only for selected sessions.
    tab_list_[0].generate_button->setEnabled(false);
    // Connected after the tabs are built, since _build_tab creates the button. Clearing the
    // selection disables it again.
    connect(sessions_table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        tab_list_[0].generate_button->setEnabled(sessions_table_->selectionModel()->hasSelection());
    });

    // The form and the list are separate report kinds with their own template and output folder,
    // so a switch rereads both. The connection follows addItems, so filling the combo does not
    // trigger it.
    connect(attendance_type_, &QComboBox::currentIndexChanged, this, [this] {
        _load_output(tab_list_[0]);
        _load_template_button(tab_list_[0]);
    });
    // Column widths are known only once a table is visible.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        // Row heights depend on how the text wraps at the current column widths, so they are
        // worked out again on each tab change.
        for (QTableWidget* table : {action_table_.table, closeout_table_.table, risk_preview_})
            table->resizeRowsToContents();
    });
    connect(tab_list_[0].generate_button, &QToolButton::clicked, this, &ReportsManager::generate_report);
    connect(tab_list_[1].generate_button, &QToolButton::clicked, this, &ReportsManager::generate_minutes);
    connect(tab_list_[2].generate_button, &QToolButton::clicked, this, &ReportsManager::generate_action_list);
    connect(tab_list_[3].generate_button, &QToolButton::clicked, this, &ReportsManager::generate_closeout_list);
    // Risk Ranking is taken as the last tab, as generate_risk_ranking also does when it reads the
    // output folder.
    connect(tab_list_.last().generate_button, &QToolButton::clicked, this, &ReportsManager::generate_risk_ranking);
}

// Destroying opened_templates_ also deletes the temporary folders with the templates opened from
// this page.
ReportsManager::~ReportsManager() = default;

// Creates one tab's widgets, stores them in `tab` and returns the page for the tab widget. The two
// extras and `below` may be null; without `below` a stretch keeps the row at the top.
QWidget* ReportsManager::_build_tab(Tab& tab, QWidget* generate_extra_before, QWidget* generate_extra_after,
                                    QWidget* below)
{
    auto* widget = new QWidget(tabs_);
    // Object names are built from the tab name: "Action List" gives "action_list", and so
    // "action_list_generate" for its Generate button.
    const QString prefix = tab.tab_name.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
    auto* layout = new QVBoxLayout(widget);
    auto* row = new QHBoxLayout();

    tab.import_button = tool_button(widget, QStringLiteral("assets/icons/open.png"), QStringLiteral("Import Template"),
                                    prefix + QStringLiteral("_import_template"));
    tab.open_button = tool_button(widget, QStringLiteral("assets/icons/opendoc.png"), QStringLiteral("Open Template"),
                                  prefix + QStringLiteral("_open_template"));
    // Stays disabled until _load_template_button finds a stored template.
    tab.open_button->setEnabled(false);
    auto* template_row = new QHBoxLayout();
    template_row->addStretch(1);
    template_row->addWidget(tab.import_button);
    template_row->addWidget(tab.open_button);
    template_row->addStretch(1);

    tab.output = new QLineEdit(widget);
    // The folder is changed through Browse or by loading, never by typing, so the field shows what
    // was read from or written to the project.
    tab.output->setReadOnly(true);
    tab.output->setMinimumWidth(250);
    tab.output->setObjectName(prefix + QStringLiteral("_output"));
    tab.browse_button = tool_button(widget, QStringLiteral("assets/icons/open.png"), QStringLiteral("Browse"),
                                    prefix + QStringLiteral("_browse"));
    tab.open_folder_button = tool_button(widget, QStringLiteral("assets/icons/opendoc.png"),
                                         QStringLiteral("Open Output Folder"), prefix + QStringLiteral("_open_folder"));
    auto* output_row = new QHBoxLayout();
    output_row->addWidget(tab.output, 1);
    output_row->addWidget(tab.browse_button);
    output_row->addWidget(tab.open_folder_button);

    tab.generate_button = tool_button(widget, QStringLiteral("assets/icons/reports.png"), QStringLiteral("Generate"),
                                      prefix + QStringLiteral("_generate"));
    auto* generate_row = new QHBoxLayout();
    generate_row->addStretch(1);
    if (generate_extra_before)
        generate_row->addWidget(generate_extra_before);
    generate_row->addWidget(tab.generate_button);
    if (generate_extra_after)
        generate_row->addWidget(generate_extra_after);
    generate_row->addStretch(1);

    // The main window may have no toolbar; the buttons then keep their default icon size.
    if (const QToolBar* toolbar = window()->main_toolbar())
        for (QToolButton* b :
             {tab.import_button, tab.open_button, tab.browse_button, tab.open_folder_button, tab.generate_button})
            b->setIconSize(toolbar->iconSize());

    row->addWidget(headed_group(widget, QStringLiteral("Template"), template_row), 25);
    row->addWidget(headed_group(widget, QStringLiteral("Output"), output_row), 50);
    row->addWidget(headed_group(widget, QStringLiteral("Generate"), generate_row), 25);
    layout->addLayout(row);
    if (below)
        layout->addWidget(below, 1);
    else
        layout->addStretch(1);

    // The tab list is still being filled: find the tab by its name when a button is pressed.
    const QString name = tab.tab_name;
    // The lambda holds a copy of the name, not a reference to `tab`, because appending to the list
    // can move its elements. The first tab is the fallback if no name matches.
    const auto find = [this, name]() -> const Tab& {
        for (const Tab& t : std::as_const(tab_list_))
            if (t.tab_name == name)
                return t;
        return tab_list_.first();
    };
    connect(tab.import_button, &QToolButton::clicked, this, [this, find] { _import_template(find()); });
    connect(tab.open_button, &QToolButton::clicked, this, [this, find] { _open_template(find()); });
    connect(tab.browse_button, &QToolButton::clicked, this, [this, find] { _browse_output(find()); });
    connect(tab.open_folder_button, &QToolButton::clicked, this, [this, find] { _open_output_folder(find()); });
    return widget;
}

// Worked out afresh on each call, because the Attendance tab stands for two kinds: combo index 1
// gives "att_list", anything else "att_form". A tab name not tested here counts as the risk
// ranking.
ReportKind ReportsManager::_kind(const Tab& tab) const
{
    QString key;
    if (tab.tab_name == QStringLiteral("Attendance"))
        key = attendance_type_->currentIndex() == 1 ? QStringLiteral("att_list") : QStringLiteral("att_form");
    else if (tab.tab_name == QStringLiteral("Minutes"))
        key = QStringLiteral("minutes");
    else if (tab.tab_name == QStringLiteral("Action List"))
        key = QStringLiteral("act_list");
    else if (tab.tab_name == QStringLiteral("Closeouts"))
        key = QStringLiteral("clo_list");
    else
        key = QStringLiteral("risk_rank");
    // The result is dereferenced directly, so each key chosen above must be one that
    // find_report_kind knows.
    return *find_report_kind(key);
}

void ReportsManager::_log(const char* function, const QString& message) const
{
    // Errors are logged through db_connection, not through the project connection whose reads may
    // just have failed.
    log_error(window()->db_connection, UNIT, QString::fromLatin1(function), message);
}

// The setting holds for the whole program. Passing an empty function brings back the desktop's own
// handling.
void ReportsManager::set_desktop_opener(std::function<void(const QString&)> opener)
{
    desktop_opener() = std::move(opener);
}

void ReportsManager::set_folder_chooser(std::function<QString(QWidget*, const QString&, const QString&)> chooser)
{
    folder_chooser() = std::move(chooser);
}

void ReportsManager::open_files(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (desktop_opener())
            desktop_opener()(path);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
}

// Without an open project it returns at once and the page keeps what it shows. The lists are
// filled first, then each tab's output folder and template button.
void ReportsManager::load_reports()
{
    if (!window()->has_project())
        return;
    load_sessions_list();
    load_action_list();
    load_closeout_list();
    load_minutes_revisions();
    load_risk_ranking_list();
    // as_const keeps the loop from detaching the shared list. The tabs are const here, but the
    // widgets they point to can still be changed.
    for (const Tab& tab : std::as_const(tab_list_)) {
        _load_output(tab);
        _load_template_button(tab);
    }
}

void ReportsManager::_load_output(const Tab& tab)
{
    if (!window()->has_project())
        return;
    try {
        // A project with no folder stored for this report gives an empty field. If the read
        // throws, the previous text stays and the error is logged.
        tab.output->setText(get_setting(window()->project_db, _kind(tab).output_key).value_or(QString()));
    } catch (const std::exception& e) {
        _log("load_output_path", error_text(e));
    }
}

void ReportsManager::_load_template_button(const Tab& tab)
{
    if (!window()->has_project())
        return;
    try {
        // Only whether a template exists matters here. If the read throws, the button keeps its
        // state.
        tab.open_button->setEnabled(get_report_template(window()->project_db, _kind(tab).key).has_value());
    } catch (const std::exception& e) {
        _log("load_template_button", error_text(e));
    }
}

void ReportsManager::_import_template(const Tab& tab)
{
    if (!window()->has_project())
        return;
    // Read once, before the file dialog, so that the title, the storage key and the check all
    // concern the same report.
    const ReportKind kind = _kind(tab);
    const QString title = kind.key == QStringLiteral("minutes") ? QStringLiteral("Select Minutes Template")
        : kind.key == QStringLiteral("risk_rank")               ? QStringLiteral("Select Risk Ranking Template")
                                                                : QStringLiteral("Select Template");
    const QString path = message_box::open_file_name(page(), title, QStringLiteral("Word Documents (*.docx)"));
    if (path.isEmpty())
        return;
    try {
        QFile file(path);
        // Thrown to the catch below, so an unreadable file is logged and reported like any other
        // failed import.
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        const QString name = QFileInfo(path).fileName();
        if (!set_report_template(window()->project_db, kind.key, name, bytes)) {
            message_box::not_saved(page(), last_db_error());
            return;
        }
        QString text = QStringLiteral("Template '%1' has been embedded in the project.").arg(name);
        // The check's findings: fields the report does not provide and tags the engine cannot use.
        const QString findings =
            DocxTemplate::describe_findings(DocxTemplate::check(bytes, report_context_shape(kind.key)));
        // Findings do not undo the import: the template is already stored, and they are only added
        // to the success message.
        if (!findings.isEmpty())
            text += QStringLiteral("\n\n") + findings;
        message_box::information(page(), QStringLiteral("Template Imported"), text);
    } catch (const std::exception& e) {
        _log("import_template", error_text(e));
        message_box::critical(page(), QStringLiteral("Import Failed"),
                              QStringLiteral("Could not import the template: %1").arg(error_text(e)));
    }
    // Rereads the project after a success and after an exception alike, so the button reflects
    // what is stored. A refused write or a cancelled dialog returns earlier.
    _load_template_button(tab);
}

// Writes the stored template to a temporary file and opens that. Changes made to the copy do not
// flow back into the project; the file has to be imported again.
void ReportsManager::_open_template(const Tab& tab)
{
    if (!window()->has_project())
        return;
    try {
        const std::optional<ReportTemplate> stored = get_report_template(window()->project_db, _kind(tab).key);
        if (!stored) {
            message_box::warning(page(), QStringLiteral("Template Not Found"),
                                 QStringLiteral("No template has been imported for this report yet."));
            return;
        }
        // The stored name is user text: a sanitised .docx name inside a fresh folder of our own.
        QString name = sanitize_file_name(stored->filename, _kind(tab).template_file);
        // The desktop picks the program by extension, so "plan" becomes "plan.docx". The test
        // ignores case and leaves "plan.DOCX" as it is.
        if (!name.endsWith(QStringLiteral(".docx"), Qt::CaseInsensitive))
            name += QStringLiteral(".docx");
        // A new folder for each opening means a second copy does not overwrite one that is still
        // open elsewhere.
        auto folder = std::make_unique<QTemporaryDir>();
        if (!folder->isValid())
            throw std::runtime_error("cannot create a temporary folder");
        const QString path = folder->filePath(name);
        QFile file(path);
        // A short write counts as a failure too, so an incomplete document is not opened.
        if (!file.open(QIODevice::WriteOnly) || file.write(stored->data) != stored->data.size())
            throw std::runtime_error(file.errorString().toStdString());
        // Closing flushes the data and releases the file before another program opens it. The
        // folder must then be kept, since QTemporaryDir removes its directory when destroyed.
        file.close();
        opened_templates_.push_back(std::move(folder)); // kept while the program runs
        open_files({path});
    } catch (const std::exception& e) {
        _log("open_template", error_text(e));
    }
}

void ReportsManager::_browse_output(const Tab& tab)
{
    if (!window()->has_project())
        return;
    const QString current = tab.output->text();
    // The dialog starts in the current folder if it still exists; an empty start leaves the choice
    // to the dialog.
    const QString start = QFileInfo(current).isDir() ? current : QString();
    const QString title = QStringLiteral("Select Output Directory");
    const QString chosen = folder_chooser() ? folder_chooser()(page(), title, start)
                                            : QFileDialog::getExistingDirectory(page(), title, start);
    if (chosen.isEmpty())
        return;
    // Stored before it is shown: if the project refuses the write, the field keeps the old folder.
    if (!set_setting(window()->project_db, _kind(tab).output_key, chosen)) {
        message_box::not_saved(page(), last_db_error());
        return;
    }
    tab.output->setText(chosen);
}

void ReportsManager::_open_output_folder(const Tab& tab)
{
    const QString folder = tab.output->text().trimmed();
    // A stored folder may have been deleted or moved since it was chosen, so it is checked at the
    // moment of use.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        message_box::warning(page(), QStringLiteral("Output Folder Not Found"),
                             QStringLiteral("The specified output folder does not exist."));
        return;
    }
    open_files({folder});
}

void ReportsManager::load_risk_ranking_list()
{
    if (!window()->has_project())
        return;
    try {
        // The register is built before the table is touched, so if it throws, the rows already
        // shown remain.
        const QList<RiskSummaryEntry> entries = full_risk_register(build_risk_register(window()->project_db));
        // Going down to zero rows first discards the old items with their colours; setting the new
        // count alone would keep those in the rows that remain.
        risk_preview_->setRowCount(0);
        risk_preview_->setRowCount(static_cast<int>(entries.size()));
        for (int r = 0; r < entries.size(); ++r) {
            const RiskSummaryEntry& e = entries[r];
            const QStringList values{e.node, e.deviation, e.cause, e.consequence, e.severity};
            for (int c = 0; c < values.size(); ++c)
                risk_preview_->setItem(r, c, new QTableWidgetItem(values[c]));
            // The colour is stored as hex digits without the "#" that QColor expects, so "FF0000"
            // becomes "#FF0000". With NO_FILL the cell keeps the table's normal colours; otherwise
            // the text colour is chosen to contrast with the fill.
            if (e.severity_color != NO_FILL) {
                QTableWidgetItem* item = risk_preview_->item(r, 4);
                const QColor fill(QLatin1Char('#') + e.severity_color);
                item->setBackground(fill);
                item->setForeground(QColor(QLatin1Char('#') + contrast_text_color(e.severity_color)));
            }
        }
        // Done after the cells are filled, because the heights come from the wrapped text.
        risk_preview_->resizeRowsToContents();
    } catch (const std::exception& e) {
        _log("load_risk_ranking_list", error_text(e));
    }
}

// Checks the template, the folder and the project details in that order, and the first one missing
// ends the run with its own warning before anything is written. A call made while generating_ is
// set is ignored.
void ReportsManager::generate_risk_ranking()
{
    if (!window()->has_project() || generating_)
        return;
    const Tab& tab = tab_list_.last();
    const QString folder = tab.output->text().trimmed();
    const std::optional<ReportTemplate> stored = get_report_template(window()->project_db, QStringLiteral("risk_rank"));
    if (!stored) {
        message_box::warning(page(), QStringLiteral("Invalid Template"),
                             QStringLiteral("Please import a risk ranking template first."));
        return;
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        message_box::warning(page(), QStringLiteral("Invalid Output"),
                             QStringLiteral("Please select a valid output directory."));
        return;
    }
    if (!get_project_info(window()->project_db)) {
        message_box::warning(page(), QStringLiteral("Missing Data"),
                             QStringLiteral("Project information could not be loaded."));
        return;
    }
    QString path;
    try {
        path = generate_risk_ranking_report(window()->project_db, window()->db_connection, folder, stored->data);
    } catch (const std::exception& e) {
        _log("generate_risk_ranking", error_text(e));
        message_box::critical(page(), QStringLiteral("Generation Failed"),
                              QStringLiteral("Could not generate risk ranking report:\n%1").arg(error_text(e)));
        return;
    }
    // The dialog outlives this call, so the button actions capture path and folder by value.
    _show_success(QStringLiteral("Risk Ranking report generated: %1").arg(QFileInfo(path).fileName()),
                  {{QStringLiteral("Open report"), [this, path] { open_files({path}); }},
                   {QStringLiteral("Open Folder"), [this, folder] { open_files({folder}); }}});
}

void ReportsManager::_show_success(const QString& text, const QList<QPair<QString, std::function<void()>>>& buttons)
{
    _show_outcome(false, text, buttons);
}

// One dialog serves both outcomes; `problems` changes the title, the object names and whether a
// warning icon is shown. Each button pairs a caption with the action it runs.
void ReportsManager::_show_outcome(bool problems, const QString& text,
                                   const QList<QPair<QString, std::function<void()>>>& buttons)
{
    auto* dialog = new QDialog(page());
    dialog->setObjectName(problems ? QStringLiteral("problems_dialog") : QStringLiteral("success_dialog"));
    dialog->setWindowTitle(problems ? QStringLiteral("Generated with Problems") : QStringLiteral("Success"));
    // The dialog deletes itself when closed, so no pointer to it may be kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* text_row = new QHBoxLayout();
    if (problems) {
        auto* icon = new QLabel(dialog);
        // The size comes from the style, so the icon matches those of standard message boxes.
        const int size = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, dialog);
        icon->setPixmap(dialog->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, dialog).pixmap(size, size));
        icon->setAlignment(Qt::AlignTop);
        text_row->addWidget(icon);
    }
    auto* label = new QLabel(text, dialog);
    label->setObjectName(problems ? QStringLiteral("problems_text") : QStringLiteral("success_text"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_row->addWidget(label, 1);
    layout->addLayout(text_row);
    auto* row = new QHBoxLayout();
    for (const auto& [caption, action] : buttons) {
        auto* button = new QPushButton(caption, dialog);
        // An action does not close the dialog, so the user can open the report and then its
        // folder. Only the Close button added below ends it.
        connect(button, &QPushButton::clicked, this, action);
        row->addWidget(button);
    }
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    layout->addLayout(row);
    dialog->setModal(true);
    // Control returns to the caller at once, so code after this call must not assume that the user
    // has answered.
    dialog->open(); // modal without blocking the event loop
}

} // namespace tolvane

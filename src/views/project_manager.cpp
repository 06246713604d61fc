/*
 * Runs the Project page: a form of project details, a table of general notes and a risk ranking
 * tab. The main connection supplies the combo choices and takes the error log, while the open
 * project file holds what the user enters. The form is written when a field loses focus, a note as
 * soon as its cell changes. Filling widgets from code must not pass for user input, so signal
 * blockers and the loading and saving flags keep the two apart. The risk editor is bound to one
 * project connection and is rebuilt when that changes.
 */
#include "views/project_manager.h"

#include "app/review_app.h"
#include "core/db_guard.h"
#include "core/db_operations.h"
#include "core/error_log.h"
#include "dialogs/client_sync_dialog.h"
#include "spellcheck/widgets/spell_check_line_edit.h"
#include "spellcheck/widgets/spell_check_text_edit.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/message_box.h"
#include "widgets/risk_ranking/risk_ranking_editor.h"
#include "widgets/scroll_safe_combo_box.h"

#include <QAbstractItemView>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("project_view");
const QString DEFAULT_REVIEW_TYPE = QStringLiteral("HAZOP");
constexpr int NOTES_COLUMN = 1;
constexpr int RISK_TAB = 1;
constexpr int RISK_COMBO_MIN_WIDTH = 260;
constexpr int DESCRIPTION_MAX_HEIGHT = 200;
constexpr int CLIENT_ID_ROLE = Qt::UserRole;
// Marks the combo entry that stands for the project's own client copy (no main client id).
constexpr int PROJECT_ONLY_ROLE = Qt::UserRole + 1;

// Gives no value for index -1 and also for an entry without an id, such as the project's own
// client copy. Callers can treat both as "no library client".
std::optional<qint64> client_id_of(const QComboBox* combo, int index)
{
    const QVariant data = combo->itemData(index, CLIENT_ID_ROLE);
    if (!data.isValid())
        return std::nullopt;
    return data.toLongLong();
}

QString text_or_empty(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// The terms may occur in any order and inside words: "pump val" finds "Valve on pump 3". They must
// already be lower case, since only the note text is lowered here. With no terms the loop never
// runs and the note matches, which is how an empty search shows all notes.
bool note_matches(const GeneralNote& note, const QStringList& terms)
{
    const QString text = note.note_text.value_or(QString()).toLower();
    for (const QString& term : terms)
        if (!text.contains(term))
            return false;
    return true;
}

} // namespace

// Builds both tabs once; project data arrives later through the load methods. The combos are
// filled last because the fill methods need the widgets the tab builders make. A failure there is
// logged and does not leave the constructor as an exception.
ProjectManager::ProjectManager(ReviewApp* window, const Connection& main_connection)
    : PageManager(window, QStringLiteral("project_page"))
    , main_connection_(main_connection)
{
    auto* layout = new QVBoxLayout(page());
    tabs_ = new QTabWidget(page());
    tabs_->setObjectName(QStringLiteral("project_tabs"));
    layout->addWidget(tabs_);

    auto* info_tab = new QWidget;
    info_tab->setObjectName(QStringLiteral("project_info_tab"));
    _build_info_tab(info_tab);
    tabs_->addTab(info_tab, QStringLiteral("Project Info"));

    auto* risk_tab = new QWidget;
    risk_tab->setObjectName(QStringLiteral("risk_ranking_tab"));
    _build_risk_tab(risk_tab);
    tabs_->addTab(risk_tab, QStringLiteral("Risk Ranking"));

    // Connected after both tabs exist: adding the first tab changes the current index and would
    // run the handler, and with it a save, during construction.
    connect(tabs_, &QTabWidget::currentChanged, this, &ProjectManager::_on_tab_changed);

    try {
        _populate_client_combo();
        _populate_review_type_combo(QString());
    } catch (const std::exception& e) {
        _log("setup_project_page", error_text(e));
    }
}

void ProjectManager::_build_info_tab(QWidget* tab)
{
    auto* columns = new QHBoxLayout(tab);

    auto* left = new QVBoxLayout;
    auto* form = new QFormLayout;
    client_combo_ = new ScrollSafeComboBox(tab);
    client_combo_->setObjectName(QStringLiteral("client_combo"));
    project_number_ = new SpellCheckLineEdit(tab);
    project_number_->setObjectName(QStringLiteral("project_number_edit"));
    project_name_ = new SpellCheckLineEdit(tab);
    project_name_->setObjectName(QStringLiteral("project_name_edit"));
    review_type_combo_ = new ScrollSafeComboBox(tab);
    review_type_combo_->setObjectName(QStringLiteral("review_type_combo"));
    review_type_combo_->setEditable(false);
    auto* description = new SpellCheckTextEdit(tab);
    description->setObjectName(QStringLiteral("description_edit"));
    description->setMaximumHeight(DESCRIPTION_MAX_HEIGHT);
    description->setAcceptRichText(false);
    // Tab leaves the field, so the whole form can be filled with the keyboard.
    description->setTabChangesFocus(true);
    description_ = description;
    location_ = new SpellCheckLineEdit(tab);
    location_->setObjectName(QStringLiteral("location_edit"));
    facility_ = new SpellCheckLineEdit(tab);
    facility_->setObjectName(QStringLiteral("facility_edit"));
    minutes_doc_number_ = new SpellCheckLineEdit(tab);
    minutes_doc_number_->setObjectName(QStringLiteral("minutes_doc_number_edit"));

    form->addRow(QStringLiteral("Client:"), client_combo_);
    form->addRow(QStringLiteral("Project Number:"), project_number_);
    form->addRow(QStringLiteral("Project Name:"), project_name_);
    form->addRow(QStringLiteral("Review Type:"), review_type_combo_);
    form->addRow(QStringLiteral("Description:"), description_);
    form->addRow(QStringLiteral("Location:"), location_);
    form->addRow(QStringLiteral("Facility:"), facility_);
    form->addRow(QStringLiteral("Minutes Doc Number:"), minutes_doc_number_);
    left->addLayout(form);
    left->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    columns->addLayout(left, 1);

    // This order drives the Tab chain and the Enter key in _handle_field_key, and membership
    // decides which widgets save on focus loss in eventFilter. A new form field has to be added
    // here to get all three.
    fields_ = {client_combo_, project_number_, project_name_, review_type_combo_,
               description_,  location_,       facility_,     minutes_doc_number_};
    for (int i = 0; i + 1 < fields_.size(); ++i)
        QWidget::setTabOrder(fields_.at(i), fields_.at(i + 1));
    for (QWidget* field : fields_)
        field->installEventFilter(this);
    // This signal also fires when code changes the index, so the refill and selection helpers
    // block it. Otherwise a client that is current only for a moment during a refill would be
    // copied into the project.
    connect(client_combo_, &QComboBox::currentIndexChanged, this, [this] { on_client_changed(); });
    // A choice is stored when the combo loses focus; until then it is pending.
    for (QComboBox* combo : {client_combo_, review_type_combo_})
        connect(combo, &QComboBox::activated, this, [this] { choice_pending_ = true; });

    auto* right = new QVBoxLayout;
    auto* notes_label = new QLabel(QStringLiteral("General Notes"), tab);
    notes_label->setObjectName(QStringLiteral("general_notes_label"));
    notes_search_ = new QLineEdit(tab);
    notes_search_->setObjectName(QStringLiteral("general_notes_search"));
    notes_search_->setPlaceholderText(QStringLiteral("Search notes..."));
    notes_table_ = new QTableWidget(tab);
    notes_table_->setObjectName(QStringLiteral("general_notes_table"));
    notes_rows_ = new BlankRowTable(notes_table_, {QStringLiteral("ID"), QStringLiteral("Notes")});
    notes_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    notes_table_->setSortingEnabled(false);
    notes_table_->setItemDelegateForColumn(NOTES_COLUMN, new EnterDelegate(notes_table_));
    right->addWidget(notes_label);
    right->addWidget(notes_search_);
    right->addWidget(notes_table_);
    columns->addLayout(right, 1);

    BlankRowTable::DeleteRule rule;
    // The number is the position in the table and not the note's id: row 0 reads as note 1, and a
    // search changes the numbering.
    rule.question = [](int row) {
        return QStringLiteral("Are you sure you want to delete the note %1?").arg(row + 1);
    };
    // The file is changed first. Only when that succeeds does the row go and are the notes reread,
    // so a refused delete leaves on screen what the file still holds.
    rule.remove = [this](int, qint64 id) {
        try {
            if (!window()->has_project())
                return;
            if (!delete_general_note(window()->project_db, id)) {
                _not_saved("delete_note_at_row");
                return;
            }
            notes_rows_->remove_row_of_id(id);
            load_notes();
        } catch (const std::exception& e) {
            _log("delete_note_at_row", error_text(e));
        }
    };
    rule.no_selection = [this] {
        message_box::information(window(), QStringLiteral("No Selection"), QStringLiteral("Please select a note to delete."));
    };
    rule.blank_row = [this](int) {
        message_box::information(window(), QStringLiteral("Invalid Selection"),
                                 QStringLiteral("Cannot delete the new note row."));
    };
    notes_rows_->set_delete_rule(std::move(rule));

    connect(notes_search_, &QLineEdit::textChanged, this, &ProjectManager::filter_notes);
    connect(notes_table_, &QTableWidget::itemChanged, this, &ProjectManager::handle_note_change);
    notes_rows_->fill({});
}

// The hint, the placeholder and the editor share this layout. No editor is made here: the
// placeholder holds its space until _ensure_risk_editor swaps one in, and teardown_risk_editor
// brings the placeholder back.
void ProjectManager::_build_risk_tab(QWidget* tab)
{
    risk_layout_ = new QVBoxLayout(tab);
    auto* header = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Copy from default risk ranking:"), tab);
    risk_list_combo_ = new ScrollSafeComboBox(tab);
    risk_list_combo_->setObjectName(QStringLiteral("risk_list_combo"));
    risk_list_combo_->setMinimumWidth(RISK_COMBO_MIN_WIDTH);
    risk_list_combo_->addItem(QStringLiteral("Custom"));
    header->addWidget(label);
    header->addWidget(risk_list_combo_);
    header->addStretch();
    risk_layout_->addLayout(header);
    risk_empty_hint_ = new QLabel(
        QStringLiteral("This project has no risk ranking yet. Copy one from the list above, or type its consequence "
                       "levels, likelihoods and severities in the tabs below, then its categories and matrix."),
        tab);
    risk_empty_hint_->setObjectName(QStringLiteral("risk_empty_hint"));
    risk_empty_hint_->setWordWrap(true);
    risk_empty_hint_->setStyleSheet(QStringLiteral("color: grey;"));
    risk_empty_hint_->hide();
    risk_layout_->addWidget(risk_empty_hint_);

    risk_placeholder_ = new QLabel(QStringLiteral("Open a project to edit its risk ranking."), tab);
    risk_placeholder_->setObjectName(QStringLiteral("risk_placeholder"));
    risk_placeholder_->setAlignment(Qt::AlignCenter);
    risk_placeholder_->setStyleSheet(QStringLiteral("color: grey;"));
    risk_layout_->addWidget(risk_placeholder_, 1);

    // Only a choice made in the list copies; arrow keys on the closed combo open the list instead
    // of starting a copy at every step.
    connect(risk_list_combo_, &QComboBox::activated, this, &ProjectManager::on_risk_list_selected);
    risk_list_combo_->installEventFilter(this);
}

// For writes that were refused without an exception. The error text is fetched once, before any
// other call, so the log entry and the message box report the same failure.
void ProjectManager::_not_saved(const char* function)
{
    const QString error = last_db_error();
    _log(function, error);
    message_box::not_saved(page(), error);
}

// Entries go through the main connection, so logging does not depend on an open project.
void ProjectManager::_log(const char* function, const QString& message) const
{
    log_error(main_connection_, UNIT, QString::fromLatin1(function), message);
}

// ---- Project info ----------------------------------------------------------------------------

void ProjectManager::load_project_info()
{
    // The client is settled before any field is filled, because the result of that check decides
    // which entries the combo gets, which one is selected, and whether client details may be
    // copied into the project at the end.
    ReviewApp* app = window();
    if (!app->has_project())
        return;
    // While this flag is up, save_project_info returns at once. A dialog opened below can take the
    // focus from a field, and the save that follows would write the form's earlier contents into
    // the project being loaded.
    loading_ = true;
    const auto done = qScopeGuard([this] { loading_ = false; });
    try {
        const Connection project = app->project_db;
        const std::optional<ProjectInfo> info = get_project_info(project);
        if (!info)
            return;

        // Forget the copy kept for a project opened earlier, or the refill would list that client
        // here too.
        project_only_client_.reset();
        std::optional<qint64> resolved;
        // `resolved` carries the library client to select, `project_only_client_` the copy the
        // project keeps when it cannot be linked. At most one of them is set by the switch.
        const ClientSyncResult sync = check_client_sync(info->client_id, main_connection_, project);
        switch (sync.status) {
        case ClientSyncResult::Status::Mismatch: {
            ClientSyncDialog dialog(app, *sync.mismatch);
            if (dialog.exec() != QDialog::Accepted) {
                // Declining to settle the client leaves the project closed.
                loading_ = false;
                // The scope guard lowers the flag only when this method returns, which is after
                // the project has closed, so it is lowered by hand before this call.
                app->close_project();
                return;
            }
            resolved = dialog.resolved_client_id();
            break;
        }
        case ClientSyncResult::Status::ShortNameTaken:
            project_only_client_ = sync.project_client;
            message_box::warning(
                app, QStringLiteral("Client Not in Tolvane"),
                QStringLiteral("The project's client '%1' could not be added to the Tolvane client library, because "
                               "another client there already has that short name.\n\nThe project keeps its own copy "
                               "of the client details. To link it to the library, give one of the two clients another "
                               "short name (Setup > Clients) and open the project again.")
                    .arg(sync.project_client->short_name));
            break;
        case ClientSyncResult::Status::Ok:
            resolved = sync.client_id;
            break;
        case ClientSyncResult::Status::Failed:
            // Nothing is known for sure: show the recorded client, copy nothing, store no other.
            resolved = info->client_id;
            break;
        }

        _populate_client_combo();
        if (project_only_client_) {
            // The refill puts the project's own copy at index 0. Any signal sent here copies
            // nothing, since that entry has no client id and on_client_changed returns early.
            client_combo_->setCurrentIndex(0);
        } else if (sync.status == ClientSyncResult::Status::Failed) {
            // After the refill some other client may be current, and _select_client leaves the
            // index alone when it finds no match. Clearing it first means an unlisted client ends
            // at -1, where save_project_info keeps the recorded id.
            const QSignalBlocker blocker(client_combo_);
            client_combo_->setCurrentIndex(-1);
            _select_client(resolved);
        } else {
            _select_client(resolved);
        }

        project_number_->setText(text_or_empty(info->project_number));
        project_name_->setText(text_or_empty(info->project_name));
        description_->setPlainText(text_or_empty(info->description));
        location_->setText(text_or_empty(info->location));
        facility_->setText(text_or_empty(info->facility));
        minutes_doc_number_->setText(text_or_empty(info->minutes_doc_number));
        // The text fields now hold what the file holds, so an edit or choice left pending from
        // before the load no longer counts.
        _mark_stored();
        _select_review_type(text_or_empty(info->review_type));

        // The client was selected with signals blocked, so the copy into the project has to be
        // started by hand.
        if (sync.status != ClientSyncResult::Status::Failed)
            on_client_changed();
    } catch (const std::exception& e) {
        _log("load_project_info", error_text(e));
    }
}

// Writes the whole form in one go, whichever field lost the focus. When the write is refused,
// _mark_stored is not reached, so has_unsaved_edits still reports the edits and the next focus
// loss tries again.
void ProjectManager::save_project_info()
{
    ReviewApp* app = window();
    // A failure message takes the focus, which would save (and fail) again.
    if (!app->has_project() || loading_ || saving_)
        return;
    // Restored on every way out, so a refused save or an exception does not block later ones.
    const QScopedValueRollback<bool> saving(saving_, true);
    try {
        ProjectInfo info;
        // The stored record serves twice: as the source of the client id when the combo has none
        // to give, and as the baseline for the comparison below. If there is no record, the
        // comparison is skipped and the write is attempted.
        const std::optional<ProjectInfo> stored = get_project_info(app->project_db);
        const int index = client_combo_->currentIndex();
        if (index < 0 || client_combo_->itemData(index, PROJECT_ONLY_ROLE).toBool()) {
            // No client chosen, or the project's own client copy: keep the id it already records.
            info.client_id = stored ? stored->client_id : std::nullopt;
        } else {
            info.client_id = client_id_of(client_combo_, index);
        }
        info.project_number = project_number_->text();
        info.project_name = project_name_->text();
        info.description = description_->toPlainText();
        info.location = location_->text();
        info.facility = facility_->text();
        info.review_type = review_type_combo_->currentText();
        info.minutes_doc_number = minutes_doc_number_->text();
        // What the file already holds is not written again: leaving the page unchanged writes nothing.
        if (!(stored && *stored == info) && !update_project_info(app->project_db, info)) {
            _not_saved("save_project_info");
            return;
        }
        // Reached after a write and also when nothing differed, so a text that was changed and
        // then typed back stops counting as unsaved.
        _mark_stored();
        app->_update_window_title();
        app->statusBar()->showMessage(QStringLiteral("Project information saved"), 2000);
    } catch (const std::exception& e) {
        _log("save_project_info", error_text(e));
    }
}

// Covers the form only, since notes are written as they are edited. It reads Qt's modified flags
// and does not compare with the file: typing a letter and deleting it again still counts until the
// next save. Text set from code clears the flag of a line edit.
bool ProjectManager::has_unsaved_edits() const
{
    if (choice_pending_ || description_->document()->isModified())
        return true;
    for (const QLineEdit* field : {project_number_, project_name_, location_, facility_, minutes_doc_number_})
        if (field->isModified())
            return true;
    return false;
}

// The counterpart of has_unsaved_edits, resetting the same flags that method reads. A new text
// field belongs in both lists; missing here, it would report unsaved edits even after a successful
// save.
void ProjectManager::_mark_stored()
{
    choice_pending_ = false;
    description_->document()->setModified(false);
    for (QLineEdit* field : {project_number_, project_name_, location_, facility_, minutes_doc_number_})
        field->setModified(false);
}

// Puts the earlier choice back by id, because positions shift when clients come and go. The id is
// read before clear() loses it. Qt selects the first entry added to an empty combo, so when the
// earlier id is gone an unrelated client can be current afterwards; callers that must not accept
// that set the index themselves.
void ProjectManager::_populate_client_combo()
{
    const std::optional<qint64> current = client_id_of(client_combo_, client_combo_->currentIndex());
    const QSignalBlocker blocker(client_combo_);
    client_combo_->clear();
    if (project_only_client_) {
        client_combo_->addItem(QStringLiteral("%1 (this project only)").arg(project_only_client_->short_name));
        // The entry gets this mark but no client id, so client_id_of returns no value for it.
        client_combo_->setItemData(0, true, PROJECT_ONLY_ROLE);
    }
    for (const ClientSummary& client : get_clients(main_connection_))
        client_combo_->addItem(client.short_name, QVariant::fromValue(client.id));
    _select_client(current);
}

// Leaves the index as it is when there is no id or the combo does not list it. The selection is
// silent: a caller that wants the client copied into the project calls on_client_changed itself.
void ProjectManager::_select_client(std::optional<qint64> client_id)
{
    if (!client_id)
        return;
    const int index = client_combo_->findData(QVariant::fromValue(*client_id), CLIENT_ID_ROLE);
    if (index >= 0) {
        const QSignalBlocker blocker(client_combo_);
        client_combo_->setCurrentIndex(index);
    }
}

// Follows changes in the client library while a project may be open. Say client 5 is selected: if
// it is still listed, it is selected again and copied, so edited details reach the project. If it
// is gone, the copy read from the project file takes its place in the combo.
void ProjectManager::refresh_client_combo()
{
    try {
        const std::optional<qint64> current = client_id_of(client_combo_, client_combo_->currentIndex());
        _populate_client_combo();
        if (current && window()->has_project()
            && client_combo_->findData(QVariant::fromValue(*current), CLIENT_ID_ROLE) < 0) {
            // The project's client left the library. The project keeps its own copy (opening it
            // again returns the client to the library); no other client may take its place.
            project_only_client_ = get_client_details(window()->project_db, *current);
            _populate_client_combo();
            // The refills can leave an unrelated library client selected. Index 0 is the project's
            // own copy if one was found; without one, -1 makes the next save keep the recorded id.
            // Signals stay blocked because there is no library client to copy.
            const QSignalBlocker blocker(client_combo_);
            client_combo_->setCurrentIndex(project_only_client_ ? 0 : -1);
            return;
        }
        on_client_changed();
    } catch (const std::exception& e) {
        _log("refresh_client_combo", error_text(e));
    }
}

// Runs when the combo changes and is also called directly after a load or a refresh. It copies the
// details of the selected library client into the project, while the id in the project record is
// written by save_project_info. An entry without an id ends it early, which protects the project's
// own copy.
void ProjectManager::on_client_changed()
{
    ReviewApp* app = window();
    try {
        const std::optional<qint64> client_id = client_id_of(client_combo_, client_combo_->currentIndex());
        if (!client_id || !app->has_project())
            return;
        if (project_only_client_) {
            // The user chose a library client over the project's own copy, which it now replaces.
            project_only_client_.reset();
            // Item 0 is the project's own copy. Removing it moves the chosen client down one
            // place, say from index 3 to 2; that is no new choice, so the signal must not call
            // back into this method. The id was read beforehand and stays valid.
            const QSignalBlocker blocker(client_combo_);
            client_combo_->removeItem(0);
        }
        if (!copy_client_to_project(*client_id, main_connection_, app->project_db))
            _not_saved("on_client_changed");
    } catch (const std::exception& e) {
        _log("on_client_changed", error_text(e));
    }
}

// With an empty `wanted`, as in the constructor, Qt's own selection of the first entry stands. A
// refresh passes the current text, which is selected again even if the library has dropped it.
void ProjectManager::_populate_review_type_combo(const QString& wanted)
{
    const QSignalBlocker blocker(review_type_combo_);
    review_type_combo_->clear();
    for (const ReviewType& type : get_review_types(main_connection_))
        review_type_combo_->addItem(type.review_type);
    if (!wanted.isEmpty())
        _select_review_type(wanted);
}

// An empty value selects HAZOP. With four entries at 0 to 3, an unlisted type is appended as 4 and
// then found there, so the last step has an entry to select in either case.
void ProjectManager::_select_review_type(const QString& stored)
{
    // A type the library no longer lists is kept, so the next save does not replace it.
    const QString wanted = stored.isEmpty() ? DEFAULT_REVIEW_TYPE : stored;
    const QSignalBlocker blocker(review_type_combo_);
    if (review_type_combo_->findText(wanted) < 0)
        review_type_combo_->addItem(wanted);
    review_type_combo_->setCurrentIndex(review_type_combo_->findText(wanted));
}

void ProjectManager::refresh_review_type_combo()
{
    try {
        _populate_review_type_combo(review_type_combo_->currentText());
    } catch (const std::exception& e) {
        _log("refresh_review_type_combo", error_text(e));
    }
}

// Makes Enter step through `fields_`. True swallows the key, false leaves it to the widget:
// Shift+Enter breaks the line in the description, and an open combo list needs Enter to accept its
// entry. On the last of the eight fields, 7 + 1 is not below 8, so the key is swallowed and the
// focus stays. Moving the focus also saves, through the FocusOut case in eventFilter.
bool ProjectManager::_handle_field_key(QWidget* field, const QKeyEvent* key)
{
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if (field == description_ && (key->modifiers() & Qt::ShiftModifier))
        return false;
    if (const auto* combo = qobject_cast<QComboBox*>(field); combo && combo->view()->isVisible())
        return false;
    const qsizetype index = fields_.indexOf(field);
    if (index >= 0 && index + 1 < fields_.size())
        fields_.at(index + 1)->setFocus(Qt::TabFocusReason);
    return true;
}

// Handles the stepping keys of the risk list combo and the Enter and focus events of the form
// fields. A focus loss is only observed: false is returned so the widget still does its own focus
// handling. Exceptions stop here because Qt does not support them leaving an event handler.
bool ProjectManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == risk_list_combo_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            risk_list_combo_->showPopup();
            return true;
        default:
            return false;
        }
    }
    auto* field = qobject_cast<QWidget*>(watched);
    if (!field || !fields_.contains(field))
        return PageManager::eventFilter(watched, event);
    try {
        if (event->type() == QEvent::KeyPress)
            return _handle_field_key(field, static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::FocusOut)
            save_project_info();
    } catch (const std::exception& e) {
        _log("eventFilter", error_text(e));
    }
    return false;
}

// ---- General notes ---------------------------------------------------------------------------

void ProjectManager::load_notes()
{
    // Refilling goes through the filter with the current search text, so a reload does not drop an
    // active search.
    ReviewApp* app = window();
    if (!app->has_project())
        return;
    try {
        all_notes_ = get_general_notes(app->project_db);
        filter_notes(notes_search_->text());
    } catch (const std::exception& e) {
        _log("load_notes", error_text(e));
    }
}

// Works on the notes in memory, so typing in the search box reads nothing from the file. " Pump
// Valve " becomes "pump" and "valve"; outer and repeated spaces give no empty terms.
void ProjectManager::filter_notes(const QString& text)
{
    try {
        const QStringList terms = text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QList<GeneralNote> shown;
        for (const GeneralNote& note : all_notes_)
            if (note_matches(note, terms))
                shown.append(note);
        _populate_notes_table(shown);
    } catch (const std::exception& e) {
        _log("filter_notes", error_text(e));
    }
}

// Each row goes in with its note id, which handle_note_change needs to tell a stored note from the
// blank row. A note without text shows as an empty cell.
void ProjectManager::_populate_notes_table(const QList<GeneralNote>& notes)
{
    try {
        QList<BlankRowTable::Row> rows;
        rows.reserve(notes.size());
        for (const GeneralNote& note : notes)
            rows.append({note.id, {note.note_text.value_or(QString())}});
        notes_rows_->fill(rows);
    } catch (const std::exception& e) {
        _log("_populate_notes_table", error_text(e));
    }
}

// A row without an id is the blank row: text there inserts a note, and whitespace alone is
// ignored. A row with an id is updated, so emptying a stored note saves an empty text and does not
// delete it. `all_notes_` follows each successful write because the filter works from it. The
// search is not run again, so an edited row stays in view even if it no longer matches.
void ProjectManager::handle_note_change(QTableWidgetItem* item)
{
    ReviewApp* app = window();
    if (!item || item->column() != NOTES_COLUMN || !app->has_project())
        return;
    try {
        const int row = item->row();
        const QString text = item->text();
        const std::optional<qint64> id = notes_rows_->row_id(row);
        if (!id) {
            if (text.trimmed().isEmpty())
                return;
            const std::optional<qint64> new_id = insert_general_note(app->project_db, text);
            if (!new_id) {
                {
                    // Empties the cell without raising itemChanged again. The row still has no id,
                    // so the next text typed there is tried as a new note.
                    const QSignalBlocker blocker(notes_table_);
                    item->setText(QString());
                }
                _not_saved("handle_note_change");
                return;
            }
            // From here on an edit of this row is an update; without the id it would insert a
            // second note. A fresh blank row then replaces the one just used.
            notes_rows_->set_row_id(row, *new_id);
            all_notes_.append({*new_id, text});
            const int blank = notes_rows_->append_blank_row();
            notes_table_->resizeRowToContents(row);
            notes_table_->resizeRowToContents(blank);
            return;
        }
        if (!update_general_note(app->project_db, *id, text)) {
            _not_saved("handle_note_change");
            load_notes(); // the file keeps the old text; so does the screen
            return;
        }
        for (GeneralNote& note : all_notes_)
            if (note.id == *id)
                note.note_text = text;
    } catch (const std::exception& e) {
        _log("handle_note_change", error_text(e));
    }
}

// The question, the deletion and the messages come from the rule set in _build_info_tab.
void ProjectManager::delete_note_at_row(int row)
{
    try {
        notes_rows_->delete_row(row);
    } catch (const std::exception& e) {
        _log("delete_note_at_row", error_text(e));
    }
}

// ---- Risk ranking tab ------------------------------------------------------------------------

void ProjectManager::_on_tab_changed(int index)
{
    // The ranking is loaded on each switch to its tab, so a project opened or closed in the
    // meantime is taken into account then.
    if (index == RISK_TAB)
        load_risk_ranking();
    else
        save_project_info();
}

// Creates the editor on first use and keeps it while the project connection stays on the same
// database. Callers check for an open project first.
void ProjectManager::_ensure_risk_editor()
{
    const Connection& project = window()->project_db;
    // An editor built on another connection would go on writing to a file that is closed.
    if (risk_editor_ && !risk_editor_->db_connection().same_database(project))
        teardown_risk_editor();
    if (risk_editor_)
        return;
    auto* editor = new RiskRankingEditor(project, risk_placeholder_->parentWidget());
    editor->setObjectName(QStringLiteral("project_risk_editor"));
    risk_layout_->addWidget(editor, 1);
    risk_editor_ = editor;
    risk_placeholder_->hide();
}

// The editor must exist on the current connection before it is given a list. The hint is set last
// because tearing down an old editor hides it.
void ProjectManager::load_risk_ranking()
{
    ReviewApp* app = window();
    if (!app->has_project()) {
        teardown_risk_editor();
        return;
    }
    try {
        _ensure_risk_editor();
        const std::optional<qint64> list_id = ensure_project_risk_ranking_list(app->project_db);
        risk_editor_->set_list(list_id);
        _populate_risk_list_combo();
        risk_empty_hint_->setVisible(!project_has_risk_ranking_data(app->project_db));
    } catch (const std::exception& e) {
        _log("load_risk_ranking", error_text(e));
    }
}

// Leaves the combo on "Custom", the one entry without a list id; on_risk_list_selected uses that
// to tell it from a real list.
void ProjectManager::_populate_risk_list_combo()
{
    const QSignalBlocker blocker(risk_list_combo_);
    try {
        risk_list_combo_->clear();
        risk_list_combo_->addItem(QStringLiteral("Custom"));
        for (const RiskRankingList& list : get_risk_ranking_lists(main_connection_))
            risk_list_combo_->addItem(list.name, QVariant::fromValue(list.id));
        risk_list_combo_->setCurrentIndex(0);
    } catch (const std::exception& e) {
        _log("_populate_risk_list_combo", error_text(e));
    }
}

// The question is asked only when the project already has risk ranking data; an empty project is
// filled without asking. When the copy returns no list id, the editor keeps the list it had.
void ProjectManager::on_risk_list_selected(int index)
{
    const QVariant data = risk_list_combo_->itemData(index);
    if (index < 0 || !data.isValid())
        return; // "Custom" is no command
    // Whatever happens, the combo reads "Custom" again without starting another copy.
    const auto reset = qScopeGuard([this] {
        const QSignalBlocker blocker(risk_list_combo_);
        risk_list_combo_->setCurrentIndex(0);
    });
    ReviewApp* app = window();
    if (!app->has_project())
        return;
    const QString name = risk_list_combo_->itemText(index);
    try {
        const Connection project = app->project_db;
        if (project_has_risk_ranking_data(project)
            && !message_box::question(app, QStringLiteral("Replace Risk Ranking"),
                                      QStringLiteral("This project already has risk ranking details.\n\nReplace them "
                                                     "with '%1'?\n\nThis cannot be undone.")
                                          .arg(name)))
            return;
        const std::optional<qint64> list_id = copy_risk_ranking_to_project(data.toLongLong(), main_connection_, project);
        if (!list_id) {
            message_box::critical(app, QStringLiteral("Copy Failed"),
                                  QStringLiteral("Failed to copy the '%1' risk ranking into this project.").arg(name));
            return;
        }
        _ensure_risk_editor();
        // Called even when the editor already existed, since the data behind it has just been
        // replaced.
        risk_editor_->set_list(*list_id);
        risk_empty_hint_->setVisible(!project_has_risk_ranking_data(project));
        app->statusBar()->showMessage(QStringLiteral("Risk ranking copied from '%1'").arg(name), 3000);
    } catch (const std::exception& e) {
        _log("on_risk_list_selected", error_text(e));
        message_box::critical(app, QStringLiteral("Error"),
                              QStringLiteral("Failed to copy the risk ranking: %1").arg(error_text(e)));
    }
}

// The switch runs _on_tab_changed, which loads the ranking. If the tab is already current, Qt
// sends no signal and nothing is reloaded.
void ProjectManager::show_risk_ranking_tab()
{
    tabs_->setCurrentIndex(RISK_TAB);
}

// Null until the ranking is first loaded with a project open, and again after a teardown.
RiskRankingEditor* ProjectManager::risk_editor() const
{
    return risk_editor_;
}

// Can be called with no editor present; the placeholder is shown either way. The member is cleared
// first, so code running during the removal does not reach an editor on its way out. With no
// parent left, deleteLater is what frees it, and only once control is back in the event loop, so a
// call made from one of the editor's own signals does not destroy it in mid-run.
void ProjectManager::teardown_risk_editor()
{
    if (risk_editor_) {
        RiskRankingEditor* editor = risk_editor_;
        risk_editor_ = nullptr;
        risk_layout_->removeWidget(editor);
        editor->hide();
        editor->setParent(nullptr);
        editor->deleteLater();
    }
    risk_empty_hint_->hide();
    risk_placeholder_->show();
}

} // namespace tolvane

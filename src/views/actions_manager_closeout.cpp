// The "Management" tab of the Actions page: one action's closeout record, its notes and its PDF
// attachments.
#include "views/actions_manager.h"

#include "app/review_app.h"
#include "core/db_guard.h"
#include "core/db_operations.h"
#include "core/error_log.h"
#include "spellcheck/widgets/spell_check_line_edit.h"
#include "spellcheck/widgets/spell_check_text_edit.h"
#include "views/pdf_list_page.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/finish_editing.h"
#include "widgets/message_box.h"
#include "widgets/pdf/annotation_overlay.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"
#include "widgets/pdf/import_progress_row.h"
#include "widgets/pdf/pdf_import_controller.h"
#include "widgets/scroll_safe_combo_box.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("actions_view");
// Milliseconds, the unit QStatusBar::showMessage takes for its timeout, so status messages here
// disappear after 2 seconds.
constexpr int STATUS_MS = 2000;
// QComboBox::addItem keeps its user data, here the action's id, under Qt::UserRole. The action
// number goes one role higher so that the two don't overwrite each other.
constexpr int ACTION_NUMBER_ROLE = Qt::UserRole + 1;
const QString PDF_FILTER = QStringLiteral("PDF Files (*.pdf)");
const QString ATTACHMENT_KIND = QStringLiteral("attachment");

// These values are column positions and must match the header list given to attachment_rows_,
// where position 0 is the ID column.
enum AttachmentColumn { DOCUMENT_NUMBER = 1, REVISION = 2, DESCRIPTION = 3 };
// Indexed by AttachmentColumn. Entry 0 stands for the ID column and only keeps the positions
// aligned: handle_attachment_change turns away columns below DOCUMENT_NUMBER before it indexes
// this array.
const QString ATTACHMENT_FIELDS[] = {QString(), QStringLiteral("document_number"), QStringLiteral("revision"),
                                     QStringLiteral("description")};

// Turns combo item data back into an optional id. Entries that fill_options added without an id
// carry an invalid QVariant and come back as nullopt, so an empty entry is never mistaken for id
// 0.
std::optional<qint64> id_of(const QVariant& data)
{
    if (!data.isValid() || data.isNull())
        return std::nullopt;
    return data.toLongLong();
}

// Replaces the entries of a combo. Clearing it and adding the first entry both move the current
// index, so callers block the combo's signals first, or the change would be taken for a choice by
// the user.
void fill_options(QComboBox* combo, const QList<ActionsManager::Option>& options)
{
    combo->clear();
    for (const ActionsManager::Option& option : options)
        combo->addItem(option.first, option.second ? QVariant(*option.second) : QVariant());
}

// Selects the first entry whose id equals the given one. Two empty optionals compare equal, so
// nullopt finds the entry without an id. If nothing matches, the fallback index is used, or -1
// when the combo has no entries, since no index is valid there.
void select_id(QComboBox* combo, std::optional<qint64> id, int fallback)
{
    for (int i = 0; i < combo->count(); ++i)
        if (id_of(combo->itemData(i)) == id) {
            combo->setCurrentIndex(i);
            return;
        }
    combo->setCurrentIndex(combo->count() > 0 ? fallback : -1);
}

// Makes one of the read-only boxes that load_action_context fills. They show where the action came
// from and have no save path, so no signal of theirs is connected.
QTextEdit* context_box(QWidget* parent, const QString& name)
{
    auto* box = new QTextEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setMaximumHeight(80);
    return box;
}

// The document number an imported file gets: its name without the folder and without ".pdf".
QString document_number_of(const QString& path)
{
    return QFileInfo(path).fileName().remove(QStringLiteral(".pdf"));
}

} // namespace

// Builds the page in a fixed order: widgets first, then the import controller, then the signal
// connections, and last the delete rules and empty tables. The handlers connected here use members
// such as notes_rows_ and attach_import_controller_ without a null check, so those must exist
// before a signal can arrive. No project data is read here; load_closeout does that.
QWidget* ActionsManager::_build_management_tab()
{
    auto* tab = new QWidget(tabs_);
    tab->setObjectName(QStringLiteral("management_tab"));
    auto* grid = new QGridLayout(tab);

    // Left: the form, the people and the notes, scrolled as one.
    auto* scroll = new QScrollArea(tab);
    scroll->setObjectName(QStringLiteral("closeout_scroll"));
    // Lets the inner widget follow the width of the scroll area. With the horizontal bar switched
    // off, anything wider than the area could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* left = new QWidget(scroll);
    auto* left_layout = new QVBoxLayout(left);
    // Collects the labels of both forms so that their widths can be evened out once all of them
    // exist. The "Status:" label is made without this helper because it sits inside the document
    // number row, not in the label column.
    QList<QLabel*> labels;
    auto label = [&](const QString& text) {
        auto* l = new QLabel(text, left);
        labels.append(l);
        return l;
    };

    auto* form = new QFormLayout();
    closeout_action_combo_ = new ScrollSafeComboBox(left);
    closeout_action_combo_->setObjectName(QStringLiteral("closeout_action_combo"));
    closeout_action_combo_->setMinimumWidth(400);
    form->addRow(label(QStringLiteral("Action:")), closeout_action_combo_);
    auto* doc_row = new QHBoxLayout();
    doc_number_edit_ = new SpellCheckLineEdit(left);
    doc_number_edit_->setObjectName(QStringLiteral("closeout_doc_number"));
    management_status_combo_ = new ScrollSafeComboBox(left);
    management_status_combo_->setObjectName(QStringLiteral("closeout_status_combo"));
    doc_row->addWidget(doc_number_edit_, 1);
    doc_row->addWidget(new QLabel(QStringLiteral("Status:"), left));
    doc_row->addWidget(management_status_combo_);
    form->addRow(label(QStringLiteral("Doc Number:")), doc_row);
    revision_edit_ = new SpellCheckLineEdit(left);
    revision_edit_->setObjectName(QStringLiteral("closeout_revision"));
    form->addRow(label(QStringLiteral("Revision:")), revision_edit_);
    references_box_ = context_box(left, QStringLiteral("closeout_references"));
    causes_box_ = context_box(left, QStringLiteral("closeout_causes"));
    consequences_box_ = context_box(left, QStringLiteral("closeout_consequences"));
    safeguards_box_ = context_box(left, QStringLiteral("closeout_safeguards"));
    form->addRow(label(QStringLiteral("References:")), references_box_);
    form->addRow(label(QStringLiteral("Causes:")), causes_box_);
    form->addRow(label(QStringLiteral("Consequences:")), consequences_box_);
    form->addRow(label(QStringLiteral("Safeguards:")), safeguards_box_);
    left_layout->addLayout(form);

    auto* people = new QFormLayout();
    response_edit_ = new SpellCheckTextEdit(left);
    response_edit_->setObjectName(QStringLiteral("closeout_response"));
    // The response is stored as plain text through toPlainText, so formatting from pasted text is
    // refused at the start instead of being lost on saving.
    response_edit_->setAcceptRichText(false);
    response_edit_->setMaximumHeight(150);
    people->addRow(label(QStringLiteral("Response:")), response_edit_);
    // The order here fixes the positions in person_combos_. _values_shown and _show_values address
    // the combos by index, 0 for originator up to 3 for client approver, so a role moved here must
    // be moved there too.
    const std::pair<const char*, QString> roles[] = {{"closeout_originator", QStringLiteral("Originator:")},
                                                     {"closeout_reviewer", QStringLiteral("Reviewer:")},
                                                     {"closeout_approver", QStringLiteral("Approver:")},
                                                     {"closeout_client_approver", QStringLiteral("Client Approver:")}};
    for (const auto& [name, text] : roles) {
        auto* combo = new ScrollSafeComboBox(left);
        combo->setObjectName(QString::fromLatin1(name));
        person_combos_.append(combo);
        people->addRow(label(text), combo);
    }
    left_layout->addLayout(people);
    // Both forms' labels take the widest one's width, so the fields line up.
    int label_width = 0;
    for (QLabel* l : std::as_const(labels))
        label_width = std::max(label_width, l->sizeHint().width());
    for (QLabel* l : std::as_const(labels))
        l->setMinimumWidth(label_width);

    left_layout->addWidget(new QLabel(QStringLiteral("General Notes"), left));
    notes_table_ = new QTableWidget(left);
    notes_table_->setObjectName(QStringLiteral("closeout_notes_table"));
    notes_table_->setMinimumHeight(250);
    notes_rows_ = new BlankRowTable(notes_table_, {QStringLiteral("ID"), QStringLiteral("Notes")});
    notes_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // AllEditTriggers includes CurrentChanged, so a cell opens its editor as soon as it becomes
    // current. Code that reloads a table must therefore expect an open editor with text not yet
    // stored.
    notes_table_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The view does not take ownership of a delegate. Making the table its parent is what gets it
    // deleted.
    notes_table_->setItemDelegateForColumn(1, new EnterDelegate(notes_table_));
    left_layout->addWidget(notes_table_);
    scroll->setWidget(left);
    // Without a horizontal scroll bar the form must fit: the area is at least as wide as its content.
    scroll->setMinimumWidth(left->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width()
                            + 2 * scroll->frameWidth());
    // Spans both grid rows, so the form stands beside the attachments in row 0 and the viewer in
    // row 1. The row stretches below give the viewer three parts of the spare height to the
    // table's one.
    grid->addWidget(scroll, 0, 0, 2, 1);

    // Right: the attachments and, below, the viewer.
    auto* top = new QWidget(tab);
    auto* top_layout = new QVBoxLayout(top);
    top_layout->setContentsMargins(0, 0, 0, 0);
    top_layout->addWidget(new QLabel(QStringLiteral("Attachments"), top));
    attachments_table_ = new QTableWidget(top);
    attachments_table_->setObjectName(QStringLiteral("closeout_attachments_table"));
    attachment_rows_ = new BlankRowTable(attachments_table_,
                                         {QStringLiteral("ID"), QStringLiteral("Document Number"),
                                          QStringLiteral("Revision"), QStringLiteral("Description")});
    attachments_table_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    QHeaderView* header = attachments_table_->horizontalHeader();
    header->setSectionResizeMode(DOCUMENT_NUMBER, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(REVISION, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(DESCRIPTION, QHeaderView::Stretch);
    // Keeps a long document number or revision from pushing its content-sized column beyond 300
    // pixels and squeezing the description.
    header->setMaximumSectionSize(300);
    auto* cell_delegate = new EnterDelegate(attachments_table_);
    for (int column : {DOCUMENT_NUMBER, REVISION, DESCRIPTION})
        attachments_table_->setItemDelegateForColumn(column, cell_delegate);
    attachments_table_->setContextMenuPolicy(Qt::CustomContextMenu);
    top_layout->addWidget(attachments_table_);
    auto* attach_buttons = new QHBoxLayout;
    auto* import_button = new QPushButton(QStringLiteral("Import PDFs"), top);
    import_button->setObjectName(QStringLiteral("attach_import_button"));
    connect(import_button, &QPushButton::clicked, this, &ActionsManager::import_attach_pdfs);
    attach_buttons->addWidget(import_button);
    attach_progress_row_ = new ImportProgressRow(top);
    attach_progress_row_->setObjectName(QStringLiteral("attach_progress_row"));
    attach_buttons->addWidget(attach_progress_row_);
    attach_buttons->addStretch(1);
    top_layout->addLayout(attach_buttons);
    grid->addWidget(top, 0, 1);

    attachment_stack_ = new QStackedWidget(tab);
    attachment_stack_->setObjectName(QStringLiteral("attachment_viewer_stack"));
    attachment_placeholder_ = new QLabel(QStringLiteral("<p>Select an attachment to view the PDF.</p>"), attachment_stack_);
    attachment_placeholder_->setObjectName(QStringLiteral("attachment_placeholder"));
    attachment_placeholder_->setTextFormat(Qt::RichText);
    attachment_placeholder_->setAlignment(Qt::AlignCenter);
    // The first page added becomes the current one, so the stack opens on the placeholder.
    attachment_stack_->addWidget(attachment_placeholder_);
    // The attachment's drawing edit pane (view, mark-up, turning) is put into this host.
    attachment_viewer_host_ = new QWidget(attachment_stack_);
    attachment_viewer_host_->setObjectName(QStringLiteral("attachment_viewer_host"));
    // A layout constructed with a widget installs itself on it, so no pointer is kept.
    // _make_attach_pane reaches it later through layout().
    new QVBoxLayout(attachment_viewer_host_);
    attachment_viewer_host_->layout()->setContentsMargins(0, 0, 0, 0);
    attachment_stack_->addWidget(attachment_viewer_host_);
    grid->addWidget(attachment_stack_, 1, 1);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 3);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // One controller serves both importing and replacing. Its is_running state is what keeps
    // either from starting while the other is still at work.
    attach_import_controller_ = new PdfImportController(attach_progress_row_, this);
    attach_import_controller_->setObjectName(QStringLiteral("attach_import_controller"));
    window()->register_pdf_import_controller(attach_import_controller_);
    connect(window(), &ReviewApp::project_connection_changed, this, &ActionsManager::_on_project_connection_changed);

    // The combo already points at the new action here, but shown_action_id_ and
    // current_closeout_id_ still name the old one, and the save path uses those. Closing the
    // editors first sends their text through the itemChanged handlers to the old record. If
    // load_closeout ran first, that text would end up on the new action.
    connect(closeout_action_combo_, &QComboBox::currentIndexChanged, this, [this] {
        // The fields still show the action selected before: what was typed there is stored for it.
        commit_open_editors(notes_table_);
        commit_open_editors(attachments_table_);
        save_closeout();
        load_closeout();
    });
    connect(doc_number_edit_, &QLineEdit::editingFinished, this, &ActionsManager::save_closeout);
    connect(revision_edit_, &QLineEdit::editingFinished, this, &ActionsManager::save_closeout);
    // Also raised when spelling marks are redrawn; save_closeout stores only a changed text.
    connect(response_edit_, &QTextEdit::textChanged, this, &ActionsManager::save_closeout);
    for (QComboBox* combo : std::as_const(person_combos_))
        connect(combo, &QComboBox::currentIndexChanged, this, &ActionsManager::save_closeout);
    // The status is written to the action itself, not to the closeout record, so it has a handler
    // of its own and takes no part in CloseoutValues.
    connect(management_status_combo_, &QComboBox::currentIndexChanged, this,
            &ActionsManager::handle_management_status_change);
    // itemChanged reports edits cell by cell. The handler tells a new row from an existing one by
    // whether the row already has an id.
    connect(notes_table_, &QTableWidget::itemChanged, this, &ActionsManager::handle_closeout_note_change);
    connect(attachments_table_, &QTableWidget::itemChanged, this, &ActionsManager::handle_attachment_change);
    // Also raised when the current cell moves within one row. load_attachment_pdf then finds the
    // same id already shown and returns, so walking along a row does not reload the PDF.
    connect(attachments_table_, &QTableWidget::currentCellChanged, this,
            [this](int row) { load_attachment_pdf(row); });
    connect(attachments_table_, &QWidget::customContextMenuRequested, this,
            &ActionsManager::show_attachment_context_menu);

    BlankRowTable::DeleteRule note_rule;
    note_rule.question = [](int row) {
        // Rows count from 0 but the question counts from 1: row 0 asks about note 1.
        return QStringLiteral("Are you sure you want to delete the note %1?").arg(row + 1);
    };
    note_rule.remove = [this](int, qint64 id) {
        try {
            if (!window()->has_project())
                return;
            // Needs the namespace in front: inside this class the plain name finds the member
            // function delete_closeout_note, which takes no arguments and hides the free function.
            const bool stored = tolvane::delete_closeout_note(window()->project_db, id);
            // Reloading comes before the result is checked, so the table shows what the project
            // holds whether or not the delete succeeded. Only then does require_stored turn a
            // failure into the report below.
            load_closeout_notes();
            require_stored(stored);
        } catch (const std::exception& e) {
            _report("delete_closeout_note", QStringLiteral("Failed to delete closeout note"), e);
        }
    };
    notes_rows_->set_delete_rule(std::move(note_rule));

    BlankRowTable::DeleteRule attachment_rule;
    attachment_rule.question = [this](int row) {
        return QStringLiteral("Are you sure you want to delete '%1'?")
            .arg(attachment_rows_->text_or_position(row, DOCUMENT_NUMBER, QStringLiteral("Attachment")));
    };
    attachment_rule.remove = [this](int, qint64 id) {
        try {
            if (!window()->has_project())
                return;
            // Follows the same order as for notes: delete, reload, then check. The reload also
            // empties the viewer, which may have been showing the deleted attachment.
            const bool stored = delete_closeout_attachment(window()->project_db, id);
            load_attachments();
            require_stored(stored);
        } catch (const std::exception& e) {
            _report("delete_attachment", QStringLiteral("Failed to delete attachment"), e);
        }
    };
    attachment_rows_->set_delete_rule(std::move(attachment_rule));

    notes_rows_->fill({});
    attachment_rows_->fill({});
    return tab;
}

// The action picked in the combo, which is not always the one on screen: while the selection is
// changing, shown_action_id_ still names the previous action. Saving goes by shown_action_id_, and
// load_closeout uses this one to learn where to go next.
std::optional<qint64> ActionsManager::_selected_action_id() const
{
    return closeout_action_combo_->currentIndex() < 0 ? std::nullopt : id_of(closeout_action_combo_->currentData());
}

// Refills the combos after the actions, statuses or participants have changed. Signals are blocked
// throughout, so neither saving nor loading is triggered and the fields do not follow the new
// selection by themselves. It takes a load_closeout afterwards to bring them in line.
void ActionsManager::_fill_management_combos(const QList<RegisterAction>& actions)
{
    const QSignalBlocker block_action(closeout_action_combo_);
    const QSignalBlocker block_status(management_status_combo_);
    closeout_action_combo_->clear();
    for (const RegisterAction& a : actions) {
        // An action without a number is listed as 0 and so appears as "000".
        const qint64 number = a.action_num.value_or(0);
        // Pads the number to three digits, so action 7 reads "007: " and then its text. The text
        // is filled in last, because a "%1" or "%2" inside it would otherwise be replaced by a
        // later arg call.
        closeout_action_combo_->addItem(
            QStringLiteral("%1: %2").arg(number, 3, 10, QLatin1Char('0')).arg(a.action_text), a.id);
        // Kept as a number so that load_closeout can build a document number without taking the
        // label apart.
        closeout_action_combo_->setItemData(closeout_action_combo_->count() - 1, number, ACTION_NUMBER_ROLE);
    }
    // Returns to the action last loaded, if it is still listed, and otherwise to the first one.
    select_id(closeout_action_combo_, last_action_id_, 0);
    fill_options(management_status_combo_, status_options_);
    for (QComboBox* combo : std::as_const(person_combos_)) {
        const QSignalBlocker block(combo);
        fill_options(combo, participant_options_);
    }
}

// Takes a snapshot of the form in the field order of CloseoutValues. load_closeout keeps one as
// stored_values_, and save_closeout compares a fresh one with it to find out whether anything
// changed.
CloseoutValues ActionsManager::_values_shown() const
{
    return {doc_number_edit_->text(),
            revision_edit_->text(),
            response_edit_->toPlainText(),
            id_of(person_combos_[0]->currentData()),
            id_of(person_combos_[1]->currentData()),
            id_of(person_combos_[2]->currentData()),
            id_of(person_combos_[3]->currentData())};
}

// Writes values into the form without storing them. The setters raise the same signals as typing
// does, so the caller has to block them, as load_closeout does. Default values empty the texts and
// put the people on the entry without an id.
void ActionsManager::_show_values(const CloseoutValues& values)
{
    doc_number_edit_->setText(values.doc_number);
    revision_edit_->setText(values.revision);
    response_edit_->setPlainText(values.response);
    const std::optional<qint64> people[] = {values.originator_id, values.reviewer_id, values.approver_id,
                                            values.client_approver_id};
    for (int i = 0; i < 4; ++i)
        select_id(person_combos_[i], people[i], 0);
}

// Switches the page to the action selected in the combo. Both remembered ids are dropped first and
// set again only as the new data arrives, so a failed read leaves no action shown, the text fields
// disabled and the notes and attachments empty. Whatever was typed for the previous action must be
// stored before this call, since the fields are overwritten.
void ActionsManager::load_closeout()
{
    if (!window()->has_project())
        return;
    const Connection& project = window()->project_db;
    const std::optional<qint64> action = _selected_action_id();
    // Stops save_closeout and handle_management_status_change for as long as the fields are a
    // mixture of old and new values. The signal blockers below cover the widgets themselves; this
    // flag covers calls that come another way.
    loading_closeout_ = true;
    {
        const QSignalBlocker b1(doc_number_edit_);
        const QSignalBlocker b2(revision_edit_);
        const QSignalBlocker b3(response_edit_);
        const QSignalBlocker b4(management_status_combo_);
        // Blockers work by lifetime, so those made in the loop are kept in a list that outlives
        // it. They let go together at the end of this block.
        std::vector<std::unique_ptr<QSignalBlocker>> people;
        for (QComboBox* combo : std::as_const(person_combos_))
            people.push_back(std::make_unique<QSignalBlocker>(combo));
        try {
            // Until the new action is shown no edit may be stored for either.
            shown_action_id_.reset();
            current_closeout_id_.reset();
            if (!action) {
                _show_values({});
                management_status_combo_->setCurrentIndex(management_status_combo_->count() > 0 ? 0 : -1);
            } else {
                // Remembered before the record is read, so a later refill of the combo returns to
                // this action even if reading fails.
                last_action_id_ = action;
                // Finding no record is normal: an action gets one with its first save, note or
                // attachment.
                const std::optional<ActionCloseout> record = get_action_closeout(project, *action);
                CloseoutValues values;
                if (record) {
                    current_closeout_id_ = record->id;
                    // Empty database fields become empty strings. QString treats null and empty as
                    // equal, so a field that was never filled does not look changed later.
                    values = {record->doc_number.value_or(QString()), record->revision.value_or(QString()),
                              record->response.value_or(QString()),   record->originator_id,
                              record->reviewer_id,                    record->approver_id,
                              record->client_approver_id};
                } else {
                    // Proposed numbering, only shown: it is stored with the first save.
                    const std::optional<ProjectInfo> info = get_project_info(project);
                    const QString minutes = info ? info->minutes_doc_number.value_or(QString()) : QString();
                    if (!minutes.isEmpty()) {
                        // With the minutes numbered "M-12", action 7 is offered "M-12-007". If the
                        // project has no minutes number, the field stays empty.
                        const qint64 number = closeout_action_combo_->currentData(ACTION_NUMBER_ROLE).toLongLong();
                        values.doc_number =
                            minutes + QLatin1Char('-') + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
                    }
                    values.revision = QStringLiteral("0");
                }
                _show_values(values);
                // Has to be set before the next call, because _show_management_status returns at
                // once when no action is shown.
                shown_action_id_ = action;
                _show_management_status();
                // As shown: a person who is no longer there shows (and compares) as the empty entry.
                stored_values_ = _values_shown();
            }
        } catch (const std::exception& e) {
            // Saving stays off even with the flag down, because a failed read leaves
            // shown_action_id_ empty and save_closeout checks that as well.
            loading_closeout_ = false;
            _report("load_closeout", QStringLiteral("Failed to load closeout"), e);
        }
    }
    loading_closeout_ = false;
    // Without a shown action save_closeout discards what is typed, so the text fields do not
    // accept input then.
    doc_number_edit_->setEnabled(shown_action_id_.has_value());
    revision_edit_->setEnabled(shown_action_id_.has_value());
    response_edit_->setEnabled(shown_action_id_.has_value());
    load_action_context(shown_action_id_);
    // The notes and attachments belong to the record, so they are read after current_closeout_id_
    // has been settled above. Without a record both tables come up with no stored rows.
    load_closeout_notes();
    load_attachments();
}

// Creates or updates the record of an action and returns false if that failed. Both save_closeout
// and _ensure_closeout go through here, so the remembered id and values are updated in one place.
bool ActionsManager::_store_closeout(qint64 action_id, const CloseoutValues& values)
{
    const std::optional<qint64> id = upsert_action_closeout(window()->project_db, action_id, values);
    if (!id)
        return false;
    // What the page remembers describes the action on screen, so it is left alone when the values
    // belong to another one.
    if (shown_action_id_ == action_id) {
        current_closeout_id_ = *id;
        // Takes the values that were written, not what the fields hold by now. Anything typed
        // since still differs and is stored by the next save.
        stored_values_ = values;
    }
    window()->statusBar()->showMessage(QStringLiteral("Action closeout saved"), STATUS_MS);
    return true;
}

// The shared end of the field signals: any of them stores the whole form, not just its own field.
// If storing fails, stored_values_ keeps the old state, so the values still count as changed and
// the next signal tries again.
void ActionsManager::save_closeout()
{
    if (!window()->has_project() || !shown_action_id_ || loading_closeout_ || saving_closeout_)
        return;
    const CloseoutValues values = _values_shown();
    // Nothing the user changed: redrawn spelling marks, a field left without typing, a late signal.
    if (values == stored_values_)
        return;
    // Stays up through the report as well. If a line edit loses focus meanwhile, for instance to a
    // dialog, its editingFinished calls save_closeout again, and that call must not start a second
    // save.
    saving_closeout_ = true;
    try {
        require_stored(_store_closeout(*shown_action_id_, values));
    } catch (const std::exception& e) {
        _report("save_closeout", QStringLiteral("Failed to save closeout"), e);
    }
    saving_closeout_ = false;
}

// Returns the id that notes and attachments are attached to, creating the record if there is none
// yet. It does not use save_closeout, which would skip values equal to stored_values_: an
// untouched proposal has to be written here as well. The result is empty if no action is shown or
// storing failed, and callers must check for that.
std::optional<qint64> ActionsManager::_ensure_closeout()
{
    if (current_closeout_id_ || !shown_action_id_)
        return current_closeout_id_;
    const qint64 action = *shown_action_id_;
    if (_store_closeout(action, _values_shown())) {
        // Reads the id back by action, so the notes and attachments added next refer to the record
        // as the project holds it.
        const std::optional<ActionCloseout> record = get_action_closeout(window()->project_db, action);
        if (record && shown_action_id_ == action)
            current_closeout_id_ = record->id;
    }
    return current_closeout_id_;
}

// Stores a chosen status straight away. An index of -1 means that nothing is selected, and an
// entry without an id has no status to store, so both are passed over.
void ActionsManager::handle_management_status_change(int index)
{
    if (!window()->has_project() || loading_closeout_ || !shown_action_id_ || index < 0)
        return;
    const std::optional<qint64> status = id_of(management_status_combo_->itemData(index));
    if (!status)
        return;
    try {
        if (!update_action_status(window()->project_db, *shown_action_id_, *status)) {
            // action_status_map_ has not been changed yet, so this selects the old status again.
            // It comes before require_stored because nothing after that call runs once it has
            // reported the failure.
            _show_management_status(); // back to what the file holds
            require_stored(false);
        }
        // Keeps the map in step with the project. _show_management_status reads the status from
        // here, so without this line, coming back to the action would show the old one.
        action_status_map_.insert(*shown_action_id_, *status);
    } catch (const std::exception& e) {
        _report("handle_management_status_change", QStringLiteral("Failed to handle status change"), e);
    }
}

void ActionsManager::_show_management_status()
{
    if (!shown_action_id_)
        return;
    // Selecting an entry would otherwise call handle_management_status_change and write the status
    // just read back to the project.
    const QSignalBlocker block(management_status_combo_);
    const auto found = action_status_map_.constFind(*shown_action_id_);
    // An action missing from the map is treated as having no status: the entry without an id is
    // selected, or the first entry if there is none like that.
    select_id(management_status_combo_,
              found == action_status_map_.cend() ? std::nullopt : std::optional<qint64>(*found), 0);
}

void ActionsManager::load_action_context(std::optional<qint64> action_id)
{
    // Emptied before anything can return, so an action without context never shows the texts of
    // the one before it.
    references_box_->clear();
    causes_box_->clear();
    consequences_box_->clear();
    safeguards_box_->clear();
    if (!action_id || !window()->has_project())
        return;
    const Connection& project = window()->project_db;
    const std::optional<ActionContext> context = get_action_hazop_context(project, *action_id);
    if (!context)
        return;
    references_box_->setPlainText(references_as_lines(get_action_references(project, *action_id)));
    causes_box_->setPlainText(context->causes);
    consequences_box_->setPlainText(context->consequences);
    safeguards_box_->setPlainText(context->safeguards);
}

void ActionsManager::load_closeout_notes()
{
    // Filling the table would discard an editor that is still open. Committing it first sends its
    // text through handle_closeout_note_change, so it is stored before the rows are read.
    commit_open_editors(notes_table_);
    try {
        QList<BlankRowTable::Row> rows;
        if (current_closeout_id_ && window()->has_project())
            for (const CloseoutNote& note : get_closeout_notes(window()->project_db, *current_closeout_id_))
                rows.append({note.id, {note.note_text}});
        notes_rows_->fill(rows);
    } catch (const std::exception& e) {
        _report("load_closeout_notes", QStringLiteral("Failed to load closeout notes"), e);
    }
}

// Edits of a row with an id update that note; text in a row without one becomes a new note. Column
// 0 holds the ID and is ignored.
void ActionsManager::handle_closeout_note_change(QTableWidgetItem* item)
{
    if (!item || item->column() != 1 || !window()->has_project())
        return;
    const int row = item->row();
    const std::optional<qint64> id = notes_rows_->row_id(row);
    if (!id) {
        do_add_closeout_note(row, item->text());
        return;
    }
    try {
        if (!update_closeout_note(window()->project_db, *id, item->text())) {
            load_closeout_notes(); // the file keeps the old text; so does the screen
            require_stored(false);
        }
    } catch (const std::exception& e) {
        _report("handle_closeout_note_change", QStringLiteral("Failed to handle closeout note change"), e);
    }
}

// Adds a note, creating the closeout record first if the action has none. Text made up only of
// spaces is ignored, but other text is stored as typed, spaces included. The row is not needed,
// because the whole table is read again afterwards.
void ActionsManager::do_add_closeout_note(int, const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    try {
        const std::optional<qint64> closeout = _ensure_closeout();
        // The insert is skipped when there is no record to attach the note to, and that counts as
        // a failure just like a failed insert.
        const bool stored = closeout && insert_closeout_note(window()->project_db, *closeout, text).has_value();
        // The reload gives the new note its row id, so the next edit of it updates the note
        // instead of adding it again. After a failure it takes the unsaved text off the screen.
        load_closeout_notes();
        require_stored(stored);
    } catch (const std::exception& e) {
        _report("handle_closeout_note_change", QStringLiteral("Failed to handle closeout note change"), e);
    }
}

// Deletes the selected note through delete_row, which works by the question and the removal set as
// the delete rule in _build_management_tab. A blank row has no note behind it and is left alone.
void ActionsManager::delete_closeout_note()
{
    const std::optional<int> row = notes_rows_->selected_row();
    if (window()->has_project() && row && !notes_rows_->is_blank_row(*row))
        notes_rows_->delete_row(*row);
}

void ActionsManager::_show_attachment_placeholder()
{
    // With the id gone, load_attachment_pdf no longer takes the attachment for shown and reads it
    // again, even if it is the same one.
    shown_attachment_id_.reset();
    attachment_stack_->setCurrentWidget(attachment_placeholder_);
    if (attach_pane_) {
        // A hidden pane keeps neither the last attachment's document (nor the view's rendering of
        // it) nor its mark-up; the next attachment is loaded into it afresh.
        attach_pane_->overlay()->set_annotations({});
        attach_pane_->viewer()->clear_pdf();
    }
}

void ActionsManager::_on_project_connection_changed()
{
    // The pane is made when the first PDF is viewed. Until then nothing holds an old connection.
    if (!attach_pane_)
        return;
    // Save As gives the page a new connection while it stays on screen: mark-up goes to the new
    // file. Without a project the pane lets go of what it showed.
    if (window()->has_project() && shown_attachment_id_)
        attach_pane_->set_project_db(window()->project_db);
    else
        _show_attachment_placeholder();
}

// Called once, for the first PDF viewed; later attachments are loaded into the same pane. The
// connections below are therefore made a single time, and one menu request opens one menu.
DrawingEditPane* ActionsManager::_make_attach_pane(qint64 attachment_id, const QByteArray& pdf)
{
    auto* pane =
        new DrawingEditPane(window()->project_db, attachment_id, pdf, ATTACHMENT_KIND, true, attachment_viewer_host_);
    pane->setObjectName(QStringLiteral("attach_pane"));
    attachment_viewer_host_->layout()->addWidget(pane);
    connect(pane->viewer(), &QWidget::customContextMenuRequested, this,
            &ActionsManager::show_attach_viewer_context_menu);
    // The pane's own turn buttons turn the attachment as the page's menu does.
    connect(pane, &DrawingEditPane::rotate_requested, this, [this](int degrees) { _rotate_attachment(degrees); });
    return pane;
}

// Reads the table again and shows one of its attachments. A negative select_row chooses the last
// row, which is how an import follows the file just added. Failed edits pass their own row to stay
// where they were.
void ActionsManager::load_attachments(int select_row)
{
    commit_open_editors(attachments_table_);
    // Clears the shown id as well, so the load at the end reads the PDF afresh even when the same
    // attachment is selected again.
    _show_attachment_placeholder();
    try {
        QList<BlankRowTable::Row> rows;
        if (current_closeout_id_ && window()->has_project())
            for (const CloseoutAttachment& a : get_closeout_attachments(window()->project_db, *current_closeout_id_))
                rows.append({a.id, {a.document_number, a.revision.value_or(QString()), a.description.value_or(QString())}});
        attachment_rows_->fill(rows);
        if (rows.isEmpty())
            return;
        const int last = static_cast<int>(rows.size()) - 1;
        // Keeps the row inside the table: with 3 attachments, -1 gives row 2, 1 stays 1, and 5 is
        // brought down to 2.
        const int row = select_row < 0 ? last : std::min(select_row, last);
        // A cell made current by the program shows its attachment without opening an editor.
        const QAbstractItemView::EditTriggers triggers = attachments_table_->editTriggers();
        // Takes out this one trigger and leaves the others, then puts the saved set back after the
        // selection.
        attachments_table_->setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
        attachment_rows_->select_cell(row, DOCUMENT_NUMBER);
        attachments_table_->setEditTriggers(triggers);
        // Selecting the cell may already have loaded the PDF through currentCellChanged, and then
        // this call returns at once. It is needed when the current cell did not change and no
        // signal came.
        load_attachment_pdf(row);
    } catch (const std::exception& e) {
        _report("load_attachments", QStringLiteral("Failed to load attachments"), e);
    }
}

// Brings the viewer in line with a row. The placeholder goes up first and shown_attachment_id_ is
// set only once the PDF is open, so any way out in between leaves the placeholder and no
// attachment counted as shown.
void ActionsManager::load_attachment_pdf(int current_row)
{
    if (!window()->has_project() || current_row < 0 || attachment_rows_->is_blank_row(current_row)) {
        _show_attachment_placeholder();
        return;
    }
    const std::optional<qint64> id = attachment_rows_->row_id(current_row);
    if (!id || id == shown_attachment_id_)
        return;
    _show_attachment_placeholder();
    const Connection& project = window()->project_db;
    try {
        const std::optional<QByteArray> pdf = get_closeout_attachment_pdf(project, *id);
        // An attachment typed in by hand has no file until Replace Document gives it one, so this
        // is not an error.
        if (!pdf || pdf->isEmpty())
            return;
        if (!attach_pane_) {
            attach_pane_ = _make_attach_pane(*id, *pdf);
        } else {
            // The pane may have been made under an earlier connection, so it gets the present one
            // before it loads anything that belongs to this project.
            attach_pane_->set_project_db(project);
            attach_pane_->load_owner(*id, *pdf);
        }
        // Having data does not mean that it can be displayed. The pane is asked after loading, and
        // a file that will not open is logged and taken out of view.
        if (!attach_pane_->viewer()->has_pdf()) {
            log_error(project, UNIT, QStringLiteral("load_attachment_pdf"),
                      QStringLiteral("The PDF of attachment %1 cannot be opened").arg(*id));
            _show_attachment_placeholder();
            return;
        }
        shown_attachment_id_ = id;
        attachment_stack_->setCurrentWidget(attachment_viewer_host_);
    } catch (const std::exception& e) {
        log_error(project, UNIT, QStringLiteral("load_attachment_pdf"), error_text(e));
        _show_attachment_placeholder();
    }
}

// Stores the edited cell of an existing attachment, or starts a new one from a row without an id.
// The column check also keeps the index into ATTACHMENT_FIELDS in range: an edit in column 2
// writes "revision".
void ActionsManager::handle_attachment_change(QTableWidgetItem* item)
{
    if (!item || item->column() < DOCUMENT_NUMBER || item->column() > DESCRIPTION || !window()->has_project())
        return;
    const int row = item->row();
    const std::optional<qint64> id = attachment_rows_->row_id(row);
    if (!id) {
        do_add_attachment(row);
        return;
    }
    try {
        if (!update_closeout_attachment_field(window()->project_db, *id, ATTACHMENT_FIELDS[item->column()],
                                              item->text())) {
            // Puts the stored text back on screen and keeps the same row selected.
            load_attachments(row);
            require_stored(false);
        }
    } catch (const std::exception& e) {
        _report("handle_attachment_change", QStringLiteral("Failed to handle attachment change"), e);
    }
}

// Turns a typed row into an attachment as soon as one of its cells has text. Unlike a note, it has
// three cells to fill, so the row is given its id in place and the table is not reloaded. Typing
// "D-1" as the number inserts the attachment with an empty revision; a revision typed next finds
// the id and goes through the update path.
void ActionsManager::do_add_attachment(int row)
{
    auto text = [&](int column) {
        // A cell that has never been filled may have no item at all, which counts as empty text.
        const QTableWidgetItem* cell = attachments_table_->item(row, column);
        return cell ? cell->text() : QString();
    };
    const QString number = text(DOCUMENT_NUMBER);
    const QString revision = text(REVISION);
    const QString description = text(DESCRIPTION);
    if (number.trimmed().isEmpty() && revision.trimmed().isEmpty() && description.trimmed().isEmpty())
        return;
    try {
        const std::optional<qint64> closeout = _ensure_closeout();
        const std::optional<qint64> id
            = closeout ? insert_closeout_attachment(window()->project_db, *closeout, number, revision, description)
                       : std::nullopt;
        if (!id) {
            load_attachments(row);
            // This call has to throw, because the id is dereferenced right after this block.
            require_stored(false);
        }
        attachment_rows_->set_row_id(row, *id);
        // The row just used is no longer blank, so the table needs another one for the next entry.
        attachment_rows_->ensure_blank_row();
    } catch (const std::exception& e) {
        _report("do_add_attachment", QStringLiteral("Failed to finish adding attachment"), e);
    }
}

void ActionsManager::delete_attachment()
{
    const std::optional<int> row = attachment_rows_->selected_row();
    if (window()->has_project() && row && !attachment_rows_->is_blank_row(*row))
        attachment_rows_->delete_row(*row);
}

// Stores one file of an import and tells the controller whether it went in. The bytes decide, not
// the error text: an error that comes with bytes is logged and the file is still stored, while a
// file without bytes is reported and skipped. The new attachment takes its document number from
// the file name and starts with empty revision and description.
bool ActionsManager::_store_imported_attachment(qint64 closeout_id, const QString& path, const QByteArray& bytes,
                                                const QString& error)
{
    ReviewApp* app = window();
    if (!app->has_project())
        return false;
    if (!error.isEmpty())
        log_error(app->project_db, UNIT, QStringLiteral("import_attach_pdfs"), QStringLiteral("%1: %2").arg(path, error));
    if (bytes.isEmpty()) {
        message_box::warning(app, QStringLiteral("Error"), QStringLiteral("Failed to import %1: %2").arg(path, error));
        return false;
    }
    const std::optional<qint64> id = insert_closeout_attachment(app->project_db, closeout_id, document_number_of(path),
                                                                QString(), QString(), bytes);
    if (!id) {
        // The database error is put into the message before anything else uses the connection, so
        // the log and the dialog show the same text.
        const QString message = QStringLiteral("Failed to import %1: %2").arg(path, last_db_error());
        log_error(app->project_db, UNIT, QStringLiteral("import_attach_pdfs"), message);
        message_box::warning(app, QStringLiteral("Error"), message);
        return false;
    }
    // The viewer follows each file as it lands, while the page still shows that record.
    if (current_closeout_id_ == closeout_id)
        load_attachments(-1);
    return true;
}

// Adds the chosen files as attachments of the shown action, one controller run at a time. The two
// callbacks do the rest: one stores a file, the other reports the count once the run has
// completed.
void ActionsManager::import_attach_pdfs()
{
    ReviewApp* app = window();
    if (!app->has_project() || attach_import_controller_->is_running() || !shown_action_id_)
        return;
    try {
        const QStringList paths = message_box::open_file_names(app, QStringLiteral("Import PDFs"), PDF_FILTER);
        if (paths.isEmpty())
            return;
        // Comes after the file dialog, so cancelling the dialog does not leave a new record
        // behind.
        const std::optional<qint64> closeout = _ensure_closeout();
        if (!closeout)
            require_stored(false);
        // The callbacks take their own copy of the id. If the user moves to another action during
        // the import, the remaining files still go to the record it was started for.
        const qint64 closeout_id = *closeout;
        attach_import_controller_->start(
            paths,
            [this, closeout_id](const QString& path, const QByteArray& bytes, const QString& error) {
                return _store_imported_attachment(closeout_id, path, bytes, error);
            },
            [this](int completed) {
                window()->statusBar()->showMessage(QStringLiteral("Imported %1 attachment(s)").arg(completed),
                                                   STATUS_MS);
            });
    } catch (const std::exception& e) {
        _report("import_attach_pdfs", QStringLiteral("Failed to import PDFs"), e);
    }
}

// Gives the current attachment another PDF and keeps its number, revision and description. A row
// without an id has no attachment to replace, so nothing happens there.
void ActionsManager::replace_attachment()
{
    ReviewApp* app = window();
    if (!app->has_project() || attach_import_controller_->is_running())
        return;
    const int row = attachments_table_->currentRow();
    const std::optional<qint64> id = row < 0 ? std::nullopt : attachment_rows_->row_id(row);
    if (!id)
        return;
    const QString path = message_box::open_file_name(app, QStringLiteral("Replace Attachment"), PDF_FILTER);
    if (path.isEmpty())
        return;
    // The attachment is remembered by id and not by row, because rows can move or be reloaded
    // before the file has been read.
    attach_import_controller_->start({path}, [this, attachment = *id](const QString& file, const QByteArray& bytes,
                                                                      const QString& error) {
        ReviewApp* w = window();
        if (!w->has_project())
            return false;
        if (!error.isEmpty())
            log_error(w->project_db, UNIT, QStringLiteral("replace_attachment"), QStringLiteral("%1: %2").arg(file, error));
        if (bytes.isEmpty()) {
            message_box::warning(w, QStringLiteral("Replace Error"),
                                 QStringLiteral("Failed to replace attachment: %1").arg(error));
            return false;
        }
        if (!update_closeout_attachment_pdf(w->project_db, attachment, bytes)) {
            message_box::warning(w, QStringLiteral("Replace Error"),
                                 QStringLiteral("Failed to replace attachment: %1").arg(last_db_error()));
            return false;
        }
        // The pane keeps the mark-up, which belongs to the attachment, not to its file.
        if (attach_pane_ && shown_attachment_id_ == attachment) {
            attach_pane_->reload_pdf(bytes);
        } else {
            // A row typed in without a file, still current, now has a PDF to show.
            const int current = attachments_table_->currentRow();
            if (current >= 0 && attachment_rows_->row_id(current) == attachment)
                load_attachment_pdf(current);
        }
        w->statusBar()->showMessage(QStringLiteral("Attachment replaced"), STATUS_MS);
        return true;
    });
}

// Deletes the attachments of the shown record after asking. Without a record there can be none, so
// the question is not put either.
void ActionsManager::clear_all_attachments()
{
    ReviewApp* app = window();
    if (!app->has_project() || !current_closeout_id_)
        return;
    if (!message_box::question(app, QStringLiteral("Confirm Clear All"),
                               QStringLiteral("Are you sure you want to delete all attachments for this closeout?")))
        return;
    try {
        const bool stored = clear_closeout_attachments(app->project_db, *current_closeout_id_);
        // Reloading first shows what is left in the project even when clearing failed. The message
        // further down is reached only if it succeeded.
        load_attachments();
        require_stored(stored);
        app->statusBar()->showMessage(QStringLiteral("All attachments cleared"), STATUS_MS);
    } catch (const std::exception& e) {
        _report("clear_all_attachments", QStringLiteral("Failed to clear all attachments"), e);
    }
}

void ActionsManager::show_attachment_context_menu(const QPoint& position)
{
    if (!window()->has_project())
        return;
    try {
        const QModelIndex index = attachments_table_->indexAt(position);
        if (!index.isValid())
            return;
        // A right click need not change the current cell, but replace_attachment works on the
        // current row. Selecting the clicked cell makes the menu act on the row under the pointer.
        attachment_rows_->select_cell(index.row(), index.column());
        QMenu menu(attachments_table_);
        menu.setObjectName(QStringLiteral("attachment_context_menu"));
        QAction* import = menu.addAction(QStringLiteral("Import PDFs"));
        // Stays null on a blank row, which has no document to replace. A dismissed menu also gives
        // null, so that case returns before the comparisons and cannot be taken for this entry.
        QAction* replace = nullptr;
        if (!attachment_rows_->is_blank_row(index.row()))
            replace = menu.addAction(QStringLiteral("Replace Document"));
        menu.addSeparator();
        QAction* clear = menu.addAction(QStringLiteral("Clear All"));
        // For a table the position is relative to the viewport, not to the whole widget with its
        // headers, so the viewport has to convert it.
        QAction* chosen = menu.exec(attachments_table_->viewport()->mapToGlobal(position));
        if (!chosen)
            return;
        if (chosen == import)
            import_attach_pdfs();
        else if (chosen == replace)
            replace_attachment();
        else if (chosen == clear)
            clear_all_attachments();
    } catch (const std::exception& e) {
        _report("show_attachment_context_menu", QStringLiteral("Failed to show attachment context menu"), e);
    }
}

// Returns the attachment that is both open in the viewer and current in the table, or nothing if
// the two disagree. Turning goes by this, so it cannot change a PDF other than the one the user
// has selected and sees.
std::optional<qint64> ActionsManager::_attachment_in_view() const
{
    if (!attach_pane_ || !shown_attachment_id_ || attachment_stack_->currentWidget() != attachment_viewer_host_)
        return std::nullopt;
    const int row = attachments_table_->currentRow();
    const std::optional<qint64> id = row < 0 ? std::nullopt : attachment_rows_->row_id(row);
    return id == shown_attachment_id_ ? id : std::nullopt;
}

// Shared by the pane's turn buttons and the page's menu. Positive degrees turn clockwise and
// negative ones anti-clockwise.
void ActionsManager::_rotate_attachment(int degrees)
{
    ReviewApp* app = window();
    if (!app->has_project() || !_attachment_in_view())
        return;
    try {
        // Turning goes through the pane's connection, so it is renewed first to reach the project
        // that is open now.
        attach_pane_->set_project_db(app->project_db);
        // The message appears only if the pane says that it turned the page.
        if (attach_pane_->rotate(degrees))
            app->statusBar()->showMessage(degrees > 0 ? QStringLiteral("Attachment rotated 90° clockwise")
                                                      : QStringLiteral("Attachment rotated 90° anti-clockwise"),
                                          STATUS_MS);
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Failed to rotate attachment: %1").arg(error_text(e));
        log_error(app->project_db, UNIT,
                  degrees > 0 ? QStringLiteral("rotate_attachment") : QStringLiteral("rotate_attachment_anti"),
                  message);
        message_box::warning(app, QStringLiteral("Rotation Error"), message);
    }
}

void ActionsManager::rotate_attachment()
{
    _rotate_attachment(90);
}

void ActionsManager::rotate_attachment_anti()
{
    _rotate_attachment(-90);
}

void ActionsManager::attach_fit_to_view()
{
    // Fitting changes the view and nothing stored, so it is enough that the pane is on screen; the
    // current table row does not matter.
    if (attach_pane_ && attachment_stack_->currentWidget() == attachment_viewer_host_)
        attach_pane_->fit_to_view();
}

// Opens the viewer's menu and hands it this page's own actions, so turning from the menu goes
// through the same checks and messages as the pane's buttons.
void ActionsManager::show_attach_viewer_context_menu(const QPoint& position)
{
    if (!window()->has_project() || !attach_pane_)
        return;
    try {
        exec_pdf_viewer_menu(
            attach_pane_->viewer(), attach_pane_->viewer()->viewport()->mapToGlobal(position),
            [this] { attach_fit_to_view(); },
            [this](int degrees) { degrees > 0 ? rotate_attachment() : rotate_attachment_anti(); });
    } catch (const std::exception& e) {
        _report("show_attach_viewer_context_menu", QStringLiteral("Failed to show attach viewer context menu"), e);
    }
}

} // namespace tolvane

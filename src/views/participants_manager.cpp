/*
 * Shows the project's participants in an editable, searchable and sortable table and writes edits
 * straight to the project database. Loading fills a cached list, the search text filters that
 * list, and the matches go into the table with the last chosen sort applied again. An edit comes
 * back through the table's change signal: on a row with an id it updates one field, on the blank
 * row it inserts a participant. Deletion runs through the rule given to the row helper in the
 * constructor. Database work needs an open project, and failures caught here are both logged and
 * shown.
 */
#include "views/participants_manager.h"

#include "app/review_app.h"
#include "core/db_guard.h"
#include "core/db_operations.h"
#include "core/error_log.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/message_box.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("participants_view");
// Table columns 1 to 5, in the store's column names.
const std::array<QString, 5> FIELDS{QStringLiteral("name"), QStringLiteral("designation"), QStringLiteral("company"),
                                    QStringLiteral("email"), QStringLiteral("phone_number")};

// The order must match FIELDS and set_field, since table columns, database fields and cached
// members are paired by position alone. Absent values become empty strings.
QStringList texts_of(const Participant& p)
{
    return {p.name.value_or(QString()), p.designation.value_or(QString()), p.company.value_or(QString()),
            p.email.value_or(QString()), p.phone_number.value_or(QString())};
}

// The participant's non-empty values joined by single spaces, so a term may also span two values.
QString search_text(const Participant& p)
{
    // Skipping empty values avoids doubled spaces: name "Ann Lee" and company "Acme" with nothing
    // between give "ann lee acme". Lower case matches the lowered search terms.
    QStringList values;
    for (const QString& value : texts_of(p))
        if (!value.isEmpty())
            values << value;
    return values.join(QLatin1Char(' ')).toLower();
}

// The column is the table's, where 0 is the ID, so it must be 1 to 5; column 4 reaches index 3,
// the email. There is no range check here, the caller makes it.
void set_field(Participant& p, int column, const QString& value)
{
    std::optional<QString>* fields[] = {&p.name, &p.designation, &p.company, &p.email, &p.phone_number};
    *fields[column - 1] = value;
}

void inform_no_selection(QWidget* parent)
{
    message_box::information(parent, QStringLiteral("No Selection"), QStringLiteral("Please select a participant to delete."));
}

void inform_blank_row(QWidget* parent)
{
    message_box::information(parent, QStringLiteral("Invalid Selection"),
                             QStringLiteral("Cannot delete the new participant row."));
}

} // namespace

ParticipantsManager::ParticipantsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("participants_page"))
{
    auto* layout = new QVBoxLayout(page());
    search_ = new QLineEdit(page());
    search_->setObjectName(QStringLiteral("participants_search"));
    search_->setPlaceholderText(QStringLiteral("Search by name, designation, company, email, or phone..."));
    table_ = new QTableWidget(page());
    table_->setObjectName(QStringLiteral("participants_table"));
    rows_ = new BlankRowTable(table_, {QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Designation"),
                                       QStringLiteral("Company"), QStringLiteral("Email"), QStringLiteral("Phone Number")});
    for (int column = 1; column <= static_cast<int>(FIELDS.size()); ++column)
        table_->setItemDelegateForColumn(column, new EnterDelegate(table_));
    layout->addWidget(search_);
    layout->addWidget(table_);

    // Sorting is done on header clicks only, so that rows never move while a cell is written.
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, &ParticipantsManager::_sort_by);

    // Used by every delete_row call: the question names the participant, or its position when
    // there is no name to show.
    BlankRowTable::DeleteRule rule;
    rule.question = [this](int row) {
        return QStringLiteral("Are you sure you want to delete %1?")
            .arg(rows_->text_or_position(row, 1, QStringLiteral("Participant")));
    };
    rule.remove = [this](int, qint64 id) {
        try {
            if (!this->window()->has_project())
                return;
            // A refused delete must leave by exception here, before the row is taken off the
            // table. The row is removed ahead of the reload because load_participants handles its
            // own failure and could otherwise leave a deleted participant on screen.
            require_stored(delete_participant(this->window()->project_db, id));
            rows_->remove_row_of_id(id);
            load_participants();
        } catch (const std::exception& e) {
            _report("delete_participant_at_row", QStringLiteral("Failed to delete participant"), e);
        }
    };
    rule.no_selection = [this] { inform_no_selection(this->window()); };
    rule.blank_row = [this](int) { inform_blank_row(this->window()); };
    rows_->set_delete_rule(std::move(rule));

    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, &ParticipantsManager::show_context_menu);
    connect(table_, &QTableWidget::itemChanged, this, &ParticipantsManager::handle_participant_change);
    connect(search_, &QLineEdit::textChanged, this, &ParticipantsManager::filter_participants);
    rows_->fill({});
}

void ParticipantsManager::_report(const char* function, const QString& what, const std::exception& e)
{
    const QString message = QStringLiteral("%1: %2").arg(what, error_text(e));
    // The log goes to the main connection, not to the project file whose operation has just
    // failed.
    log_error(window()->db_connection, UNIT, QString::fromLatin1(function), message);
    message_box::critical(window(), QStringLiteral("Error"), message);
}

void ParticipantsManager::load_participants()
{
    if (!window()->has_project())
        return;
    try {
        all_participants_ = get_participants(window()->project_db);
        // Filtering with the current search text keeps the user's search in force across reloads.
        filter_participants(search_->text());
    } catch (const std::exception& e) {
        _report("load_participants", QStringLiteral("Failed to load participants"), e);
    }
}

void ParticipantsManager::filter_participants(const QString& text)
{
    // Every term must occur, in any order: "acme ann" finds "ann lee acme". Empty or all-space
    // text gives no terms, and all_of over nothing is true, so everyone is shown.
    const QStringList terms = text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QList<Participant> shown;
    for (const Participant& participant : all_participants_) {
        const QString haystack = search_text(participant);
        if (std::all_of(terms.cbegin(), terms.cend(), [&](const QString& term) { return haystack.contains(term); }))
            shown.append(participant);
    }
    _populate_table(shown);
}

void ParticipantsManager::_populate_table(const QList<Participant>& participants)
{
    QList<BlankRowTable::Row> rows;
    rows.reserve(participants.size());
    for (const Participant& participant : participants)
        rows.append({participant.id, texts_of(participant)});
    rows_->fill(rows);
    // Filling puts the rows in list order, so the chosen sort has to be repeated after each fill.
    if (sort_column_)
        table_->sortItems(*sort_column_, sort_order_);
}

void ParticipantsManager::_sort_by(int column)
{
    if (column <= 0)
        return;
    // Must be computed before sort_column_ changes, as it compares with the previous column.
    // Clicking column 2 three times gives ascending, descending, ascending; another column starts
    // ascending again.
    sort_order_ = (sort_column_ == column && sort_order_ == Qt::AscendingOrder) ? Qt::DescendingOrder : Qt::AscendingOrder;
    sort_column_ = column;
    QHeaderView* header = table_->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, sort_order_);
    // Whole rows move, so every participant's cells stay together; the blank row sorts with them.
    table_->sortItems(column, sort_order_);
}

void ParticipantsManager::handle_participant_change(QTableWidgetItem* item)
{
    ReviewApp* app = window();
    if (!item || item->column() < 1 || item->column() > static_cast<int>(FIELDS.size()) || !app->has_project())
        return;
    try {
        const int row = item->row();
        const std::optional<qint64> id = rows_->row_id(row);
        // A row without an id is the blank one. The first cell with visible text inserts the
        // participant, while whitespace alone stores nothing.
        if (!id) {
            QStringList texts;
            bool any = false;
            for (int column = 1; column <= static_cast<int>(FIELDS.size()); ++column) {
                const QTableWidgetItem* cell = table_->item(row, column);
                texts << (cell ? cell->text() : QString());
                any = any || !texts.last().trimmed().isEmpty();
            }
            if (!any)
                return;
            const bool stored =
                insert_participant(app->project_db, texts.at(0), texts.at(1), texts.at(2), texts.at(3), texts.at(4))
                    .has_value();
            // Reloading comes before the check so that the table follows the file even when the
            // insert was refused and the check throws.
            load_participants();
            require_stored(stored);
            return;
        }
        // Columns start at 1 and FIELDS at 0, so an edit in column 3 updates "company".
        if (!update_participant_field(app->project_db, *id, FIELDS.at(static_cast<size_t>(item->column() - 1)),
                                      item->text())) {
            load_participants(); // the file keeps the old text; so does the screen
            require_stored(false);
        }
        // The cache follows the stored edit, or the next search would bring back the old text. The
        // table is not filtered or sorted again, so the edited row stays in place even if it no
        // longer matches.
        for (Participant& participant : all_participants_)
            if (participant.id == *id)
                set_field(participant, item->column(), item->text());
    } catch (const std::exception& e) {
        _report("handle_participant_change", QStringLiteral("Failed to update participant"), e);
    }
}

void ParticipantsManager::delete_selected_participant()
{
    if (!window()->has_project())
        return;
    const std::optional<int> row = rows_->selected_row();
    if (!row)
        inform_no_selection(window());
    else if (rows_->is_blank_row(*row))
        inform_blank_row(window());
    else
        delete_participant_at_row(*row);
}

void ParticipantsManager::delete_participant_at_row(int row)
{
    if (!window()->has_project())
        return;
    rows_->delete_row(row);
}

void ParticipantsManager::show_context_menu(const QPoint& position)
{
    if (!window()->has_project())
        return;
    // The menu acts on the selected row; the click position only decides where it opens.
    const std::optional<int> row = rows_->selected_row();
    if (!row || rows_->is_blank_row(*row))
        return;
    QMenu menu(table_);
    menu.setObjectName(QStringLiteral("participants_context_menu"));
    QAction* remove = menu.addAction(QStringLiteral("Delete Participant"));
    // Dismissing the menu returns null, which never equals the action, so nothing is deleted.
    if (menu.exec(table_->viewport()->mapToGlobal(position)) == remove)
        delete_participant_at_row(*row);
}

} // namespace tolvane

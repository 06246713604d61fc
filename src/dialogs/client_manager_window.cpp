/*
 * Shows the library's clients in an editable table and writes each change straight to the
 * database. load_clients reads the list into clients_, filter_clients picks the rows that match
 * the search text, and _populate draws them. Cell edits, logo changes and deletions all end in
 * _stored, which emits clients_updated and has this and every other open window load again. A
 * window with an open editor is marked stale_ instead, and its next stored edit first reads the
 * row afresh. Failures go through _fail, which logs them and shows a message.
 */
#include "dialogs/client_manager_window.h"

#include "core/db_guard.h"
#include "core/error_log.h"
#include "core/logo_image.h"
#include "core/paths.h"
#include "dialogs/setup_window_support.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/finish_editing.h"
#include "widgets/message_box.h"
#include "widgets/multi_line_delegate.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("ClientManager");

// Every open client window, so that a change stored in one reloads the others.
QList<QPointer<ClientManagerWindow>>& open_windows()
{
    // One list shared by all windows and created on first use. Each window adds itself in its
    // constructor and removes itself in its destructor; the QPointer entries let _stored skip a
    // window that is gone.
    static QList<QPointer<ClientManagerWindow>> windows;
    return windows;
}

struct FieldLimit
{
    ClientManagerWindow::Column column;
    int limit;
};
// Each entry names its column, so their order is free. The same numbers are written out in the
// warning in _on_item_changed, and both must change together.
constexpr FieldLimit LIMITS[] = {{ClientManagerWindow::SHORT_NAME, 50}, {ClientManagerWindow::FULL_NAME, 200},
                                 {ClientManagerWindow::ADDRESS, 500},   {ClientManagerWindow::CONTACT_PERSON, 100},
                                 {ClientManagerWindow::PHONE, 50},      {ClientManagerWindow::EMAIL, 100}};

QString text_of(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// The terms must already be in lower case, as filter_clients makes them, since only the client's
// text is lowered here. Every term has to occur, but in whichever field: "acme oslo" finds a
// client named Acme with an address in Oslo. With no terms, every client matches.
bool matches(const LibraryClient& c, const QStringList& terms)
{
    QStringList parts;
    for (const QString& part : {c.short_name, text_of(c.full_name), text_of(c.address), text_of(c.contact_person),
                                text_of(c.email), text_of(c.phone)})
        if (!part.isEmpty())
            parts << part;
    const QString haystack = parts.join(QLatin1Char(' ')).toLower();
    for (const QString& term : terms)
        if (!haystack.contains(term))
            return false;
    return true;
}

// Blocks until the dialog is closed. The logo is fitted into 300 by 300 with its proportions kept,
// so 600 by 200 becomes 300 by 100 and a small 100 by 50 is enlarged to 300 by 150.
void show_logo_dialog(QWidget* parent, const QImage& logo)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("client_logo_dialog"));
    dialog.setWindowTitle(QStringLiteral("Client Logo"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(&dialog);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(QPixmap::fromImage(logo.scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    layout->addWidget(label);
    dialog.exec();
}

} // namespace

ClientManagerWindow::ClientManagerWindow(const Connection& main_connection, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , connection_(main_connection)
    , logo_viewer_(show_logo_dialog)
{
    setObjectName(QStringLiteral("client_manager_window"));
    setWindowTitle(QStringLiteral("Client Management"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("assets/Tolvane_logo.jpg"))));
    resize(1100, 500);
    // An exception while building is reported rather than passed on, so the window object can
    // exist with some of its widgets never made; the destructor checks table_ for that reason.
    try {
        auto* layout = new QVBoxLayout(this);
        search_ = new QLineEdit(this);
        search_->setObjectName(QStringLiteral("client_search"));
        search_->setPlaceholderText(QStringLiteral("Search by name, address, contact, phone, or email..."));
        layout->addWidget(search_);

        table_ = new QTableWidget(this);
        table_->setObjectName(QStringLiteral("client_table"));
        rows_ = new BlankRowTable(table_,
                                  {QStringLiteral("ID"), QStringLiteral("Short Name"), QStringLiteral("Full Name"),
                                   QStringLiteral("Address"), QStringLiteral("Contact Person"), QStringLiteral("Email"),
                                   QStringLiteral("Phone"), QStringLiteral("Logo")});
        rows_->enable_header_sorting();
        QHeaderView* header = table_->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->setStretchLastSection(true);
        // Indexed by column number, so the entries must follow the order of the headers above. The
        // loop starts at SHORT_NAME and leaves the ID entry unused.
        const int widths[] = {0, 100, 150, 200, 100, 150, 100, 70};
        for (int column = SHORT_NAME; column <= LOGO; ++column)
            table_->setColumnWidth(column, widths[column]);
        table_->setWordWrap(true);
        table_->setIconSize(QSize(LOGO_ICON_SIZE, LOGO_ICON_SIZE));
        // A view does not take ownership of its column delegates, so each is given the table as
        // parent and is deleted with it.
        for (const int column : {SHORT_NAME, CONTACT_PERSON, EMAIL, PHONE})
            table_->setItemDelegateForColumn(column, new EnterDelegate(table_));
        for (const int column : {FULL_NAME, ADDRESS}) {
            auto* delegate = new MultiLineDelegate(table_);
            // Lets the row's height follow the text when the delegate reports a new size.
            connect(delegate, &MultiLineDelegate::rowSizeHintChanged, table_, &QTableWidget::resizeRowToContents);
            table_->setItemDelegateForColumn(column, delegate);
        }
        table_->setContextMenuPolicy(Qt::CustomContextMenu);
        layout->addWidget(table_);

        BlankRowTable::DeleteRule rule;
        rule.question = [](int) { return QStringLiteral("Are you sure you want to delete this client?"); };
        // Called with the id of the client to delete. A failure is reported and leaves the table
        // alone; success reloads every open window.
        rule.remove = [this](int, qint64 id) {
            if (!delete_library_client(connection_, id)) {
                _fail("delete_client", QStringLiteral("Failed to delete client: %1").arg(last_db_error()));
                return;
            }
            _stored();
        };
        rule.no_selection = [this] {
            message_box::warning(this, QStringLiteral("No Selection"),
                                 QStringLiteral("Please select a client to delete."));
        };
        rule.blank_row = [this](int) {
            message_box::warning(this, QStringLiteral("Invalid Selection"),
                                 QStringLiteral("Cannot delete the new client row."));
        };
        rows_->set_delete_rule(std::move(rule));
        // Installed after the shared table's filter, so it sees the keypad Enter first.
        table_->installEventFilter(this);

        connect(search_, &QLineEdit::textChanged, this, &ClientManagerWindow::filter_clients);
        connect(table_, &QTableWidget::itemChanged, this, &ClientManagerWindow::_on_item_changed);
        connect(table_, &QTableWidget::cellDoubleClicked, this, &ClientManagerWindow::_on_cell_double_clicked);
        connect(table_, &QWidget::customContextMenuRequested, this, &ClientManagerWindow::_show_context_menu);

        // From here on, changes stored in other windows reach this one through _stored.
        open_windows().append(this);
        load_clients();
        centre_window_over(this, parent);
    } catch (const std::exception& e) {
        _fail("__init__", QStringLiteral("Failed to initialize Client Manager: %1").arg(error_text(e)));
    }
}

ClientManagerWindow::~ClientManagerWindow()
{
    // The QPointer to this window is not yet null while its destructor runs, so the entry has to
    // be matched by address as well.
    open_windows().removeIf([this](const QPointer<ClientManagerWindow>& w) { return w.isNull() || w == this; });
    // Dropped while the window is whole: committing from the base destructor would reach our slots.
    discard_open_editors(this);
    // The table is a child widget and is destroyed later, by the base class, when this class's
    // slots must no longer be reached.
    if (table_)
        table_->blockSignals(true);
}

// Closing keeps what is being typed: the open editor is committed while the window and its slots
// still work, whereas the destructor discards it.
void ClientManagerWindow::closeEvent(QCloseEvent* event)
{
    commit_open_editors(this);
    QWidget::closeEvent(event);
}

void ClientManagerWindow::_fail(const char* function, const QString& message)
{
    log_error(connection_, UNIT, QString::fromLatin1(function), message);
    message_box::critical(this, QStringLiteral("Error"), message);
}

// Returns a pointer into clients_, valid only until load_clients replaces that list, or null when
// the id is not in it. Don't hold it across a call that ends in _stored.
const LibraryClient* ClientManagerWindow::_client(qint64 id) const
{
    for (const LibraryClient& client : clients_)
        if (client.id == id)
            return &client;
    return nullptr;
}

// On failure the old list, the rows on screen and stale_ all stay as they were. On success the
// current search text is applied again, so a reload keeps the filter.
void ClientManagerWindow::load_clients()
{
    const std::optional<QList<LibraryClient>> clients = list_library_clients(connection_);
    if (!clients) {
        _fail("load_clients", QStringLiteral("Failed to load clients: %1").arg(last_db_error()));
        return;
    }
    clients_ = *clients;
    stale_ = false;
    filter_clients(search_->text());
}

// Works on clients_ alone and never reads the database, which suits its being run at each change
// of the search text.
void ClientManagerWindow::filter_clients(const QString& text)
{
    try {
        // Splitting on runs of whitespace and skipping empty parts means that blank or padded text
        // adds no terms; an empty search shows all clients.
        const QStringList terms = text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QList<LibraryClient> shown;
        for (const LibraryClient& client : clients_)
            if (matches(client, terms))
                shown.append(client);
        _populate(shown);
    } catch (const std::exception& e) {
        _fail("filter_clients", QStringLiteral("Failed to filter clients: %1").arg(error_text(e)));
    }
}

// Fills the text columns through rows_ and then sets up the logo column cell by cell, since a logo
// is shown as an icon or a short note rather than as stored text.
void ClientManagerWindow::_populate(const QList<LibraryClient>& shown)
{
    try {
        QList<BlankRowTable::Row> rows;
        for (const LibraryClient& c : shown)
            rows.append({c.id,
                         {c.short_name, text_of(c.full_name), text_of(c.address), text_of(c.contact_person),
                          text_of(c.email), text_of(c.phone), QString()}});
        rows_->fill(rows);
        // Changing flags, text or icon of an item makes the table emit itemChanged; blocked here,
        // so that drawing is not taken for an edit.
        const QSignalBlocker blocker(table_);
        for (int row = 0; row < table_->rowCount(); ++row) {
            QTableWidgetItem* item = table_->item(row, LOGO);
            if (!item)
                continue;
            // Done before the id is looked at, so the logo cell of the blank row is read-only too.
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            const std::optional<qint64> id = rows_->row_id(row);
            // The client is found by the row's id, not by its position in the list, because the
            // header can sort the rows differently.
            const LibraryClient* client = id ? _client(*id) : nullptr;
            if (!client)
                continue;
            if (!client->logo || client->logo->isEmpty()) {
                item->setText(QStringLiteral("No Logo"));
                continue;
            }
            // Decoded at icon size for the table; view_logo decodes the same bytes without a size.
            // Bytes that give no image are marked "Invalid" instead of stopping the fill.
            const QImage logo = decode_logo_image(*client->logo, QSize(LOGO_ICON_SIZE, LOGO_ICON_SIZE));
            if (logo.isNull())
                item->setText(QStringLiteral("Invalid"));
            else
                item->setIcon(QIcon(QPixmap::fromImage(logo)));
        }
        table_->resizeRowsToContents();
    } catch (const std::exception& e) {
        _fail("populate_table", QStringLiteral("Failed to populate table: %1").arg(error_text(e)));
    }
}

// The common end of every successful write. This window reloads last, which refills its table, so
// callers return straight afterwards and use no row number or item again.
void ClientManagerWindow::_stored()
{
    emit clients_updated();
    for (const QPointer<ClientManagerWindow>& window : open_windows())
        if (window && window != this)
            window->_library_changed_elsewhere();
    load_clients();
}

void ClientManagerWindow::_library_changed_elsewhere()
{
    // An open editor keeps its text; the row is brought up to date when that edit is stored.
    if (table_->indexWidget(table_->currentIndex())) {
        // Stays set until load_clients next succeeds, normally from _on_item_changed.
        stale_ = true;
        return;
    }
    load_clients();
}

// Stores the whole row after one cell was edited: an update when the row has an id, an insert when
// it is the blank one. When the input is refused, it returns without reloading, so the typed text
// stays in the table to be corrected.
void ClientManagerWindow::_on_item_changed(QTableWidgetItem* item)
{
    if (!item || item->column() == LOGO || item->column() == ID)
        return;
    try {
        int row = item->row();
        std::optional<qint64> id = rows_->row_id(row);
        // All six fields are written together, so saving the old row as shown would put back
        // values that another window has since changed.
        if (stale_ && id) {
            // Another window changed the library meanwhile: only the cell just edited is this window's; the
            // rest of the row is read again.
            const int column = item->column();
            // Column and text are copied first because load_clients refills the table; from there
            // on item must not be used.
            const QString typed = item->text();
            load_clients();
            // The reload can move the client to another row, so its position is looked up again by
            // id.
            row = rows_->row_of_id(*id);
            if (row < 0)
                return; // the client was deleted elsewhere
            // Putting the typed text back would otherwise emit itemChanged and start this method a
            // second time.
            const QSignalBlocker blocker(table_);
            table_->item(row, column)->setText(typed);
        }
        // Reads through the current value of row, which the stale branch may have changed. A
        // missing item counts as empty, and surrounding spaces are dropped before the length check
        // and the save.
        auto cell = [&](int column) {
            const QTableWidgetItem* i = table_->item(row, column);
            return i ? i->text().trimmed() : QString();
        };
        const ClientFields fields{cell(SHORT_NAME),     cell(FULL_NAME), cell(ADDRESS),
                                  cell(CONTACT_PERSON), cell(EMAIL),     cell(PHONE)};
        // A new client is stored only once it has a short name. An address typed first just stays
        // in the blank row, and is saved with the other cells when the short name follows.
        if (!id && fields.short_name.isEmpty())
            return;
        for (const FieldLimit& limit : LIMITS) {
            // The limit itself is allowed: a short name of 50 characters passes and one of 51 is
            // refused. Every limited column is checked, not only the edited one.
            if (cell(limit.column).size() > limit.limit) {
                message_box::warning(this, QStringLiteral("Error"),
                                     QStringLiteral("Field length limits: Short Name ≤50, Full Name ≤200, Address "
                                                    "≤500, Contact Person ≤100, Phone ≤50, Email ≤100."));
                return;
            }
        }
        const LibrarySaveResult result
            = id ? update_library_client(connection_, *id, fields) : insert_library_client(connection_, fields).result;
        // A short name already in use is the user's to correct, so it gets its own warning instead
        // of the general failure message.
        if (result == LibrarySaveResult::Duplicate) {
            log_error(connection_, UNIT, QStringLiteral("save_client"), last_db_error());
            message_box::warning(this, QStringLiteral("Error"), QStringLiteral("Short Name must be unique."));
            return;
        }
        if (result == LibrarySaveResult::Failed) {
            _fail("save_client", QStringLiteral("Failed to save client: %1").arg(last_db_error()));
            return;
        }
        _stored();
    } catch (const std::exception& e) {
        _fail("save_client", QStringLiteral("Failed to save client: %1").arg(error_text(e)));
    }
}

// Does nothing for the blank row, which has no id to attach a logo to, or when the file choice is
// cancelled.
void ClientManagerWindow::upload_logo(int row)
{
    const std::optional<qint64> id = rows_->row_id(row);
    if (!id)
        return;
    const QString path = message_box::open_file_name(this, QStringLiteral("Select Logo"),
                                                     QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        _fail("upload_logo", QStringLiteral("Failed to upload logo: %1").arg(file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it managed to read, so only the error state tells a broken read
    // from a complete one; without this test a truncated logo could be stored.
    if (file.error() != QFileDevice::NoError) {
        _fail("upload_logo", QStringLiteral("Failed to upload logo: %1").arg(file.errorString()));
        return;
    }
    if (!set_library_client_logo(connection_, *id, bytes)) {
        _fail("upload_logo", QStringLiteral("Failed to upload logo: %1").arg(last_db_error()));
        return;
    }
    _stored();
}

// Silently does nothing when the row has no client, the client has no logo, or its bytes give no
// image. The picture is shown through logo_viewer_, which the constructor sets to
// show_logo_dialog.
void ClientManagerWindow::view_logo(int row)
{
    try {
        const std::optional<qint64> id = rows_->row_id(row);
        const LibraryClient* client = id ? _client(*id) : nullptr;
        if (!client || !client->logo)
            return;
        const QImage logo = decode_logo_image(*client->logo);
        if (!logo.isNull())
            logo_viewer_(this, logo);
    } catch (const std::exception& e) {
        _fail("view_logo", QStringLiteral("Failed to view logo: %1").arg(error_text(e)));
    }
}

void ClientManagerWindow::remove_logo(int row)
{
    const std::optional<qint64> id = rows_->row_id(row);
    if (!id)
        return;
    if (!message_box::question(this, QStringLiteral("Confirm Remove"),
                               QStringLiteral("Are you sure you want to remove this logo?")))
        return;
    // An empty optional takes the logo away, where upload_logo passes the file's bytes through the
    // same call.
    if (!set_library_client_logo(connection_, *id, std::nullopt)) {
        _fail("remove_logo", QStringLiteral("Failed to remove logo: %1").arg(last_db_error()));
        return;
    }
    _stored();
}

// The confirmation, the delete and the messages for a missing or blank row come from the rule
// given to rows_ in the constructor.
void ClientManagerWindow::delete_client_at(int row)
{
    try {
        rows_->delete_row(row);
    } catch (const std::exception& e) {
        _fail("delete_selected_client", QStringLiteral("Failed to delete selected client: %1").arg(error_text(e)));
    }
}

void ClientManagerWindow::_on_cell_double_clicked(int row, int column)
{
    try {
        // Other columns are left to their own editors; the blank row has no id and is ignored.
        if (column == LOGO && rows_->row_id(row))
            upload_logo(row);
    } catch (const std::exception& e) {
        _fail("on_cell_double_clicked", QStringLiteral("Failed to handle double click: %1").arg(error_text(e)));
    }
}

// Acts on the selected row; position only decides where the menu opens. No menu appears for the
// blank row.
void ClientManagerWindow::_show_context_menu(const QPoint& position)
{
    try {
        const std::optional<int> row = rows_->selected_row();
        if (!row)
            return;
        const std::optional<qint64> id = rows_->row_id(*row);
        const LibraryClient* client = id ? _client(*id) : nullptr;
        if (!client)
            return;
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("client_context_menu"));
        QAction* upload = menu.addAction(QStringLiteral("Upload Logo"));
        // Both stay null for a client without a logo, since their entries are then not added.
        QAction* view = nullptr;
        QAction* remove = nullptr;
        if (client->logo) {
            view = menu.addAction(QStringLiteral("View Logo"));
            remove = menu.addAction(QStringLiteral("Remove Logo"));
        }
        QAction* erase = menu.addAction(QStringLiteral("Delete Client"));
        // Null when the menu is dismissed. The view and remove actions can be null as well, so
        // they are compared only when something was chosen; otherwise dismissing the menu of a
        // client without a logo would count as choosing View Logo.
        QAction* chosen = menu.exec(table_->viewport()->mapToGlobal(position));
        if (chosen == upload)
            upload_logo(*row);
        else if (chosen && chosen == view)
            view_logo(*row);
        else if (chosen && chosen == remove)
            remove_logo(*row);
        else if (chosen == erase)
            delete_client_at(*row);
    } catch (const std::exception& e) {
        _fail("show_context_menu", QStringLiteral("Failed to show context menu: %1").arg(error_text(e)));
    }
}

bool ClientManagerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != table_ || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    try {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad Enter on a logo goes on to the next client's short name.
        if (key->key() == Qt::Key_Enter && (key->modifiers() & Qt::KeypadModifier) && table_->currentColumn() == LOGO) {
            const int next = table_->currentRow() + 1;
            // On the last row there is nowhere to go, yet the key is still consumed below.
            if (next < table_->rowCount()) {
                table_->setCurrentCell(next, SHORT_NAME);
                table_->edit(table_->currentIndex());
            }
            return true;
        }
    } catch (const std::exception& e) {
        _fail("eventFilter", QStringLiteral("Failed to handle event: %1").arg(error_text(e)));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tolvane

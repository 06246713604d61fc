/*
 * Fills a table with a project's documents and shows the PDF of the current row in an edit pane
 * beside it. Row changes, reloads and imports lead to load_document_pdf, which either puts the
 * pane on screen and records the id in shown_id_, or falls back to the placeholder and clears that
 * id. Files picked for import or replacement go to the import controller, which hands their bytes
 * back to store_imported_file or store_replacement. Reloads and deletions block the table's
 * signals, because itemChanged writes to the database and currentCellChanged loads a PDF.
 */
#include "views/documents_manager.h"

#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_guard.h"
#include "core/db_operations/documents.h"
#include "core/error_log.h"
#include "pdf/annotated_export.h"
#include "pdf/pdf_utils.h"
#include "widgets/blank_row_table.h"
#include "widgets/message_box.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"
#include "widgets/pdf/pdf_export_dialog.h"
#include "widgets/pdf/pdf_import_controller.h"

#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("documents_view");
constexpr int NUMBER_COLUMN = 1;
constexpr int STATUS_TIMEOUT_MS = 2000;
const QString PDF_FILTER = QStringLiteral("PDF Files (*.pdf)");
// Indexed by table column. Column 0 is the ID, which is not a field to edit, so its slot is null
// and _handle_item_changed must reject it before looking here. An edit in column 2 updates
// "revision".
const char* const FIELDS[] = {nullptr, "document_number", "revision", "description"};

// Scans the whole list, which is acceptable because it runs only after a failed update, to tell a
// document that has vanished from a database error.
bool document_exists(const Connection& project, qint64 id)
{
    for (const DocumentSummary& d : get_documents(project))
        if (d.id == id)
            return true;
    return false;
}

} // namespace

DocumentsManager::DocumentsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("documents_page"))
{
    parts_ = build_pdf_list_page(page(), QStringLiteral("Documents"),
                                 {QStringLiteral("ID"), QStringLiteral("Document Number"), QStringLiteral("Revision"),
                                  QStringLiteral("Description")},
                                 QStringLiteral("<p>Select a document to view the PDF.</p>"));
    parts_.table->setObjectName(QStringLiteral("documents_table"));

    import_controller_ = new PdfImportController(parts_.progress_row, this);
    import_controller_->setObjectName(QStringLiteral("documents_import_controller"));
    window->register_pdf_import_controller(import_controller_);
    // Both buttons are off while files are being read. The table menu does not go through them, so
    // import_pdfs and replace_document check is_running() as well.
    connect(import_controller_, &PdfImportController::running_changed, this,
            [this](bool running) { _set_buttons_enabled(!running); });
    // Save As gives the page a new connection while it stays on screen: mark-up goes to the new file.
    connect(window, &ReviewApp::project_connection_changed, this, [this] {
        // `this->window()` is needed: a plain `window` would name the constructor's parameter,
        // which the lambda does not capture.
        if (pane_ && this->window()->has_project())
            pane_->set_project_db(this->window()->project_db);
    });

    connect(parts_.import_button, &QPushButton::clicked, this, &DocumentsManager::import_pdfs);
    connect(parts_.export_button, &QPushButton::clicked, this, &DocumentsManager::export_documents);
    connect(parts_.table, &QTableWidget::itemChanged, this, &DocumentsManager::_handle_item_changed);
    // Moving between the cells of one row changes only the column, so the PDF is not read again
    // and the pane keeps its state.
    connect(parts_.table, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous_row) {
        if (row != previous_row)
            load_document_pdf(row);
    });
    connect(parts_.table, &QWidget::customContextMenuRequested, this, &DocumentsManager::_show_table_menu);

    BlankRowTable::DeleteRule rule;
    rule.question = [this](int row) {
        return QStringLiteral("Are you sure you want to delete %1?")
            .arg(parts_.rows->text_or_position(row, NUMBER_COLUMN, QStringLiteral("Document")));
    };
    // The row is ignored because _delete_document finds it again from the id.
    rule.remove = [this](int, qint64 id) { _delete_document(id); };
    parts_.rows->set_delete_rule(std::move(rule));
    parts_.rows->fill({});
    // Lets eventFilter see the page's Show event, which picks the first document.
    page()->installEventFilter(this);
}

// Asked of the window on each call and not kept in a member, so a project opened or saved under
// another name is used from the next call on.
Connection DocumentsManager::_project() const
{
    return window()->project_db;
}

// Only `error` reaches the log; `text` is for the dialog. Loading passes an empty title, so a
// failure there is logged without interrupting the user.
void DocumentsManager::_fail(const char* function, const QString& title, const QString& text, const QString& error)
{
    log_error(window()->db_connection, UNIT, QString::fromLatin1(function), error);
    if (!title.isEmpty())
        message_box::warning(page(), title, text);
}

void DocumentsManager::_status(const QString& text)
{
    window()->statusBar()->showMessage(text, STATUS_TIMEOUT_MS);
}

void DocumentsManager::_set_buttons_enabled(bool enabled)
{
    parts_.import_button->setEnabled(enabled);
    parts_.export_button->setEnabled(enabled);
}

// The pane is kept once it has been made, so a non-null pane_ does not mean it is visible; the
// stack has to be asked too.
bool DocumentsManager::showing_pane() const
{
    return pane_ && parts_.viewer_stack->currentWidget() == pane_;
}

// The pane stays alive behind the placeholder with its last document still loaded. Clearing
// shown_id_ is what marks that content as no longer on show.
void DocumentsManager::_show_placeholder()
{
    shown_id_.reset();
    parts_.viewer_stack->setCurrentWidget(parts_.placeholder);
}

// row_id(0) has a value only for a stored document, so a list holding just the blank row selects
// nothing. As _delete_document leaves no current row, coming back to the page after a deletion
// also ends up here.
bool DocumentsManager::eventFilter(QObject* watched, QEvent* event)
{
    // Entering the page with documents and none current shows the first.
    if (watched == page() && event->type() == QEvent::Show && parts_.table->currentRow() < 0 && parts_.rows->row_id(0))
        _select(0);
    // The Show event is only observed; it still takes its normal course.
    return PageManager::eventFilter(watched, event);
}

// With signals blocked, moving the cell does not load the PDF by itself, and the call below loads
// it exactly once. That call also covers a refilled list where the row number stays the same, for
// which the currentCellChanged handler would do nothing.
void DocumentsManager::_select(int row)
{
    {
        const QSignalBlocker blocker(parts_.table);
        parts_.rows->select_cell(row, NUMBER_COLUMN);
    }
    load_document_pdf(row);
}

// --- list ------------------------------------------------------------------------------------------

void DocumentsManager::load_documents(std::optional<int> select_row)
{
    const Connection project = _project();
    if (project.is_null())
        return;
    try {
        // Taken before the refill, which replaces the rows and with them the current cell.
        const int previous_row = parts_.table->currentRow();
        QList<BlankRowTable::Row> rows;
        for (const DocumentSummary& d : get_documents(project))
            rows.append({d.id, {d.document_number, d.revision.value_or(QString()), d.description.value_or(QString())}});
        {
            // Without the blocker, filled cells would be reported as edits and
            // _handle_item_changed would write them back to the database.
            const QSignalBlocker blocker(parts_.table);
            parts_.rows->fill(rows);
        }
        shown_id_.reset();
        if (rows.isEmpty()) {
            _show_placeholder();
            return;
        }
        const int last = static_cast<int>(rows.size()) - 1;
        int row = 0;
        // With three documents `last` is 2: a select_row of -1 or 7 gives row 2. Without
        // select_row, a previous row of 1 stays 1, while 3 (the blank row) or 5 gives 3, and
        // _select then shows the placeholder.
        if (select_row)
            row = *select_row < 0 ? last : std::min(*select_row, last);
        else if (previous_row >= 0)
            row = std::min(previous_row, last + 1); // the blank row may stay current
        _select(row);
    } catch (const std::exception& e) {
        _fail("load_documents", QString(), QString(), error_text(e));
    }
}

// Shows the PDF of `row`, or the placeholder when there is no project, no stored document, no PDF,
// or an error. The pane is built for the first PDF and reused for later ones, so its signals are
// connected just once.
void DocumentsManager::load_document_pdf(int row)
{
    const Connection project = _project();
    // Qt reports row -1 when no cell is current.
    if (project.is_null() || row < 0 || parts_.rows->is_blank_row(row)) {
        _show_placeholder();
        return;
    }
    try {
        const std::optional<qint64> id = parts_.rows->row_id(row);
        const std::optional<QByteArray> pdf = id ? get_document_pdf(project, *id) : std::nullopt;
        // No PDF is a normal state: a document typed into the blank row is inserted without one.
        if (!pdf || pdf->isEmpty()) {
            _show_placeholder();
            return;
        }
        if (!pane_) {
            pane_ = new DrawingEditPane(project, *id, *pdf, QStringLiteral("document"), true, parts_.viewer_stack);
            connect(pane_->viewer(), &QWidget::customContextMenuRequested, this, &DocumentsManager::_show_viewer_menu);
            connect(pane_, &DrawingEditPane::rotate_requested, this, &DocumentsManager::rotate_document);
            parts_.viewer_stack->addWidget(pane_);
        } else {
            // The connection goes first, so that the pane works on the current project before it
            // takes over a document from it.
            pane_->set_project_db(project);
            pane_->load_owner(*id, *pdf);
        }
        parts_.viewer_stack->setCurrentWidget(pane_);
        // Set last, so it names a document only once the pane really shows it; a failure on the
        // way ends in _show_placeholder, which clears it.
        shown_id_ = id;
    } catch (const std::exception& e) {
        _fail("load_document_pdf", QString(), QString(), error_text(e));
        _show_placeholder();
    }
}

// --- import and replace ------------------------------------------------------------------------------

void DocumentsManager::import_pdfs()
{
    // Checked here and not left to the disabled button, since the table menu can also start an
    // import.
    if (_project().is_null() || import_controller_->is_running())
        return;
    try {
        const QStringList paths = message_box::open_file_names(page(), QStringLiteral("Import PDFs"), PDF_FILTER);
        if (paths.isEmpty())
            return;
        // The first callback stores one file and returns whether that worked; the second gets the
        // number imported, for the status bar.
        const bool started = import_controller_->start(
            paths,
            [this](const QString& path, const QByteArray& bytes, const QString& error) {
                return store_imported_file(path, bytes, error);
            },
            [this](int imported) { _status(QStringLiteral("Imported %1 document(s)").arg(imported)); });
        // When no run starts, the buttons are enabled here without waiting for running_changed.
        if (!started)
            _set_buttons_enabled(true);
    } catch (const std::exception& e) {
        _set_buttons_enabled(true);
        _fail("import_pdfs", QStringLiteral("Import Error"),
              QStringLiteral("Failed to import PDFs: %1").arg(error_text(e)), error_text(e));
    }
}

// Stores one file as a new document and returns whether it was stored. An error text alone does
// not stop it: if bytes came along, the error is logged and the bytes are still checked and
// stored. Only empty bytes end the attempt at once.
bool DocumentsManager::store_imported_file(const QString& path, const QByteArray& bytes, const QString& error)
{
    if (!error.isEmpty())
        _fail("import_pdfs", QString(), QString(), QStringLiteral("%1: %2").arg(path, error));
    if (bytes.isEmpty()) {
        message_box::warning(page(), QStringLiteral("Import Error"),
                             QStringLiteral("Failed to import %1: %2").arg(path, error));
        return false;
    }
    // Looked up now and not captured in import_pdfs, because the project may have changed since
    // the files were chosen.
    const Connection project = _project();
    if (project.is_null())
        return false;
    try {
        // Bad bytes make this throw, so they never reach insert_document and are reported in the
        // same way as a failed insert.
        check_pdf(bytes);
        // Only the lower-case extension goes: "Spec.PDF" keeps its name as it is.
        const QString number = QFileInfo(path).fileName().remove(QStringLiteral(".pdf"));
        if (!insert_document(project, number, QString(), QString(), bytes))
            throw NotStoredError(last_db_error());
    } catch (const std::exception& e) {
        _fail("import_pdfs", QStringLiteral("Import Error"),
              QStringLiteral("Failed to import %1: %2").arg(path, error_text(e)), error_text(e));
        return false;
    }
    // The list is in creation order, so -1 selects the document just added. This runs after each
    // stored file, so the list grows while the import is still going on.
    load_documents(-1);
    return true;
}

void DocumentsManager::replace_document()
{
    const std::optional<qint64> id = parts_.rows->row_id(parts_.table->currentRow());
    if (_project().is_null() || !id || import_controller_->is_running())
        return;
    const QString path = message_box::open_file_name(page(), QStringLiteral("Replace Document"), PDF_FILTER);
    if (path.isEmpty())
        return;
    // The id is fixed before the file is read. The user may select another row meanwhile, and the
    // bytes must still go to the document that was chosen.
    const qint64 document_id = *id;
    // There is no callback for the end of the run: store_replacement reports success itself.
    const bool started = import_controller_->start({path},
                                                   [this, document_id](const QString& file, const QByteArray& bytes,
                                                                       const QString& error) {
                                                       return store_replacement(document_id, file, bytes, error);
                                                   });
    if (!started)
        _set_buttons_enabled(true);
}

// Stores new bytes for a document that already exists, leaving its number, revision and
// description alone. Returns true only once the bytes are in the database.
bool DocumentsManager::store_replacement(qint64 document_id, const QString& path, const QByteArray& bytes,
                                         const QString& error)
{
    Q_UNUSED(path)
    if (!error.isEmpty())
        _fail("replace_document", QString(), QString(), error);
    if (bytes.isEmpty()) {
        message_box::warning(page(), QStringLiteral("Replace Error"),
                             QStringLiteral("Failed to replace document: %1").arg(error));
        return false;
    }
    const Connection project = _project();
    if (project.is_null())
        return false;
    try {
        // Bytes that are not a PDF never replace the stored one.
        check_pdf(bytes);
        // The document may have been deleted while the file was being read; the message then says
        // so instead of quoting the database.
        if (!update_document_pdf(project, document_id, bytes))
            throw NotStoredError(document_exists(project, document_id)
                                     ? last_db_error()
                                     : QStringLiteral("the document no longer exists"));
    } catch (const std::exception& e) {
        _fail("replace_document", QStringLiteral("Replace Error"),
              QStringLiteral("Failed to replace document: %1").arg(error_text(e)), error_text(e));
        return false;
    }
    // The pane is refreshed only if it still shows this document. If the user has moved on, the
    // new bytes are read when the row is next loaded.
    if (showing_pane() && shown_id_ == document_id)
        pane_->reload_pdf(bytes);
    _status(QStringLiteral("Document replaced"));
    return true;
}

// --- typing, deleting, clearing ------------------------------------------------------------------------

void DocumentsManager::_handle_item_changed(QTableWidgetItem* item)
{
    const Connection project = _project();
    // Column 0 has no entry in FIELDS, and 3 is its last index.
    if (!item || project.is_null() || item->column() < 1 || item->column() > 3)
        return;
    const int row = item->row();
    try {
        // A row with an id is a stored document, so only the edited field is written. A row
        // without one is the blank row, which becomes a document further down.
        if (const std::optional<qint64> id = parts_.rows->row_id(row)) {
            if (!update_document_field(project, *id, QString::fromLatin1(FIELDS[item->column()]), item->text())) {
                // Read before load_documents, whose own queries could replace it. The reload puts
                // the stored text back in place of the rejected edit.
                const QString reason = last_db_error();
                load_documents(row);
                throw NotStoredError(reason);
            }
            return;
        }
        QStringList texts;
        for (int column = 1; column <= 3; ++column) {
            const QTableWidgetItem* cell = parts_.table->item(row, column);
            texts << (cell ? cell->text() : QString());
        }
        // Typing only spaces into the blank row stores nothing. Typing "A-1" as the number inserts
        // ("A-1", "", ""), and a revision typed afterwards takes the update path above.
        if (texts.join(QString()).trimmed().isEmpty())
            return;
        const std::optional<qint64> id = insert_document(project, texts.at(0), texts.at(1), texts.at(2));
        if (!id) {
            const QString reason = last_db_error();
            load_documents(row);
            throw NotStoredError(reason);
        }
        // The id turns this row into a stored document, so its next edit updates it instead of
        // inserting a second one. The list then needs a fresh blank row.
        parts_.rows->set_row_id(row, *id);
        parts_.rows->append_blank_row();
    } catch (const std::exception& e) {
        _fail("handle_item_changed", QStringLiteral("Document Change Error"),
              QStringLiteral("Failed to update document: %1").arg(error_text(e)), error_text(e));
    }
}

void DocumentsManager::_delete_document(qint64 id)
{
    const Connection project = _project();
    if (project.is_null())
        return;
    // The database goes first: on failure the row stays, in step with what is still stored.
    if (!delete_document(project, id)) {
        const QString reason = last_db_error();
        _fail("delete_document", QStringLiteral("Delete Error"),
              QStringLiteral("Failed to delete document: %1").arg(reason), reason);
        return;
    }
    {
        const QSignalBlocker blocker(parts_.table);
        parts_.rows->remove_row_of_id(id);
        // No document is current afterwards. Otherwise the selection would rest on a neighbour
        // whose PDF is not on show, as blocked signals load nothing.
        parts_.table->setCurrentCell(-1, -1);
    }
    _show_placeholder();
    _status(QStringLiteral("Document deleted"));
}

void DocumentsManager::clear_all()
{
    const Connection project = _project();
    if (project.is_null())
        return;
    if (!message_box::question(page(), QStringLiteral("Confirm Clear All"),
                               QStringLiteral("Are you sure you want to delete all documents?")))
        return;
    if (!clear_documents(project)) {
        const QString reason = last_db_error();
        _fail("clear_all", QStringLiteral("Clear Error"), QStringLiteral("Failed to clear documents: %1").arg(reason),
              reason);
        return;
    }
    load_documents();
    // load_documents catches its own errors, so the placeholder is set here as well; a cleared
    // document does not stay in view if the reload fails.
    _show_placeholder();
    _status(QStringLiteral("All documents cleared"));
}

// --- viewer ----------------------------------------------------------------------------------------

void DocumentsManager::rotate_document(int degrees)
{
    // The pane must be in view and the current row must be a stored document, because rotation
    // works on what the pane holds.
    if (!showing_pane() || !parts_.rows->row_id(parts_.table->currentRow()))
        return;
    try {
        pane_->set_project_db(_project());
        // The sign alone picks the wording: 90 reads "clockwise", -90 "anti-clockwise". Without a
        // true result there is no message.
        if (pane_->rotate(degrees))
            _status(QStringLiteral("Document rotated 90° %1")
                        .arg(degrees > 0 ? QStringLiteral("clockwise") : QStringLiteral("anti-clockwise")));
    } catch (const std::exception& e) {
        _fail("rotate_document", QStringLiteral("Rotation Error"),
              QStringLiteral("Failed to rotate document: %1").arg(error_text(e)), error_text(e));
    }
}

// Fits the page width, where the drawings page fits the whole sheet. Does nothing while the
// placeholder is up, even though the hidden pane still exists.
void DocumentsManager::fit_to_view()
{
    if (showing_pane())
        pane_->viewer()->setZoomMode(QPdfView::ZoomMode::FitToWidth);
}

void DocumentsManager::export_documents()
{
    run_pdf_export(window(), _project(), documents_export_config());
}

void DocumentsManager::_show_viewer_menu(const QPoint& position)
{
    if (!pane_)
        return;
    exec_pdf_viewer_menu(
        pane_, pane_->viewer()->mapToGlobal(position), [this] { fit_to_view(); },
        [this](int degrees) { rotate_document(degrees); });
}

void DocumentsManager::_show_table_menu(const QPoint& position)
{
    if (_project().is_null())
        return;
    // Covers the chosen action too: replace_document and clear_all have no handler of their own.
    try {
        const QModelIndex index = parts_.table->indexAt(position);
        if (!index.isValid())
            return;
        // Makes the clicked row current, since replace_document works on the current row. Through
        // currentCellChanged this also shows that row's PDF.
        parts_.table->setCurrentCell(index.row(), index.column());
        QMenu menu(parts_.table);
        QAction* import_action = menu.addAction(QStringLiteral("Import PDFs"));
        // Stays null on the blank row, where there is nothing to replace. A dismissed menu returns
        // null too, so `chosen` is tested before the two are compared; otherwise closing the menu
        // there would count as choosing Replace.
        QAction* replace_action = nullptr;
        if (parts_.rows->row_id(index.row())) {
            replace_action = menu.addAction(QStringLiteral("Replace Document"));
            menu.addSeparator();
        }
        QAction* clear_action = menu.addAction(QStringLiteral("Clear All"));
        const QAction* chosen = menu.exec(parts_.table->viewport()->mapToGlobal(position));
        if (chosen == import_action)
            import_pdfs();
        else if (chosen && chosen == replace_action)
            replace_document();
        else if (chosen == clear_action)
            clear_all();
    } catch (const std::exception& e) {
        _fail("show_context_menu", QStringLiteral("Context Menu Error"),
              QStringLiteral("Failed to show context menu: %1").arg(error_text(e)), error_text(e));
    }
}

} // namespace tolvane

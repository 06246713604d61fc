/*
 * Keeps a table of a project's drawings and shows the sheet of the current row in an edit pane
 * beside it. Imported files are split into pages, and each page is stored as a drawing of its own;
 * a replacement does the same with the pages after the first. Selecting, reloading and deleting
 * lead to load_drawing_pdf, which sets shown_id_ along with the pane or clears it with the
 * placeholder. Once the pane's pictures are complete, a timer leads to _prefetch_next, which
 * renders the following drawing ahead. Moving a row swaps two drawings in the database and then
 * refills the list.
 */
#include "views/drawings_manager.h"

#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_guard.h"
#include "core/db_operations/drawings.h"
#include "core/error_log.h"
#include "pdf/annotated_export.h"
#include "pdf/pdf_utils.h"
#include "widgets/blank_row_table.h"
#include "widgets/message_box.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"
#include "widgets/pdf/pdf_export_dialog.h"
#include "widgets/pdf/pdf_import_controller.h"

#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("drawings_view");
constexpr int NUMBER_COLUMN = 1;
constexpr int STATUS_TIMEOUT_MS = 2000;
const QString PDF_FILTER = QStringLiteral("PDF Files (*.pdf)");

// The number of page `page` (counted from 1) of a file split into drawings: at least two digits.
QString page_number_suffix(int page)
{
    // Page 3 gives " - 03" and page 120 gives " - 120": the width of 2 is a minimum. The zero
    // keeps names in page order when sorted as text, up to page 99.
    return QStringLiteral(" - ") + QStringLiteral("%1").arg(page, 2, 10, QLatin1Char('0'));
}

// Indexed by table column. Slot 0 belongs to the ID and is null, so _handle_item_changed lets only
// columns 1 to 3 through. An edit in column 3 updates "title".
const char* const FIELDS[] = {nullptr, "drawing_number", "revision", "title"};

} // namespace

DrawingsManager::DrawingsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("drawings_page"))
{
    parts_ = build_pdf_list_page(page(), QStringLiteral("Drawings"),
                                 {QStringLiteral("ID"), QStringLiteral("Drawing Number"), QStringLiteral("Revision"),
                                  QStringLiteral("Title")},
                                 QStringLiteral("<p>Select a drawing to view the PDF.</p>"));
    parts_.table->setObjectName(QStringLiteral("drawings_table"));
    // The next drawing is rendered ahead once the user has stayed on one for a moment: a render
    // cannot be stopped, so one begun for a drawing passed by would hold up the one chosen.
    prefetch_timer_ = new QTimer(this);
    // Fires once per start, and starting it again begins the wait anew, so only a drawing the user
    // rests on leads to a prefetch.
    prefetch_timer_->setSingleShot(true);
    prefetch_timer_->setInterval(PREFETCH_DELAY_MS);
    connect(prefetch_timer_, &QTimer::timeout, this, &DrawingsManager::_prefetch_next);

    import_controller_ = new PdfImportController(parts_.progress_row, this);
    import_controller_->setObjectName(QStringLiteral("drawings_import_controller"));
    window->register_pdf_import_controller(import_controller_);
    // Import and export are both disabled for the length of a run. The table menu bypasses the
    // buttons, so import_pdfs and replace_drawing test is_running() themselves.
    connect(import_controller_, &PdfImportController::running_changed, this,
            [this](bool running) { _set_buttons_enabled(!running); });
    // Save As gives the page a new connection while it stays on screen: mark-up goes to the new file.
    connect(window, &ReviewApp::project_connection_changed, this, [this] {
        // A plain `window` would mean the constructor's parameter, which is not captured here;
        // `this->window()` reaches the member function.
        if (pane_ && this->window()->has_project())
            pane_->set_project_db(this->window()->project_db);
    });

    connect(parts_.import_button, &QPushButton::clicked, this, &DrawingsManager::import_pdfs);
    connect(parts_.export_button, &QPushButton::clicked, this, &DrawingsManager::export_drawings);
    connect(parts_.table, &QTableWidget::itemChanged, this, &DrawingsManager::_handle_item_changed);
    // A change of column within the same row does not read the sheet again.
    connect(parts_.table, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous_row) {
        if (row != previous_row)
            load_drawing_pdf(row);
    });
    connect(parts_.table, &QWidget::customContextMenuRequested, this, &DrawingsManager::_show_table_menu);

    BlankRowTable::DeleteRule rule;
    rule.question = [this](int row) {
        return QStringLiteral("Are you sure you want to delete drawing %1?")
            .arg(parts_.rows->text_or_position(row, NUMBER_COLUMN, QStringLiteral("Drawing")));
    };
    // The row is passed on as well as the id, because _delete_drawing uses it to choose which
    // drawing to show next.
    rule.remove = [this](int row, qint64 id) { _delete_drawing(row, id); };
    parts_.rows->set_delete_rule(std::move(rule));
    // The list asks this handler to carry out a move; its result says whether the new order was
    // stored.
    parts_.rows->set_swap_handler([this](qint64 moved, qint64 neighbour) { return _swap(moved, neighbour); });
    parts_.rows->fill({});
}

Connection DrawingsManager::_project() const
{
    return window()->project_db;
}

// Writes to the project's own database and shows nothing. Callers whose failure the user must know
// about add a warning themselves.
void DrawingsManager::_log(const char* function, const QString& text) const
{
    log_error(_project(), UNIT, QString::fromLatin1(function), text);
}

void DrawingsManager::_status(const QString& text)
{
    window()->statusBar()->showMessage(text, STATUS_TIMEOUT_MS);
}

void DrawingsManager::_set_buttons_enabled(bool enabled)
{
    parts_.import_button->setEnabled(enabled);
    parts_.export_button->setEnabled(enabled);
}

// pane_ outlives its time on screen, so the stack decides whether it is the widget in view.
bool DrawingsManager::showing_pane() const
{
    return pane_ && parts_.viewer_stack->currentWidget() == pane_;
}

// The pane is only hidden and keeps its last sheet. With shown_id_ cleared, that sheet no longer
// counts as shown.
void DrawingsManager::_show_placeholder()
{
    shown_id_.reset();
    parts_.viewer_stack->setCurrentWidget(parts_.placeholder);
}

// --- list ------------------------------------------------------------------------------------------

void DrawingsManager::load_drawings(int select_row)
{
    const Connection project = _project();
    if (project.is_null())
        return;
    try {
        QList<BlankRowTable::Row> rows;
        for (const DrawingSummary& d : get_drawings(project))
            rows.append({d.id, {d.drawing_number, d.revision.value_or(QString()), d.title.value_or(QString())}});
        {
            // The rows are new: whatever the pane showed is read again.
            const QSignalBlocker blocker(parts_.table);
            parts_.rows->fill(rows);
        }
        // Forgets the shown drawing before the new row is loaded, so the id cannot outlast the
        // list it came from.
        shown_id_.reset();
        if (rows.isEmpty()) {
            _show_placeholder();
            return;
        }
        const int last = static_cast<int>(rows.size()) - 1;
        // With five drawings `last` is 4: -1 gives 4, 2 stays 2, and 9 is cut to 4. The blank row
        // is never chosen here.
        const int row = select_row < 0 ? last : std::min(select_row, last);
        {
            // Blocked so that the sheet is loaded once, by the call below. Relying on the signal
            // would fail when the row number stays the same although the rows are new.
            const QSignalBlocker blocker(parts_.table);
            parts_.rows->select_cell(row, NUMBER_COLUMN);
        }
        load_drawing_pdf(row);
    } catch (const std::exception& e) {
        _log("load_drawings", error_text(e));
    }
}

// Shows the sheet of `row`, or the placeholder when there is no project, no stored drawing, no
// sheet, or an error. The first sheet creates the pane, and later ones reuse it.
void DrawingsManager::load_drawing_pdf(int row)
{
    // Comes before every early return: a wait begun for the previous drawing must not start a
    // render once another row has been chosen.
    prefetch_timer_->stop();
    const Connection project = _project();
    if (project.is_null() || row < 0 || parts_.rows->is_blank_row(row)) {
        _show_placeholder();
        return;
    }
    try {
        const std::optional<qint64> id = parts_.rows->row_id(row);
        if (!id) {
            _show_placeholder();
            return;
        }
        const std::optional<QByteArray> pdf = get_drawing_pdf(project, *id);
        // A drawing typed into the blank row is stored without a sheet, so this is an ordinary
        // case and is not logged.
        if (!pdf || pdf->isEmpty()) {
            _show_placeholder();
            return;
        }
        if (!pane_) {
            pane_ = new DrawingEditPane(project, *id, *pdf, QStringLiteral("drawing"), false, parts_.viewer_stack);
            connect(pane_->viewer(), &QWidget::customContextMenuRequested, this, &DrawingsManager::_show_viewer_menu);
            // QTimer::start is overloaded, and qOverload<>() picks the one without arguments,
            // which uses the interval set in the constructor. Each completed drawing restarts the
            // wait.
            connect(pane_->viewer(), &CustomPdfView::pictures_complete, prefetch_timer_,
                    qOverload<>(&QTimer::start));
            connect(pane_, &DrawingEditPane::rotate_requested, this, &DrawingsManager::rotate_drawing);
            parts_.viewer_stack->addWidget(pane_);
        } else {
            // The pane may still hold an earlier project's connection, so this is replaced before
            // the new drawing is loaded.
            pane_->set_project_db(project);
            pane_->load_drawing(*id, *pdf);
        }
        parts_.viewer_stack->setCurrentWidget(pane_);
        // Recorded only when the sheet is in place; on an exception the placeholder clears it
        // instead.
        shown_id_ = id;
    } catch (const std::exception& e) {
        _log("load_drawing_pdf", error_text(e));
        _show_placeholder();
    }
}

void DrawingsManager::_prefetch_next()
{
    // Once the drawing in view is drawn, the one below it in the list is rendered ahead.
    const Connection project = _project();
    if (!pane_ || project.is_null())
        return;
    // With no current row, currentRow() is -1 and `next` is 0, which the test below rejects. From
    // row 3 the candidate is row 4, unless that is the blank row or past the end.
    const int next = parts_.table->currentRow() + 1;
    if (next <= 0 || next >= parts_.table->rowCount() || parts_.rows->is_blank_row(next))
        return;
    try {
        const std::optional<qint64> id = parts_.rows->row_id(next);
        // Nothing to prepare if that drawing is already the one in the pane.
        if (!id || *id == shown_id_.value_or(0))
            return;
        const std::optional<QByteArray> pdf = get_drawing_pdf(project, *id);
        // Uses the same zoom mode as fit_to_view. The result is only prepared; neither the pane
        // nor shown_id_ changes here.
        if (pdf && !pdf->isEmpty())
            pane_->viewer()->prefetch(*pdf, QPdfView::ZoomMode::FitInView);
    } catch (const std::exception& e) {
        // Only logged: a failed prefetch changes nothing on screen, and the drawing is loaded in
        // the normal way when it is selected.
        _log("prefetch_next", error_text(e));
    }
}

// --- import and replace ------------------------------------------------------------------------------

void DrawingsManager::import_pdfs()
{
    if (_project().is_null() || import_controller_->is_running())
        return;
    const QStringList paths = message_box::open_file_names(page(), QStringLiteral("Select PDF Files"), PDF_FILTER);
    if (paths.isEmpty())
        return;
    // Control returns here as soon as the run is started or refused. Each file then arrives in
    // store_imported_file, and the second callback reports the number imported.
    const bool started = import_controller_->start(
        paths,
        [this](const QString& path, const QByteArray& bytes, const QString& error) {
            return store_imported_file(path, bytes, error);
        },
        [this](int imported) { _status(QStringLiteral("Imported %1 PDF(s)").arg(imported)); });
    // No run means the buttons are enabled directly, without waiting for running_changed.
    if (!started)
        _set_buttons_enabled(true);
}

// Turns one file into one drawing per page and returns true if at least one was stored. An error
// text that comes with bytes is logged but does not stop the import; empty bytes do.
bool DrawingsManager::store_imported_file(const QString& path, const QByteArray& bytes, const QString& error)
{
    if (!error.isEmpty())
        _log("import_pdfs", QStringLiteral("%1: %2").arg(path, error));
    if (bytes.isEmpty()) {
        message_box::warning(page(), QStringLiteral("Import Error"),
                             QStringLiteral("Failed to import %1: %2").arg(path, error));
        return false;
    }
    // Asked for again at this point, because the project may have been closed or switched since
    // the files were picked.
    const Connection project = _project();
    if (project.is_null())
        return false;
    QList<QByteArray> pages;
    try {
        check_pdf(bytes);
        // The whole file is split before anything is inserted, so a file that cannot be split adds
        // no drawings at all.
        pages = split_pdf_pages(bytes);
    } catch (const std::exception& e) {
        _log("import_pdfs", error_text(e));
        message_box::warning(page(), QStringLiteral("Import Error"),
                             QStringLiteral("Failed to import %1: %2").arg(path, error_text(e)));
        return false;
    }
    // Only the last suffix is dropped: "A.1.pdf" gives "A.1".
    const QString base = QFileInfo(path).completeBaseName();
    int stored = 0;
    for (int i = 0; i < pages.size(); ++i) {
        // "Plan.pdf" with a single page becomes "Plan"; with three pages it becomes "Plan - 01",
        // "Plan - 02" and "Plan - 03".
        const QString number = pages.size() == 1 ? base : base + page_number_suffix(i + 1);
        // Pages are stored one by one, with no shared transaction: a page that fails is reported,
        // and the others are still kept.
        if (insert_drawing(project, number, QString(), QString(), pages.at(i))) {
            ++stored;
        } else {
            message_box::warning(page(), QStringLiteral("Import Error"),
                                 QStringLiteral("Failed to store %1 from %2").arg(number, path));
        }
    }
    // Runs even when some pages failed, so the list matches what was stored. The -1 selects the
    // last drawing.
    load_drawings(-1);
    return stored > 0;
}

void DrawingsManager::replace_drawing()
{
    // Row and id are both remembered. The id says which drawing gets the new sheet, and the row
    // later helps to tell whether the user is still on it.
    const int row = parts_.table->currentRow();
    const std::optional<qint64> id = parts_.rows->row_id(row);
    if (_project().is_null() || !id || import_controller_->is_running())
        return;
    const QString path = message_box::open_file_name(page(), QStringLiteral("Select New PDF"), PDF_FILTER);
    if (path.isEmpty())
        return;
    const qint64 drawing_id = *id;
    const bool started = import_controller_->start({path},
                                                   [this, drawing_id, row](const QString& file, const QByteArray& bytes,
                                                                           const QString& error) {
                                                       return store_replacement(drawing_id, row, file, bytes, error);
                                                   });
    if (!started)
        _set_buttons_enabled(true);
}

// Puts the first page of the file in place of the drawing's sheet and adds a new drawing for each
// further page. Returns false with the stored drawings unchanged if a step fails.
bool DrawingsManager::store_replacement(qint64 drawing_id, int row, const QString& path, const QByteArray& bytes,
                                        const QString& error)
{
    Q_UNUSED(path)
    if (!error.isEmpty())
        _log("replace_drawing", error);
    if (bytes.isEmpty()) {
        message_box::warning(page(), QStringLiteral("Replace Error"),
                             QStringLiteral("Failed to replace drawing: %1").arg(error));
        return false;
    }
    const Connection project = _project();
    if (project.is_null())
        return false;
    QList<QByteArray> pages;
    try {
        // Bytes that are not a PDF never reach the file: the stored sheet stays as it is.
        check_pdf(bytes);
        pages = split_pdf_pages(bytes);
        // The current number is read from the database because the further pages are named after
        // it. Finding none also shows that the drawing was deleted while the file was being read.
        std::optional<QString> number;
        for (const DrawingSummary& d : get_drawings(project))
            if (d.id == drawing_id)
                number = d.drawing_number;
        if (!number)
            throw NotStoredError(QStringLiteral("the drawing no longer exists"));
        // The sheet and the drawings made of further pages are stored together or not at all.
        Transaction transaction(project);
        // A step that was not stored throws, which leaves the block before commit() is reached.
        require_stored(update_drawing_pdf(project, drawing_id, pages.first()));
        // Starts at 1 because page 0 went into the existing drawing, which keeps its number. For
        // "A-10" and three pages the new drawings are "A-10 - 02" and "A-10 - 03".
        for (int i = 1; i < pages.size(); ++i)
            require_stored(
                insert_drawing(project, *number + page_number_suffix(i + 1), QString(), QString(), pages.at(i)));
        transaction.commit();
    } catch (const std::exception& e) {
        _log("replace_drawing", error_text(e));
        message_box::warning(page(), QStringLiteral("Replace Error"),
                             QStringLiteral("Failed to replace drawing: %1").arg(error_text(e)));
        return false;
    }
    // More pages mean more rows, so the list is read again. std::max is needed because
    // load_drawings takes a negative row to mean the last one, which would jump away from the
    // replaced drawing if its row were not found.
    if (pages.size() > 1) {
        // New drawings go to the end, so the replaced one keeps its row.
        load_drawings(std::max(0, parts_.rows->row_of_id(drawing_id)));
    } else if (parts_.table->currentRow() == row && parts_.rows->row_id(row) == drawing_id && pane_ &&
               shown_id_ == drawing_id) {
        // A single page leaves the list as it was, so only the pane is refreshed, and only if the
        // user is still on this drawing. Otherwise the new sheet is read when its row is next
        // loaded.
        pane_->reload_pdf(pages.first());
    }
    _status(QStringLiteral("Drawing replaced successfully"));
    return true;
}

// --- typing, deleting, moving, clearing ----------------------------------------------------------------

void DrawingsManager::_handle_item_changed(QTableWidgetItem* item)
{
    const Connection project = _project();
    // Column 0 is the ID and has no entry in FIELDS; 3 is the last valid index.
    if (!item || project.is_null() || item->column() < 1 || item->column() > 3)
        return;
    const int row = item->row();
    try {
        // An id means the drawing is already stored, and just the edited field is written. Without
        // one, the edit was made in the blank row and may create a drawing.
        if (const std::optional<qint64> id = parts_.rows->row_id(row)) {
            if (!update_drawing_field(project, *id, QString::fromLatin1(FIELDS[item->column()]), item->text())) {
                // The reason is fetched before load_drawings runs further queries. The reload then
                // restores the stored text in the cell.
                message_box::not_saved(page(), last_db_error());
                load_drawings(row);
            }
            return;
        }
        QStringList texts;
        for (int column = 1; column <= 3; ++column) {
            const QTableWidgetItem* cell = parts_.table->item(row, column);
            texts << (cell ? cell->text() : QString());
        }
        // A blank row with nothing but spaces is not stored. The first real text in any of the
        // three columns creates the drawing, with the other two as they stand.
        if (texts.join(QString()).trimmed().isEmpty())
            return;
        const std::optional<qint64> id = insert_drawing(project, texts.at(0), texts.at(1), texts.at(2));
        if (!id) {
            message_box::not_saved(page(), last_db_error());
            load_drawings(row);
            return;
        }
        // From now on edits in this row update the drawing instead of inserting another. A new
        // blank row takes over its former role.
        parts_.rows->set_row_id(row, *id);
        parts_.rows->append_blank_row();
    } catch (const std::exception& e) {
        _log("handle_item_changed", error_text(e));
    }
}

void DrawingsManager::_delete_drawing(int row, qint64 id)
{
    const Connection project = _project();
    if (project.is_null())
        return;
    if (!delete_drawing(project, id)) {
        // The drawing is still in the file, so it stays in the list.
        const QString reason = last_db_error();
        _log("delete_drawing", reason);
        message_box::warning(page(), QStringLiteral("Delete Error"),
                             QStringLiteral("Failed to delete drawing: %1").arg(reason));
        return;
    }
    {
        // Removing a row can move the current cell, and the signal would load a sheet before the
        // next row has been settled below.
        const QSignalBlocker blocker(parts_.table);
        parts_.rows->remove_row_of_id(id);
    }
    const int remaining = parts_.table->rowCount() - 1; // without the blank row
    if (remaining <= 0) {
        _show_placeholder();
        return;
    }
    // Deleting row 1 of five leaves four, so `next` is 1, the drawing that followed. Deleting row
    // 4, the last, gives min(4, 3) = 3, the new last drawing.
    const int next = std::min(row, remaining - 1);
    {
        const QSignalBlocker blocker(parts_.table);
        parts_.rows->select_cell(next, NUMBER_COLUMN);
    }
    // Called directly because signals were blocked, and because the same row number now stands for
    // another drawing.
    load_drawing_pdf(next);
}

// Exchanges two neighbouring drawings in the stored order and returns whether that was saved. The
// list is refilled only after the database has accepted the swap, so a failure leaves both as they
// were.
bool DrawingsManager::_swap(qint64 moved_id, qint64 neighbour_id)
{
    const Connection project = _project();
    if (project.is_null())
        return false;
    // Read before the refill, while the rows are still in the old order: the neighbour's row is
    // where the moved drawing will end up. Moving row 4 up past row 3 makes this 3.
    const int target_row = parts_.rows->row_of_id(neighbour_id);
    if (!swap_drawing_order(project, moved_id, neighbour_id)) {
        _log("move_drawing", last_db_error());
        return false;
    }
    // The moved drawing keeps showing: only the list is read again.
    const std::optional<qint64> shown = shown_id_;
    {
        const QSignalBlocker blocker(parts_.table);
        QList<BlankRowTable::Row> rows;
        for (const DrawingSummary& d : get_drawings(project))
            rows.append({d.id, {d.drawing_number, d.revision.value_or(QString()), d.title.value_or(QString())}});
        // Unlike load_drawings, this leaves shown_id_ alone, so the pane need not read the sheet
        // again and keeps its state.
        parts_.rows->fill(rows);
        parts_.rows->select_cell(target_row, NUMBER_COLUMN);
    }
    // Loads only if the pane showed some other drawing or was hidden; the current row is by now
    // the moved drawing.
    if (shown != moved_id || !showing_pane())
        load_drawing_pdf(parts_.table->currentRow());
    return true;
}

// Only asks the list to move its selected row; the database work is done in _swap, which was set
// as the list's swap handler.
void DrawingsManager::move_drawing_up()
{
    parts_.rows->move_selected(-1);
}

void DrawingsManager::move_drawing_down()
{
    parts_.rows->move_selected(1);
}

void DrawingsManager::clear_all()
{
    const Connection project = _project();
    if (project.is_null())
        return;
    if (!message_box::question(page(), QStringLiteral("Confirm Clear All"),
                               QStringLiteral("Are you sure you want to delete all drawings?")))
        return;
    // On failure the list and the pane stay as they are, since the drawings are still stored.
    if (!clear_drawings(project)) {
        const QString reason = last_db_error();
        _log("clear_all", reason);
        message_box::warning(page(), QStringLiteral("Clear Error"),
                             QStringLiteral("Failed to clear drawings: %1").arg(reason));
        return;
    }
    load_drawings();
    // load_drawings handles its own errors and returns normally, so this makes sure that no
    // cleared sheet stays in view even if the reload failed.
    _show_placeholder();
    _status(QStringLiteral("All drawings cleared"));
}

// --- viewer ----------------------------------------------------------------------------------------

void DrawingsManager::rotate_drawing(int degrees)
{
    // Needs a pane in view and a stored drawing in the current row; the blank row has nothing to
    // turn.
    if (!pane_ || !parts_.rows->row_id(parts_.table->currentRow()) || !showing_pane())
        return;
    try {
        // Set again before turning, so that the pane works on the project that is open now.
        pane_->set_project_db(_project());
        if (pane_->rotate(degrees))
            _status(degrees > 0 ? QStringLiteral("Drawing rotated successfully")
                                : QStringLiteral("Drawing rotated anti-clockwise successfully"));
    } catch (const std::exception& e) {
        // The two directions are logged under different names; a positive angle is the clockwise
        // one.
        _log(degrees > 0 ? "rotate_drawing" : "rotate_drawing_anti", error_text(e));
        message_box::warning(page(), QStringLiteral("Rotation Error"),
                             QStringLiteral("Failed to rotate drawing: %1").arg(error_text(e)));
    }
}

// Fits the whole sheet into the view, the same mode that _prefetch_next asks for. A hidden pane is
// left alone.
void DrawingsManager::fit_to_view()
{
    if (showing_pane())
        pane_->viewer()->setZoomMode(QPdfView::ZoomMode::FitInView);
}

void DrawingsManager::export_drawings()
{
    // Shares the export routine with the documents page; the configuration is what makes it export
    // drawings.
    run_pdf_export(window(), _project(), drawings_export_config());
}

void DrawingsManager::_show_viewer_menu(const QPoint& position)
{
    if (!pane_)
        return;
    exec_pdf_viewer_menu(
        pane_, pane_->viewer()->mapToGlobal(position), [this] { fit_to_view(); },
        [this](int degrees) { rotate_drawing(degrees); });
}

void DrawingsManager::_show_table_menu(const QPoint& position)
{
    if (_project().is_null())
        return;
    const QModelIndex index = parts_.table->indexAt(position);
    if (!index.isValid())
        return;
    // replace_drawing works on the current row, so the clicked row has to become current before
    // the menu opens. This also loads its sheet when the row changes.
    parts_.table->setCurrentCell(index.row(), index.column());
    QMenu menu(parts_.table);
    QAction* import_action = menu.addAction(QStringLiteral("Import PDFs"));
    // Null unless the row holds a stored drawing. As exec() returns null for a dismissed menu,
    // `chosen` must be checked first, or dismissing the menu on the blank row would match this
    // null and start a replacement.
    QAction* replace_action = nullptr;
    if (parts_.rows->row_id(index.row())) {
        replace_action = menu.addAction(QStringLiteral("Replace Drawing"));
        menu.addSeparator();
    }
    QAction* clear_action = menu.addAction(QStringLiteral("Clear All"));
    const QAction* chosen = menu.exec(parts_.table->viewport()->mapToGlobal(position));
    if (chosen == import_action)
        import_pdfs();
    else if (chosen && chosen == replace_action)
        replace_drawing();
    else if (chosen == clear_action)
        clear_all();
}

} // namespace tolvane

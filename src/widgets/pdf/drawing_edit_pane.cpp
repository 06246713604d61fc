/*
 * Puts a tool bar and a PDF view in one widget and ties the tools to the mark-up overlay on the
 * view and to the project database. Tool bar actions set the overlay's mode and the current
 * colour, size and line style. Edits come back from the overlay through callbacks, which insert,
 * update or delete rows for the current owner. If an update or delete fails, the annotations are
 * read again so the screen matches the file. Text still being typed must be committed before the
 * owner or the PDF changes, because storing it uses the current owner id.
 */
#include "widgets/pdf/drawing_edit_pane.h"

#include "core/db_guard.h"
#include "core/error_log.h"
#include "core/paths.h"
#include "pdf/owner_rotation.h"
#include "widgets/message_box.h"
#include "widgets/pdf/annotation_overlay.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/markup_tool_icons.h"
#include "widgets/pdf/pdf_page_layout.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <cmath>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("DrawingEditPane");
// These strings are handed to the overlay as the line mode and as the new arrow value when a line
// is restyled. They run parallel to LINE_STYLE_NAMES, and the menu loop walks both with a fixed
// bound of 3, so a new style needs an entry in each and a larger bound. Entry 0 has to equal the
// initial value of line_style_, since the menu starts with that entry checked.
const QString LINE_STYLES[] = {QStringLiteral("none"), QStringLiteral("end"), QStringLiteral("both")};
const QString LINE_STYLE_NAMES[] = {QStringLiteral("Line"), QStringLiteral("Arrow"), QStringLiteral("Double arrow")};

} // namespace

DrawingEditPane::DrawingEditPane(const Connection& project_db, qint64 owner_id, const QByteArray& pdf,
                                 const QString& owner_kind, bool multi_page, QWidget* parent)
    : QWidget(parent), project_db_(project_db), owner_id_(owner_id), owner_kind_(owner_kind), multi_page_(multi_page)
{
    setObjectName(QStringLiteral("drawing_edit_pane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The overlay does not exist yet at this point, and the tool slots use it without a check.
    // Building the bar must therefore not set off any of them.
    _build_tool_bar();
    layout->addWidget(tool_bar_);

    viewer_ = new CustomPdfView(this);
    viewer_->setObjectName(QStringLiteral("pdf_view"));
    viewer_->set_placeholder_text(UNREADABLE_PDF_TEXT);
    viewer_->setPageMode(multi_page_ ? QPdfView::PageMode::MultiPage : QPdfView::PageMode::SinglePage);
    // The pages add their own entries (fit, turn) on the view's context menu request.
    viewer_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(viewer_, 1);

    AnnotationOverlayCallbacks callbacks;
    // The returned record tells the overlay what was stored, including its new id; an empty result
    // means that nothing was written.
    callbacks.on_commit_text = [this](int page, double x, double y, const QString& text) {
        return _commit_text(page, x, y, text);
    };
    callbacks.on_update_text = [this](qint64 id, const QString& text) {
        AnnotationChanges changes;
        changes.text = text;
        _update(id, changes);
    };
    callbacks.on_move_annotation = [this](qint64 id, double x, double y) {
        AnnotationChanges changes;
        changes.x = x;
        changes.y = y;
        _update(id, changes);
    };
    callbacks.on_delete_annotation = [this](qint64 id) {
        if (!delete_annotation(project_db_, owner_kind_, id))
            _store_failed();
    };
    callbacks.on_exit_text_mode = [this] { _on_exit_text_mode(); };
    callbacks.on_selection_changed = [this](const std::optional<AnnotationRecord>& record) {
        _on_selection_changed(record);
    };
    // Colour, size and arrow arrive as optionals and are passed on as they are, so a restyle that
    // sets one of them leaves the other two empty in the change set.
    callbacks.on_restyle_annotation = [this](qint64 id, const std::optional<QString>& colour,
                                             std::optional<double> size, const std::optional<QString>& arrow) {
        AnnotationChanges changes;
        changes.colour = colour;
        changes.font_size = size;
        changes.arrow = arrow;
        _update(id, changes);
    };
    callbacks.on_commit_line = [this](int page, double x1, double y1, double x2, double y2, const QString& arrow) {
        return _commit_line(page, x1, y1, x2, y2, arrow);
    };
    callbacks.on_update_line_geometry = [this](qint64 id, double x, double y, double x2, double y2) {
        AnnotationChanges changes;
        changes.x = x;
        changes.y = y;
        changes.x2 = x2;
        changes.y2 = y2;
        _update(id, changes);
    };
    overlay_ = new AnnotationOverlay(viewer_, std::move(callbacks));

    viewer_->load_pdf(pdf);
    _apply_fit();
    // Comes last because it needs the finished overlay to receive the records.
    _load_annotations("load_annotations");
}

DrawingEditPane::~DrawingEditPane() = default;

QWidget* DrawingEditPane::viewport() const
{
    return viewer_->viewport();
}

// --- tool bar ------------------------------------------------------------------------------------

void DrawingEditPane::_build_tool_bar()
{
    tool_bar_ = new QToolBar(this);
    tool_bar_->setObjectName(QStringLiteral("markup_tool_bar"));
    tool_bar_->setMovable(false);
    tool_bar_->setIconSize(QSize(20, 20));

    text_action_ = tool_bar_->addAction(QIcon(resource_path(QStringLiteral("assets/icons/text.png"))), QString());
    text_action_->setObjectName(QStringLiteral("action_add_text"));
    text_action_->setCheckable(true);
    text_action_->setToolTip(QStringLiteral("Add text"));
    connect(text_action_, &QAction::toggled, this, &DrawingEditPane::_on_text_tool);

    line_button_ = new QToolButton(tool_bar_);
    line_button_->setObjectName(QStringLiteral("line_tool_button"));
    line_button_->setCheckable(true);
    line_button_->setToolTip(QStringLiteral("Add line / arrow"));
    line_button_->setPopupMode(QToolButton::MenuButtonPopup);
    // The icon shows the style the button will draw with; the button itself switches the tool on
    // and off, while its arrow part opens the style menu.
    line_button_->setIcon(line_style_icon(line_style_));
    auto* line_menu = new QMenu(line_button_);
    line_menu->setObjectName(QStringLiteral("line_style_menu"));
    line_menu->setToolTipsVisible(true);
    line_styles_ = new QActionGroup(line_menu);
    line_styles_->setExclusive(true);
    for (int i = 0; i < 3; ++i) {
        QAction* entry = line_menu->addAction(line_style_icon(LINE_STYLES[i]), LINE_STYLE_NAMES[i]);
        entry->setObjectName(QStringLiteral("line_style_") + LINE_STYLES[i]);
        entry->setCheckable(true);
        entry->setToolTip(LINE_STYLE_NAMES[i]);
        entry->setData(LINE_STYLES[i]);
        entry->setChecked(i == 0);
        line_styles_->addAction(entry);
        const QString style = LINE_STYLES[i];
        // Connected to triggered, which only a user's choice raises. The setChecked calls in
        // _show_line_style raise toggled instead, so showing a style does not run this handler
        // again.
        connect(entry, &QAction::triggered, this, [this, style] { _on_line_style_picked(style); });
    }
    line_button_->setMenu(line_menu);
    connect(line_button_, &QToolButton::toggled, this, &DrawingEditPane::_on_line_tool);
    tool_bar_->addWidget(line_button_);
    tool_bar_->addSeparator();

    colour_button_ = new QToolButton(tool_bar_);
    colour_button_->setObjectName(QStringLiteral("colour_button"));
    colour_button_->setToolTip(QStringLiteral("Colour"));
    colour_button_->setPopupMode(QToolButton::InstantPopup);
    colour_button_->setIcon(colour_swatch_icon(QColor::fromString(colour_)));
    auto* colour_menu = new QMenu(colour_button_);
    colour_menu->setObjectName(QStringLiteral("colour_menu"));
    auto* grid_action = new QWidgetAction(colour_menu);
    // The grid is a plain widget wrapped in an action, because a menu can only hold actions.
    grid_action->setDefaultWidget(_build_colour_grid(colour_menu));
    colour_menu->addAction(grid_action);
    colour_button_->setMenu(colour_menu);
    tool_bar_->addWidget(colour_button_);

    size_box_ = new QComboBox(tool_bar_);
    size_box_->setObjectName(QStringLiteral("size_box"));
    size_box_->setToolTip(QStringLiteral("Text size"));
    size_box_->setEditable(true);
    size_box_->addItems(SIZE_PRESETS);
    size_box_->setValidator(new QIntValidator(1, 999, size_box_));
    // A size typed by hand, say 17, is used but not added to the list of presets.
    size_box_->setInsertPolicy(QComboBox::NoInsert);
    size_box_->setCurrentText(QString::number(size_));
    // Connected only after the items and the start value are in place. Filling an empty box
    // selects its first entry, so an earlier connection would run _on_size_text with "1", changing
    // size_ and reaching for an overlay that is still null.
    connect(size_box_, &QComboBox::currentTextChanged, this, &DrawingEditPane::_on_size_text);
    tool_bar_->addWidget(size_box_);
    tool_bar_->addSeparator();

    const auto add = [this](const QString& name, const QString& text, const QString& tip, auto slot) {
        QAction* action = tool_bar_->addAction(text);
        action->setObjectName(name);
        action->setToolTip(tip);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(QStringLiteral("action_zoom_in"), QStringLiteral("\uFF0B"), QStringLiteral("Zoom in"), [this] { zoom_in(); });
    add(QStringLiteral("action_zoom_out"), QStringLiteral("\u2212"), QStringLiteral("Zoom out"),
        [this] { zoom_out(); });
    add(QStringLiteral("action_fit"), QStringLiteral("Fit"), QStringLiteral("Fit to view"), [this] { fit_to_view(); });
    tool_bar_->addSeparator();
    add(QStringLiteral("action_rotate_clockwise"), QStringLiteral("\u21BB"), QStringLiteral("Rotate 90° clockwise"),
        [this] { _rotate_from_tool_bar(90); });
    add(QStringLiteral("action_rotate_anticlockwise"), QStringLiteral("\u21BA"),
        QStringLiteral("Rotate 90° anti-clockwise"), [this] { _rotate_from_tool_bar(-90); });
}

QWidget* DrawingEditPane::_build_colour_grid(QMenu* menu)
{
    auto* grid = new QWidget(menu);
    grid->setObjectName(QStringLiteral("colour_grid"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    for (int i = 0; i < BASIC_COLOURS.size(); ++i) {
        const QString colour = BASIC_COLOURS[i];
        auto* swatch = new QToolButton(grid);
        // The leading # is dropped from the object name, so #008000 becomes colour_008000.
        swatch->setObjectName(QStringLiteral("colour_") + colour.mid(1));
        swatch->setFixedSize(22, 22);
        swatch->setAutoRaise(true);
        swatch->setToolTip(colour);
        swatch->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: 1px solid #888; }"
                                             "QToolButton:hover { border: 2px solid #0078D4; }")
                                  .arg(colour));
        connect(swatch, &QToolButton::clicked, this, [this, menu, colour] {
            _on_colour_picked(colour);
            // A click on a widget inside a menu does not close the menu as choosing an ordinary
            // entry does, so it is closed here.
            menu->close();
        });
        // Fills four columns row by row: the colour at index 6 lands in row 1, column 2.
        layout->addWidget(swatch, i / 4, i % 4);
    }
    return grid;
}

// --- owner and PDF ---------------------------------------------------------------------------------

void DrawingEditPane::_apply_fit()
{
    viewer_->setZoomMode(multi_page_ ? QPdfView::ZoomMode::FitToWidth : QPdfView::ZoomMode::FitInView);
}

// Reads the current owner's annotations and replaces what the overlay shows. A failed read is
// logged under the name given in `function` and goes no further; the overlay then gets an empty
// list, so marks of an earlier owner do not stay on the new PDF.
void DrawingEditPane::_load_annotations(const char* function)
{
    QList<AnnotationRecord> records;
    try {
        records = read_annotations(project_db_, owner_kind_, owner_id_);
    } catch (const std::exception& e) {
        log_error(project_db_, UNIT, QString::fromLatin1(function), error_text(e));
    }
    overlay_->set_annotations(records);
}

void DrawingEditPane::load_owner(qint64 owner_id, const QByteArray& pdf)
{
    // A label being typed belongs to the record shown so far.
    overlay_->commit_inline_editor();
    text_action_->setChecked(false);
    if (line_button_->isChecked()) {
        // Blocked so that _on_line_tool does not run; the overlay's line mode is cleared
        // explicitly below.
        const QSignalBlocker blocker(line_button_);
        line_button_->setChecked(false);
    }
    // Unchecking the text action reaches the overlay only if the action was checked, as toggled is
    // raised on a change alone. This call makes sure the mode is off in either case.
    overlay_->set_text_mode(false);
    overlay_->set_line_mode(std::nullopt);
    // Must follow the commit above and precede the load below: _insert stores under owner_id_, and
    // _load_annotations reads by it.
    owner_id_ = owner_id;
    viewer_->load_pdf(pdf);
    _apply_fit();
    _load_annotations("load_owner");
    overlay_->raise();
    overlay_->update();
}

// Leaves the fit and the annotation list alone. A caller whose annotations changed along with the
// PDF, as in rotate, has to load them again itself.
void DrawingEditPane::reload_pdf(const QByteArray& pdf)
{
    overlay_->commit_inline_editor();
    viewer_->load_pdf(pdf);
    overlay_->raise();
    overlay_->update();
}

std::optional<QByteArray> DrawingEditPane::rotate(int degrees)
{
    // A label being typed is stored where it was placed first, so that it turns with the others.
    overlay_->commit_inline_editor();
    // The PDF and its mark-up turn together in one transaction: a failure leaves both as they were.
    const std::optional<QByteArray> turned = rotate_owner_pdf(project_db_, owner_kind_, owner_id_, degrees);
    // Without a turned PDF the view and the mark-up stay as they are. An exception from the call
    // above also leaves before anything is reloaded.
    if (!turned)
        return std::nullopt;
    reload_pdf(*turned);
    // The stored positions turned with the page, so the records the overlay held until now no
    // longer fit it.
    _load_annotations("rotate");
    return turned;
}

void DrawingEditPane::_rotate_from_tool_bar(int degrees)
{
    // One connected receiver is enough to hand the turn over completely; the pane then neither
    // turns nor reports anything itself.
    if (isSignalConnected(QMetaMethod::fromSignal(&DrawingEditPane::rotate_requested))) {
        emit rotate_requested(degrees);
        return;
    }
    const QString function = degrees > 0 ? QStringLiteral("rotate_clockwise") : QStringLiteral("rotate_anticlockwise");
    try {
        rotate(degrees);
    } catch (const std::exception& e) {
        log_error(project_db_, UNIT, function, error_text(e));
        message_box::warning(this, QStringLiteral("Rotation Error"),
                             QStringLiteral("Failed to rotate %1: %2").arg(owner_kind_, error_text(e)));
    }
}

void DrawingEditPane::zoom_in()
{
    // The step multiplies the scale now in effect, and zoom_to then switches to a custom zoom. The
    // two steps cancel out: from 2.0, zooming in gives 2.5 and zooming out again gives 2.0.
    viewer_->zoom_to(effective_zoom_factor(*viewer_) * CustomPdfView::ZOOM_IN_STEP);
}

void DrawingEditPane::zoom_out()
{
    viewer_->zoom_to(effective_zoom_factor(*viewer_) * CustomPdfView::ZOOM_OUT_STEP);
}

void DrawingEditPane::fit_to_view()
{
    _apply_fit();
}

// --- tools -----------------------------------------------------------------------------------------

void DrawingEditPane::_on_text_tool(bool on)
{
    if (!on) {
        overlay_->set_text_mode(false);
        return;
    }
    if (line_button_->isChecked()) {
        // Without the blocker _on_line_tool(false) would run as well; the line mode is cleared
        // just below whether or not the button was checked.
        const QSignalBlocker blocker(line_button_);
        line_button_->setChecked(false);
    }
    overlay_->set_line_mode(std::nullopt);
    // One size field serves both text size and line width, so each tool starts from its own
    // default. After drawing lines at 2, new text starts at 12.
    _show_size(DEFAULT_TEXT_SIZE);
    overlay_->set_text_mode(true);
}

void DrawingEditPane::_on_line_tool(bool on)
{
    if (on) {
        _activate_line_tool(line_style_);
        return;
    }
    overlay_->set_line_mode(std::nullopt);
}

// Brings the stored style, the menu's check marks and the button's icon into line. It does not
// touch the overlay, so the callers decide whether a line is restyled or the tool is started.
void DrawingEditPane::_show_line_style(const QString& style)
{
    line_style_ = style;
    for (QAction* entry : line_styles_->actions())
        entry->setChecked(entry->data().toString() == style);
    line_button_->setIcon(line_style_icon(style));
}

void DrawingEditPane::_on_line_style_picked(const QString& style)
{
    const std::optional<AnnotationRecord> selected = overlay_->selected_annotation();
    if (selected && selected->kind == QStringLiteral("line")) {
        // With a line selected the menu restyles it and leaves the tool as it is.
        _show_line_style(style);
        overlay_->restyle_selected(std::nullopt, std::nullopt, style);
        return;
    }
    _activate_line_tool(style);
}

// Reached both from the button and from the style menu. Switching off the text action first lets
// its own slot end text mode before line mode begins.
void DrawingEditPane::_activate_line_tool(const QString& style)
{
    _show_line_style(style);
    text_action_->setChecked(false);
    {
        // When the style comes from the menu the button may still be unchecked. Checking it
        // unblocked would call _on_line_tool and run this method a second time.
        const QSignalBlocker blocker(line_button_);
        line_button_->setChecked(true);
    }
    // Each activation goes back to width 2, also when only another style is picked while the tool
    // is on.
    _show_size(DEFAULT_LINE_WIDTH);
    overlay_->set_line_mode(style);
}

void DrawingEditPane::_on_exit_text_mode()
{
    text_action_->setChecked(false);
    if (line_button_->isChecked()) {
        const QSignalBlocker blocker(line_button_);
        line_button_->setChecked(false);
        overlay_->set_line_mode(std::nullopt);
    }
}

// --- colour and size ---------------------------------------------------------------------------------

void DrawingEditPane::_on_colour_picked(const QString& colour)
{
    colour_ = colour;
    colour_button_->setIcon(colour_swatch_icon(QColor::fromString(colour_)));
    // Without a selection the colour only applies to the next mark-up.
    if (overlay_->selected_annotation())
        overlay_->restyle_selected(colour, std::nullopt, std::nullopt);
}

// Runs on every change of the text, not just on Enter. Typing 12 sets the size to 1 and then to
// 12, and restyles a selected annotation both times. Empty text, which occurs while a number is
// being replaced, keeps the last size.
void DrawingEditPane::_on_size_text(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // Rejects signs, which toInt would accept, as in +5.
    for (QChar c : trimmed)
        if (!c.isDigit())
            return;
    bool ok = false;
    const int size = trimmed.toInt(&ok);
    // The box's validator lets an unfinished entry such as 0 stand while typing, so the range is
    // checked again here.
    if (!ok || size < 1 || size > 999)
        return;
    size_ = size;
    if (overlay_->selected_annotation())
        overlay_->restyle_selected(std::nullopt, double(size), std::nullopt);
}

void DrawingEditPane::_show_size(int size)
{
    size_ = size;
    // Keeps _on_size_text from running. Otherwise merely showing a size would restyle the selected
    // annotation.
    const QSignalBlocker blocker(size_box_);
    size_box_->setCurrentText(QString::number(size));
}

// Shows the selected annotation's colour and size in the tool bar without writing anything back.
// Clearing the selection keeps these values, so the next mark-up takes over the colour of the one
// selected last.
void DrawingEditPane::_on_selection_changed(const std::optional<AnnotationRecord>& record)
{
    if (!record)
        return;
    colour_ = record->colour.value_or(DEFAULT_COLOUR);
    colour_button_->setIcon(colour_swatch_icon(QColor::fromString(colour_)));
    const double fallback = record->kind == QStringLiteral("line") ? DEFAULT_LINE_WIDTH : DEFAULT_TEXT_SIZE;
    // The box holds whole numbers, so a stored 2.5 shows as 3 while the record keeps 2.5. A line
    // without a stored size shows 2, a text 12.
    _show_size(static_cast<int>(std::lround(record->font_size.value_or(fallback))));
}

// --- storing -----------------------------------------------------------------------------------------

// A new mark-up takes the current colour and size; it is shown only once the file holds it.
std::optional<AnnotationRecord> DrawingEditPane::_insert(AnnotationRecord record)
{
    record.colour = colour_;
    // For a line this field holds the width.
    record.font_size = size_;
    record.rotation = 0;
    const std::optional<qint64> id = insert_annotation(project_db_, owner_kind_, owner_id_, record);
    if (!id) {
        message_box::not_saved(this, last_db_error());
        return std::nullopt;
    }
    // Later moves, edits and deletions find the row by this id, so the overlay must get the record
    // with it filled in.
    record.id = *id;
    return record;
}

std::optional<AnnotationRecord> DrawingEditPane::_commit_text(int page, double x, double y, const QString& text)
{
    AnnotationRecord record;
    record.kind = QStringLiteral("text");
    record.page_index = page;
    record.x = x;
    record.y = y;
    record.text = text;
    return _insert(std::move(record));
}

std::optional<AnnotationRecord> DrawingEditPane::_commit_line(int page, double x1, double y1, double x2, double y2,
                                                              const QString& arrow)
{
    AnnotationRecord record;
    record.kind = QStringLiteral("line");
    record.page_index = page;
    record.x = x1;
    record.y = y1;
    record.x2 = x2;
    record.y2 = y2;
    record.arrow = arrow;
    return _insert(std::move(record));
}

void DrawingEditPane::_update(qint64 id, const AnnotationChanges& changes)
{
    if (!update_annotation(project_db_, owner_kind_, id, changes))
        _store_failed();
}

void DrawingEditPane::_store_failed()
{
    // The overlay already shows the change; show what the file holds instead.
    message_box::not_saved(this, last_db_error());
    _load_annotations("reload_annotations");
}

} // namespace tolvane

/*
 * Searches the open project while the user types and opens the record of a chosen match. Each
 * change of the text runs _search, which asks _ensure_index for an index that fits the current
 * file, stores the matches in hits_ and builds the rows under headings by node and deviation. A
 * result row carries its index in hits_ and an HTML snippet, which the delegate paints. _open_item
 * uses that index, so the rows and hits_ have to be replaced together.
 */
#include "study_search_dialog.h"

#include "app/review_app.h"
#include "core/error_log.h"
#include "views/record_navigator.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// Stored in column 0 of result rows only; its absence marks a heading.
constexpr int HIT_ROLE = Qt::UserRole + 1;
// The snippet has a role of its own, so the cell's display text stays empty and the markup never
// shows as plain text.
constexpr int HTML_ROLE = Qt::UserRole + 2;

// A table that is not in the map is shown under its own name. The map is built once, on the first
// call.
QString table_title(const QString& table)
{
    static const QHash<QString, QString> titles{
        {QStringLiteral("nodes"), QStringLiteral("Node")},
        {QStringLiteral("node_notes"), QStringLiteral("Node note")},
        {QStringLiteral("node_deviations"), QStringLiteral("Deviation")},
        {QStringLiteral("causes"), QStringLiteral("Cause")},
        {QStringLiteral("consequences"), QStringLiteral("Consequence")},
        {QStringLiteral("safeguards"), QStringLiteral("Safeguard")},
        {QStringLiteral("actions"), QStringLiteral("Action")},
        {QStringLiteral("review_notes"), QStringLiteral("Review note")},
        {QStringLiteral("participants"), QStringLiteral("Participant")},
        {QStringLiteral("general_notes"), QStringLiteral("General note")},
        {QStringLiteral("project_info"), QStringLiteral("Project")},
        {QStringLiteral("sessions"), QStringLiteral("Session")},
        {QStringLiteral("drawings"), QStringLiteral("Drawing")},
        {QStringLiteral("documents"), QStringLiteral("Document")},
        {QStringLiteral("action_closeouts"), QStringLiteral("Closeout")},
        {QStringLiteral("action_closeout_attachments"), QStringLiteral("Closeout attachment")},
    };
    return titles.value(table, table);
}

// Paints the rich text a result cell carries, so the match stands out.
class SnippetDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints in two layers: the style draws the cell with its text removed, which gives the usual
    // background and selection, and the rich text goes on top. Cells without HTML, such as
    // headings, take the standard path.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString html = index.data(HTML_ROLE).toString();
        if (html.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        // No text width is set, so the snippet isn't wrapped, and the clip below cuts off what
        // doesn't fit in the cell.
        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setDocumentMargin(2);
        doc.setHtml(html);
        painter->save();
        // Centred in the row, so the text sits on the same line as the table name beside it.
        const qreal offset = std::max<qreal>(0, (opt.rect.height() - doc.size().height()) / 2);
        painter->translate(QPointF(opt.rect.topLeft()) + QPointF(0, offset));
        // The clip is given in the moved coordinates, hence the negative top. In a row 24 high
        // with a document 18 high the offset is 3, and the clip runs from -3 to 21, exactly the
        // cell.
        painter->setClipRect(QRectF(0, -offset, opt.rect.width(), opt.rect.height()));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = opt.palette;
        // Affects only text without a colour of its own; the highlighted match keeps the black set
        // in its span.
        if (opt.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
        doc.documentLayout()->draw(painter, context);
        painter->restore();
    }
};

} // namespace

// Cuts up to 40 characters before the match and 80 after it, with an ellipsis on each side where
// text was left out. In a text of 200 characters with a match of 5 at position 100, the snippet
// runs from 60 to 185 and has both. With the match at position 10 it starts at 0 and has none in
// front.
QString search_snippet_html(const SearchHit& hit)
{
    constexpr qsizetype before = 40;
    constexpr qsizetype after = 80;
    const QString& text = hit.text;
    const qsizetype start = std::max<qsizetype>(0, hit.match_start - before);
    const qsizetype end = std::min(text.size(), hit.match_start + hit.match_length + after);
    // Escaping comes after cutting, so an entity can't be split and characters such as < in a note
    // show as text instead of acting as markup.
    auto piece = [&text](qsizetype from, qsizetype to) {
        return text.mid(from, to - from).simplified().toHtmlEscaped();
    };
    QString html;
    if (start > 0)
        html += QChar(0x2026);
    html += piece(start, hit.match_start);
    // simplified() trims the ends of each piece, so the spaces beside the match have to be put
    // back. Without this and the check after the match, "high pressure alarm" found by "pressure"
    // would read "highpressurealarm".
    if (hit.match_start > start && text.at(hit.match_start - 1).isSpace())
        html += QLatin1Char(' ');
    html += QStringLiteral("<span style=\"background-color:#ffe066; color:#000000; font-weight:bold\">") +
        piece(hit.match_start, hit.match_start + hit.match_length) + QStringLiteral("</span>");
    const qsizetype tail = hit.match_start + hit.match_length;
    // The comparison with end comes first because a match that closes the text leaves no character
    // at tail to read.
    if (tail < end && text.at(tail).isSpace())
        html += QLatin1Char(' ');
    html += piece(tail, end);
    if (end < text.size())
        html += QChar(0x2026);
    return html;
}

StudySearchDialog::StudySearchDialog(ReviewApp* app)
    : QDialog(app)
    , app_(app)
{
    setObjectName(QStringLiteral("study_search_dialog"));
    setWindowTitle(QStringLiteral("Search Study"));
    resize(860, 560);
    auto* layout = new QVBoxLayout(this);
    box_ = new QLineEdit(this);
    box_->setObjectName(QStringLiteral("study_search_box"));
    box_->setPlaceholderText(
        QStringLiteral("Search the worksheet, notes, participants, project, sessions, drawings, documents and "
                       "closeouts"));
    box_->setClearButtonEnabled(true);
    layout->addWidget(box_);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("study_search_count"));
    layout->addWidget(count_);
    results_ = new QTreeWidget(this);
    results_->setObjectName(QStringLiteral("study_search_results"));
    results_->setColumnCount(2);
    results_->setHeaderLabels({QStringLiteral("Where"), QStringLiteral("Text")});
    results_->setUniformRowHeights(true);
    results_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    results_->header()->setStretchLastSection(true);
    results_->setItemDelegateForColumn(1, new SnippetDelegate(results_));
    layout->addWidget(results_, 1);

    connect(box_, &QLineEdit::textChanged, this, &StudySearchDialog::_search);
    // Enter opens the current result. When the current row is a heading or there is none, the
    // first result of the first group is taken, and with no results the null item is ignored by
    // _open_item.
    connect(box_, &QLineEdit::returnPressed, this, [this] {
        QTreeWidgetItem* item = results_->currentItem();
        if (!item || !item->data(0, HIT_ROLE).isValid())
            item = results_->topLevelItemCount() > 0 ? results_->topLevelItem(0)->child(0) : nullptr;
        _open_item(item);
    });
    connect(results_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { _open_item(item); });
    // Down from the box goes to the results, so the keyboard alone can pick one.
    box_->installEventFilter(this);
}

bool StudySearchDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == box_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The same key press is sent on to the results after they get the focus, so one press both
        // leaves the box and moves the current row. With no results the box handles the key
        // itself.
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && results_->topLevelItemCount() > 0) {
            results_->setFocus();
            QApplication::sendEvent(results_, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Searches again with the text already there, since the study may have changed since the last
// search. Selecting the text lets the next typing replace it.
void StudySearchDialog::focus_box()
{
    box_->setFocus();
    box_->selectAll();
    _search();
}

// Returns true only when index_ is ready to search. Closing the project drops the index, so
// matches from it can't be listed later.
bool StudySearchDialog::_ensure_index()
{
    if (!app_->has_project()) {
        index_.reset();
        stamp_.reset();
        return false;
    }
    // Read again only after the file has changed (an edit, another project).
    const std::optional<ChangeStamp> now = get_change_stamp(app_->project_db);
    // Without a stamp there is no proof that the index is current, so it is loaded again.
    if (index_ && now && stamp_ && now->same_as(*stamp_))
        return true;
    try {
        index_ = StudySearchIndex::load(app_->project_db);
        // This stamp was taken before the load. A change written while loading leaves it out of
        // date, and the next search then reads the file again.
        stamp_ = now;
        return true;
    } catch (const std::exception& e) {
        log_error(app_->project_db, QStringLiteral("StudySearchDialog"), QStringLiteral("_ensure_index"),
                  error_text(e));
        // Dropping both makes the next search try the load again instead of using an older index.
        index_.reset();
        stamp_.reset();
        count_->setText(QStringLiteral("The study could not be read: %1").arg(error_text(e)));
        return false;
    }
}

void StudySearchDialog::_search()
{
    results_->clear();
    hits_.clear();
    if (box_->text().trimmed().isEmpty()) {
        count_->setText(app_->has_project() ? QString() : QStringLiteral("No project is open."));
        return;
    }
    if (!_ensure_index()) {
        // After a failed load count_ already shows the error from _ensure_index, so only the
        // missing project is reported here.
        if (!app_->has_project())
            count_->setText(QStringLiteral("No project is open."));
        return;
    }
    // Asks for one match more than is shown, which tells whether there are more without counting
    // them all. If the limit were 100, a result of 101 would drop the last and show "The first 100
    // matches:".
    hits_ = index_->search(box_->text(), MAX_SHOWN + 1);
    const bool more = hits_.size() > MAX_SHOWN;
    if (more)
        hits_.removeLast();
    count_->setText(hits_.isEmpty() ? QStringLiteral("No matches.")
                        : more      ? QStringLiteral("The first %1 matches:").arg(MAX_SHOWN)
                                    : QStringLiteral("%1 %2:")
                                     .arg(hits_.size())
                                     .arg(hits_.size() == 1 ? QStringLiteral("match") : QStringLiteral("matches")));
    QTreeWidgetItem* group = nullptr;
    std::pair<std::optional<qint64>, std::optional<qint64>> group_key{-1, -1};
    for (int i = 0; i < hits_.size(); ++i) {
        const SearchHit& hit = hits_.at(i);
        const std::pair key{hit.node_id, hit.deviation_id};
        // Compares only with the previous match, so the grouping relies on matches of one node and
        // deviation arriving together. Testing group as well makes the first match open a heading
        // whatever its key.
        if (!group || key != group_key) {
            group_key = key;
            // A match with a node and a deviation is titled "node / deviation", one with a node
            // alone by the node, and one without a node goes under the general heading.
            QString title = !hit.node ? QStringLiteral("Elsewhere in the study")
                : hit.deviation       ? *hit.node + QStringLiteral(" / ") + hit.deviation->simplified()
                                      : *hit.node;
            group = new QTreeWidgetItem(results_, {title});
            group->setFirstColumnSpanned(true);
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            group->setExpanded(true);
        }
        // Column 1 gets no display text: the delegate draws the snippet, and the tooltip holds the
        // whole text.
        auto* item = new QTreeWidgetItem(group, {table_title(hit.table), QString()});
        item->setData(0, HIT_ROLE, i);
        item->setData(1, HTML_ROLE, search_snippet_html(hit));
        item->setToolTip(1, hit.text);
    }
    // A heading is created only together with a match, so child(0) exists. Making it current lets
    // Enter in the box open the first match at once.
    if (results_->topLevelItemCount() > 0)
        results_->setCurrentItem(results_->topLevelItem(0)->child(0));
}

void StudySearchDialog::_open_item(QTreeWidgetItem* item)
{
    // Headings and a null item give an invalid value, so activating a heading opens nothing.
    const QVariant index = item ? item->data(0, HIT_ROLE) : QVariant();
    if (!index.isValid())
        return;
    const SearchHit& hit = hits_.at(index.toInt());
    RecordLocation where{hit.table, hit.id, hit.node_id, hit.deviation_id, hit.cause_id, hit.action_id};
    // The record may be gone from the views by the time it is chosen; the user then gets a
    // two-second message and the results stay as they are.
    if (!open_record(app_, where))
        app_->statusBar()->showMessage(QStringLiteral("That record is no longer shown in the study."), 2000);
}

} // namespace tolvane

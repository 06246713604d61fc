#include "views/review_pick_list.h"

#include "core/connection.h"
#include "widgets/wrapped_item_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFont>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QtMath>

namespace tolvane {

namespace {

constexpr int DATA_ROLE = Qt::UserRole;
// The check state last set by us, so that a change reported by the list can be told apart.
constexpr int KNOWN_STATE_ROLE = Qt::UserRole + 1;
// Laid out a slice at a time between events, so a list of thousands never blocks typing.
constexpr int LAYOUT_BATCH = 64;
// Above this many entries changed in one place the list is rebuilt rather than patched.
constexpr qsizetype MAX_PATCH = 64;

// Entries wrap to the list's width (inside a word only where one word is wider than the list, so
// no text is cut off at the side), measured and painted with one layout. Measuring is the costly
// part of laying out a long list, and the list is laid out again on every check-state change; the
// sizes are kept per width, font size and text. The font is part of the key, so no layout made
// while a text size is being applied can leave stale sizes.
class CachedSizeDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The list gives no width of its own: the entry is as wide as what shows of the list.
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const int width = view ? view->viewport()->width() : option.rect.width();
        const QString text = index.data(Qt::DisplayRole).toString();
        const Layout layout{width, option.fontMetrics.height(), option.fontMetrics.averageCharWidth()};
        QHash<QString, QSize>& sizes = sizes_[layout];
        const auto found = sizes.constFind(text);
        if (found != sizes.cend())
            return *found;
        const QSize size = _measure(option, index, width);
        // Bounded: widths and sizes visited while resizing would otherwise pile up.
        if (++cached_ > MAX_CACHED_SIZES) {
            forget_sizes();
            return size;
        }
        sizes.insert(text, size);
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        draw_item_with_wrapped_text(painter, item, TEXT_V_MARGIN);
    }

    void forget_sizes() const
    {
        sizes_.clear();
        cached_ = 0;
    }

private:
    struct Layout
    {
        int width;
        int line_height;
        int char_width;
        bool operator==(const Layout&) const = default;
    };
    friend size_t qHash(const Layout& l, size_t seed = 0) { return qHashMulti(seed, l.width, l.line_height, l.char_width); }

    QSize _measure(const QStyleOptionViewItem& option, const QModelIndex& index, int width) const
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        item.rect = QRect(0, 0, width, option.fontMetrics.height());
        const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
        const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
        const qreal text = wrapped_text_height(item, text_rect.width() - 2 * item_text_margin(item));
        // Never lower than the style's own row of one line with its check box.
        QStyleOptionViewItem one_line_item(item);
        one_line_item.text = QStringLiteral("M");
        const int one_line = style->sizeFromContents(QStyle::CT_ItemViewItem, &one_line_item, QSize(), item.widget).height();
        return {width, qMax(one_line, qCeil(text) + 2 * TEXT_V_MARGIN)};
    }

    static constexpr int TEXT_V_MARGIN = 1;
    static constexpr qsizetype MAX_CACHED_SIZES = 50000;
    mutable QHash<Layout, QHash<QString, QSize>> sizes_;
    mutable qsizetype cached_ = 0;
};

} // namespace

ReviewPickList::ReviewPickList(Kind kind, const QString& name, const QString& placeholder, QObject* parent)
    : QObject(parent)
    , kind_(kind)
    , list_(new QListWidget())
    , search_(new QLineEdit())
{
    list_->setObjectName(name + QStringLiteral("_list"));
    list_->setWordWrap(true);
    // Entries wrap at word boundaries to the list's width, however large the text: never sideways.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setResizeMode(QListView::Adjust);
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(LAYOUT_BATCH);
    list_->setItemDelegate(new CachedSizeDelegate(list_));
    search_->setObjectName(QStringLiteral("search_") + name);
    search_->setPlaceholderText(placeholder);
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &ReviewPickList::filter);
    connect(list_, &QListWidget::itemChanged, this, &ReviewPickList::_item_changed);
}

QList<ReviewPickList::Entry> ReviewPickList::_read_entries(const Connection& project) const
{
    PickListTexts texts;
    switch (kind_) {
    case Kind::Causes: texts.causes = get_all_causes_by_frequency(project); break;
    case Kind::Consequences: texts.consequences = get_all_consequences_by_frequency(project); break;
    case Kind::Safeguards: texts.safeguards = get_all_safeguards_by_frequency(project); break;
    case Kind::Actions: texts.actions = get_all_actions_by_frequency(project); break;
    }
    return _entries_from(texts);
}

QList<ReviewPickList::Entry> ReviewPickList::_entries_from(const PickListTexts& texts) const
{
    QList<Entry> entries;
    const auto add_texts = [&](const QList<TextFrequency>& uses) {
        entries.reserve(uses.size());
        for (const TextFrequency& use : uses)
            entries.append({use.text, use.text});
    };
    switch (kind_) {
    case Kind::Causes: add_texts(texts.causes); break;
    case Kind::Consequences: add_texts(texts.consequences); break;
    case Kind::Safeguards: add_texts(texts.safeguards); break;
    case Kind::Actions:
        entries.reserve(texts.actions.size());
        for (const ActionFrequency& action : texts.actions)
            entries.append({action.action_text.value_or(QString()), action.id});
        break;
    }
    return entries;
}

bool ReviewPickList::_is_checked(const Entry& entry, const CheckContext& context) const
{
    if (!context.has_parent)
        return false;
    if (kind_ == Kind::Actions)
        return context.action_ids.contains(entry.data.toLongLong());
    return context.trimmed_texts.contains(entry.text.trimmed());
}

void ReviewPickList::reload(const Connection& project, const CheckContext& context, const PickListTexts* read)
{
    const std::optional<ChangeStamp> now = get_change_stamp(project);
    if (!(now && stamp_ && stamp_->same_as(*now))) {
        QList<Entry> entries = read ? _entries_from(*read) : _read_entries(project);
        stamp_ = now;
        if (entries != entries_ || list_->count() != entries_.size()) {
            _apply(std::move(entries), context);
            return;
        }
    }
    _update_checks(context);
}

void ReviewPickList::_apply(QList<Entry> entries, const CheckContext& context)
{
    const qsizetype old_count = entries_.size();
    const qsizetype new_count = entries.size();
    if (list_->count() != old_count) {
        entries_ = std::move(entries);
        _rebuild(context);
        return;
    }
    // One text typed or ticked changes one entry: its count moves it, or it is new or gone. Only
    // the stretch between the unchanged head and tail is touched.
    qsizetype head = 0;
    while (head < old_count && head < new_count && entries_.at(head) == entries.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < old_count - head && tail < new_count - head &&
           entries_.at(old_count - 1 - tail) == entries.at(new_count - 1 - tail))
        ++tail;
    const qsizetype old_span = old_count - head - tail;
    const qsizetype new_span = new_count - head - tail;
    const auto same_run = [&](qsizetype old_from, qsizetype new_from, qsizetype length) {
        for (qsizetype i = 0; i < length; ++i)
            if (!(entries_.at(old_from + i) == entries.at(new_from + i)))
                return false;
        return true;
    };

    const QSignalBlocker blocker(list_);
    if (old_span == new_span && old_span >= 2 && entries_.at(head) == entries.at(head + new_span - 1) &&
        same_run(head + 1, head, old_span - 1)) {
        // The first entry of the stretch moved to its end.
        list_->insertItem(static_cast<int>(head + new_span - 1), list_->takeItem(static_cast<int>(head)));
    } else if (old_span == new_span && old_span >= 2 && entries_.at(head + old_span - 1) == entries.at(head) &&
               same_run(head, head + 1, old_span - 1)) {
        // The last entry of the stretch moved to its start.
        list_->insertItem(static_cast<int>(head), list_->takeItem(static_cast<int>(head + old_span - 1)));
    } else if (old_span + new_span <= MAX_PATCH) {
        for (qsizetype i = 0; i < old_span; ++i)
            delete list_->takeItem(static_cast<int>(head));
        for (qsizetype i = 0; i < new_span; ++i)
            list_->insertItem(static_cast<int>(head + i), _make_item(entries.at(head + i), context));
    } else {
        entries_ = std::move(entries);
        _rebuild(context);
        return;
    }
    entries_ = std::move(entries);
    _update_checks(context);
    if (!search_->text().isEmpty())
        filter(search_->text());
}

QListWidgetItem* ReviewPickList::_make_item(const Entry& entry, const CheckContext& context) const
{
    // The state is set before the entry joins the list, so nothing reports a tick.
    auto* item = new QListWidgetItem(entry.text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setData(DATA_ROLE, entry.data);
    const Qt::CheckState state = _is_checked(entry, context) ? Qt::Checked : Qt::Unchecked;
    item->setCheckState(state);
    item->setData(KNOWN_STATE_ROLE, static_cast<int>(state));
    return item;
}

void ReviewPickList::clear()
{
    const QSignalBlocker blocker(list_);
    list_->clear();
    entries_.clear();
    stamp_.reset();
}

void ReviewPickList::carry_over(const std::optional<ChangeStamp>& before, const std::optional<ChangeStamp>& after)
{
    if (stamp_ && before && after && stamp_->same_as(*before))
        stamp_ = after;
}

void ReviewPickList::_rebuild(const CheckContext& context)
{
    {
        const QSignalBlocker blocker(list_);
        list_->clear();
        for (const Entry& entry : std::as_const(entries_))
            list_->addItem(_make_item(entry, context));
    }
    // A search typed before the reload still applies to the new entries.
    if (!search_->text().isEmpty())
        filter(search_->text());
}

void ReviewPickList::_update_checks(const CheckContext& context)
{
    const QSignalBlocker blocker(list_);
    for (int row = 0; row < list_->count() && row < entries_.size(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const Qt::CheckState state = _is_checked(entries_.at(row), context) ? Qt::Checked : Qt::Unchecked;
        if (item->checkState() != state) {
            item->setCheckState(state);
            item->setData(KNOWN_STATE_ROLE, static_cast<int>(state));
        }
    }
}

void ReviewPickList::set_entry_checked(QListWidgetItem* item, bool checked)
{
    const QSignalBlocker blocker(list_);
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    item->setCheckState(state);
    item->setData(KNOWN_STATE_ROLE, static_cast<int>(state));
}

void ReviewPickList::_item_changed(QListWidgetItem* item)
{
    const Qt::CheckState state = item->checkState();
    if (item->data(KNOWN_STATE_ROLE).toInt() == static_cast<int>(state))
        return;
    item->setData(KNOWN_STATE_ROLE, static_cast<int>(state));
    emit entry_toggled(item, state == Qt::Checked);
}

void ReviewPickList::filter(const QString& text)
{
    const QString needle = text.toLower();
    list_->setUpdatesEnabled(false);
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const bool show = needle.isEmpty() || item->text().toLower().contains(needle);
        if (item->isHidden() == show)
            item->setHidden(!show);
    }
    list_->setUpdatesEnabled(true);
}

void ReviewPickList::clear_search()
{
    search_->clear();
}

void ReviewPickList::set_text_size(const QString& style_sheet, int pt)
{
    list_->setStyleSheet(style_sheet);
    // Qt 6.4 draws items in the view's font whatever "::item { font-size }" says, so the size is
    // also given to the list itself.
    QFont font = list_->font();
    font.setPointSize(pt);
    list_->setFont(font);
    if (auto* delegate = dynamic_cast<CachedSizeDelegate*>(list_->itemDelegate()))
        delegate->forget_sizes();
    // Every entry is measured again in the new font.
    list_->doItemsLayout();
}

QString ReviewPickList::entry_text(const QListWidgetItem* item)
{
    return item->text();
}

std::optional<qint64> ReviewPickList::entry_action_id(const QListWidgetItem* item)
{
    bool ok = false;
    const qint64 id = item->data(DATA_ROLE).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

} // namespace tolvane

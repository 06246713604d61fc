#pragma once

#include "core/db_operations/review.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace tolvane {

class Connection;

// One pick list of the review worksheet with its search box: every text of one kind used in the
// project (or every action), the most used first, each with a check box. A reload re-reads the file
// only when it changed since the last read, and rebuilds the entries only when they differ, so
// selecting rows (which reloads lists for their check states) stays cheap on a large study.
class ReviewPickList final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewPickList)

public:
    enum class Kind { Causes, Consequences, Safeguards, Actions };

    // What ticks an entry: the trimmed texts of the rows shown in the worksheet table, or the ids of
    // the actions shown under the current cause. Nothing ticks without a current parent.
    struct CheckContext
    {
        bool has_parent = false;
        QSet<QString> trimmed_texts;
        QSet<qint64> action_ids;
    };

    // `name` gives the widgets' object names: "{name}_list" and "search_{name}".
    ReviewPickList(Kind kind, const QString& name, const QString& placeholder, QObject* parent = nullptr);

    Kind kind() const { return kind_; }
    QListWidget* list() const { return list_; }
    QLineEdit* search_box() const { return search_; }

    // Rebuilds the entries and their check states from the file; when the file must be read, the
    // entries come from `read` if given (the caller vouches that it holds the file as it is now).
    void reload(const Connection& project, const CheckContext& context, const PickListTexts* read = nullptr);
    // Empties the list and forgets what was read.
    void clear();
    // The next reload reads the file whatever its stamp.
    void invalidate() { stamp_.reset(); }
    // A write between `before` and `after` that cannot have changed this list: the list read at
    // `before` stays valid at `after`.
    void carry_over(const std::optional<ChangeStamp>& before, const std::optional<ChangeStamp>& after);

    // Hides the entries whose text does not contain the search text (both lower-cased).
    void filter(const QString& text);
    // Empties the search box, which shows every entry again.
    void clear_search();
    // The list's style sheet and text size; item sizes are measured again with the new font.
    void set_text_size(const QString& style_sheet, int pt);

    // The entry's text as stored (for actions, the action's text) and its action id.
    static QString entry_text(const QListWidgetItem* item);
    static std::optional<qint64> entry_action_id(const QListWidgetItem* item);
    // Sets an entry's check state without reporting it as a user's tick.
    void set_entry_checked(QListWidgetItem* item, bool checked);

signals:
    // A user ticked (true) or unticked (false) an entry.
    void entry_toggled(QListWidgetItem* item, bool checked);

private:
    struct Entry
    {
        QString text;
        QVariant data; // the text, or the action id
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    QList<Entry> _read_entries(const Connection& project) const;
    bool _is_checked(const Entry& entry, const CheckContext& context) const;
    void _rebuild(const CheckContext& context);
    // Brings the shown entries to `entries`, touching only what changed.
    void _apply(QList<Entry> entries, const CheckContext& context);
    QList<Entry> _entries_from(const PickListTexts& texts) const;
    QListWidgetItem* _make_item(const Entry& entry, const CheckContext& context) const;
    void _update_checks(const CheckContext& context);
    void _item_changed(QListWidgetItem* item);

    Kind kind_;
    QListWidget* list_;
    QLineEdit* search_;
    QList<Entry> entries_;
    std::optional<ChangeStamp> stamp_;
};

} // namespace tolvane

/*
 * Keeps the revision table of the minutes, ordered by rev_order and then id. minutes_rev_columns()
 * is both the column list for the table and the list of names that update_minutes_rev() accepts.
 * Reads and inserts run in guarded(), the other writes in guarded_write(), and changes that take
 * several statements are wrapped in a transaction.
 */
#include "minutes_revs.h"

#include "core/db_guard.h"

namespace tolvane {

// The names are put into SQL and compared with case, so "Revision" passes as a field name and
// "revision" does not. The sequence also matters, as callers may look up a name by its table
// column.
const QStringList& minutes_rev_columns()
{
    static const QStringList columns{QStringLiteral("Revision"),        QStringLiteral("description"),
                                     QStringLiteral("originator"),      QStringLiteral("reviewer"),
                                     QStringLiteral("approver"),        QStringLiteral("org_date"),
                                     QStringLiteral("client_approver"), QStringLiteral("client_date"),
                                     QStringLiteral("rev_order")};
    return columns;
}

QList<MinutesRevision> get_minutes_revs(const Connection& project)
{
    return guarded(project, "get_minutes_revs", [&] {
        QList<MinutesRevision> revisions;
        // SQLite sorts NULL first in ascending order, so revisions without a rev_order come before
        // the numbered ones.
        Query q(project, QStringLiteral("SELECT id, Revision, description, originator, reviewer, approver, org_date, "
                                        "client_approver, client_date, rev_order FROM minutes_revs "
                                        "ORDER BY rev_order, id"));
        while (q.next())
            revisions.append({q.int64(0), q.opt_text(1), q.opt_text(2), q.opt_text(3), q.opt_text(4), q.opt_text(5),
                              q.opt_text(6), q.opt_text(7), q.opt_text(8), q.opt_int64(9)});
        return revisions;
    });
}

std::optional<qint64> insert_minutes_rev(const Connection& project, const MinutesRevisionTexts& t,
                                         std::optional<qint64> order)
{
    return guarded(project, "insert_minutes_rev", [&]() -> std::optional<qint64> {
        // One more than the highest: counting rows would repeat an order after a delete, and
        // swapping two equal orders would then move nothing.
        const qint64 position =
            order ? *order : scalar_int(project, QStringLiteral("SELECT COALESCE(MAX(rev_order) + 1, 0) FROM minutes_revs")).value_or(0);
        // With orders 0, 1 and 3 stored and none given, position is 4. An empty table gives 0, so
        // numbering starts at 0 here, not at 1 as for drawings.
        exec(project,
             QStringLiteral("INSERT INTO minutes_revs (Revision, description, originator, reviewer, approver, org_date, "
                            "client_approver, client_date, rev_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             t.revision, t.description, t.originator, t.reviewer, t.approver, t.org_date, t.client_approver,
             t.client_date, position);
        return project.last_insert_rowid();
    });
}

bool update_minutes_rev(const Connection& project, qint64 revision_id, const QHash<QString, QString>& values)
{
    // All names are checked before the first write, so one bad name stops the whole edit. The
    // check is outside guarded_write(), which lets InvalidFieldError reach the caller.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!minutes_rev_columns().contains(it.key()))
            throw InvalidFieldError(QStringLiteral("Invalid minutes revision field: %1").arg(it.key()));
    if (values.isEmpty())
        return true;
    return guarded_write(project, "update_minutes_rev", [&] {
        // Each column gets its own UPDATE; the transaction makes them count as one edit, so a
        // failure halfway does not leave some columns changed.
        Transaction transaction(project);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.key() == QStringLiteral("rev_order")) {
                // The value arrives as text and is stored as a number: " 4 " becomes 4. Text that
                // does not parse, such as "abc" or a blank cell, is passed on as an empty optional
                // instead of as 0.
                bool ok = false;
                const qint64 order = it.value().trimmed().toLongLong(&ok);
                exec(project, QStringLiteral("UPDATE minutes_revs SET rev_order = ? WHERE id = ?"),
                     ok ? std::optional<qint64>(order) : std::optional<qint64>(), revision_id);
            } else {
                // arg() puts the key into the statement, which relies on the check against
                // minutes_rev_columns() above.
                exec(project, QStringLiteral("UPDATE minutes_revs SET %1 = ? WHERE id = ?").arg(it.key()), it.value(),
                     revision_id);
            }
        }
        transaction.commit();
    });
}

bool delete_minutes_rev(const Connection& project, qint64 revision_id)
{
    return guarded_write(project, "delete_minutes_rev", [&] {
        exec(project, QStringLiteral("DELETE FROM minutes_revs WHERE id = ?"), revision_id);
    });
}

bool swap_minutes_rev_order(const Connection& project, qint64 a, qint64 b)
{
    return guarded_write(project, "swap_minutes_rev_order", [&] {
        Transaction transaction(project);
        // Both orders are read before either is written; otherwise the second update would copy
        // back the value just stored. Orders 2 and 5 become 5 and 2. A NULL order takes part as 0,
        // so swapping NULL with 3 leaves 3 and 0.
        const qint64 order_a = scalar_int(project, QStringLiteral("SELECT COALESCE(rev_order, 0) FROM minutes_revs WHERE id = ?"), a).value_or(0);
        const qint64 order_b = scalar_int(project, QStringLiteral("SELECT COALESCE(rev_order, 0) FROM minutes_revs WHERE id = ?"), b).value_or(0);
        exec(project, QStringLiteral("UPDATE minutes_revs SET rev_order = ? WHERE id = ?"), order_b, a);
        exec(project, QStringLiteral("UPDATE minutes_revs SET rev_order = ? WHERE id = ?"), order_a, b);
        transaction.commit();
    });
}

} // namespace tolvane

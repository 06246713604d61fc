#include "ordering.h"

#include "core/connection.h"

#include <QList>

#include <optional>
#include <stdexcept>

namespace tolvane {

namespace {

// The column whose rows share one order: a node's deviations, a list's levels. Empty for tables
// ordered as a whole.
QString order_scope_column(const QString& table)
{
    if (table == QLatin1String("node_deviations"))
        return QStringLiteral("node_id");
    if (table == QLatin1String("risk_ranking_lists") || table == QLatin1String("action_statuses")
        || table == QLatin1String("drawings") || table == QLatin1String("documents"))
        return QString();
    if (table == QLatin1String("risk_criteria_categories") || table.startsWith(QLatin1String("risk_"))
        || table == QLatin1String("deviations"))
        return QStringLiteral("list_id");
    throw std::invalid_argument("no display order scope for table " + table.toStdString());
}

struct OrderPair
{
    int found = 0;
    std::optional<qint64> a;
    std::optional<qint64> b;
};

OrderPair read_orders(const Connection& c, const QString& table, qint64 a, qint64 b)
{
    OrderPair orders;
    Query q(c, QStringLiteral("SELECT id, display_order FROM %1 WHERE id IN (?, ?)").arg(table));
    q.bind_all(a, b);
    while (q.next()) {
        ++orders.found;
        (q.int64(0) == a ? orders.a : orders.b) = q.opt_int64(1);
    }
    return orders;
}

// Whether any two rows sharing `id`'s order have equal or missing orders. A swap next to such a tie
// can still put a row on the wrong side of a tied neighbour, and the first row (a default) flip.
bool scope_has_ties(const Connection& c, const QString& table, qint64 id)
{
    const QString scope = order_scope_column(table);
    const QString sql = scope.isEmpty()
        ? QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT display_order) FROM %1").arg(table)
        : QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT display_order) FROM %1 WHERE %2 IS (SELECT %2 FROM %1 "
                         "WHERE id = ?)")
              .arg(table, scope);
    Query q(c, sql);
    if (!scope.isEmpty())
        q.bind_all(id);
    return q.next() && q.int64(0) > 0;
}

// Numbers the rows that share `id`'s order 1, 2, 3 ... in the order they are shown (display_order,
// then id), so that rows with equal or missing orders can be told apart.
void renumber_scope(const Connection& c, const QString& table, qint64 id)
{
    const QString scope = order_scope_column(table);
    QList<qint64> ids;
    {
        const QString sql = scope.isEmpty()
            ? QStringLiteral("SELECT id FROM %1 ORDER BY display_order, id").arg(table)
            : QStringLiteral("SELECT id FROM %1 WHERE %2 IS (SELECT %2 FROM %1 WHERE id = ?) ORDER BY display_order, id")
                  .arg(table, scope);
        Query q(c, sql);
        if (!scope.isEmpty())
            q.bind_all(id);
        while (q.next())
            ids.append(q.int64(0));
    }
    for (qsizetype i = 0; i < ids.size(); ++i)
        exec(c, QStringLiteral("UPDATE %1 SET display_order = ? WHERE id = ?").arg(table), static_cast<qint64>(i + 1),
             ids.at(i));
}

} // namespace

void swap_display_order(const Connection& c, const QString& table, qint64 a, qint64 b)
{
    OrderPair orders = read_orders(c, table, a, b);
    if (orders.found != 2 || a == b)
        return;
    Transaction transaction(c);
    // Swapping two equal (or missing) orders would store no change while the screen shows one.
    if (!orders.a || !orders.b || *orders.a == *orders.b || scope_has_ties(c, table, a)) {
        renumber_scope(c, table, a);
        orders = read_orders(c, table, a, b);
    }
    exec(c, QStringLiteral("UPDATE %1 SET display_order = ? WHERE id = ?").arg(table), orders.b, a);
    exec(c, QStringLiteral("UPDATE %1 SET display_order = ? WHERE id = ?").arg(table), orders.a, b);
    transaction.commit();
}

} // namespace tolvane

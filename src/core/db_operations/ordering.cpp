#include "ordering.h"

#include "core/connection.h"

namespace tolvane {

void swap_display_order(const Connection& c, const QString& table, qint64 a, qint64 b)
{
    std::optional<qint64> order_a;
    std::optional<qint64> order_b;
    int found = 0;
    {
        Query q(c, QStringLiteral("SELECT id, display_order FROM %1 WHERE id IN (?, ?)").arg(table));
        q.bind_all(a, b);
        while (q.next()) {
            ++found;
            (q.int64(0) == a ? order_a : order_b) = q.opt_int64(1);
        }
    }
    if (found != 2 || a == b)
        return;
    Transaction transaction(c);
    exec(c, QStringLiteral("UPDATE %1 SET display_order = ? WHERE id = ?").arg(table), order_b, a);
    exec(c, QStringLiteral("UPDATE %1 SET display_order = ? WHERE id = ?").arg(table), order_a, b);
    transaction.commit();
}

} // namespace tolvane

/*
 * Reads the actions register with its references and study context, and writes back three of its
 * columns. Functions that touch the database run inside guarded or guarded_write, so an SQL
 * failure is logged and comes back as an empty result or false instead of an exception. An action
 * reaches its study through cause_actions: to causes, then to deviations and nodes, or from the
 * cause id to consequences and safeguards. One helper reads the references for a single action and
 * for the whole register. Splitting references into lines works on the finished text alone and
 * needs no connection.
 */
#include "actions.h"

#include "core/db_guard.h"
#include "core/sql_text.h"

#include <QStringList>

namespace tolvane {

namespace {

// Per action, its distinct reference texts in node id, then deviation order.
QHash<qint64, QString> read_references(const Connection& project, std::optional<qint64> only_action)
{
    QString sql = QStringLiteral("SELECT ca.action_id, n.name || ' - ' || "
                                 "nd.deviation_text FROM cause_actions ca "
                                 "JOIN causes c ON c.id = ca.cause_id JOIN "
                                 "node_deviations nd ON nd.id = c.deviation_id "
                                 "JOIN nodes n ON n.id = nd.node_id ");
    // This clause and the bind after the query is prepared depend on the same condition; if they
    // differ, the placeholder and the bound value no longer match.
    if (only_action)
        sql += QStringLiteral("WHERE ca.action_id = ? ");
    sql += QStringLiteral("ORDER BY ca.action_id, n.id, nd.display_order, nd.id");
    Query q(project, sql);
    if (only_action)
        q.bind_all(*only_action);
    QHash<qint64, QStringList> pieces;
    while (q.next()) {
        // The first row of an action creates its list here, so an action without a cause never
        // gets a key and is absent from the result.
        QStringList& list = pieces[q.int64(0)];
        const QString text = q.text(1);
        // Two causes under one deviation yield the same text twice. Keeping the first one
        // preserves the query's order, which the hash itself would not.
        if (!list.contains(text))
            list.append(text);
    }
    QHash<qint64, QString> references;
    for (auto it = pieces.cbegin(); it != pieces.cend(); ++it)
        references.insert(it.key(), it.value().join(QStringLiteral(", ")));
    return references;
}

// Expects sql with a single placeholder, for the action id, and the wanted text in its first
// column. Repeated texts are kept, and no rows give an empty string.
QString lines_of(const Connection& project, const QString& sql, qint64 action_id)
{
    Query q(project, sql);
    q.bind_all(action_id);
    QStringList lines;
    while (q.next())
        lines.append(q.text(0));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QList<RegisterAction> get_all_actions(const Connection& project)
{
    return guarded(project, "get_all_actions", [&] {
        QList<RegisterAction> actions;
        // The LEFT JOINs keep actions that have no responsible person or status. SQLite sorts
        // nulls first, so unnumbered actions lead the list, and equal numbers fall back to id.
        Query q(project,
                QStringLiteral("SELECT a.id, a.action_text, a.responsible_id, "
                               "a.due_date, a.status_id, p.name, s.status_text, "
                               "a.action_num FROM actions a LEFT JOIN participants "
                               "p ON p.id = a.responsible_id "
                               "LEFT JOIN action_statuses s ON s.id = a.status_id WHERE ") +
                    sql_has_text(QStringLiteral("a.action_text")) + QStringLiteral(" ORDER BY a.action_num, a.id"));
        // The row is filled by position: the SELECT's column order must stay in step with the
        // field order of RegisterAction and with these indexes.
        while (q.next())
            actions.append({q.int64(0), q.text(1), q.opt_int64(2), q.opt_text(3), q.opt_int64(4), q.opt_text(5),
                            q.opt_text(6), q.opt_int64(7)});
        return actions;
    });
}

QString get_action_references(const Connection& project, qint64 action_id)
{
    // An action without a cause has no key, so value() gives an empty string. A caught failure
    // gives the same, and the caller cannot tell them apart.
    return guarded(project, "get_action_references",
                   [&] { return read_references(project, action_id).value(action_id); });
}

QHash<qint64, QString> get_all_action_references(const Connection& project)
{
    return guarded(project, "get_all_action_references", [&] { return read_references(project, std::nullopt); });
}

QString references_as_lines(const QString& references)
{
    if (references.isEmpty())
        return {};
    // "A - High, B - Low" splits into "A - High" and " B - Low"; trimming removes the space left
    // over from the ", " separator.
    QStringList pieces = references.split(QLatin1Char(','));
    for (QString& piece : pieces)
        piece = piece.trimmed();
    return pieces.join(QLatin1Char('\n'));
}

std::optional<ActionContext> get_action_hazop_context(const Connection& project, qint64 action_id)
{
    // The explicit return type makes the neutral value nullopt, which therefore means a failure.
    // An action with no cause still gets a context, with its four texts empty.
    return guarded(project, "get_action_hazop_context", [&]() -> std::optional<ActionContext> {
        ActionContext context;
        QStringList names;
        {
            // DISTINCT works on id and name together, so two nodes sharing a name give two rows;
            // the contains test below lists that name once.
            Query q(project,
                    QStringLiteral("SELECT DISTINCT n.id, n.name FROM cause_actions ca "
                                   "JOIN causes c ON c.id = ca.cause_id "
                                   "JOIN node_deviations nd ON nd.id = c.deviation_id "
                                   "JOIN nodes n ON n.id = nd.node_id WHERE ca.action_id = "
                                   "? ORDER BY n.id"));
            q.bind_all(action_id);
            while (q.next())
                if (!names.contains(q.text(1)))
                    names.append(q.text(1));
        }
        context.node_names = names.join(QStringLiteral(", "));
        context.causes = lines_of(project,
                                  QStringLiteral("SELECT c.cause_text FROM cause_actions ca "
                                                 "JOIN causes c ON c.id = ca.cause_id "
                                                 "WHERE ca.action_id = ? ORDER BY c.id"),
                                  action_id);
        // IN rather than a join lists each consequence once, even if cause_actions held the same
        // pair twice. The safeguards below are read in the same way.
        context.consequences = lines_of(project,
                                        QStringLiteral("SELECT co.consequence_text FROM "
                                                       "consequences co WHERE co.cause_id IN "
                                                       "(SELECT cause_id FROM cause_actions WHERE "
                                                       "action_id = ?) ORDER BY co.id"),
                                        action_id);
        context.safeguards = lines_of(project,
                                      QStringLiteral("SELECT s.safeguard_text FROM safeguards s WHERE s.cause_id IN "
                                                     "(SELECT cause_id FROM cause_actions WHERE action_id = ?) "
                                                     "ORDER BY s.id"),
                                      action_id);
        return context;
    });
}

QList<ActionStatus> get_action_statuses(const Connection& project)
{
    return guarded(project, "get_action_statuses", [&] {
        QList<ActionStatus> statuses;
        Query q(project,
                QStringLiteral("SELECT id, status_text FROM action_statuses ORDER "
                               "BY display_order, id"));
        while (q.next())
            statuses.append({q.int64(0), q.text(1)});
        return statuses;
    });
}

bool update_action_responsible(const Connection& project, qint64 action_id, std::optional<qint64> participant_id)
{
    // True means the statement ran without an error. The count of changed rows is ignored, so an
    // unknown action id also gives true, here and in the two updates below.
    return guarded_write(project, "update_action_responsible", [&] {
        exec(project, QStringLiteral("UPDATE actions SET responsible_id = ? WHERE id = ?"), participant_id, action_id);
    });
}

bool update_action_due_date(const Connection& project, qint64 action_id, const QString& due_date)
{
    return guarded_write(project, "update_action_due_date", [&] {
        exec(project, QStringLiteral("UPDATE actions SET due_date = ? WHERE id = ?"), due_date, action_id);
    });
}

bool update_action_status(const Connection& project, qint64 action_id, qint64 status_id)
{
    return guarded_write(project, "update_action_status", [&] {
        exec(project, QStringLiteral("UPDATE actions SET status_id = ? WHERE id = ?"), status_id, action_id);
    });
}

} // namespace tolvane

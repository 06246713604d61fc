/*
 * Traces a database row, given by table and rowid, back to the record that is listed for it and to
 * the node, deviation, cause or action it belongs to. place_of_row picks a branch by table name
 * and reads the row's parent id. Some rows are resolved by calling it again on their owner, while
 * rows under a cause end in one join that supplies node, deviation and cause together.
 * enclosing_place works on such a result alone, without the database, and climbs one level per
 * call. A missing row gives nullopt.
 */
#include "record_place.h"

#include "connection.h"

#include <QHash>

namespace tolvane {

namespace {

// Worksheet rows under a cause: the node, the deviation and the cause.
const char* const UNDER_CAUSE = "SELECT nd.node_id, c.deviation_id, c.id FROM causes c "
                                "JOIN node_deviations nd ON nd.id = c.deviation_id WHERE c.id = ?";

// `table` and `id` name the record to list, while `cause` alone drives the query. The inner join
// needs both the cause and its deviation row; without either there is no result row and so no
// place.
std::optional<RecordPlace> under_cause(const Connection& project, const QString& table, qint64 id, qint64 cause)
{
    Query q(project, QString::fromLatin1(UNDER_CAUSE));
    q.bind_all(cause);
    if (!q.next())
        return std::nullopt;
    // RecordPlace is filled by position: columns 0, 1 and 2 are node, deviation and cause, in the
    // order of the struct's fields, so the SELECT list and the struct must change together.
    return RecordPlace{table, id, q.opt_int64(0), q.opt_int64(1), q.opt_int64(2), std::nullopt};
}

std::optional<qint64> lookup(const Connection& project, const QString& sql, qint64 rowid)
{
    return scalar_int(project, sql, rowid);
}

// `rowid` goes to the query and can differ from `id`: an attachment is listed under its own id,
// but its action is found through the id of its closeout.
std::optional<RecordPlace> closeout_place(const Connection& project, const QString& table, qint64 id,
                                          const QString& closeout_sql, qint64 rowid)
{
    const auto action = lookup(project, closeout_sql, rowid);
    if (!action)
        return std::nullopt;
    return RecordPlace{table, id, std::nullopt, std::nullopt, std::nullopt, action};
}

} // namespace

std::optional<RecordPlace> place_of_row(const Connection& project, const QString& table, qint64 rowid)
{
    const QString t = table;
    auto exists = [&](const char* sql) { return lookup(project, QString::fromLatin1(sql), rowid).has_value(); };
    if (t == QLatin1String("causes"))
        return under_cause(project, t, rowid, rowid);
    if (t == QLatin1String("consequences") || t == QLatin1String("safeguards") || t == QLatin1String("review_notes")) {
        // A table name cannot be bound as an SQL parameter, so it is put into the text, and only
        // after it matched one of the literals above.
        const auto cause = lookup(project, QStringLiteral("SELECT cause_id FROM \"%1\" WHERE id = ?").arg(t), rowid);
        return cause ? under_cause(project, t, rowid, *cause) : std::nullopt;
    }
    if (t == QLatin1String("consequence_category_ratings")) {
        const auto consequence = lookup(project,
                                        QStringLiteral("SELECT consequence_id FROM consequence_category_ratings "
                                                       "WHERE id = ?"),
                                        rowid);
        // Climbs two links: rating 9 of consequence 7 becomes the place of consequence 7, which
        // then finds its cause. The rating's own id is not in the result.
        return consequence ? place_of_row(project, QStringLiteral("consequences"), *consequence) : std::nullopt;
    }
    if (t == QLatin1String("cause_actions")) {
        Query q(project, QStringLiteral("SELECT cause_id, action_id FROM cause_actions WHERE rowid = ?"));
        q.bind_all(rowid);
        if (!q.next())
            return std::nullopt;
        // The link row gives way to the action it points to: a link between cause 3 and action 8
        // yields table actions, id 8, under cause 3. action_id stays empty because the action is
        // the listed record itself.
        return under_cause(project, QStringLiteral("actions"), q.int64(1), q.int64(0));
    }
    if (t == QLatin1String("node_deviations")) {
        const auto node = lookup(project, QStringLiteral("SELECT node_id FROM node_deviations WHERE id = ?"), rowid);
        // A place's deviation_id is the id of the node_deviations row, the same key that
        // UNDER_CAUSE joins causes to.
        return node ? std::optional(RecordPlace{t, rowid, node, rowid, std::nullopt, std::nullopt}) : std::nullopt;
    }
    if (t == QLatin1String("nodes"))
        return exists("SELECT id FROM nodes WHERE id = ?")
            ? std::optional(RecordPlace{t, rowid, rowid, std::nullopt, std::nullopt, std::nullopt})
            : std::nullopt;
    if (t == QLatin1String("node_notes") || t == QLatin1String("node_drawings")) {
        const auto node = lookup(project, QStringLiteral("SELECT node_id FROM \"%1\" WHERE rowid = ?").arg(t), rowid);
        if (!node)
            return std::nullopt;
        // A note is listed as itself within its node, but a drawing link stands for the node: link
        // row 5 on node 4 gives table nodes, id 4.
        return t == QLatin1String("node_notes")
            ? RecordPlace{t, rowid, node, std::nullopt, std::nullopt, std::nullopt}
            : RecordPlace{QStringLiteral("nodes"), *node, node, std::nullopt, std::nullopt, std::nullopt};
    }
    // Each value holds the owner's table, a bar, and the column of the annotation row that points
    // to that owner.
    static const QHash<QString, QString> annotation_owners = {
        {QStringLiteral("drawing_annotations"), QStringLiteral("drawings|drawing_id")},
        {QStringLiteral("document_annotations"), QStringLiteral("documents|document_id")},
        {QStringLiteral("action_closeout_attachment_annotations"),
         QStringLiteral("action_closeout_attachments|attachment_id")},
    };
    if (const auto owner = annotation_owners.constFind(t); owner != annotation_owners.constEnd()) {
        const QStringList parts = owner->split(QLatin1Char('|'));
        const auto id =
            lookup(project, QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE id = ?").arg(parts.at(1), t), rowid);
        return id ? place_of_row(project, parts.at(0), *id) : std::nullopt;
    }
    if (t == QLatin1String("session_attendance")) {
        const auto session =
            lookup(project, QStringLiteral("SELECT session_id FROM session_attendance WHERE id = ?"), rowid);
        return session ? place_of_row(project, QStringLiteral("sessions"), *session) : std::nullopt;
    }
    if (t == QLatin1String("action_closeouts"))
        return closeout_place(project, t, rowid, QStringLiteral("SELECT action_id FROM action_closeouts WHERE id = ?"),
                              rowid);
    if (t == QLatin1String("action_closeout_notes") || t == QLatin1String("action_closeout_attachments")) {
        const auto closeout =
            lookup(project, QStringLiteral("SELECT closeout_id FROM \"%1\" WHERE id = ?").arg(t), rowid);
        if (!closeout)
            return std::nullopt;
        // A note is shown as its closeout, so table and id must switch together: note 6 of
        // closeout 2 gives action_closeouts, 2. An attachment keeps its own table and id.
        const QString listed = t == QLatin1String("action_closeout_notes") ? QStringLiteral("action_closeouts") : t;
        const qint64 id = t == QLatin1String("action_closeout_notes") ? *closeout : rowid;
        return closeout_place(project, listed, id,
                              QStringLiteral("SELECT action_id FROM action_closeouts WHERE id = ?"), *closeout);
    }
    // Records listed on a page of their own.
    static const QStringList own_pages = {QStringLiteral("actions"),      QStringLiteral("participants"),
                                          QStringLiteral("sessions"),     QStringLiteral("drawings"),
                                          QStringLiteral("documents"),    QStringLiteral("general_notes"),
                                          QStringLiteral("project_info"), QStringLiteral("minutes_revs")};
    if (own_pages.contains(t)) {
        if (!lookup(project, QStringLiteral("SELECT rowid FROM \"%1\" WHERE rowid = ?").arg(t), rowid))
            return std::nullopt;
        return RecordPlace{t, rowid, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    }
    return std::nullopt;
}

// Repeated calls walk outwards: consequence 7 gives cause 3, then deviation 2, then node 1, then
// nothing. The tests run from the innermost level, and the table comparison keeps a record from
// becoming its own parent. Ids finer than the new record are cleared, or the next call would climb
// back down to them.
std::optional<RecordPlace> enclosing_place(const RecordPlace& place)
{
    RecordPlace up = place;
    up.action_id.reset();
    if (place.cause_id && place.table != QLatin1String("causes")) {
        up.table = QStringLiteral("causes");
        up.id = *place.cause_id;
        return up;
    }
    if (place.deviation_id && place.table != QLatin1String("node_deviations")) {
        up.table = QStringLiteral("node_deviations");
        up.id = *place.deviation_id;
        up.cause_id.reset();
        return up;
    }
    if (place.node_id && place.table != QLatin1String("nodes")) {
        up.table = QStringLiteral("nodes");
        up.id = *place.node_id;
        up.cause_id.reset();
        up.deviation_id.reset();
        return up;
    }
    if (place.action_id && place.table != QLatin1String("actions")) {
        up.table = QStringLiteral("actions");
        up.id = *place.action_id;
        return up;
    }
    return std::nullopt;
}

} // namespace tolvane

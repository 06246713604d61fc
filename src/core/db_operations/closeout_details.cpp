/*
 * Gathers what a closeout sheet prints about one action by running a series of small queries and
 * joining their results into texts and lists. The action row comes first and decides whether there
 * is a result at all; the closeout record follows and supplies the ids for the signatories, notes
 * and attachments. Nodes, deviations, causes, consequences, safeguards and drawings are reached
 * through the causes linked to the action in cause_actions. The helpers in the unnamed namespace
 * do not catch errors, so a failure in one of them ends the whole read in the enclosing guarded
 * call.
 */
#include "closeout_details.h"

#include "core/db_guard.h"

namespace tolvane {

namespace {

// Runs a query that has exactly one placeholder, bound to `id`, and collects its first column. A
// NULL becomes an empty text, so the list has as many entries as the query has rows.
QStringList texts_of(const Connection& project, const QString& sql, qint64 id)
{
    Query q(project, sql);
    q.bind_all(id);
    QStringList texts;
    while (q.next())
        texts.append(q.opt_text(0).value_or(QString()));
    return texts;
}

// Keeps the first occurrence of a text and so preserves the order the SQL gave: A, B, A becomes A,
// B. The comparison is exact, including case.
QStringList distinct(const QStringList& texts)
{
    QStringList out;
    for (const QString& text : texts)
        if (!out.contains(text))
            out.append(text);
    return out;
}

CloseoutSignatory signatory(const Connection& project, const std::optional<qint64>& participant_id)
{
    // An unset person needs no query; an id without a participant row ends in the same empty pair
    // below.
    if (!participant_id)
        return {};
    Query q(project, QStringLiteral("SELECT name, designation FROM participants WHERE id = ?"));
    q.bind_all(*participant_id);
    if (!q.next())
        return {};
    return {q.opt_text(0).value_or(QString()), q.opt_text(1).value_or(QString())};
}

QList<ActionDrawing> read_action_drawings(const Connection& project, qint64 action_id)
{
    // Two causes on the same node reach the same drawing twice, and DISTINCT folds those rows into
    // one. Different drawings that share a number remain separate rows, with the id settling their
    // order.
    Query q(project, QStringLiteral("SELECT DISTINCT d.id, d.drawing_number, d.revision FROM cause_actions ca "
                                    "JOIN causes c ON c.id = ca.cause_id "
                                    "JOIN node_deviations nd ON nd.id = c.deviation_id "
                                    "JOIN node_drawings ndr ON ndr.node_id = nd.node_id "
                                    "JOIN drawings d ON d.id = ndr.drawing_id "
                                    "WHERE ca.action_id = ? ORDER BY d.drawing_number, d.id"));
    q.bind_all(action_id);
    QList<ActionDrawing> drawings;
    while (q.next())
        drawings.append({q.int64(0), q.text(1), q.opt_text(2)});
    return drawings;
}

} // namespace

std::optional<ActionCloseoutDetails> get_action_closeout_details(const Connection& project, qint64 action_id)
{
    return guarded(project, "get_action_closeout_details", [&]() -> std::optional<ActionCloseoutDetails> {
        ActionCloseoutDetails d;
        {
            // The outer joins keep the action when it has no responsible person or status; inner
            // joins would drop the row and make the action look missing.
            Query q(project, QStringLiteral("SELECT a.action_text, p.name, a.due_date, s.status_text FROM actions a "
                                            "LEFT JOIN participants p ON p.id = a.responsible_id "
                                            "LEFT JOIN action_statuses s ON s.id = a.status_id WHERE a.id = ?"));
            q.bind_all(action_id);
            if (!q.next())
                return std::nullopt;
            d.action_text = q.opt_text(0).value_or(QString());
            d.responsible = q.opt_text(1).value_or(QString());
            d.due_date = q.opt_text(2).value_or(QString());
            d.status = q.opt_text(3).value_or(QString());
        }
        // Two causes under one deviation produce the same text twice. Rows "N1 - No flow", "N1 -
        // No flow" and "N2 - High level" end up as "N1 - No flow, N2 - High level".
        d.references = distinct(texts_of(project,
                                         QStringLiteral("SELECT n.name || ' - ' || nd.deviation_text FROM cause_actions ca "
                                                        "JOIN causes c ON c.id = ca.cause_id "
                                                        "JOIN node_deviations nd ON nd.id = c.deviation_id "
                                                        "JOIN nodes n ON n.id = nd.node_id WHERE ca.action_id = ? "
                                                        "ORDER BY n.id, nd.display_order, nd.id"),
                                         action_id))
                           .join(QStringLiteral(", "));

        // Both stay empty when the action has no closeout record, which gives empty signatories
        // and skips the notes and attachments further down.
        std::optional<qint64> closeout_id;
        std::optional<qint64> people[4];
        {
            Query q(project, QStringLiteral("SELECT id, doc_number, revision, response, originator_id, reviewer_id, "
                                            "approver_id, client_approver_id FROM action_closeouts WHERE action_id = ?"));
            q.bind_all(action_id);
            if (q.next()) {
                closeout_id = q.int64(0);
                d.doc_number = q.opt_text(1).value_or(QString());
                d.revision = q.opt_text(2).value_or(QString());
                d.response = q.opt_text(3).value_or(QString());
                // Columns 4 to 7 land in people[0] to people[3], so the SELECT order must match
                // the order in which the signatories are assigned below.
                for (int i = 0; i < 4; ++i)
                    people[i] = q.opt_int64(4 + i);
            }
        }
        d.originator = signatory(project, people[0]);
        d.reviewer = signatory(project, people[1]);
        d.approver = signatory(project, people[2]);
        d.client_approver = signatory(project, people[3]);

        // This fragment carries the query's one placeholder. A statement that uses it must use it
        // once and add no other, because texts_of binds a single value.
        const QString causes_of_action = QStringLiteral("(SELECT cause_id FROM cause_actions WHERE action_id = ?)");
        // IN already yields a node once however many causes lead to it; distinct additionally
        // folds different nodes that have the same name.
        d.node_names = distinct(texts_of(project,
                                         QStringLiteral("SELECT n.name FROM nodes n WHERE n.id IN (SELECT nd.node_id "
                                                        "FROM node_deviations nd JOIN causes c ON c.deviation_id = nd.id "
                                                        "WHERE c.id IN %1) ORDER BY n.id")
                                             .arg(causes_of_action),
                                         action_id))
                           .join(QStringLiteral(", "));
        d.deviations = distinct(texts_of(project,
                                         QStringLiteral("SELECT nd.deviation_text FROM node_deviations nd WHERE nd.id IN "
                                                        "(SELECT c.deviation_id FROM causes c WHERE c.id IN %1) "
                                                        "ORDER BY nd.display_order, nd.id")
                                             .arg(causes_of_action),
                                         action_id))
                           .join(QStringLiteral(", "));
        // Causes are not passed through distinct, so two causes with the same wording both appear,
        // each on its own line.
        d.causes = texts_of(project,
                            QStringLiteral("SELECT cause_text FROM causes WHERE id IN %1 ORDER BY id").arg(causes_of_action),
                            action_id)
                       .join(QLatin1Char('\n'));
        // Sorted by the consequence's own id, so the entries are not grouped by cause.
        d.consequences = texts_of(
            project,
            QStringLiteral("SELECT consequence_text FROM consequences WHERE cause_id IN %1 ORDER BY id").arg(causes_of_action),
            action_id);
        d.safeguards = texts_of(
            project,
            QStringLiteral("SELECT safeguard_text FROM safeguards WHERE cause_id IN %1 ORDER BY id").arg(causes_of_action),
            action_id);
        QStringList numbers;
        // The unguarded read is used on purpose of error handling: a failure leaves through the
        // outer guard and voids the whole result, rather than giving a sheet that merely lacks its
        // drawings.
        for (const ActionDrawing& drawing : read_action_drawings(project, action_id))
            numbers.append(drawing.drawing_number);
        // The query's DISTINCT also compares id and revision, so drawings sharing a number are
        // folded only here.
        d.drawing_numbers = distinct(numbers);

        if (closeout_id) {
            d.notes = texts_of(
                project, QStringLiteral("SELECT note_text FROM action_closeout_notes WHERE closeout_id = ? ORDER BY id"),
                *closeout_id);
            Query q(project, QStringLiteral("SELECT document_number, revision FROM action_closeout_attachments "
                                            "WHERE closeout_id = ? ORDER BY id"));
            q.bind_all(*closeout_id);
            while (q.next()) {
                const QString number = q.opt_text(0).value_or(QString());
                const QString revision = q.opt_text(1).value_or(QString());
                // Number "D-12" with revision "B" gives "D-12 Rev B", and with a NULL or empty
                // revision just "D-12". The two-argument arg fills both places in one pass, so a
                // "%2" inside the number is left as it is.
                d.attachments.append(revision.isEmpty() ? number : QStringLiteral("%1 Rev %2").arg(number, revision));
            }
        }
        return d;
    });
}

QList<ActionDrawing> get_action_drawings(const Connection& project, qint64 action_id)
{
    // Adds the guard that the shared read lacks; an action without linked drawings gives an empty
    // list.
    return guarded(project, "get_action_drawings", [&] { return read_action_drawings(project, action_id); });
}

} // namespace tolvane

/*
 * Collects the actions, their references and their closeouts from the database into plain entries,
 * then renders those entries as JSON or as a text table. The renderers need no connection, only
 * the list that read_action_register returns. Failed reads are noticed through the shared last
 * database error: it is cleared first and compared after each group of reads, so nothing else may
 * set it in between.
 */
#include "action_register.h"

#include "core/connection.h"
#include "core/db_guard.h"
#include "core/db_operations/closeouts.h"
#include "core/db_operations/participants.h"

#include <QHash>
#include <QJsonObject>

#include <stdexcept>

namespace tolvane {

namespace {

// The data layer logs a failed read and gives an empty result; a reader must tell that from an
// empty register.
void check_read(const QString& before)
{
    // A null and an empty QString compare equal, so with an empty `before` any error text at all
    // raises.
    if (last_db_error() != before)
        throw std::runtime_error(last_db_error().toStdString());
}

// Keeps absent and empty apart: no value becomes null, an empty text stays "".
QJsonValue json_text(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// A line break inside a cell would split a table row; "a\nb" becomes "a / b".
QString one_line(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QStringLiteral(" / "));
    return line;
}

} // namespace

QList<RegisterEntry> read_action_register(const Connection& project)
{
    // An error left by earlier work would otherwise be taken for a failure of this read.
    set_last_db_error(QString());
    const QString none;
    const QList<RegisterAction> actions = get_all_actions(project);
    const QHash<qint64, QString> references = get_all_action_references(project);
    // A participant without a name is stored with an empty one, so name_of gives an empty text for
    // them and nullopt only for an absent or unknown id.
    QHash<qint64, QString> names;
    for (const Participant& p : get_participants(project))
        names.insert(p.id, p.name.value_or(QString()));
    // Must come before the names are used: after a failed read, people would merely look unknown.
    check_read(none);
    const auto name_of = [&](const std::optional<qint64>& id) -> std::optional<QString> {
        if (!id || !names.contains(*id))
            return std::nullopt;
        return names.value(*id);
    };

    QList<RegisterEntry> entries;
    for (const RegisterAction& action : actions) {
        RegisterEntry entry{action, references.value(action.id), std::nullopt};
        const std::optional<ActionCloseout> closeout = get_action_closeout(project, action.id);
        if (closeout) {
            // The values are matched to the fields of RegisterCloseout by position. Several
            // neighbours share a type, so reordering the struct would still compile and would put
            // people in the wrong roles. The two empty lists are filled below.
            RegisterCloseout c{closeout->doc_number,
                               closeout->revision,
                               closeout->response,
                               name_of(closeout->originator_id),
                               name_of(closeout->reviewer_id),
                               name_of(closeout->approver_id),
                               name_of(closeout->client_approver_id),
                               {},
                               {}};
            for (const CloseoutNote& note : get_closeout_notes(project, closeout->id))
                c.notes << note.note_text;
            // The revision is dereferenced only when it is not empty, and so present: "D-12" with
            // "B" gives "D-12 Rev B". The two-argument arg() fills both places at once, so a "%2"
            // inside a document number is left alone.
            for (const CloseoutAttachment& a : get_closeout_attachments(project, closeout->id))
                c.attachments << (a.revision.value_or(QString()).isEmpty()
                                      ? a.document_number
                                      : QStringLiteral("%1 Rev %2").arg(a.document_number, *a.revision));
            entry.closeout = c;
        }
        // Checked for every action, because a missing closeout and a failed read of one look the
        // same here.
        check_read(none);
        entries.append(entry);
    }
    return entries;
}

// Each object has the same keys whatever the data: absent values and an absent closeout are
// written as null, and empty lists as []. QJsonObject sorts its keys, so the order of the inserts
// does not show in the output.
QJsonArray action_register_json(const QList<RegisterEntry>& entries)
{
    QJsonArray array;
    for (const RegisterEntry& e : entries) {
        QJsonObject o;
        o.insert(QStringLiteral("number"),
                 e.action.action_num ? QJsonValue(*e.action.action_num) : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("text"), e.action.action_text);
        o.insert(QStringLiteral("references"), e.references);
        o.insert(QStringLiteral("responsible"), json_text(e.action.responsible_name));
        o.insert(QStringLiteral("due_date"), json_text(e.action.due_date));
        o.insert(QStringLiteral("status"), json_text(e.action.status_text));
        if (e.closeout) {
            const RegisterCloseout& c = *e.closeout;
            QJsonObject closeout;
            closeout.insert(QStringLiteral("doc_number"), json_text(c.doc_number));
            closeout.insert(QStringLiteral("revision"), json_text(c.revision));
            closeout.insert(QStringLiteral("response"), json_text(c.response));
            closeout.insert(QStringLiteral("originator"), json_text(c.originator));
            closeout.insert(QStringLiteral("reviewer"), json_text(c.reviewer));
            closeout.insert(QStringLiteral("approver"), json_text(c.approver));
            closeout.insert(QStringLiteral("client_approver"), json_text(c.client_approver));
            closeout.insert(QStringLiteral("notes"), QJsonArray::fromStringList(c.notes));
            closeout.insert(QStringLiteral("attachments"), QJsonArray::fromStringList(c.attachments));
            o.insert(QStringLiteral("closeout"), closeout);
        } else {
            o.insert(QStringLiteral("closeout"), QJsonValue(QJsonValue::Null));
        }
        array.append(o);
    }
    return array;
}

// Works in two passes, since a column's width is known only after all rows have been built.
QString action_register_table(const QList<RegisterEntry>& entries)
{
    const QStringList headers{QStringLiteral("No"),          QStringLiteral("Status"),   QStringLiteral("Due Date"),
                              QStringLiteral("Responsible"), QStringLiteral("Closeout"), QStringLiteral("Action Text"),
                              QStringLiteral("References")};
    // The headers are an ordinary first row, so they count towards the widths, and an empty
    // register still gives the header line.
    QList<QStringList> rows{headers};
    for (const RegisterEntry& e : entries) {
        QString closeout;
        if (e.closeout)
            closeout = e.closeout->revision.value_or(QString()).isEmpty()
                ? e.closeout->doc_number.value_or(QString())
                : QStringLiteral("%1 Rev %2").arg(e.closeout->doc_number.value_or(QString()), *e.closeout->revision);
        // The cells must follow the order of the headers and match them in number, because
        // `widths` has one place per header.
        rows.append({e.action.action_num ? QString::number(*e.action.action_num) : QString(),
                     e.action.status_text.value_or(QString()), one_line(e.action.due_date.value_or(QString())),
                     e.action.responsible_name.value_or(QString()), one_line(closeout), one_line(e.action.action_text),
                     e.references});
    }
    // Widths are the longest cell, with two spaces added when printing: if "No" is the longest in
    // its column, "7" is padded to four characters.
    QList<qsizetype> widths(headers.size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row.at(i).size());
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row.at(i).leftJustified(widths.at(i) + 2) : row.at(i);
        // The last column is not padded, but when it is empty the padding of the column before it
        // would end the line.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        text += line + QLatin1Char('\n');
    }
    return text;
}

} // namespace tolvane

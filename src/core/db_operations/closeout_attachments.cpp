/*
 * Keeps the PDF attachments of a closeout, one row per attachment in action_closeout_attachments.
 * The list read leaves the PDF bytes out, and they are fetched separately by attachment id. The id
 * given by the insert is the one the later field, PDF and delete calls expect. Updates judge
 * success by the number of rows changed, while deletes report true once their statement has run.
 */
#include "closeout_attachments.h"

#include "allowed_fields.h"
#include "core/db_guard.h"

namespace tolvane {

QList<CloseoutAttachment> get_closeout_attachments(const Connection& project, qint64 closeout_id)
{
    return guarded(project, "get_closeout_attachments", [&] {
        QList<CloseoutAttachment> attachments;
        Query q(project, QStringLiteral("SELECT id, document_number, revision, description "
                                        "FROM action_closeout_attachments WHERE closeout_id = ? ORDER BY id"));
        q.bind_all(closeout_id);
        while (q.next())
            attachments.append({q.int64(0), q.text(1), q.opt_text(2), q.opt_text(3)});
        return attachments;
    });
}

std::optional<qint64> insert_closeout_attachment(const Connection& project, qint64 closeout_id,
                                                 const QString& document_number, const QString& revision,
                                                 const QString& description, const std::optional<QByteArray>& pdf_data)
{
    return guarded(project, "insert_closeout_attachment", [&]() -> std::optional<qint64> {
        exec(project,
             QStringLiteral("INSERT INTO action_closeout_attachments "
                            "(closeout_id, document_number, revision, description, pdf_data) VALUES (?, ?, ?, ?, ?)"),
             closeout_id, document_number, revision, description, pdf_data);
        // The rowid belongs to the connection's latest insert, so it has to be read before
        // anything else inserts on this connection.
        return project.last_insert_rowid();
    });
}

bool update_closeout_attachment_field(const Connection& project, qint64 attachment_id, const QString& field,
                                      const QString& value)
{
    // A column name cannot be bound as a parameter, so it is checked before it is put into the
    // SQL. The check stands outside guarded so that its exception reaches the caller instead of
    // being logged and turned into false.
    require_allowed_field(ALLOWED_CLOSEOUT_ATTACHMENT_FIELDS, field);
    return guarded(project, "update_closeout_attachment_field", [&] {
        // The column name comes from the allowed set checked above; the value is bound.
        return exec(project, QStringLiteral("UPDATE action_closeout_attachments SET %1 = ? WHERE id = ?").arg(field),
                    value, attachment_id) > 0;
    });
}

std::optional<QByteArray> get_closeout_attachment_pdf(const Connection& project, qint64 attachment_id)
{
    return guarded(project, "get_closeout_attachment_pdf", [&]() -> std::optional<QByteArray> {
        Query q(project, QStringLiteral("SELECT pdf_data FROM action_closeout_attachments WHERE id = ?"));
        q.bind_all(attachment_id);
        if (!q.next())
            return std::nullopt;
        // A missing attachment and one stored without a PDF both give an empty result.
        return q.opt_blob(0);
    });
}

bool update_closeout_attachment_pdf(const Connection& project, qint64 attachment_id, const QByteArray& pdf_data)
{
    return guarded(project, "update_closeout_attachment_pdf", [&] {
        // An id that matches no row changes 0 rows and gives false without any error being raised.
        return exec(project, QStringLiteral("UPDATE action_closeout_attachments SET pdf_data = ? WHERE id = ?"),
                    pdf_data, attachment_id) > 0;
    });
}

bool delete_closeout_attachment(const Connection& project, qint64 attachment_id)
{
    return guarded(project, "delete_closeout_attachment", [&] {
        // The row count is ignored here, so deleting an attachment that is already gone still
        // counts as success.
        exec(project, QStringLiteral("DELETE FROM action_closeout_attachments WHERE id = ?"), attachment_id);
        return true;
    });
}

bool clear_closeout_attachments(const Connection& project, qint64 closeout_id)
{
    return guarded(project, "clear_closeout_attachments", [&] {
        exec(project, QStringLiteral("DELETE FROM action_closeout_attachments WHERE closeout_id = ?"), closeout_id);
        return true;
    });
}

} // namespace tolvane

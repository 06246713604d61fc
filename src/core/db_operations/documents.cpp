/*
 * Stores, lists and deletes rows of the documents table, with the PDF kept as a blob in the row.
 * Each function hands its name and a lambda to guarded(), and the SQL runs inside that lambda.
 * Listing leaves the blob out; get_document_pdf() and update_document_pdf() handle it by id.
 */
#include "documents.h"

#include "allowed_fields.h"
#include "core/db_guard.h"

namespace tolvane {

QList<DocumentSummary> get_documents(const Connection& project)
{
    return guarded(project, "get_documents", [&] {
        QList<DocumentSummary> documents;
        // pdf_data is not selected, so a listing does not load the PDFs. The column order must
        // match the fields of DocumentSummary, which is filled by position.
        Query q(project, QStringLiteral("SELECT id, document_number, revision, description FROM documents ORDER BY id"));
        while (q.next())
            documents.append({q.int64(0), q.text(1), q.opt_text(2), q.opt_text(3)});
        return documents;
    });
}

std::optional<qint64> insert_document(const Connection& project, const QString& document_number,
                                      const QString& revision, const QString& description,
                                      const std::optional<QByteArray>& pdf_data)
{
    return guarded(project, "insert_document", [&]() -> std::optional<qint64> {
        exec(project,
             QStringLiteral("INSERT INTO documents (document_number, revision, description, pdf_data) VALUES (?, ?, ?, ?)"),
             document_number, revision, description, pdf_data);
        // Read straight after the insert, since a later insert on the same connection would
        // replace the value.
        return project.last_insert_rowid();
    });
}

bool update_document_field(const Connection& project, qint64 document_id, const QString& field, const QString& value)
{
    // Checked outside guarded(), so the exception for a disallowed name goes to the caller.
    require_allowed_field(ALLOWED_DOCUMENT_FIELDS, field);
    return guarded(project, "update_document_field", [&] {
        // The column name comes from the allowed set checked above; the value is bound.
        return exec(project, QStringLiteral("UPDATE documents SET %1 = ? WHERE id = ?").arg(field), value, document_id) > 0;
    });
}

std::optional<QByteArray> get_document_pdf(const Connection& project, qint64 document_id)
{
    return guarded(project, "get_document_pdf", [&]() -> std::optional<QByteArray> {
        Query q(project, QStringLiteral("SELECT pdf_data FROM documents WHERE id = ?"));
        q.bind_all(document_id);
        // An unknown id ends here with nullopt.
        if (!q.next())
            return std::nullopt;
        return q.opt_blob(0);
    });
}

bool update_document_pdf(const Connection& project, qint64 document_id, const QByteArray& pdf_data)
{
    return guarded(project, "update_document_pdf", [&] {
        // No row matches an unknown id, so the count is 0 and the result false.
        return exec(project, QStringLiteral("UPDATE documents SET pdf_data = ? WHERE id = ?"), pdf_data, document_id) > 0;
    });
}

bool delete_document(const Connection& project, qint64 document_id)
{
    return guarded(project, "delete_document", [&] {
        exec(project, QStringLiteral("DELETE FROM documents WHERE id = ?"), document_id);
        // The row count is ignored, so deleting an id that is not there also gives true.
        return true;
    });
}

bool clear_documents(const Connection& project)
{
    return guarded(project, "clear_documents", [&] {
        exec(project, QStringLiteral("DELETE FROM documents"));
        return true;
    });
}

} // namespace tolvane

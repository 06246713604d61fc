#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

struct DocumentSummary
{
    qint64 id = 0;
    QString document_number;
    std::optional<QString> revision;
    std::optional<QString> description;
};

// Reference documents: the whole PDF in one row, listed in creation (id) order. Writes say whether
// they stored.
QList<DocumentSummary> get_documents(const Connection& project);
std::optional<qint64> insert_document(const Connection& project, const QString& document_number,
                                      const QString& revision, const QString& description,
                                      const std::optional<QByteArray>& pdf_data = std::nullopt);
// `field` must be one of ALLOWED_DOCUMENT_FIELDS; any other name raises before the store is touched.
// False when the write failed or the document does not exist.
bool update_document_field(const Connection& project, qint64 document_id, const QString& field, const QString& value);
std::optional<QByteArray> get_document_pdf(const Connection& project, qint64 document_id);
// Replaces the PDF; the document keeps its annotations.
bool update_document_pdf(const Connection& project, qint64 document_id, const QByteArray& pdf_data);
// Annotations go with the document.
bool delete_document(const Connection& project, qint64 document_id);
bool clear_documents(const Connection& project);

} // namespace tolvane

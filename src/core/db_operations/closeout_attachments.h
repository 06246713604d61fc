#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

struct CloseoutAttachment
{
    qint64 id = 0;
    QString document_number;
    std::optional<QString> revision;
    std::optional<QString> description;
};

// The PDFs that evidence an action's closeout, in id order. Writes say whether they stored.
QList<CloseoutAttachment> get_closeout_attachments(const Connection& project, qint64 closeout_id);
std::optional<qint64> insert_closeout_attachment(const Connection& project, qint64 closeout_id,
                                                 const QString& document_number, const QString& revision,
                                                 const QString& description,
                                                 const std::optional<QByteArray>& pdf_data = std::nullopt);
// `field` must be one of ALLOWED_CLOSEOUT_ATTACHMENT_FIELDS; any other name raises before the store
// is touched. False when the write failed or the attachment does not exist.
bool update_closeout_attachment_field(const Connection& project, qint64 attachment_id, const QString& field,
                                      const QString& value);
std::optional<QByteArray> get_closeout_attachment_pdf(const Connection& project, qint64 attachment_id);
// Replaces the PDF; the attachment keeps its mark-ups.
bool update_closeout_attachment_pdf(const Connection& project, qint64 attachment_id, const QByteArray& pdf_data);
// Mark-ups go with the attachment.
bool delete_closeout_attachment(const Connection& project, qint64 attachment_id);
// Every attachment of one closeout, in one statement.
bool clear_closeout_attachments(const Connection& project, qint64 closeout_id);

} // namespace tolvane

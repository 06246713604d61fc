#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

// Turns an owner's stored PDF ("drawing", "document" or "attachment") by `degrees` (a signed
// multiple of 90) together with its mark-ups, so that every mark-up stays on its feature. The turned
// bytes are made first, with page sizes read from the stored PDF; then every annotation and the PDF
// are written in one transaction, so a failure stores nothing. Gives the new bytes, or nothing
// when the owner has no PDF; raises PdfError when the PDF cannot be turned and DbError when the
// store fails.
std::optional<QByteArray> rotate_owner_pdf(const Connection& project, const QString& owner_kind, qint64 owner_id,
                                           int degrees);

} // namespace tolvane

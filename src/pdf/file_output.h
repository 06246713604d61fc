#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace tolvane {

// Writes a file through a temporary file beside it that replaces the target only once complete:
// a failed or interrupted write leaves any old file as it was. Raises PdfError with the reason.
void write_file_atomically(const QString& path, const std::function<void(QIODevice&)>& write);
void write_file_atomically(const QString& path, const QByteArray& bytes);

} // namespace tolvane

#include "file_output.h"

#include "pdf_utils.h"

#include <QSaveFile>

namespace tolvane {

void write_file_atomically(const QString& path, const std::function<void(QIODevice&)>& write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PdfError(file.errorString());
    try {
        write(file);
        // QSaveFile's commit() ignores a failure to write out its buffer (a full disk then gives a
        // complete-looking empty file): flush here, where the failure is seen.
        if (!file.flush() || file.error() != QFileDevice::NoError)
            throw PdfError(file.errorString());
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        throw PdfError(file.errorString());
}

void write_file_atomically(const QString& path, const QByteArray& bytes)
{
    write_file_atomically(path, [&bytes](QIODevice& device) {
        if (device.write(bytes) != bytes.size())
            throw PdfError(device.errorString());
    });
}

} // namespace tolvane

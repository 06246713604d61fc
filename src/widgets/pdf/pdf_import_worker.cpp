/*
 * Reads a list of PDF files one after another in a blocking loop and reports each through a
 * signal, so a file that fails costs only its own result and the loop goes on.
 */
#include "widgets/pdf/pdf_import_worker.h"

#include "pdf/pdf_utils.h"

#include <exception>

namespace tolvane {

PdfImportWorker::PdfImportWorker(const QStringList& paths, ReadFunction read)
    : paths_(paths)
    , read_(read ? std::move(read) : ReadFunction(&read_and_flatten_pdf))
{
}

void PdfImportWorker::run()
{
    for (qsizetype i = 0; i < paths_.size(); ++i) {
        if (is_cancelled())
            break;
        const QString& path = paths_.at(i);
        QByteArray bytes;
        QString error;
        // An exception must not leave the thread: it would end the process.
        try {
            ReadPdfResult result = read_(path);
            bytes = std::move(result.bytes);
            error = std::move(result.error);
        } catch (const std::exception& e) {
            bytes.clear();
            error = QString::fromUtf8(e.what());
        } catch (...) {
            bytes.clear();
            error = QStringLiteral("Unknown error");
        }
        emit file_ready(static_cast<int>(i), path, bytes, error);
    }
    // Sent after a cancel too, so the receiver gets one end signal per run() however the loop
    // ended.
    emit finished();
}

} // namespace tolvane

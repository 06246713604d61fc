#pragma once

#include "pdf/pdf_utils.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace tolvane {

// Turns file paths into flattened PDF bytes on a worker thread. It never touches a connection or a
// widget: every result goes back to the GUI thread through its signals.
class PdfImportWorker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PdfImportWorker)

public:
    // Reads one file; must not raise and must be safe to call off the GUI thread.
    using ReadFunction = std::function<ReadPdfResult(const QString& path)>;

    // The paths are copied. Without a read function, read_and_flatten_pdf is used.
    explicit PdfImportWorker(const QStringList& paths, ReadFunction read = {});

    // Any thread: the worker stops before its next file; the file being read runs to its end.
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool is_cancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // Reads each file in order until cancelled, emitting file_ready per file read, then finished.
    void run();

signals:
    // Empty bytes for a file that could not be read, with its reason in `error`.
    void file_ready(int index, const QString& path, const QByteArray& bytes, const QString& error);
    void finished();

private:
    const QStringList paths_;
    ReadFunction read_;
    std::atomic_bool cancelled_{false};
};

} // namespace tolvane

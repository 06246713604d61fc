#pragma once

#include "widgets/pdf/import_progress_row.h"
#include "widgets/pdf/pdf_import_worker.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QThread;

namespace tolvane {

// Runs one page's PDF imports: reads the files on a worker thread and hands each file's bytes to the
// page's store step on the GUI thread, in file order, one file at a time. One run at a time.
class PdfImportController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PdfImportController)

public:
    // Stores one file (empty bytes and an error text for a file that could not be read); true when
    // the file was stored. It may show a modal message box.
    using StoreFunction = std::function<bool(const QString& path, const QByteArray& bytes, const QString& error)>;
    // Called once at the end of a run with the number of files stored.
    using DoneFunction = std::function<void(int completed)>;

    // Connects the row's Cancel to cancel().
    explicit PdfImportController(ImportProgressRow* row, QObject* parent = nullptr);
    // Stops a run still in progress.
    ~PdfImportController() override;

    bool is_running() const;
    // False (and nothing changes) for an empty list or while a run is in progress.
    bool start(const QStringList& paths, StoreFunction store, DoneFunction done = {});
    // The file being read still arrives and is stored; no further file is read.
    void cancel();
    // Cancels, drops the run's results still to come and waits up to stop_wait_ms for the thread.
    // A file that takes longer is left to finish on its own thread, its result ignored, and that
    // thread is awaited when the program ends (wait_for_detached_import_threads). Nothing of the
    // run is stored after this returns, and the controller can start again at once.
    void stop();

    ImportProgressRow* row() const { return row_; }
    // Replaces the reading of files for the runs started afterwards.
    void set_read_function(PdfImportWorker::ReadFunction read) { read_ = std::move(read); }
    void set_stop_wait_ms(int ms) { stop_wait_ms_ = ms; }

    static constexpr int DEFAULT_STOP_WAIT_MS = 30000;

signals:
    // A run began, or ended (finished, or stopped); pages enable their Import and Export on false.
    void running_changed(bool running);
    // Around each file's store step, so that what it writes can be told from other writes.
    void storing_changed(bool storing);

private:
    struct Result
    {
        QString path;
        QByteArray bytes;
        QString error;
    };

    void _on_file_ready(quint64 run, const QString& path, const QByteArray& bytes, const QString& error);
    void _on_finished(quint64 run);
    void _deliver();
    void _tear_down(bool thread_ended);

    QPointer<ImportProgressRow> row_;
    QThread* thread_ = nullptr;
    PdfImportWorker* worker_ = nullptr;
    StoreFunction store_;
    DoneFunction done_;
    PdfImportWorker::ReadFunction read_;
    int completed_ = 0;
    int stop_wait_ms_ = DEFAULT_STOP_WAIT_MS;
    // Each run has its own number, so a result queued by an earlier (stopped) run is recognised.
    quint64 run_ = 0;
    // Results received but not yet stored. A store step that opens a message box runs a nested event
    // loop in which further results arrive; they wait here, so the store steps never nest and run in
    // file order, and the end of the run is handled after the last of them.
    QList<Result> pending_;
    bool delivering_ = false;
    bool finished_received_ = false;
};

// Threads of stopped imports whose file outlasted the wait. They end on their own; the program waits
// for those still running before it exits, so none is destroyed while it runs.
void wait_for_detached_import_threads();
int detached_import_thread_count();

} // namespace tolvane

#include "widgets/pdf/pdf_import_controller.h"

#include "widgets/pdf/import_progress_row.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <exception>

namespace tolvane {

namespace {

// Threads of stopped runs still inside a file. Used on the GUI thread only.
struct DetachedThread
{
    quint64 serial = 0;
    QThread* thread = nullptr;
    PdfImportWorker* worker = nullptr;
};
QList<DetachedThread>& detached_threads()
{
    static QList<DetachedThread> threads;
    return threads;
}
quint64 next_detached_serial = 0;

void delete_ended(QThread* thread, PdfImportWorker* worker)
{
    thread->wait(); // it has ended or is returning from its last file
    delete worker;
    delete thread;
}

void reap_detached(quint64 serial)
{
    QList<DetachedThread>& threads = detached_threads();
    for (qsizetype i = 0; i < threads.size(); ++i) {
        if (threads.at(i).serial == serial) {
            const DetachedThread entry = threads.takeAt(i);
            delete_ended(entry.thread, entry.worker);
            return;
        }
    }
}

void detach_import_thread(QThread* thread, PdfImportWorker* worker)
{
    const quint64 serial = ++next_detached_serial;
    detached_threads().append({serial, thread, worker});
    // Deleted on the GUI thread once its file is done; the thread emits finished as its last act.
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), [serial] { reap_detached(serial); },
                     Qt::QueuedConnection);
    if (thread->isFinished())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [serial] { reap_detached(serial); }, Qt::QueuedConnection);
}

} // namespace

void wait_for_detached_import_threads()
{
    QList<DetachedThread>& threads = detached_threads();
    while (!threads.isEmpty()) {
        const DetachedThread entry = threads.takeFirst();
        delete_ended(entry.thread, entry.worker);
    }
}

int detached_import_thread_count()
{
    return static_cast<int>(detached_threads().size());
}

PdfImportController::PdfImportController(ImportProgressRow* row, QObject* parent)
    : QObject(parent)
    , row_(row)
{
    if (row)
        connect(row, &ImportProgressRow::cancelled, this, &PdfImportController::cancel);
}

PdfImportController::~PdfImportController()
{
    // Its page is being taken apart: no one is to be told.
    blockSignals(true);
    stop();
}

bool PdfImportController::is_running() const
{
    // Until its end is handled a run holds its thread, also while its last results are stored.
    return thread_ != nullptr;
}

bool PdfImportController::start(const QStringList& paths, StoreFunction store, DoneFunction done)
{
    if (paths.isEmpty() || is_running())
        return false;
    store_ = std::move(store);
    done_ = std::move(done);
    completed_ = 0;
    pending_.clear();
    finished_received_ = false;
    const quint64 run = ++run_;
    if (row_)
        row_->start(static_cast<int>(paths.size()));

    worker_ = new PdfImportWorker(paths, read_);
    PdfImportWorker* worker = worker_;
    thread_ = QThread::create([worker] { worker->run(); });
    thread_->setObjectName(QStringLiteral("pdf_import"));
    worker_->moveToThread(thread_);
    connect(
        worker_, &PdfImportWorker::file_ready, this,
        [this, run](int, const QString& path, const QByteArray& bytes, const QString& error) {
            _on_file_ready(run, path, bytes, error);
        },
        Qt::QueuedConnection);
    connect(worker_, &PdfImportWorker::finished, this, [this, run] { _on_finished(run); }, Qt::QueuedConnection);
    thread_->start();
    emit running_changed(true);
    return true;
}

void PdfImportController::cancel()
{
    if (worker_)
        worker_->cancel();
}

void PdfImportController::_on_file_ready(quint64 run, const QString& path, const QByteArray& bytes,
                                         const QString& error)
{
    if (run != run_ || !store_)
        return; // a stopped run
    pending_.append({path, bytes, error});
    _deliver();
}

void PdfImportController::_on_finished(quint64 run)
{
    if (run != run_ || !thread_)
        return;
    finished_received_ = true;
    _deliver();
}

void PdfImportController::_deliver()
{
    if (delivering_)
        return; // the store step below is in a nested event loop; it takes this result next
    delivering_ = true;
    const quint64 run = run_;
    const QPointer<PdfImportController> alive(this);
    while (!pending_.isEmpty()) {
        const Result result = pending_.takeFirst();
        // A copy: stop() may drop the callback while the store step runs.
        const StoreFunction store = store_;
        bool stored = false;
        emit storing_changed(true);
        try {
            stored = store && store(result.path, result.bytes, result.error);
        } catch (const std::exception& e) {
            qWarning("PDF import: storing %s failed: %s", qUtf8Printable(result.path), e.what());
        }
        if (!alive)
            return;
        emit storing_changed(false);
        if (run != run_) {
            // Stopped, and perhaps started again, while the store step ran: the new run delivers its own.
            delivering_ = false;
            if (!pending_.isEmpty() || finished_received_)
                QMetaObject::invokeMethod(this, &PdfImportController::_deliver, Qt::QueuedConnection);
            return;
        }
        if (stored)
            ++completed_;
        if (row_)
            row_->advance();
    }
    delivering_ = false;
    if (!finished_received_ || !thread_)
        return;

    // The worker emitted finished as its last act, so the thread ends at once.
    DoneFunction done = std::move(done_);
    const int completed = completed_;
    thread_->wait();
    _tear_down(true);
    if (done)
        done(completed);
}

void PdfImportController::stop()
{
    if (!thread_)
        return;
    worker_->cancel();
    ++run_; // results already queued by this run are ignored from now on
    store_ = nullptr;
    done_ = nullptr;
    pending_.clear();
    _tear_down(thread_->wait(stop_wait_ms_));
}

void PdfImportController::_tear_down(bool thread_ended)
{
    QThread* thread = thread_;
    PdfImportWorker* worker = worker_;
    thread_ = nullptr;
    worker_ = nullptr;
    if (thread_ended) {
        delete worker;
        delete thread;
    } else {
        // Still inside a file: never destroy a running thread. Its result was dropped above.
        detach_import_thread(thread, worker);
    }
    store_ = nullptr;
    done_ = nullptr;
    pending_.clear();
    finished_received_ = false;
    if (row_)
        row_->finish();
    emit running_changed(false);
}

} // namespace tolvane

// Background PDF import: files read on a worker thread, stored on the GUI thread in file order.
#include "app/review_app.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"
#include "test_main.h"
#include "test_support.h"
#include "widgets/message_box.h"
#include "widgets/pdf/import_progress_row.h"
#include "widgets/pdf/pdf_import_controller.h"
#include "widgets/pdf/pdf_render_service.h"

#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tolvane;

namespace {

// The process's thread count as the kernel sees it; -1 where it cannot be read.
int thread_count()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The label "Threads:" is 8 characters long, so `mid(8)` keeps what follows it: a line
    // "Threads:\t7" is trimmed to "7" and gives 7.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// Numbering starts at 1, so a test that holds file2.pdf holds the second file in the import order.
// The paths need not exist, as the tests that use them replace the read function.
QStringList numbered_paths(int count)
{
    QStringList paths;
    for (int i = 1; i <= count; ++i)
        paths << QStringLiteral("/imports/file%1.pdf").arg(i);
    return paths;
}

// A read function that records each file it is asked for and, for the file `hold`, waits until
// released (or until `hold_ms` passed, when positive).
struct ObservedReader
{
    // Guards `read`, which the worker thread appends to while the test thread may copy it. `hold`
    // and `hold_ms` are read without the lock, so a test changes them only while no worker is
    // reading.
    QMutex mutex;
    QStringList read;
    QString hold;
    // Released by the worker once it has reached the held file. A test that acquires it knows that
    // this read has begun and that the files before it have been read.
    QSemaphore entered;
    QSemaphore proceed;
    int hold_ms = -1;

    // The returned function keeps a pointer to this reader, so the reader has to outlive every
    // read made through it, one on a detached thread included.
    PdfImportWorker::ReadFunction function()
    {
        return [this](const QString& path) {
            {
                // The lock ends with this inner block, before the wait below; otherwise
                // `files_read()` would block for as long as the file is held.
                QMutexLocker lock(&mutex);
                read << path;
            }
            if (path == hold) {
                entered.release();
                // A negative `hold_ms` waits for `proceed` without limit. Otherwise the wait ends
                // by itself, and the file still returns its normal result.
                if (hold_ms < 0)
                    proceed.acquire();
                else
                    proceed.tryAcquire(1, hold_ms);
            }
            return ReadPdfResult{"%PDF bytes of " + path.toUtf8(), QString()};
        };
    }
    QStringList files_read()
    {
        QMutexLocker lock(&mutex);
        return read;
    }
};

struct Stored
{
    QString path;
    QByteArray bytes;
    QString error;
    int bar_value = -1; // the bar as the store step saw it
};

// A controller with a row, recording what its page would store and the end of each run.
struct Run
{
    // The controller is given the row's address, so the row is declared first: it is built before
    // the controller and destroyed after it.
    ImportProgressRow row;
    PdfImportController controller{&row};
    QList<Stored> stored;
    QList<int> done;

    bool start(const QStringList& paths)
    {
        return controller.start(
            paths,
            [this](const QString& path, const QByteArray& bytes, const QString& error) {
                // The bar is sampled inside the store step, so a bar that moves only after a file
                // is stored reads 0 for the first file.
                stored.append({path, bytes, error, row.bar()->value()});
                // The return value tells the controller whether the file counts as completed;
                // empty bytes mean a failed read and are left out of the number passed to the end
                // step.
                return !bytes.isEmpty();
            },
            [this](int completed) { done.append(completed); });
    }
};

} // namespace

class TestPdfImport final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refuses_empty_list_and_second_start();
    void unreadable_file_is_stored_as_failure();
    void cancel_during_second_of_five();
    void stop_stores_nothing_further();
    void stop_detaches_a_file_that_outlasts_the_wait();
    void store_with_modal_box_finishes_after_last_file();
    void main_window_stops_imports_before_closing_project();
};

void TestPdfImport::initTestCase()
{
    // The PDF view's render thread lives as long as the application: counted in every baseline.
    PdfRenderService::instance();
}

void TestPdfImport::refuses_empty_list_and_second_start()
{
    Run run;
    ObservedReader reader;
    reader.hold = QStringLiteral("/imports/file1.pdf");
    run.controller.set_read_function(reader.function());
    QSignalSpy running(&run.controller, &PdfImportController::running_changed);

    QVERIFY(!run.start({}));
    QVERIFY(!run.controller.is_running());
    QVERIFY(run.row.isHidden());
    QCOMPARE(running.count(), 0);

    QVERIFY(run.start(numbered_paths(2)));
    QVERIFY(run.controller.is_running());
    QVERIFY(!run.row.isHidden());
    QCOMPARE(run.row.bar()->maximum(), 2);
    QCOMPARE(run.row.bar()->format(), QStringLiteral("%v of %m"));
    // Once this succeeds the worker is waiting inside file1, so the second start below is sure to
    // fall within a running import.
    QVERIFY(reader.entered.tryAcquire(1, 5000));

    bool second_store_called = false;
    QVERIFY(!run.controller.start({QStringLiteral("/imports/other.pdf")},
                                  [&](const QString&, const QByteArray&, const QString&) {
                                      second_store_called = true;
                                      return true;
                                  }));
    reader.proceed.release();
    // The QTRY macros run the event loop while they poll, which lets the worker's results reach
    // the GUI thread. A plain compare here would see an empty list.
    QTRY_COMPARE(run.done, QList<int>{2});
    QVERIFY(!second_store_called);
    QCOMPARE(reader.files_read(), numbered_paths(2));
    QVERIFY(!run.controller.is_running());
    // One signal for the start and one for the end; neither refused start adds any.
    QCOMPARE(running.count(), 2);
}

void TestPdfImport::unreadable_file_is_stored_as_failure()
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.pdf"));
    const QString missing = dir.filePath(QStringLiteral("missing.pdf"));
    const QString text = dir.filePath(QStringLiteral("notes.pdf"));
    {
        // The inner block closes both files at its end, so their contents are flushed to disk
        // before the worker opens them.
        QFile file(good);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fixtures::numbered_pdf(1));
        QFile plain(text);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("not a pdf at all");
    }
    Run run; // the real reading and flattening
    // The good file is listed twice on purpose: a repeated path is read and stored again, and a
    // success after two failures shows that the run goes on.
    QVERIFY(run.start({good, missing, text, good}));
    QTRY_COMPARE(run.done.size(), 1);

    QCOMPARE(run.done.first(), 2);
    QCOMPARE(run.stored.size(), 4);
    QCOMPARE(run.stored[1].path, missing);
    QVERIFY(run.stored[1].bytes.isEmpty());
    QVERIFY(!run.stored[1].error.isEmpty());
    QVERIFY(run.stored[2].bytes.isEmpty());
    QVERIFY(!run.stored[2].error.isEmpty());
    QVERIFY(run.stored[3].bytes.startsWith("%PDF"));
    QVERIFY(run.stored[3].error.isEmpty());
    // The bar moved on past each file, the unreadable ones included.
    QList<int> bar;
    for (const Stored& s : run.stored)
        bar << s.bar_value;
    QCOMPARE(bar, (QList<int>{0, 1, 2, 3}));
    QVERIFY(run.row.isHidden());
}

void TestPdfImport::cancel_during_second_of_five()
{
    const int baseline = thread_count();
    // A count of -1 would make the later comparison with the baseline pass without proving
    // anything.
    QVERIFY(baseline > 0);
    Run run;
    ObservedReader reader;
    reader.hold = QStringLiteral("/imports/file2.pdf");
    run.controller.set_read_function(reader.function());
    run.row.show();

    QVERIFY(run.start(numbered_paths(5)));
    QVERIFY(reader.entered.tryAcquire(1, 5000));
    // File1's result is stored while the worker is held in file2, so the click below arrives with
    // one file stored and the second being read.
    QTRY_COMPARE(run.stored.size(), 1);
    QTest::mouseClick(run.row.cancel_button(), Qt::LeftButton);
    QCOMPARE(run.row.cancel_button()->text(), QStringLiteral("Cancelling..."));
    QVERIFY(!run.row.cancel_button()->isEnabled());
    reader.proceed.release();

    // Cancelling lets the file being read finish and be stored: file1 and file2 both count, giving
    // 2, and the end step still runs.
    QTRY_COMPARE(run.done, QList<int>{2});
    QCOMPARE(run.stored.size(), 2);
    QCOMPARE(run.stored[1].path, QStringLiteral("/imports/file2.pdf"));
    QCOMPARE(reader.files_read(), numbered_paths(2)); // files 3 to 5 never read
    QVERIFY(run.row.isHidden());
    QVERIFY(!run.controller.is_running());
    // The worker thread may take a moment to exit after the end step, so the count is polled
    // rather than compared once.
    QTRY_COMPARE(thread_count(), baseline);

    // The row is ready for the next run.
    QVERIFY(run.start(numbered_paths(1)));
    QCOMPARE(run.row.cancel_button()->text(), QStringLiteral("Cancel"));
    QVERIFY(run.row.cancel_button()->isEnabled());
    // `done` gathers the ends of all runs of this controller, so the second run brings its size to
    // 2.
    QTRY_COMPARE(run.done.size(), 2);
}

void TestPdfImport::stop_stores_nothing_further()
{
    const int baseline = thread_count();
    Run run;
    ObservedReader reader;
    reader.hold = QStringLiteral("/imports/file2.pdf");
    // `stop()` blocks the GUI thread, which therefore cannot release `proceed` meanwhile; the held
    // read has to end by itself.
    reader.hold_ms = 300; // ends well within the stop's wait
    run.controller.set_read_function(reader.function());
    QSignalSpy running(&run.controller, &PdfImportController::running_changed);

    QVERIFY(run.start(numbered_paths(5)));
    QVERIFY(reader.entered.tryAcquire(1, 5000));
    QTRY_COMPARE(run.stored.size(), 1);
    run.controller.stop();

    QVERIFY(!run.controller.is_running());
    QVERIFY(run.row.isHidden());
    QCOMPARE(running.count(), 2);
    QCOMPARE(running.last().first().toBool(), false);
    QCOMPARE(detached_import_thread_count(), 0);
    QTest::qWait(100); // anything queued by the stopped run would arrive now
    QCOMPARE(run.stored.size(), 1);
    // Unlike a cancelled run, a stopped one never calls its end step, and file2 is not stored
    // although its read had begun.
    QVERIFY(run.done.isEmpty());
    QCOMPARE(reader.files_read(), numbered_paths(2));
    QTRY_COMPARE(thread_count(), baseline);

    // Stopping leaves the page able to import again.
    reader.hold.clear();
    QVERIFY(run.start(numbered_paths(3)));
    QTRY_COMPARE(run.done, QList<int>{3});
}

void TestPdfImport::stop_detaches_a_file_that_outlasts_the_wait()
{
    const int baseline = thread_count();
    Run run;
    ObservedReader reader;
    reader.hold = QStringLiteral("/imports/file1.pdf");
    run.controller.set_read_function(reader.function());
    // The reader holds file1 without limit, so a wait of 50 ms is sure to run out with the read
    // unfinished.
    run.controller.set_stop_wait_ms(50);

    QVERIFY(run.start(numbered_paths(3)));
    QVERIFY(reader.entered.tryAcquire(1, 5000));
    run.controller.stop();
    QVERIFY(!run.controller.is_running());
    QCOMPARE(detached_import_thread_count(), 1);

    // A new run starts while the old file is still being read; the old result never arrives.
    Run next;
    next.controller.set_read_function([](const QString& path) { return ReadPdfResult{path.toUtf8(), QString()}; });
    QVERIFY(next.start({QStringLiteral("/imports/next.pdf")}));
    QTRY_COMPARE(next.done, QList<int>{1});
    // The same controller starts again while its earlier worker is still held. Its reader lets
    // again.pdf through at once because only file1 matches `hold`.
    QVERIFY(run.start({QStringLiteral("/imports/again.pdf")}));
    QTRY_COMPARE(run.done, QList<int>{1});

    reader.proceed.release();
    QTRY_COMPARE(detached_import_thread_count(), 0);
    // The one entry is again.pdf; file1's late result was dropped, not added to the newer run.
    QCOMPARE(run.stored.size(), 1);
    QCOMPARE(run.stored.first().path, QStringLiteral("/imports/again.pdf"));
    QTRY_COMPARE(thread_count(), baseline);
}

void TestPdfImport::store_with_modal_box_finishes_after_last_file()
{
    message_box::TestHook hook;
    ImportProgressRow row;
    PdfImportController controller(&row);
    // The files after the second are read only once its store step shows its box, so that their
    // results and the end of the run arrive inside the box's event loop.
    QSemaphore box_open;
    controller.set_read_function([&box_open](const QString& path) {
        if (path.endsWith(QStringLiteral("2.pdf")))
            return ReadPdfResult{QByteArray(), QStringLiteral("damaged")};
        // The time limit keeps the worker from waiting forever should the box never be shown.
        if (path.endsWith(QStringLiteral("3.pdf")))
            box_open.tryAcquire(1, 5000);
        return ReadPdfResult{path.toUtf8(), QString()};
    });
    QStringList events;
    // Counts the store calls in progress. A store step entered from within the box's event loop
    // would be logged with depth 2.
    int depth = 0;
    const bool started = controller.start(
        numbered_paths(4),
        [&](const QString& path, const QByteArray& bytes, const QString& error) {
            ++depth;
            // "file1.pdf" is nine characters, so `right(9)` leaves out the directory.
            events << QStringLiteral("store %1 depth %2").arg(path.right(9)).arg(depth);
            if (bytes.isEmpty()) {
                message_box::warning(nullptr, QStringLiteral("Error"), error);
                // A real box runs its own event loop here, in which the later files and the end
                // of the run arrive.
                box_open.release();
                QEventLoop loop;
                // The loop stays open for 300 ms, long enough for files 3 and 4 to be read and
                // their results to arrive while file2's store step is still on the stack.
                QTimer::singleShot(300, &loop, &QEventLoop::quit);
                loop.exec();
            }
            --depth;
            return !bytes.isEmpty();
        },
        [&](int completed) { events << QStringLiteral("done %1").arg(completed); });
    QVERIFY(started);
    QTRY_VERIFY(!controller.is_running());
    QTest::qWait(50);
    // Files 3 and 4 wait until file2's step has returned, and the end comes last. It reports 3
    // because file2 was empty and its step returned false.
    QCOMPARE(events, (QStringList{QStringLiteral("store file1.pdf depth 1"), QStringLiteral("store file2.pdf depth 1"),
                                  QStringLiteral("store file3.pdf depth 1"), QStringLiteral("store file4.pdf depth 1"),
                                  QStringLiteral("done 3")}));
    QVERIFY(hook.has_shown(message_box::Kind::Warning, QStringLiteral("Error")));
    QVERIFY(row.isHidden());
}

void TestPdfImport::main_window_stops_imports_before_closing_project()
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    QString path;
    // The project is created and closed at once, leaving a file on disk for the application to
    // open by its path.
    env.new_project(QStringLiteral("study.db"), &path).close();
    ReviewApp app;
    app._open_recent_file(path);
    QVERIFY(app.has_project());

    // Held by pointer so that the controller can be destroyed before the application, which is
    // needed at the end of this test.
    auto run = std::make_unique<Run>();
    ObservedReader reader;
    reader.hold = QStringLiteral("/imports/file2.pdf");
    // `close_project()` waits on the GUI thread for the import, so this hold too must end without
    // a release from the test.
    reader.hold_ms = 200;
    run->controller.set_read_function(reader.function());
    app.register_pdf_import_controller(&run->controller);
    QVERIFY(run->start(numbered_paths(4)));
    QVERIFY(reader.entered.tryAcquire(1, 5000));
    QTRY_COMPARE(run->stored.size(), 1);

    app.close_project();
    QVERIFY(!app.has_project());
    QVERIFY(!run->controller.is_running());
    QTest::qWait(100);
    QCOMPARE(run->stored.size(), 1);

    // A controller that is gone drops out of the main window's list.
    run.reset();
    // Closing a project stops the registered controllers, so a second round would reach the
    // destroyed one if it were still listed.
    app._open_recent_file(path);
    app.close_project();
    QVERIFY(!app.has_project());
}

TOLVANE_TEST_MAIN(TestPdfImport)
#include "test_pdf_import.moc"

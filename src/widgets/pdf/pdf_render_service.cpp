/*
 * Renders PDF pages, whole or in parts, on one background thread and keeps the pictures in memory.
 * A document is named by a fingerprint of its bytes; opening, closing and picture requests become
 * jobs in the worker's queues, which a mutex guards. Results travel back as queued calls to the
 * service's own thread, where sizes and caches are updated before the signals go out. The loaded
 * documents stay on the render thread. Each open needs its own close, and a picture request is
 * answered only while its document is open.
 */
#include "widgets/pdf/pdf_render_service.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHashFunctions>
#include <QMutex>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>

namespace tolvane {

// The full size and the part are both mixed in, so one page at two zoom levels, or two tiles of
// it, are separate entries.
size_t qHash(const PageImageKey& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.document, key.page, key.full.width(), key.full.height(), key.part.x(), key.part.y(),
                      key.part.width(), key.part.height());
}

quint64 pdf_fingerprint(const QByteArray& bytes)
{
    // A 64-bit hash of the bytes with their length folded in; never 0, which stands for none.
    const quint64 hash = qHash(QByteArrayView(bytes), size_t(0x5bd1e995u));
    // Setting the lowest bit is what rules out 0. The fixed seed gives equal bytes the same
    // number, so views showing the same file share one loaded document and its pictures.
    return (hash ^ (quint64(bytes.size()) * 0x9e3779b97f4a7c15ULL)) | 1;
}

QSize page_device_size(QSize logical, double device_pixel_ratio)
{
    // A ratio of zero or less counts as 1. Halves round away from zero: 333 pixels at a ratio of
    // 1.5 are 499.5 and become 500.
    const double ratio = device_pixel_ratio > 0 ? device_pixel_ratio : 1;
    return QSize(static_cast<int>(std::lround(logical.width() * ratio)),
                 static_cast<int>(std::lround(logical.height() * ratio)));
}

bool renders_whole(QSize full, QSize viewport_device)
{
    // Computed in 64 bits, since 50000 by 50000 pixels already overflows an int. For a viewport of
    // 1920 by 1080 the limit is at least 4147200 pixels, twice its area.
    const qint64 area = qint64(full.width()) * full.height();
    return area <= std::max(WHOLE_PAGE_PIXELS, 2 * qint64(viewport_device.width()) * viewport_device.height());
}

// Widens the area to grid lines, so small scroll steps keep asking for the same tile and find it
// cached. The area must lie within the page, as division rounds negative values towards zero. With
// a grid of 512, x from 700 to 1300 becomes 512 to 1535.
QRect tile_around(const QRect& area, QSize full)
{
    const int left = area.left() / TILE_GRID * TILE_GRID;
    const int top = area.top() / TILE_GRID * TILE_GRID;
    // Exclusive edges, cut to the page; the returned rectangle takes them less one. With a grid of
    // 512 and a page 1030 wide, a sliver from 1024 to 1029 ends at 1030 and grows back to start at
    // 518.
    const int right = std::min((area.right() / TILE_GRID + 1) * TILE_GRID, full.width());
    const int bottom = std::min((area.bottom() / TILE_GRID + 1) * TILE_GRID, full.height());
    // A sliver at the page's edge grows back inwards: a clipped render needs two pixels or more.
    return QRect(QPoint(std::max(0, std::min(left, right - TILE_GRID)), std::max(0, std::min(top, bottom - TILE_GRID))),
                 QPoint(right - 1, bottom - 1));
}

// --- cache ---------------------------------------------------------------------------------------

namespace {

qint64 image_bytes(const QImage& image)
{
    return image.sizeInBytes();
}

} // namespace

QImage PageImageCache::find(const PageImageKey& key)
{
    const auto it = index_.constFind(key);
    if (it == index_.cend())
        return {};
    // The list runs from most to least recently used. Splicing moves the node without invalidating
    // its iterator, so the one held in index_ stays good.
    entries_.splice(entries_.begin(), entries_, *it);
    return (*it)->second;
}

// Gives the most recently used whole picture of the page at whatever size it was drawn. The
// recency order is left as it is.
std::optional<std::pair<PageImageKey, QImage>> PageImageCache::find_whole_page(quint64 document, int page) const
{
    for (const Entry& entry : entries_)
        if (entry.first.document == document && entry.first.page == page && entry.first.whole())
            return entry;
    return std::nullopt;
}

QList<std::pair<QRect, QImage>> PageImageCache::parts(quint64 document, int page, QSize full)
{
    QList<std::pair<QRect, QImage>> found;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Taken before the splice, which moves the node to the front; stepping on from there would
        // walk over entries already seen.
        const auto next = std::next(it);
        if (it->first.document == document && it->first.page == page && it->first.full == full) {
            found.append({it->first.part, it->second});
            entries_.splice(entries_.begin(), entries_, it);
        }
        it = next;
    }
    return found;
}

void PageImageCache::insert(const PageImageKey& key, const QImage& image)
{
    // An old picture under this key goes first, even if the new one is then refused. Its bytes are
    // subtracted while the entry still exists, and the index entry is erased last because it holds
    // the list iterator.
    if (const auto it = index_.constFind(key); it != index_.cend()) {
        bytes_ -= image_bytes((*it)->second);
        entries_.erase(*it);
        index_.erase(it);
    }
    // A picture over the limit by itself would push out everything else and then itself, so it is
    // not stored.
    if (image.isNull() || image_bytes(image) > limit_)
        return;
    entries_.emplace_front(key, image);
    index_.insert(key, entries_.begin());
    bytes_ += image_bytes(image);
    _trim();
}

void PageImageCache::clear()
{
    entries_.clear();
    index_.clear();
    bytes_ = 0;
}

void PageImageCache::set_limit(qint64 limit_bytes)
{
    limit_ = limit_bytes;
    _trim();
}

void PageImageCache::_trim()
{
    // Drops from the least recently used end. With a limit of 100 and three pictures of 40, the
    // oldest goes and 80 remain.
    while (bytes_ > limit_ && !entries_.empty()) {
        bytes_ -= image_bytes(entries_.back().second);
        // The key is read from the entry, so this must come before pop_back().
        index_.remove(entries_.back().first);
        entries_.pop_back();
    }
}

// --- render thread ---------------------------------------------------------------------------------

class PdfRenderService::Worker final : public QThread
{
public:
    // One type for all kinds of job. Open uses document and bytes; Close uses document and last;
    // Render uses key, client, stamp and order; Prefetch uses document, bytes, layout and
    // device_pixel_ratio.
    struct Job
    {
        enum class Kind { Open, Close, Render, Prefetch };
        Kind kind = Kind::Render;
        quint64 document = 0;
        QByteArray bytes;
        PageImageKey key;
        // Only compared, as the identity of who asked; it is not dereferenced here.
        const void* client = nullptr;
        quint64 stamp = 0; // of the request that asked: later requests go first
        int order = 0;     // within its request
        LayoutInputs layout;
        double device_pixel_ratio = 1;
        bool last = false; // a close that leaves the document open for nobody
    };

    explicit Worker(PdfRenderService* service) : service_(service) { setObjectName(QStringLiteral("pdf_render")); }
    ~Worker() override { stop(); }
    Q_DISABLE_COPY_MOVE(Worker)

    void stop()
    {
        {
            const QMutexLocker lock(&mutex_);
            // Jobs still queued are dropped; one already running is finished first.
            stopping_ = true;
            wake_.wakeAll();
        }
        // Outside the lock: run() needs the mutex to see stopping_, so waiting with it held would
        // deadlock. A second call, from the destructor, returns at once.
        wait();
    }

    void control(Job job)
    {
        const QMutexLocker lock(&mutex_);
        if (job.kind == Job::Kind::Close && job.last) {
            // Pictures of a document nobody shows are wanted by nobody.
            std::erase_if(renders_, [&](const Job& j) { return j.key.document == job.document; });
        }
        // Kept in order of arrival, so that opens and closes of one document are counted in the
        // order they were made.
        control_.push_back(std::move(job));
        wake_.wakeAll();
    }

    // The new keys take the place of all the client still has queued; an empty list therefore
    // cancels. A picture already being drawn is not interrupted.
    void replace(const void* client, const QList<PageImageKey>& keys)
    {
        const QMutexLocker lock(&mutex_);
        std::erase_if(renders_, [&](const Job& j) { return j.client == client; });
        const quint64 stamp = ++stamp_;
        int order = 0;
        for (const PageImageKey& key : keys) {
            // This picture is already on its way to the cache, and rendered() will announce it to
            // everyone.
            if (in_flight_.contains(key))
                continue;
            Job job;
            job.key = key;
            job.client = client;
            job.stamp = stamp;
            job.order = order++;
            renders_.push_back(std::move(job));
        }
        if (order > 0)
            wake_.wakeAll();
    }

    void prefetch(Job job)
    {
        const QMutexLocker lock(&mutex_);
        // Only the latest guess at what comes next is worth the time.
        prefetches_.clear();
        prefetches_.push_back(std::move(job));
        wake_.wakeAll();
    }

    // Called on the service's thread once a picture is cached, and on the render thread when
    // drawing failed. Until then replace() will not queue the key again.
    void delivered(const PageImageKey& key)
    {
        const QMutexLocker lock(&mutex_);
        in_flight_.remove(key);
    }

    bool idle() const
    {
        const QMutexLocker lock(&mutex_);
        // A finished picture whose queued delivery has not run still counts as work, through
        // in_flight_.
        return !busy_ && control_.empty() && renders_.empty() && prefetches_.empty() && in_flight_.isEmpty();
    }

    // Jobs pile up while held, and one already taken runs on. Stopping still works, because the
    // wait in run() tests stopping_ first.
    void hold(bool on)
    {
        const QMutexLocker lock(&mutex_);
        held_ = on;
        wake_.wakeAll();
    }

protected:
    void run() override
    {
        for (;;) {
            Job job;
            {
                QMutexLocker lock(&mutex_);
                // The condition is tested again after each wake-up, as a wake-up does not promise
                // that there is a job.
                while (!stopping_ && (held_ || (control_.empty() && renders_.empty() && prefetches_.empty())))
                    wake_.wait(&mutex_);
                if (stopping_)
                    break;
                job = _take();
                // Set under the same lock as the take, so idle() cannot see an empty queue and a
                // thread at rest in between.
                busy_ = true;
            }
            // Runs without the lock, so the service's thread can queue and cancel jobs during a
            // slow render.
            _execute(job);
            const QMutexLocker lock(&mutex_);
            busy_ = false;
        }
        // Freed here because the documents are QObjects created on this thread.
        documents_.clear();
    }

private:
    struct Document
    {
        // Destroyed in reverse: the engine's document first, then its buffer, then the bytes.
        QByteArray bytes;
        std::unique_ptr<QBuffer> buffer;
        std::unique_ptr<QPdfDocument> pdf;
        QList<QSizeF> sizes;
        int opens = 0;
    };

    // Called with the mutex held and some job waiting.
    Job _take()
    {
        // Opens and closes go before pictures, so a picture asked for right after open() finds its
        // document loaded. Prefetches run only when nothing else waits.
        if (!control_.empty()) {
            Job job = std::move(control_.front());
            control_.pop_front();
            return job;
        }
        if (!renders_.empty()) {
            // The smallest in this ordering has the highest stamp, then the lowest order. With
            // requests 4 and 5 of two keys each waiting, both keys of 5 go first, in the order
            // asked, then those of 4.
            const auto next = std::min_element(renders_.begin(), renders_.end(), [](const Job& a, const Job& b) {
                return a.stamp != b.stamp ? a.stamp > b.stamp : a.order < b.order;
            });
            Job job = std::move(*next);
            renders_.erase(next);
            // Done under the lock that removed the job, so replace() finds the key either queued
            // or in flight.
            in_flight_.insert(job.key);
            return job;
        }
        Job job = std::move(prefetches_.front());
        prefetches_.pop_front();
        return job;
    }

    // Null when the bytes do not load as a PDF or hold no page. The document reads from the buffer
    // for as long as it lives, so both are kept together.
    static std::unique_ptr<Document> _load(const QByteArray& bytes)
    {
        auto document = std::make_unique<Document>();
        document->bytes = bytes;
        document->buffer = std::make_unique<QBuffer>();
        document->buffer->setData(document->bytes);
        document->buffer->open(QIODevice::ReadOnly);
        document->pdf = std::make_unique<QPdfDocument>();
        document->pdf->load(document->buffer.get());
        if (document->pdf->status() != QPdfDocument::Status::Ready || document->pdf->pageCount() <= 0)
            return nullptr;
        document->sizes.reserve(document->pdf->pageCount());
        for (int page = 0; page < document->pdf->pageCount(); ++page)
            document->sizes.append(document->pdf->pagePointSize(page));
        return document;
    }

    // The part of the page the key names, on white.
    static QImage _render(QPdfDocument& pdf, const PageImageKey& key)
    {
        if (key.part.isEmpty() || key.full.isEmpty())
            return {};
        QImage raw;
        if (key.whole()) {
            raw = pdf.render(key.page, key.full);
        } else {
            // A clipped render draws the page at (n - 1) / n of the scale asked for, n being the
            // clip's width (or height) in pixels; its offset is exact. Asking for a page larger by
            // n / (n - 1) places the part to within half a pixel across the whole page.
            const QSize& n = key.part.size();
            // Below two pixels the correction that follows would divide by zero.
            if (n.width() < 2 || n.height() < 2)
                return {};
            // For a page 2000 wide and a part 501 wide this asks for 2000 * 501 / 500 = 2004,
            // which the clipped render draws at 500 / 501 of that, 2000 again.
            const QSize scaled(static_cast<int>(std::lround(double(key.full.width()) * n.width() / (n.width() - 1))),
                               static_cast<int>(std::lround(double(key.full.height()) * n.height() / (n.height() - 1))));
            QPdfDocumentRenderOptions options;
            options.setScaledSize(scaled);
            options.setScaledClipRect(key.part);
            raw = pdf.render(key.page, n, options);
        }
        if (raw.isNull())
            return {};
        // The page is painted over an opaque white ground, because areas the PDF leaves unpainted
        // may come back transparent.
        QImage picture(key.part.size(), QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawImage(0, 0, raw);
        painter.end();
        return picture;
    }

    void _execute(const Job& job)
    {
        switch (job.kind) {
        case Job::Kind::Open: {
            auto it = documents_.find(job.document);
            // The bytes are loaded for the first open only; later ones raise the count and are
            // still answered with the sizes.
            if (it == documents_.end()) {
                std::unique_ptr<Document> loaded = _load(job.bytes);
                if (!loaded) {
                    // No entry is kept after a failure, so the matching close finds nothing to do
                    // and a later open tries again.
                    _post_open(job.document, {}, false);
                    return;
                }
                it = documents_.emplace(job.document, std::move(loaded)).first;
            }
            ++it->second->opens;
            _post_open(job.document, it->second->sizes, true);
            return;
        }
        case Job::Kind::Close: {
            const auto it = documents_.find(job.document);
            if (it != documents_.end() && --it->second->opens <= 0)
                documents_.erase(it);
            return;
        }
        case Job::Kind::Render: {
            const auto it = documents_.find(job.key.document);
            QImage picture;
            // A missing document or a page out of range leaves the picture null, which is handled
            // like a failed render.
            if (it != documents_.end() && job.key.page >= 0 && job.key.page < it->second->sizes.size())
                picture = _render(*it->second->pdf, job.key);
            if (picture.isNull()) {
                // Without this the key would stay in flight: it could not be queued again and
                // idle() would stay false.
                delivered(job.key);
                return;
            }
            _post_image(job.key, picture);
            return;
        }
        // Draws the first laid out page of a document that may not be open. A document loaded just
        // for this is freed when the case ends and does not touch the open count.
        case Job::Kind::Prefetch: {
            std::unique_ptr<Document> own;
            Document* document = nullptr;
            if (const auto it = documents_.find(job.document); it != documents_.end()) {
                document = it->second.get();
            } else {
                own = _load(job.bytes);
                document = own.get();
            }
            if (!document)
                return;
            // Records the sizes without emitting opened(), since nobody opened the document.
            // Posted ahead of the picture, so the sizes arrive first.
            _post_open(job.document, document->sizes, true, false);
            LayoutInputs layout = job.layout;
            // The caller's layout describes the view; the page sizes must be those of this
            // document.
            layout.page_sizes = document->sizes;
            const PageLayouts layouts(layout);
            if (layouts.empty())
                return;
            const PageLayout& page = layouts.pages().constFirst();
            PageImageKey key;
            key.document = job.document;
            key.page = page.page_index;
            key.full = page_device_size(page.rect.size(), job.device_pixel_ratio);
            key.part = QRect(QPoint(0, 0), key.full);
            {
                const QMutexLocker lock(&mutex_);
                // A prefetch skips the queue of renders, so it checks and marks the key itself,
                // under one lock.
                if (in_flight_.contains(key))
                    return;
                in_flight_.insert(key);
            }
            const QImage picture = _render(*document->pdf, key);
            if (picture.isNull()) {
                delivered(key);
                return;
            }
            _post_image(key, picture);
            return;
        }
        }
    }

    void _post_open(quint64 document, const QList<QSizeF>& sizes, bool ok, bool signal = true)
    {
        PdfRenderService* service = service_;
        // Runs later on the service's thread, with copies of the values, so sizes_ needs no lock.
        QMetaObject::invokeMethod(
            service,
            [service, document, sizes, ok, signal] {
                if (signal)
                    service->_deliver_open(document, sizes, ok);
                else if (ok)
                    service->sizes_.insert(document, sizes);
            },
            Qt::QueuedConnection);
    }

    // The key remains in flight until _deliver_image() has put the picture in a cache.
    void _post_image(const PageImageKey& key, const QImage& picture)
    {
        PdfRenderService* service = service_;
        QMetaObject::invokeMethod(
            service, [service, key, picture] { service->_deliver_image(key, picture); }, Qt::QueuedConnection);
    }

    PdfRenderService* service_;
    mutable QMutex mutex_;
    QWaitCondition wake_;
    // The members from here to stamp_ are read and written with mutex_ held.
    bool stopping_ = false;
    bool held_ = false;
    bool busy_ = false;
    std::deque<Job> control_;
    std::vector<Job> renders_;
    std::deque<Job> prefetches_;
    QSet<PageImageKey> in_flight_; // taken for rendering and not yet in a cache
    quint64 stamp_ = 0;
    // Touched on the render thread only.
    std::unordered_map<quint64, std::unique_ptr<Document>> documents_;
};

// --- service -----------------------------------------------------------------------------------------

namespace {

PdfRenderService* the_service = nullptr;

} // namespace

// The first call creates the service, and the thread that makes it is where results are delivered
// and signals emitted.
PdfRenderService& PdfRenderService::instance()
{
    if (!the_service) {
        the_service = new PdfRenderService;
        // Stops the render thread, and frees the documents on it, as the application ends.
        qAddPostRoutine([] {
            delete the_service;
            the_service = nullptr;
        });
    }
    return *the_service;
}

// Does not create the service: null before the first instance() and after the application's end.
PdfRenderService* PdfRenderService::running()
{
    return the_service;
}

PdfRenderService::PdfRenderService() : worker_(std::make_unique<Worker>(this))
{
    worker_->start();
}

PdfRenderService::~PdfRenderService()
{
    // The thread must have ended before the other members go, because a running job still posts to
    // this object.
    worker_->stop();
}

// Returns before the document is loaded; opened() brings the outcome. Opening equal bytes again
// gives the same number, and each open needs its own close.
quint64 PdfRenderService::open(const QByteArray& bytes)
{
    const quint64 document = pdf_fingerprint(bytes);
    // The render thread counts opens too, so every open travels and pairs with its close there.
    ++open_counts_[document];
    Worker::Job job;
    job.kind = Worker::Job::Kind::Open;
    job.document = document;
    job.bytes = bytes;
    worker_->control(std::move(job));
    return document;
}

void PdfRenderService::close(quint64 document)
{
    const auto it = open_counts_.find(document);
    // A close without an open is dropped here, so it cannot upset the count on the render thread.
    if (it == open_counts_.end())
        return;
    Worker::Job job;
    job.kind = Worker::Job::Kind::Close;
    job.document = document;
    // After two opens, the first close is passed on with last false and the second with last true,
    // which also discards pictures still queued.
    if (--it.value() <= 0) {
        open_counts_.erase(it);
        job.last = true;
    }
    worker_->control(std::move(job));
}

// Empty until an open or a prefetch has delivered. Sizes outlive the close, until clear_caches().
std::optional<QList<QSizeF>> PdfRenderService::page_sizes(quint64 document) const
{
    const auto it = sizes_.constFind(document);
    if (it == sizes_.cend())
        return std::nullopt;
    return it.value();
}

void PdfRenderService::request(const void* client, const QList<PageImageKey>& keys)
{
    QList<PageImageKey> missing;
    missing.reserve(keys.size());
    for (const PageImageKey& key : keys)
        if (!(key.whole() ? pages_ : tiles_).contains(key))
            missing.append(key);
    // Passed on even when nothing is missing, as that clears the client's earlier wishes. Cached
    // keys get no rendered() signal, so callers look in cached() for them.
    worker_->replace(client, missing);
}

void PdfRenderService::cancel(const void* client)
{
    worker_->replace(client, {});
}

void PdfRenderService::prefetch(const QByteArray& bytes, const LayoutInputs& layout, double device_pixel_ratio)
{
    if (bytes.isEmpty())
        return;
    const quint64 document = pdf_fingerprint(bytes);
    if (const auto sizes = page_sizes(document)) {
        // Nothing to do when the picture is here already.
        LayoutInputs known = layout;
        known.page_sizes = *sizes;
        const PageLayouts layouts(known);
        // The worker would find nothing to lay out either.
        if (layouts.empty())
            return;
        const PageLayout& page = layouts.pages().constFirst();
        // This key must be built just as the worker's Prefetch case builds it, or the lookup would
        // miss and the page be drawn again.
        const QSize full = page_device_size(page.rect.size(), device_pixel_ratio);
        if (pages_.contains({document, page.page_index, full, QRect(QPoint(0, 0), full)}))
            return;
    }
    Worker::Job job;
    job.kind = Worker::Job::Kind::Prefetch;
    job.document = document;
    job.bytes = bytes;
    job.layout = layout;
    job.device_pixel_ratio = device_pixel_ratio;
    worker_->prefetch(std::move(job));
}

// A null image when the picture is not there. A hit also makes it the most recently used.
QImage PdfRenderService::cached(const PageImageKey& key)
{
    return (key.whole() ? pages_ : tiles_).find(key);
}

void PdfRenderService::clear_caches()
{
    // Pictures in flight are not recalled; they enter the emptied caches when they arrive.
    pages_.clear();
    tiles_.clear();
    // Sizes of documents still open stay: their views go on showing them.
    for (auto it = sizes_.begin(); it != sizes_.end();) {
        if (open_counts_.contains(it.key()))
            ++it;
        else
            it = sizes_.erase(it);
    }
}

bool PdfRenderService::idle() const
{
    return worker_->idle();
}

void PdfRenderService::hold()
{
    worker_->hold(true);
}

// Holds are not counted: one resume ends them however often hold() was called.
void PdfRenderService::resume()
{
    worker_->hold(false);
}

void PdfRenderService::_deliver_open(quint64 document, const QList<QSizeF>& sizes, bool ok)
{
    // Stored before the signal, so a slot can read page_sizes() at once.
    if (ok)
        sizes_.insert(document, sizes);
    emit opened(document, ok);
}

void PdfRenderService::_deliver_image(const PageImageKey& key, const QImage& image)
{
    (key.whole() ? pages_ : tiles_).insert(key, image);
    ++renders_done_;
    // After the insert, so the key is not for a moment missing from both cache and in_flight_. The
    // signal comes last, when cached() can already be asked.
    worker_->delivered(key);
    emit rendered(key);
}

} // namespace tolvane

#pragma once

#include "widgets/pdf/pdf_page_layout.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QSizeF>

#include <list>
#include <memory>
#include <optional>

namespace tolvane {

// One rendered picture of a page: the document (by the fingerprint of its bytes), the page, the
// size of the whole page image in device pixels and the part of that image the picture holds
// (the whole image, or one tile of it).
struct PageImageKey
{
    quint64 document = 0;
    int page = 0;
    QSize full;
    QRect part;

    bool whole() const { return part == QRect(QPoint(0, 0), full); }
    friend bool operator==(const PageImageKey& a, const PageImageKey& b)
    {
        return a.document == b.document && a.page == b.page && a.full == b.full && a.part == b.part;
    }
};
size_t qHash(const PageImageKey& key, size_t seed = 0) noexcept;

// The fingerprint a document's pictures are kept under: equal bytes, equal fingerprint.
quint64 pdf_fingerprint(const QByteArray& bytes);

// The device pixels a page drawn `logical` pixels large takes at `device_pixel_ratio`.
QSize page_device_size(QSize logical, double device_pixel_ratio);

// A page is rendered as one picture while it stays within this many device pixels (or within twice
// the viewport); beyond that only tiles of the part in view are rendered. Each render of a tile
// reads the whole page again, so a tile spans what is missing from the view in one piece.
constexpr qint64 WHOLE_PAGE_PIXELS = 4LL * 1024 * 1024;
bool renders_whole(QSize full, QSize viewport_device);
// Tiles start and end on multiples of this many device pixels (or at the page's edges), so that a
// view that moves a little asks for the same tile again.
constexpr int TILE_GRID = 64;
QRect tile_around(const QRect& area, QSize full);

// Pictures by key, the least recently used dropped first once they hold more than `limit` bytes.
class PageImageCache
{
public:
    explicit PageImageCache(qint64 limit_bytes) : limit_(limit_bytes) {}

    QImage find(const PageImageKey& key);
    bool contains(const PageImageKey& key) const { return index_.contains(key); }
    // The most recently used whole picture of the page, at any size.
    std::optional<std::pair<PageImageKey, QImage>> find_whole_page(quint64 document, int page) const;
    // Every picture of part of the page at this size, each marked as just used.
    QList<std::pair<QRect, QImage>> parts(quint64 document, int page, QSize full);
    void insert(const PageImageKey& key, const QImage& image);
    void clear();

    qint64 bytes() const { return bytes_; }
    qint64 limit() const { return limit_; }
    void set_limit(qint64 limit_bytes);
    qsizetype count() const { return index_.size(); }

private:
    using Entry = std::pair<PageImageKey, QImage>;
    void _trim();

    qint64 limit_;
    qint64 bytes_ = 0;
    std::list<Entry> entries_; // most recently used first
    QHash<PageImageKey, std::list<Entry>::iterator> index_;
};

// Renders PDF pages on one thread of its own, which alone holds the documents: the PDF engine
// serialises every call behind one lock, so the GUI thread never makes one and never waits.
// Views open documents by their bytes, ask for pictures and take them from the caches when they
// arrive. The caches last until the project is closed.
class PdfRenderService final : public QObject
{
    Q_OBJECT

public:
    // Whole page pictures (each drawing's picture at its fitted size among them) and tiles.
    static constexpr qint64 PAGE_CACHE_BYTES = 160LL * 1024 * 1024;
    static constexpr qint64 TILE_CACHE_BYTES = 96LL * 1024 * 1024;

    // The one service, started on first use on the GUI thread; stopped when the application ends.
    static PdfRenderService& instance();
    // The service if it has started and not yet stopped, else null.
    static PdfRenderService* running();
    ~PdfRenderService() override;
    Q_DISABLE_COPY_MOVE(PdfRenderService)

    // Opens the document on the render thread (once for any number of callers with equal bytes);
    // `opened` follows. Each open is paired with a close.
    quint64 open(const QByteArray& bytes);
    void close(quint64 document);
    // Page sizes in points as the engine reads them, once the document has been opened.
    std::optional<QList<QSizeF>> page_sizes(quint64 document) const;

    // Replaces what `client` asked for before with `keys`, in the order given; keys already cached
    // or on their way are not rendered again. The latest client to ask goes first.
    void request(const void* client, const QList<PageImageKey>& keys);
    void cancel(const void* client);
    // Renders, at the lowest priority, the first laid-out page of `bytes` as `layout` (its page
    // sizes filled in on the render thread) places it, at `device_pixel_ratio`.
    void prefetch(const QByteArray& bytes, const LayoutInputs& layout, double device_pixel_ratio);

    // A cached picture, or a null image.
    QImage cached(const PageImageKey& key);
    PageImageCache& page_cache() { return pages_; }
    PageImageCache& tile_cache() { return tiles_; }
    // Drops every picture and every page size learnt (the project that showed them was closed).
    void clear_caches();

    // Pages rendered so far, and whether any job waits or runs.
    int renders_done() const { return renders_done_; }
    bool idle() const;
    // Holds the render thread before its next job until resumed (tests show the GUI never waits).
    void hold();
    void resume();

signals:
    void opened(quint64 document, bool ok);
    void rendered(const PageImageKey& key);

private:
    PdfRenderService();
    class Worker;
    void _deliver_open(quint64 document, const QList<QSizeF>& sizes, bool ok);
    void _deliver_image(const PageImageKey& key, const QImage& image);

    std::unique_ptr<Worker> worker_;
    QHash<quint64, int> open_counts_;
    QHash<quint64, QList<QSizeF>> sizes_;
    PageImageCache pages_{PAGE_CACHE_BYTES};
    PageImageCache tiles_{TILE_CACHE_BYTES};
    int renders_done_ = 0;
};

} // namespace tolvane

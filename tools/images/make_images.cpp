// Draws Tolvane's own images with QPainter and writes them into an assets folder:
//   Tolvane_logo.jpg          512 x 512 product logo on white
//   Nimbologo.jpg             960 x 540 splash / owner image on white (bottom strip kept free
//                             for the "Loading..." message the splash writes there)
//   Tolvane_logo_grey_wm.png  800 x 800 light-grey watermark with alpha
//   icons/tolvane.png         256 x 256 application icon with alpha
//   icons/tolvane.ico         16, 32 and 48 px application icon
// Everything is vector-drawn and the text uses the DejaVu Sans files, so a rerun on another
// machine gives the same pictures.
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace tolvane {
namespace {

// Brand palette: deep teal to process blue, with an amber safety accent.
const QColor kTealTop(0x17, 0x8A, 0x94);
const QColor kBlueBottom(0x0A, 0x3B, 0x5A);
const QColor kInk(0x0B, 0x45, 0x5C);
const QColor kSlate(0x4A, 0x5C, 0x66);
const QColor kAmber(0xF2, 0xA9, 0x00);
const QColor kNimboBlue(0x1F, 0x78, 0xC8);
const QColor kNimboGreen(0x1C, 0xB0, 0x8C);
const QColor kNimboInk(0x16, 0x32, 0x48);

struct FontSet {
    QString regular;
    QString bold;
};

enum class MarkStyle { Colour, Watermark };

// Loads the DejaVu Sans files themselves instead of asking fontconfig for "a sans font":
// a substitute font would silently change every image.
FontSet load_fonts()
{
    FontSet families{QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans")};
    const QString dir = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
    for (const QString& file : {QStringLiteral("DejaVuSans.ttf"), QStringLiteral("DejaVuSans-Bold.ttf")}) {
        const int id = QFontDatabase::addApplicationFont(dir + file);
        if (id < 0) {
            std::fprintf(stderr, "warning: could not load %s%s; falling back to the installed family\n",
                         qPrintable(dir), qPrintable(file));
        }
    }
    return families;
}

QFont make_font(const FontSet& families, qreal pixel_size, bool bold, qreal spacing_percent = 100.0)
{
    QFont font(bold ? families.bold : families.regular);
    font.setPixelSize(qRound(pixel_size));
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    if (spacing_percent != 100.0) {
        font.setLetterSpacing(QFont::PercentageSpacing, spacing_percent);
    }
    return font;
}

// A polygon whose corners are rounded with quadratic curves of the given radius.
QPainterPath rounded_polygon(const QList<QPointF>& points, qreal radius)
{
    QPainterPath path;
    const qsizetype n = points.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF prev = points[(i + n - 1) % n];
        const QPointF cur = points[i];
        const QPointF next = points[(i + 1) % n];
        const QPointF to_prev = prev - cur;
        const QPointF to_next = next - cur;
        const qreal len_prev = std::hypot(to_prev.x(), to_prev.y());
        const qreal len_next = std::hypot(to_next.x(), to_next.y());
        const QPointF a = cur + to_prev * (radius / len_prev);
        const QPointF b = cur + to_next * (radius / len_next);
        if (i == 0) {
            path.moveTo(a);
        } else {
            path.lineTo(a);
        }
        path.quadTo(cur, b);
    }
    path.closeSubpath();
    return path;
}

QPainterPath hexagon(QPointF centre, qreal radius, qreal corner)
{
    QList<QPointF> points;
    for (int i = 0; i < 6; ++i) {
        // Pointy top: the first vertex straight up.
        const qreal angle = (-90.0 + 60.0 * i) * std::numbers::pi / 180.0;
        points.append(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)));
    }
    return rounded_polygon(points, corner);
}

// Unit-square geometry of the mark, mapped into a box.
class MarkGeometry {
public:
    explicit MarkGeometry(const QRectF& box) : box_(box) {}
    QPointF p(qreal x, qreal y) const { return {box_.left() + x * box_.width(), box_.top() + y * box_.height()}; }
    qreal s(qreal v) const { return v * box_.width(); }
    QRectF r(qreal x0, qreal y0, qreal x1, qreal y1) const { return QRectF(p(x0, y0), p(x1, y1)); }

private:
    QRectF box_;
};

// The "T": a pipe run with flanged ends as the cross-bar, and a stem dropping through a valve.
QPainterPath t_path(const MarkGeometry& g)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(g.r(0.275, 0.290, 0.725, 0.395), g.s(0.018), g.s(0.018));
    path.addRoundedRect(g.r(0.228, 0.262, 0.261, 0.423), g.s(0.008), g.s(0.008));
    path.addRoundedRect(g.r(0.739, 0.262, 0.772, 0.423), g.s(0.008), g.s(0.008));
    path.addRect(g.r(0.445, 0.360, 0.555, 0.480));
    QPainterPath lower;
    lower.addRoundedRect(g.r(0.445, 0.690, 0.555, 0.800), g.s(0.030), g.s(0.030));
    path.addPath(lower);
    path.addRect(g.r(0.445, 0.690, 0.555, 0.730));
    return path.simplified();
}

// A gate valve drawn the P&ID way: two triangles meeting point to point on the stem.
QPainterPath valve_path(const MarkGeometry& g)
{
    const qreal corner = g.s(0.012);
    return rounded_polygon({g.p(0.380, 0.480), g.p(0.620, 0.480), g.p(0.500, 0.585)}, corner)
        .united(rounded_polygon({g.p(0.500, 0.585), g.p(0.380, 0.690), g.p(0.620, 0.690)}, corner));
}

void draw_mark(QPainter& painter, const QRectF& box, MarkStyle style, bool detailed)
{
    const MarkGeometry g(box);
    const QPainterPath outer = hexagon(g.p(0.5, 0.5), g.s(0.48), g.s(0.06));
    const QPainterPath t = t_path(g);
    const QPainterPath valve = valve_path(g);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);

    if (style == MarkStyle::Watermark) {
        // One flat grey with the T and valve cut out, so the page colour shows through them.
        painter.setBrush(QColor(120, 120, 120, 46));
        painter.drawPath(outer.subtracted(t).subtracted(valve));
        painter.restore();
        return;
    }

    QLinearGradient fill(g.p(0.5, 0.02), g.p(0.5, 0.98));
    fill.setColorAt(0.0, kTealTop);
    fill.setColorAt(1.0, kBlueBottom);
    painter.setBrush(fill);
    painter.drawPath(outer);

    if (detailed) {
        // A soft sheen on the upper half and a fine inner rim give the flat hexagon some depth.
        QLinearGradient sheen(g.p(0.5, 0.02), g.p(0.5, 0.55));
        sheen.setColorAt(0.0, QColor(255, 255, 255, 46));
        sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
        painter.setBrush(sheen);
        painter.drawPath(outer);

        QPen rim(QColor(255, 255, 255, 70));
        rim.setWidthF(g.s(0.010));
        painter.setPen(rim);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(hexagon(g.p(0.5, 0.5), g.s(0.425), g.s(0.05)));
        painter.setPen(Qt::NoPen);
    }

    painter.setBrush(Qt::white);
    painter.drawPath(t);
    painter.setBrush(kAmber);
    painter.drawPath(valve);
    painter.restore();
}

// Text centred horizontally on cx with its cap top at top; returns the bottom of the text box.
qreal draw_centred_text(QPainter& painter, qreal cx, qreal top, const QString& text, const QFont& font,
                        const QColor& colour)
{
    const QFontMetricsF metrics(font);
    // Letter spacing adds space after the last letter too; take it off so the word centres.
    const qreal trailing = font.letterSpacingType() == QFont::PercentageSpacing
        ? (font.letterSpacing() - 100.0) / 100.0 * metrics.averageCharWidth()
        : 0.0;
    const qreal width = metrics.horizontalAdvance(text) - trailing;
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPointF(cx - width / 2.0, top + metrics.ascent()), text);
    painter.restore();
    return top + metrics.height();
}

qreal draw_left_text(QPainter& painter, qreal x, qreal top, const QString& text, const QFont& font,
                     const QColor& colour)
{
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPointF(x, top + metrics.ascent()), text);
    painter.restore();
    return x + metrics.horizontalAdvance(text);
}

QImage new_image(int width, int height, const QColor& background)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
}

QImage render_logo(const FontSet& fonts)
{
    QImage image = new_image(512, 512, Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    draw_mark(painter, QRectF(106, 34, 300, 300), MarkStyle::Colour, true);
    const qreal bottom = draw_centred_text(painter, 256, 352, QStringLiteral("TOLVANE"),
                                           make_font(fonts, 66, true, 112), kInk);
    draw_centred_text(painter, 256, bottom + 8, QStringLiteral("SAFETY REVIEW MANAGER"),
                      make_font(fonts, 19, false, 128), kSlate);
    painter.end();
    return image;
}

QImage render_watermark(const FontSet& fonts)
{
    QImage image = new_image(800, 800, Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    draw_mark(painter, QRectF(160, 70, 480, 480), MarkStyle::Watermark, true);
    const QColor grey(120, 120, 120, 46);
    const qreal bottom = draw_centred_text(painter, 400, 585, QStringLiteral("TOLVANE"),
                                           make_font(fonts, 96, true, 112), grey);
    draw_centred_text(painter, 400, bottom + 10, QStringLiteral("SAFETY REVIEW MANAGER"),
                      make_font(fonts, 28, false, 128), grey);
    painter.end();
    return image;
}

// The owner's mark: a rain-cloud outline ("nimbus") crossed by a bright energy swoosh.
void draw_nimbo_mark(QPainter& painter, const QRectF& box)
{
    const MarkGeometry g(box);
    QPainterPath cloud;
    cloud.setFillRule(Qt::WindingFill);
    cloud.addEllipse(g.p(0.30, 0.60), g.s(0.22), g.s(0.22));
    cloud.addEllipse(g.p(0.54, 0.44), g.s(0.28), g.s(0.28));
    cloud.addEllipse(g.p(0.77, 0.62), g.s(0.19), g.s(0.19));
    cloud.addRoundedRect(g.r(0.08, 0.56, 0.96, 0.82), g.s(0.13), g.s(0.13));
    cloud = cloud.simplified();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient fill(g.p(0.1, 0.2), g.p(0.95, 0.85));
    fill.setColorAt(0.0, kNimboBlue);
    fill.setColorAt(1.0, kNimboGreen);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(cloud);

    QPainterPath swoosh;
    swoosh.moveTo(g.p(0.16, 0.74));
    swoosh.cubicTo(g.p(0.38, 0.50), g.p(0.58, 0.80), g.p(0.86, 0.48));
    QPen pen(Qt::white);
    pen.setWidthF(g.s(0.075));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(swoosh);
    painter.restore();
}

QImage render_splash(const FontSet& fonts)
{
    const int width = 960;
    const int height = 540;
    const int footer_top = 452;
    QImage image = new_image(width, height, Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    // Faint hexagon lattice towards the right edge, echoing the product mark.
    {
        painter.save();
        QPen pen(QColor(kTealTop.red(), kTealTop.green(), kTealTop.blue(), 22));
        pen.setWidthF(2.0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal r = 70.0;
        const qreal dx = std::sqrt(3.0) * r;
        for (int row = -1; row < 7; ++row) {
            for (int col = 0; col < 4; ++col) {
                const qreal x = 700.0 + col * dx + ((row % 2 != 0) ? dx / 2.0 : 0.0);
                const qreal y = row * 1.5 * r;
                if (y > footer_top + r) {
                    continue;
                }
                painter.drawPath(hexagon(QPointF(x, y), r, 6.0));
            }
        }
        painter.restore();
    }

    // Owner mark, top left.
    draw_nimbo_mark(painter, QRectF(48, 30, 72, 72));
    const QFont owner_bold = make_font(fonts, 30, true);
    const QFont owner_regular = make_font(fonts, 30, false);
    const qreal after_nimbo = draw_left_text(painter, 132, 48, QStringLiteral("Nimbo"), owner_bold, kNimboInk);
    draw_left_text(painter, after_nimbo + 9, 48, QStringLiteral("Energy"), owner_regular, kNimboBlue);

    // Product block.
    draw_mark(painter, QRectF(84, 150, 230, 230), MarkStyle::Colour, true);
    const qreal text_x = 350;
    draw_left_text(painter, text_x - 3, 168, QStringLiteral("Tolvane"), make_font(fonts, 84, true), kInk);
    draw_left_text(painter, text_x, 272, QStringLiteral("Safety Review Manager"), make_font(fonts, 38, false), kSlate);
    painter.fillRect(QRectF(text_x, 334, 88, 5), kAmber);
    draw_left_text(painter, text_x, 356, QStringLiteral("HAZOP  \u00B7  HAZID  \u00B7  CHAZOP  \u00B7  What-if"),
                   make_font(fonts, 20, false, 104), QColor(0x6B, 0x7B, 0x84));

    // Footer strip: left light so the splash's black "Loading..." text reads well on it.
    painter.fillRect(QRectF(0, footer_top, width, height - footer_top), QColor(0xF3, 0xF6, 0xF7));
    QLinearGradient rule(QPointF(0, 0), QPointF(width, 0));
    rule.setColorAt(0.0, kBlueBottom);
    rule.setColorAt(0.7, kTealTop);
    rule.setColorAt(1.0, kAmber);
    painter.fillRect(QRectF(0, footer_top, width, 4), rule);
    const QFont small = make_font(fonts, 15, false);
    const QString owner = QStringLiteral("\u00A9 Nimbo Energy");
    const qreal owner_width = QFontMetricsF(small).horizontalAdvance(owner);
    draw_left_text(painter, width - 28 - owner_width, footer_top + 20, owner, small, QColor(0x7A, 0x88, 0x90));
    painter.end();
    return image;
}

QImage render_app_icon(int size)
{
    QImage image = new_image(size, size, Qt::transparent);
    QPainter painter(&image);
    // Small icons drop the rim and sheen, which turn to mush at 16 and 32 pixels.
    const qreal margin = size >= 48 ? size * 0.02 : 0.0;
    draw_mark(painter, QRectF(margin, margin, size - 2 * margin, size - 2 * margin), MarkStyle::Colour, size > 32);
    painter.end();
    return image;
}

// Windows icon file with one 32-bit DIB entry per size (BGRA rows bottom-up, then the 1-bit
// AND mask), which every Windows version and Qt's own reader understand.
QByteArray ico_bytes(const QList<QImage>& images)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    const auto count = static_cast<quint16>(images.size());
    stream << quint16(0) << quint16(1) << count;

    QList<QByteArray> entries;
    for (const QImage& source : images) {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        const int w = image.width();
        const int h = image.height();
        const int mask_stride = ((w + 31) / 32) * 4;
        QByteArray dib;
        QDataStream ds(&dib, QIODevice::WriteOnly);
        ds.setByteOrder(QDataStream::LittleEndian);
        ds << quint32(40) << qint32(w) << qint32(2 * h) << quint16(1) << quint16(32) << quint32(0)
           << quint32(w * h * 4 + mask_stride * h) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
        for (int y = h - 1; y >= 0; --y) {
            for (int x = 0; x < w; ++x) {
                const QRgb px = image.pixel(x, y);
                ds << quint8(qBlue(px)) << quint8(qGreen(px)) << quint8(qRed(px)) << quint8(qAlpha(px));
            }
        }
        for (int y = h - 1; y >= 0; --y) {
            QByteArray row(mask_stride, '\0');
            for (int x = 0; x < w; ++x) {
                if (qAlpha(image.pixel(x, y)) == 0) {
                    row[x / 8] = static_cast<char>(static_cast<quint8>(row[x / 8]) | (0x80 >> (x % 8)));
                }
            }
            ds.writeRawData(row.constData(), static_cast<int>(row.size()));
        }
        entries.append(dib);
    }

    quint32 offset = 6 + 16 * count;
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int w = images[i].width();
        const int h = images[i].height();
        stream << quint8(w >= 256 ? 0 : w) << quint8(h >= 256 ? 0 : h) << quint8(0) << quint8(0) << quint16(1)
               << quint16(32) << quint32(entries[i].size()) << offset;
        offset += static_cast<quint32>(entries[i].size());
    }
    for (const QByteArray& entry : entries) {
        stream.writeRawData(entry.constData(), static_cast<int>(entry.size()));
    }
    return out;
}

bool save_image(const QImage& image, const QString& path, const char* format, int quality = -1)
{
    if (!image.save(path, format, quality)) {
        std::fprintf(stderr, "error: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

bool save_bytes(const QByteArray& bytes, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "error: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

int run(const QString& assets_dir)
{
    const QDir dir(assets_dir);
    if (!dir.exists() || !QDir().mkpath(dir.filePath(QStringLiteral("icons")))) {
        std::fprintf(stderr, "error: %s is not a writable folder\n", qPrintable(assets_dir));
        return 1;
    }
    const FontSet fonts = load_fonts();
    bool ok = true;
    // JPEG without alpha: the logo and splash are drawn on white.
    ok = save_image(render_logo(fonts).convertToFormat(QImage::Format_RGB32),
                    dir.filePath(QStringLiteral("Tolvane_logo.jpg")), "JPG", 93) && ok;
    ok = save_image(render_splash(fonts).convertToFormat(QImage::Format_RGB32),
                    dir.filePath(QStringLiteral("Nimbologo.jpg")), "JPG", 93) && ok;
    ok = save_image(render_watermark(fonts).convertToFormat(QImage::Format_ARGB32),
                    dir.filePath(QStringLiteral("Tolvane_logo_grey_wm.png")), "PNG") && ok;
    ok = save_image(render_app_icon(256).convertToFormat(QImage::Format_ARGB32),
                    dir.filePath(QStringLiteral("icons/tolvane.png")), "PNG") && ok;
    ok = save_bytes(ico_bytes({render_app_icon(16), render_app_icon(32), render_app_icon(48)}),
                    dir.filePath(QStringLiteral("icons/tolvane.ico"))) && ok;
    return ok ? 0 : 1;
}

} // namespace
} // namespace tolvane

int main(int argc, char* argv[])
{
    // Drawing needs no screen; the offscreen platform also keeps desktop settings out of it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make_images <assets folder>\n");
        return 2;
    }
    return tolvane::run(args.at(1));
}

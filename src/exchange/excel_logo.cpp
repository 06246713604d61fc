/*
 * Turns logo bytes in an image format Qt can read into a PNG of limited height. prepare_logo
 * decodes them, shrinks a picture that is too tall through lanczos_scaled, encodes the result and
 * strips its resolution; a picture within the limit keeps its size. Scaling runs in two passes,
 * across and then down, each driven by a table of source positions and weights worked out once per
 * axis. A failure to decode or encode leaves as std::runtime_error.
 */
#include "excel_logo.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tolvane {

namespace {

constexpr double LOBES = 3.0;

double sinc(double x)
{
    if (std::abs(x) < 1e-9)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// The curve dips below zero between distances 1 and 2, which keeps edges crisp but lets a weighted
// sum overshoot its inputs; lanczos_scaled clamps for that.
double lanczos(double x)
{
    return std::abs(x) < LOBES ? sinc(x) * sinc(x / LOBES) : 0.0;
}

// For each output position, the first source index and the normalised weights of the sources.
struct Taps
{
    std::vector<int> first;
    std::vector<std::vector<double>> weights;
};

// Halving 120 pixels to 60 gives scale 2 and support 6; output 10 is then centred on source 20.5,
// so sources 14 to 27 are visited.
Taps taps(int source, int target)
{
    Taps t;
    const double scale = static_cast<double>(source) / target;
    const double stretch = std::max(1.0, scale); // widen the filter when shrinking
    const double support = LOBES * stretch;
    for (int out = 0; out < target; ++out) {
        // Pixel centres lie at half positions, so the half is added before scaling and taken off
        // after; without it the picture would shift.
        const double centre = (out + 0.5) * scale - 0.5;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int hi = std::min(source - 1, static_cast<int>(std::ceil(centre + support)));
        std::vector<double> w;
        double sum = 0;
        for (int i = lo; i <= hi; ++i) {
            w.push_back(lanczos((i - centre) / stretch));
            sum += w.back();
        }
        // At the borders part of the filter falls outside the image and is cut off. Dividing by
        // the sum makes the remaining weights add up to 1, so edges keep their brightness.
        if (sum != 0)
            for (double& v : w)
                v /= sum;
        t.first.push_back(lo);
        t.weights.push_back(std::move(w));
    }
    return t;
}

// The PNG without its pHYs chunk. The workbook places an image at its pixel size only at 96 dpi,
// which no whole number of dots per metre gives exactly; without a resolution 96 dpi is assumed.
QByteArray without_resolution(const QByteArray& png)
{
    constexpr qsizetype SIGNATURE = 8;
    QByteArray out = png.left(SIGNATURE);
    // A chunk is four bytes of length, four of type, the data and four of checksum, hence at least
    // 12. Chunks are copied whole, so their checksums stay valid.
    for (qsizetype at = SIGNATURE; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + at);
        const qsizetype length = (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        const qsizetype chunk = 12 + length;
        if (length < 0 || at + chunk > png.size())
            return png; // not as we wrote it: leave it whole
        if (png.mid(at + 4, 4) != "pHYs")
            out.append(png.constData() + at, chunk);
        at += chunk;
    }
    return out;
}

} // namespace

QImage lanczos_scaled(const QImage& image, int width, int height)
{
    // Premultiplied channels, so that colour is weighted by coverage.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = source.width();
    const int sh = source.height();
    const Taps across = taps(sw, width);
    const Taps down = taps(sh, height);

    // The image after the horizontal pass: new width, old height, four doubles a pixel. Values
    // stay unrounded and unclamped so that precision is lost just once, at the end.
    std::vector<double> middle(static_cast<std::size_t>(width) * sh * 4, 0.0);
    for (int y = 0; y < sh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            double c[4] = {0, 0, 0, 0};
            const auto& w = across.weights[static_cast<std::size_t>(x)];
            for (std::size_t k = 0; k < w.size(); ++k) {
                const QRgb p = line[across.first[static_cast<std::size_t>(x)] + static_cast<int>(k)];
                c[0] += w[k] * qRed(p);
                c[1] += w[k] * qGreen(p);
                c[2] += w[k] * qBlue(p);
                c[3] += w[k] * qAlpha(p);
            }
            std::copy(c, c + 4, middle.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4);
        }
    }
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        const auto& w = down.weights[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            double c[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < w.size(); ++k) {
                const int sy = down.first[static_cast<std::size_t>(y)] + static_cast<int>(k);
                const double* p = middle.data() + (static_cast<std::ptrdiff_t>(sy) * width + x) * 4;
                for (int i = 0; i < 4; ++i)
                    c[i] += w[k] * p[i];
            }
            // Alpha is settled first because a premultiplied colour may not exceed it: with alpha
            // 100, a red of 104 becomes 100 and one of -3 becomes 0.
            const int a = std::clamp(static_cast<int>(std::lround(c[3])), 0, 255);
            const auto channel = [a](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, a); };
            line[x] = qRgba(channel(c[0]), channel(c[1]), channel(c[2]), a);
        }
    }
    return result.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QByteArray prepare_logo(const QByteArray& bytes, int max_height)
{
    QBuffer input;
    input.setData(bytes);
    QImageReader reader(&input);
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(reader.errorString().toStdString());
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.height() > max_height) {
        // A 300 x 120 logo with a limit of 60 becomes 150 x 60; a 1 x 200 one would round to width
        // 0 and is held at 1.
        const int width =
            std::max(1, static_cast<int>(std::lround(static_cast<double>(image.width()) * max_height / image.height())));
        image = lanczos_scaled(image, width, max_height);
    }
    QByteArray png;
    QBuffer output(&png);
    output.open(QIODevice::WriteOnly);
    if (!image.save(&output, "PNG"))
        throw std::runtime_error("the logo could not be encoded as PNG");
    return without_resolution(png);
}

} // namespace tolvane

/*
 * Turns JSON into template values and answers what a template asks of them: whether one is true,
 * how it prints, what a map member holds. from_json builds the tree by calling itself for list
 * items and map entries, and display walks back down through lists, leaving doubles to
 * number_text. What a method does depends on which alternative v_ holds, so a new alternative has
 * to be thought through in truthy, display and the comparison alike.
 */
#include "docx/template_value.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <stdexcept>

namespace tolvane {

namespace {

// Zero, negative numbers and non-numbers all count as not given. The test is written as !(x > 0)
// so that NaN, for which x > 0 is false, is refused too.
std::optional<double> positive(const QJsonValue& v)
{
    if (!v.isDouble() || !(v.toDouble() > 0))
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> text_or_null(const QJsonValue& v)
{
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

RichRun run_from_json(const QJsonValue& json)
{
    // A run may be a plain string or an object. Other JSON converts to an empty object below,
    // giving a run with empty text and its four flags off.
    if (json.isString())
        return rich_run(json.toString());
    const QJsonObject o = json.toObject();
    RichRun run;
    run.text = o.value(QStringLiteral("text")).toString();
    run.bold = o.value(QStringLiteral("bold")).toBool();
    run.italic = o.value(QStringLiteral("italic")).toBool();
    run.underline = o.value(QStringLiteral("underline")).toBool();
    run.strike = o.value(QStringLiteral("strike")).toBool();
    run.color = text_or_null(o.value(QStringLiteral("color")));
    // Points are kept as half-points: 10.5 becomes 21, and 11.3 doubles to 22.6 and rounds to 23.
    // A missing or non-positive size leaves the run's default in place.
    if (const std::optional<double> points = positive(o.value(QStringLiteral("size"))))
        run.size = static_cast<int>(std::lround(*points * 2));
    run.font = text_or_null(o.value(QStringLiteral("font")));
    run.highlight = text_or_null(o.value(QStringLiteral("highlight")));
    run.style = text_or_null(o.value(QStringLiteral("style")));
    return run;
}

// 2 prints as "2.0" and 2.5 as "2.5"; 1e16 is past the limit of the whole-number form and prints
// with an exponent.
QString number_text(double v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Python prints whole floats with ".0" and others in their shortest exact
    // form.
    if (v == std::floor(v) && std::fabs(v) < 1e16)
        return QString::number(v, 'f', 0) + QStringLiteral(".0");
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

TemplateValue::TemplateValue(const Map& v)
    : v_(std::make_shared<const Map>(v))
{ }

bool TemplateValue::operator==(const TemplateValue& other) const
{
    // Maps sit behind shared pointers, whose own == compares addresses, so two equal maps built
    // separately would differ. Lists compare their items through this operator, so maps nested in
    // them go by content as well.
    if (is_map() && other.is_map())
        return to_map() == other.to_map();
    // The variant compares the held type first: the integer 1 and the double 1.0 are not equal.
    return v_ == other.v_;
}

// Accepts an integer, a truth value or a double; on anything else std::get throws
// std::bad_variant_access.
double TemplateValue::to_double() const
{
    if (is_int())
        return static_cast<double>(to_int());
    if (is_bool())
        return to_bool() ? 1 : 0;
    return std::get<double>(v_);
}

bool TemplateValue::truthy() const
{
    return std::visit(
        [](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return false;
            else if constexpr (std::is_same_v<T, bool>)
                return v;
            else if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, double>)
                return v != 0;
            else if constexpr (std::is_same_v<T, RichText>)
                return !v.is_empty();
            else if constexpr (std::is_same_v<T, InlineImage>)
                return true;
            else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, List>)
                return !v.isEmpty();
            else
                return !v->isEmpty();
        },
        v_);
}

QString TemplateValue::display() const
{
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QString();
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("True") : QStringLiteral("False");
            else if constexpr (std::is_same_v<T, qint64>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return number_text(v);
            else if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, RichText>)
                return v.plain_text();
            else if constexpr (std::is_same_v<T, List>) {
                QStringList parts;
                // Texts are quoted inside a list but not on their own: the items 1, "a" and 2.5
                // print as [1, 'a', 2.5]. Nested lists recurse through display.
                for (const TemplateValue& item : v)
                    parts << (item.is_string() ? QLatin1Char('\'') + item.to_string_ref() + QLatin1Char('\'')
                                               : item.display());
                return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
            } else
                return QString();
        },
        v_);
}

TemplateValue TemplateValue::member(const QString& key) const
{
    // A non-map and a missing key both give null, so lookups can be chained without checking each
    // step.
    if (!is_map())
        return {};
    return to_map().value(key);
}

TemplateValue TemplateValue::from_json(const QJsonValue& json, const QString& base_dir)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double: {
        const double v = json.toDouble();
        // JSON has one number type, so whole values become integers: 3.0 is stored as 3 and 2.5
        // stays a double. The limit lies just below 2^53, up to which a double holds whole numbers
        // exactly, and keeps the cast within range.
        if (v == std::floor(v) && std::fabs(v) < 9e15)
            return static_cast<qint64>(v);
        return v;
    }
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Array: {
        List list;
        const QJsonArray array = json.toArray();
        list.reserve(array.size());
        for (const QJsonValue& item : array)
            list.append(from_json(item, base_dir));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject o = json.toObject();
        // The image keys are tested before "rich", and "image_base64" wins over "image" when an
        // object has both. Only objects with none of these keys become maps.
        if (o.contains(QStringLiteral("image")) || o.contains(QStringLiteral("image_base64"))) {
            InlineImage image;
            if (o.contains(QStringLiteral("image_base64"))) {
                image.data = QByteArray::fromBase64(o.value(QStringLiteral("image_base64")).toString().toLatin1());
            } else {
                // QDir::filePath returns an absolute path unchanged, so base_dir matters for
                // relative paths only.
                const QString path = QDir(base_dir).filePath(o.value(QStringLiteral("image")).toString());
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    throw std::runtime_error(
                        QStringLiteral("Cannot read image %1: %2").arg(path, file.errorString()).toStdString());
                image.data = file.readAll();
            }
            image.width_cm = positive(o.value(QStringLiteral("width_cm")));
            image.height_cm = positive(o.value(QStringLiteral("height_cm")));
            return image;
        }
        if (o.contains(QStringLiteral("rich"))) {
            RichText rich;
            for (const QJsonValue& run : o.value(QStringLiteral("rich")).toArray())
                rich.add(run_from_json(run));
            return rich;
        }
        Map map;
        for (auto it = o.begin(); it != o.end(); ++it)
            map.insert(it.key(), from_json(it.value(), base_dir));
        return map;
    }
    default:
        return {};
    }
}

} // namespace tolvane

#pragma once

#include "docx/rich_text.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace tolvane {

// An image placed inline at a fixed size. Give the height or the width in
// centimetres (or both); the missing one follows the picture's aspect ratio.
struct InlineImage
{
    QByteArray data;
    std::optional<double> width_cm;
    std::optional<double> height_cm;

    bool operator==(const InlineImage&) const = default;
};

// A value of a template context: null, a truth value, a number, a text, a list,
// a map, rich text or an inline image. Lists and maps share their data on copy.
class TemplateValue
{
public:
    using List = QList<TemplateValue>;
    using Map = QHash<QString, TemplateValue>;

    TemplateValue() = default;
    TemplateValue(std::nullptr_t) { }
    TemplateValue(bool v)
        : v_(v)
    { }
    TemplateValue(int v)
        : v_(qint64(v))
    { }
    TemplateValue(qint64 v)
        : v_(v)
    { }
    TemplateValue(double v)
        : v_(v)
    { }
    TemplateValue(const QString& v)
        : v_(v)
    { }
    TemplateValue(const char16_t* v)
        : v_(QString::fromUtf16(v))
    { }
    TemplateValue(const List& v)
        : v_(v)
    { }
    TemplateValue(const Map& v);
    TemplateValue(const RichText& v)
        : v_(v)
    { }
    TemplateValue(const InlineImage& v)
        : v_(v)
    { }

    bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
    bool is_bool() const { return std::holds_alternative<bool>(v_); }
    bool is_int() const { return std::holds_alternative<qint64>(v_); }
    bool is_double() const { return std::holds_alternative<double>(v_); }
    bool is_number() const { return is_int() || is_double(); }
    bool is_string() const { return std::holds_alternative<QString>(v_); }
    bool is_list() const { return std::holds_alternative<List>(v_); }
    bool is_map() const { return std::holds_alternative<MapPtr>(v_); }
    bool is_rich_text() const { return std::holds_alternative<RichText>(v_); }
    bool is_image() const { return std::holds_alternative<InlineImage>(v_); }

    bool to_bool() const { return std::get<bool>(v_); }
    qint64 to_int() const { return std::get<qint64>(v_); }
    double to_double() const;
    const QString& to_string_ref() const { return std::get<QString>(v_); }
    const List& to_list() const { return std::get<List>(v_); }
    const Map& to_map() const { return *std::get<MapPtr>(v_); }
    const RichText& to_rich_text() const { return std::get<RichText>(v_); }
    const InlineImage& to_image() const { return std::get<InlineImage>(v_); }

    // Jinja truthiness: null, false, 0, and empty texts, lists, maps and rich
    // texts are false.
    bool truthy() const;
    // The text a value prints as: null prints nothing, numbers as Python would.
    QString display() const;
    // A member of a map, or null.
    TemplateValue member(const QString& key) const;

    // A context from JSON: objects become maps, arrays lists. An object with
    // "image" (a file path, read relative to `base_dir`) or "image_base64"
    // becomes an inline image sized by "width_cm" / "height_cm"; an object with
    // "rich" (an array of runs: "text", "bold", "italic", "underline", "strike",
    // "color", "size" in points, "font", "highlight", "style") becomes rich text.
    static TemplateValue from_json(const QJsonValue& json, const QString& base_dir = QString());

    // Records compare by content.
    bool operator==(const TemplateValue& other) const;

private:
    // A map's node type needs its value type complete, so records are held
    // through a pointer.
    using MapPtr = std::shared_ptr<const Map>;
    std::variant<std::monostate, bool, qint64, double, QString, List, MapPtr, RichText, InlineImage> v_;
};

} // namespace tolvane

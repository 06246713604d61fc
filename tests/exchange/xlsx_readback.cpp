/*
 * Opens an .xlsx file as a zip archive and answers questions about its content by reading the XML
 * parts directly. The constructor does the shared loading: it follows the workbook's relationships
 * to each sheet part and keeps the raw sheet XML, the shared strings and the styles in memory. The
 * cell, row, column and pane queries parse that stored XML again on every call and walk down to
 * the element they need. The image queries go back to the archive through part(), so the file must
 * still be at its path when they run. Unknown sheets and absent elements give empty or zero
 * results instead of errors.
 */
#include "xlsx_readback.h"

#include <QFile>

#include <pugixml.hpp>
#include <zip.h>

namespace tolvane::test {

namespace {

QString attr(const pugi::xml_node& node, const char* name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

// The load result is not checked: empty input gives an empty document, on which pugixml lookups
// return null nodes and empty values. Nodes are handles into the document, so callers keep it in a
// local for as long as they use its nodes.
pugi::xml_document parse(const QByteArray& xml)
{
    pugi::xml_document doc;
    // parse_ws_pcdata keeps text made only of whitespace; without it a cell holding a single space
    // would read back as empty.
    doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()), pugi::parse_default | pugi::parse_ws_pcdata);
    return doc;
}

// Column number (1-based) and row number of a reference such as "AB12".
QPair<int, int> split_ref(const QString& ref)
{
    // The letters are base 26 with digits 1 to 26 and no zero: "AB12" gives A = 1, then 1 * 26 + 2
    // = 28, and the digits left over give row 12.
    int col = 0;
    int i = 0;
    while (i < ref.size() && ref.at(i).isLetter()) {
        col = col * 26 + (ref.at(i).toUpper().unicode() - u'A' + 1);
        ++i;
    }
    return {col, ref.mid(i).toInt()};
}

// Inverse of the letter part of split_ref. Since there is no zero digit, 1 is taken off before
// each division: 28 gives remainder 1 (B) and carries 1, which gives A, so "AB". Zero or a
// negative number gives an empty string.
QString col_letters(int col)
{
    QString letters;
    while (col > 0) {
        const int rem = (col - 1) % 26;
        letters.prepend(QChar(u'A' + rem));
        col = (col - 1) / 26;
    }
    return letters;
}

QString node_text(const pugi::xml_node& node)
{
    // <t> directly, or runs of <r><t>.
    QString text;
    if (auto t = node.child("t"))
        return QString::fromUtf8(t.text().get());
    for (auto r : node.children("r"))
        text += QString::fromUtf8(r.child("t").text().get());
    return text;
}

// Compares the whole reference exactly, so "a1" does not find "A1". The result is a null node when
// nothing matches, and is otherwise valid only while doc lives.
pugi::xml_node find_cell(const pugi::xml_document& doc, const QString& ref)
{
    const QByteArray wanted = ref.toUtf8();
    for (auto row : doc.child("worksheet").child("sheetData").children("row"))
        for (auto c : row.children("c"))
            if (wanted == c.attribute("r").value())
                return c;
    return {};
}

} // namespace

// Goes through the text once and never rescans its output, so an escaped underscore protects what
// follows: "_x005F_x000D_" becomes "_x000D_" and not a carriage return. Each escape gives one
// UTF-16 unit, so two in a row can form a surrogate pair.
QString decode_xlsx_escapes(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape takes seven characters, from the underscore at i to the one at i + 6, so the
        // bound makes sure the last one exists before it is read.
        if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' && text.at(i + 6) == u'_') {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(static_cast<char16_t>(code)));
                // Skips six characters here and the seventh through the loop's own increment. When
                // the digits are not hexadecimal, the underscore is copied as plain text instead.
                i += 6;
                continue;
            }
        }
        out.append(text.at(i));
    }
    return out;
}

XlsxReadback::XlsxReadback(const QString& path)
    : path_(path)
{
    if (!QFile::exists(path)) {
        error_ = QStringLiteral("no file");
        return;
    }
    // A file that is not a readable zip gives empty parts here, so it ends up reported as "no
    // sheets".
    const pugi::xml_document workbook = parse(part(QStringLiteral("xl/workbook.xml")));
    const pugi::xml_document rels = parse(part(QStringLiteral("xl/_rels/workbook.xml.rels")));
    QHash<QString, QString> targets;
    for (auto rel : rels.child("Relationships").children("Relationship"))
        targets.insert(attr(rel, "Id"), attr(rel, "Target"));
    for (auto sheet : workbook.child("workbook").child("sheets").children("sheet")) {
        const QString name = attr(sheet, "name");
        QString target = targets.value(attr(sheet, "r:id"));
        // A target with a leading slash counts from the archive root, any other from xl/. Both
        // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" become
        // "xl/worksheets/sheet1.xml", as zip entry names have no leading slash.
        target = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
        names_.append(name);
        sheets_.insert(name, {target, part(target)});
    }
    if (names_.isEmpty())
        error_ = QStringLiteral("no sheets");
    const QByteArray shared = part(QStringLiteral("xl/sharedStrings.xml"));
    if (!shared.isEmpty()) {
        const pugi::xml_document doc = parse(shared);
        // Cells refer to shared strings by position, so every entry is appended, even an empty
        // one; skipping one would shift all later indexes.
        for (auto si : doc.child("sst").children("si"))
            shared_.append(node_text(si));
    }
    styles_ = part(QStringLiteral("xl/styles.xml"));
}

// Opens and closes the archive on each call, so no handle stays open between calls. A missing
// archive, a missing entry and an empty entry all give an empty array.
QByteArray XlsxReadback::part(const QString& name) const
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path_).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QByteArray data;
    zip_stat_t stat;
    if (zip_stat(archive, name.toUtf8().constData(), 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name.toUtf8().constData(), 0)) {
            data.resize(static_cast<qsizetype>(stat.size));
            const zip_int64_t read = zip_fread(file, data.data(), stat.size);
            // Cuts the buffer to what was really read; a failed read returns a negative count and
            // leaves it empty.
            data.resize(read < 0 ? 0 : static_cast<qsizetype>(read));
            zip_fclose(file);
        }
    }
    zip_close(archive);
    return data;
}

bool XlsxReadback::has_cell(const QString& sheet, const QString& cell) const
{
    const pugi::xml_document doc = parse(sheets_.value(sheet).xml);
    return bool(find_cell(doc, cell));
}

bool XlsxReadback::is_number(const QString& sheet, const QString& cell) const
{
    const pugi::xml_document doc = parse(sheets_.value(sheet).xml);
    const auto c = find_cell(doc, cell);
    const QString type = attr(c, "t");
    // A cell without a type attribute is numeric by default. The <v> check rules out blank cells
    // that carry only a style.
    return c && c.child("v") && (type.isEmpty() || type == u"n");
}

QString XlsxReadback::text(const QString& sheet, const QString& cell) const
{
    const pugi::xml_document doc = parse(sheets_.value(sheet).xml);
    const auto c = find_cell(doc, cell);
    if (!c)
        return {};
    const QString type = attr(c, "t");
    if (type == u"s")
        return decode_xlsx_escapes(shared_.value(QString::fromUtf8(c.child("v").text().get()).toInt()));
    // Inline strings keep their text in the cell itself. The types not handled here, numbers among
    // them, return the raw content of <v>.
    if (type == u"inlineStr")
        return decode_xlsx_escapes(node_text(c.child("is")));
    return QString::fromUtf8(c.child("v").text().get());
}

QStringList XlsxReadback::row(const QString& sheet, int row) const
{
    const pugi::xml_document doc = parse(sheets_.value(sheet).xml);
    // The first pass finds the highest column used, the second asks text() for each column up to
    // it, so gaps stay as empty strings: cells A3 and C3 alone give three entries. A missing row
    // gives an empty list.
    int last = 0;
    for (auto r : doc.child("worksheet").child("sheetData").children("row"))
        if (r.attribute("r").as_int() == row)
            for (auto c : r.children("c"))
                last = std::max(last, split_ref(attr(c, "r")).first);
    QStringList texts;
    for (int col = 1; col <= last; ++col)
        texts.append(text(sheet, col_letters(col) + QString::number(row)));
    return texts;
}

int XlsxReadback::last_row(const QString& sheet) const
{
    const pugi::xml_document doc = parse(sheets_.value(sheet).xml);
    int last = 0;
    for (auto r : doc.child("worksheet").child("sheetData").children("row"))
        last = std::max(last, r.attribute("r").as_int());
    return last;
}

XlsxReadback::Style XlsxReadback::style(const QString& sheet, const QString& cell) const
{
    Style style;
    const pugi::xml_document doc = parse(sheets_.value(sheet).xml);
    const auto c = find_cell(doc, cell);
    // The cell's s attribute is a position in cellXfs. An absent cell or attribute gives 0, so the
    // result is then the look of the first xf entry.
    const int index = c.attribute("s").as_int();
    const pugi::xml_document styles = parse(styles_);
    const auto root = styles.child("styleSheet");
    pugi::xml_node xf;
    int i = 0;
    for (auto x : root.child("cellXfs").children("xf"))
        if (i++ == index)
            xf = x;
    // Font and fill ids are positions as well; an id past the end gives a null node, which leaves
    // the defaults in place.
    const auto nth = [](pugi::xml_node parent, const char* name, int n) {
        int k = 0;
        for (auto child : parent.children(name))
            if (k++ == n)
                return child;
        return pugi::xml_node();
    };
    const auto font = nth(root.child("fonts"), "font", xf.attribute("fontId").as_int());
    style.bold = bool(font.child("b"));
    style.italic = bool(font.child("i"));
    style.size = font.child("sz").attribute("val").as_double();
    style.font_color = attr(font.child("color"), "rgb");
    const auto fill = nth(root.child("fills"), "fill", xf.attribute("fillId").as_int()).child("patternFill");
    if (attr(fill, "patternType") == u"solid")
        style.fill = attr(fill.child("fgColor"), "rgb");
    const auto alignment = xf.child("alignment");
    style.wrap = alignment.attribute("wrapText").as_bool();
    style.top = attr(alignment, "vertical") == u"top";
    const int num_fmt = xf.attribute("numFmtId").as_int();
    // Built-in formats need no numFmt entry in the file, so the text format is recognised by its
    // id. Other built-in ids leave number_format empty unless the list below declares them.
    if (num_fmt == 49)
        style.number_format = QStringLiteral("@");
    for (auto f : root.child("numFmts").children("numFmt"))
        if (f.attribute("numFmtId").as_int() == num_fmt)
            style.number_format = attr(f, "formatCode");
    return style;
}

QString XlsxReadback::frozen_at(const QString& sheet) const
{
    const pugi::xml_document doc = parse(sheets_.value(sheet).xml);
    const auto pane = doc.child("worksheet").child("sheetViews").child("sheetView").child("pane");
    if (attr(pane, "state") != u"frozen")
        return {};
    return attr(pane, "topLeftCell");
}

QString XlsxReadback::autofilter(const QString& sheet) const
{
    const pugi::xml_document doc = parse(sheets_.value(sheet).xml);
    return attr(doc.child("worksheet").child("autoFilter"), "ref");
}

double XlsxReadback::column_width(const QString& sheet, int column) const
{
    const pugi::xml_document doc = parse(sheets_.value(sheet).xml);
    // One <col> can cover a range: min 2 and max 4 give the width of columns 2, 3 and 4.
    for (auto col : doc.child("worksheet").child("cols").children("col"))
        if (col.attribute("min").as_int() <= column && column <= col.attribute("max").as_int())
            return col.attribute("width").as_double();
    return 0;
}

double XlsxReadback::row_height(const QString& sheet, int row) const
{
    const pugi::xml_document doc = parse(sheets_.value(sheet).xml);
    for (auto r : doc.child("worksheet").child("sheetData").children("row"))
        if (r.attribute("r").as_int() == row)
            return r.attribute("ht").as_double();
    return 0;
}

int XlsxReadback::image_count(const QString& sheet) const
{
    const QString sheet_part = sheets_.value(sheet).part;
    const int slash = static_cast<int>(sheet_part.lastIndexOf(u'/'));
    // Relationships sit in a _rels folder beside the part: "xl/worksheets/sheet1.xml" has
    // "xl/worksheets/_rels/sheet1.xml.rels".
    const QString rels_name = sheet_part.left(slash) + QStringLiteral("/_rels/") + sheet_part.mid(slash + 1) +
                              QStringLiteral(".rels");
    const pugi::xml_document rels = parse(part(rels_name));
    for (auto rel : rels.child("Relationships").children("Relationship")) {
        if (!attr(rel, "Type").endsWith(QStringLiteral("/drawing")))
            continue;
        // Targets may be relative, such as "../drawings/drawing1.xml", so only the file name is
        // kept and put under xl/drawings/.
        const QString drawing = QStringLiteral("xl/drawings/") + attr(rel, "Target").section(u'/', -1);
        const pugi::xml_document doc = parse(part(drawing));
        int count = 0;
        for (auto anchor : doc.first_child().children())
            count += bool(anchor.child("xdr:pic"));
        return count;
    }
    return 0;
}

QPair<int, int> XlsxReadback::image_size(const QString& sheet) const
{
    const QString sheet_part = sheets_.value(sheet).part;
    const int slash = static_cast<int>(sheet_part.lastIndexOf(u'/'));
    const QString rels_name = sheet_part.left(slash) + QStringLiteral("/_rels/") + sheet_part.mid(slash + 1) +
                              QStringLiteral(".rels");
    const pugi::xml_document rels = parse(part(rels_name));
    for (auto rel : rels.child("Relationships").children("Relationship")) {
        if (!attr(rel, "Type").endsWith(QStringLiteral("/drawing")))
            continue;
        const QString drawing = QStringLiteral("xl/drawings/") + attr(rel, "Target").section(u'/', -1);
        const pugi::xml_document doc = parse(part(drawing));
        for (auto anchor : doc.first_child().children()) {
            const auto ext = anchor.child("xdr:pic").child("xdr:spPr").child("a:xfrm").child("a:ext");
            if (ext)
                return {static_cast<int>(ext.attribute("cx").as_llong() / 9525),
                        static_cast<int>(ext.attribute("cy").as_llong() / 9525)};
        }
    }
    return {0, 0};
}

} // namespace tolvane::test

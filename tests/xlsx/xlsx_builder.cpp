/*
 * Builds small Excel packages for tests. Chained calls store cells as finished XML in the last
 * sheet, and nothing is assembled until bytes() or save() asks for it. parts() then turns the
 * stored sheets, shared strings and flags into named package parts, with replaced parts put in
 * last, and make_zip() packs them through a temporary file. Flags take effect at that point, so
 * they can be set before or after the cells, while the string mode is applied as each text is
 * added. study_workbook() fills such a builder from import rows.
 */
#include "xlsx_builder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <zip.h>

#include <stdexcept>

namespace tolvane::test {

namespace {

// Replaces <, >, & and double quotes. Apostrophes stay as they are, so an attribute that takes
// this text must be in double quotes, as the sheet name is.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Reads the leading capitals as base 26 with digits from 1 to 26, then takes off 1 to count from
// 0. AK gives 1, then 1 * 26 + 11 = 37, so 36. A reference without leading capitals gives -1.
int column_of(const QString& ref)
{
    int column = 0;
    for (const QChar c : ref) {
        if (c < u'A' || c > u'Z')
            break;
        column = column * 26 + (c.unicode() - u'A' + 1);
    }
    return column - 1;
}

// Skips the capitals and converts the rest, so AK9 gives 9. If the rest is not a number, the
// result is 0.
int row_of(const QString& ref)
{
    qsizetype i = 0;
    while (i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z')
        ++i;
    return ref.mid(i).toInt();
}

// The reverse of column_of(). There is no digit for zero, hence the n - 1 in both places: for 36,
// n starts at 37, 36 % 26 = 10 gives K, then n = 36 / 26 = 1 gives A, and the result is AK.
QString column_letters(int column)
{
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

// Accepts plain decimals such as -4 or 2.50. Forms such as 1E5, +1 and .5 do not match and are
// written as text.
bool looks_numeric(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    return number.match(text).hasMatch();
}

} // namespace

// The new sheet becomes the target of the cell calls that follow, until another one is added.
XlsxBuilder& XlsxBuilder::sheet(const QString& name)
{
    sheets_.append({name, false, {}});
    return *this;
}

// A chart sheet also becomes the last sheet, but parts() writes no cells for it. Call sheet()
// before adding further cells.
XlsxBuilder& XlsxBuilder::chart_sheet(const QString& name)
{
    sheets_.append({name, true, {}});
    return *this;
}

// Adding a cell before naming a sheet creates Sheet1, a name that the expected messages in the
// reader's tests contain. The reference points into the list, so it must not be kept across
// another sheet() call.
XlsxBuilder::Sheet& XlsxBuilder::current()
{
    if (sheets_.isEmpty())
        sheet(QStringLiteral("Sheet1"));
    return sheets_.last();
}

// The reference decides the row and the sorting column, while the XML is stored as given. A second
// cell with the same reference is added beside the first and does not replace it.
void XlsxBuilder::add(const QString& ref, const QString& xml)
{
    current().rows[row_of(ref)].append({column_of(ref), xml});
}

// Equal texts are not merged: each call adds an entry. The index returned is the place in the
// list, so parts() has to write the entries in this order.
int XlsxBuilder::shared_index(const QString& value)
{
    shared_ << value;
    return static_cast<int>(shared_.size() - 1);
}

// In shared mode the cell holds just an index, and the text is escaped later in parts(). In inline
// mode the escaped text goes into the cell at once.
XlsxBuilder& XlsxBuilder::text(const QString& ref, const QString& value)
{
    const QString space = value.trimmed() != value ? QStringLiteral(" xml:space=\"preserve\"") : QString();
    // The inline branch fills its placeholders in one arg() call. A text that itself contains
    // something like %2 is therefore not replaced again.
    if (strings_ == Strings::Shared)
        add(ref, QStringLiteral("<c r=\"%1\" t=\"s\"><v>%2</v></c>").arg(ref).arg(shared_index(value)));
    else
        add(ref, QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t%2>%3</t></is></c>").arg(ref, space, escaped(value)));
    return *this;
}

// The style is written as its number, which is an index into the cell formats in parts(), so the
// enum and that list must keep the same order. The value is written as given, neither checked nor
// escaped.
XlsxBuilder& XlsxBuilder::number(const QString& ref, const QString& value, Style style)
{
    add(ref, QStringLiteral("<c r=\"%1\" s=\"%2\"><v>%3</v></c>").arg(ref).arg(int(style)).arg(value));
    return *this;
}

XlsxBuilder& XlsxBuilder::boolean(const QString& ref, bool value)
{
    add(ref, QStringLiteral("<c r=\"%1\" t=\"b\"><v>%2</v></c>").arg(ref, value ? QStringLiteral("1") : QStringLiteral("0")));
    return *this;
}

// Without a cached value the v element is left out, like a formula that was never calculated. A
// cached empty string differs from that and gives an empty v element. Cached text needs t="str",
// or it would count as a number cell.
XlsxBuilder& XlsxBuilder::formula(const QString& ref, const QString& formula, const std::optional<QString>& cached,
                                  bool cached_is_text)
{
    const QString type = cached_is_text ? QStringLiteral(" t=\"str\"") : QString();
    const QString value = cached ? QStringLiteral("<v>%1</v>").arg(escaped(*cached)) : QString();
    add(ref, QStringLiteral("<c r=\"%1\"%2><f>%3</f>%4</c>").arg(ref, type, escaped(formula), value));
    return *this;
}

// The reference only places the cell. The XML goes in unescaped and may name a different cell or
// be empty; an empty one still creates the sheet and the row.
XlsxBuilder& XlsxBuilder::raw_cell(const QString& ref, const QString& xml)
{
    add(ref, xml);
    return *this;
}

// The first list is written at first_row, starting in column A. Empty strings add no cell but keep
// their place, so the values after them do not move to the left.
XlsxBuilder& XlsxBuilder::rows(int first_row, const QList<QStringList>& rows)
{
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            const QString& value = rows[r][c];
            if (value.isEmpty())
                continue;
            // With first_row 1, the second value of the second list has c = 1 and r = 1, which
            // gives B2.
            const QString ref = column_letters(static_cast<int>(c)) + QString::number(first_row + r);
            if (looks_numeric(value))
                number(ref, value);
            else
                text(ref, value);
        }
    }
    return *this;
}

// Sets the flag in the workbook part and nothing else. Serials passed to number() must already be
// counted from 1904.
XlsxBuilder& XlsxBuilder::date1904(bool on)
{
    date1904_ = on;
    return *this;
}

// Changes the content type of the workbook part. No macro code is added to the package.
XlsxBuilder& XlsxBuilder::macro_enabled(bool on)
{
    macro_ = on;
    return *this;
}

// Targets then start with a slash and count from the root of the package, where relative ones
// count from the folder of the part that refers to them.
XlsxBuilder& XlsxBuilder::absolute_targets(bool on)
{
    absolute_ = on;
    return *this;
}

// Applies to the workbook and worksheet parts. Styles, shared strings and chart sheets keep the
// default namespace.
XlsxBuilder& XlsxBuilder::prefixed_namespaces(bool on)
{
    prefixed_ = on;
    return *this;
}

// The references are cut out when the parts are written. Gaps then disappear for a reader that
// counts, so use this with cells that follow one another from A1.
XlsxBuilder& XlsxBuilder::omit_cell_references(bool on)
{
    no_refs_ = on;
    return *this;
}

// Replaces a generated part, or adds one under a new name. The name is the path in the zip without
// a leading slash, and the last call for a name wins. The content is not checked, which lets tests
// store broken XML.
XlsxBuilder& XlsxBuilder::part(const QString& name, const QByteArray& content)
{
    overrides_.insert(name, content);
    return *this;
}

// Builds the whole package afresh from the stored state. Sheet i gets the id rId(i + 1) and the
// same number in its file name. The relationships, the sheet list and the file names have to agree
// on these numbers, or a name would lead to the wrong part.
QMap<QString, QByteArray> XlsxBuilder::parts() const
{
    const QString main_ns = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QString rel_ns = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    const QString p = prefixed_ ? QStringLiteral("x:") : QString();
    const QString ns_decl = prefixed_ ? QStringLiteral("xmlns:x=\"%1\"").arg(main_ns) : QStringLiteral("xmlns=\"%1\"").arg(main_ns);
    const QString base = absolute_ ? QStringLiteral("/xl/") : QString();
    QMap<QString, QByteArray> out;

    QString types = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"%1\"/>")
                        .arg(macro_ ? QStringLiteral("application/vnd.ms-excel.sheet.macroEnabled.main+xml")
                                    : QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"));
    QString workbook_rels = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    QString sheets_xml;
    for (qsizetype i = 0; i < sheets_.size(); ++i) {
        const Sheet& s = sheets_[i];
        const QString id = QStringLiteral("rId%1").arg(i + 1);
        sheets_xml += QStringLiteral("<%1sheet name=\"%2\" sheetId=\"%3\" r:id=\"%4\"/>").arg(p, escaped(s.name)).arg(i + 1).arg(id);
        // A chart sheet uses up its number like the others, so a worksheet after it skips one: the
        // third sheet is sheet3.xml even if the second is a chart.
        if (s.chart) {
            const QString part_name = QStringLiteral("chartsheets/sheet%1.xml").arg(i + 1);
            workbook_rels += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2/chartsheet\" Target=\"%3%4\"/>")
                                 .arg(id, rel_ns, base, part_name);
            out.insert(QStringLiteral("xl/") + part_name,
                       QStringLiteral("<?xml version=\"1.0\"?><chartsheet xmlns=\"%1\"/>").arg(main_ns).toUtf8());
            continue;
        }
        const QString part_name = QStringLiteral("worksheets/sheet%1.xml").arg(i + 1);
        workbook_rels += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2/worksheet\" Target=\"%3%4\"/>")
                             .arg(id, rel_ns, base, part_name);
        types += QStringLiteral("<Override PartName=\"/xl/%1\" ContentType=\"application/"
                                "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>")
                     .arg(part_name);
        QString data;
        for (auto row = s.rows.cbegin(); row != s.rows.cend(); ++row) {
            QList<Cell> cells = row.value();
            // Cells may have been added in another order, but a row lists them by column. The
            // stable sort keeps cells of the same column in the order they were added.
            std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.column < b.column; });
            data += QStringLiteral("<row r=\"%1\">").arg(row.key());
            for (const Cell& cell : cells) {
                QString xml = cell.xml;
                // The pattern needs letters before the digits, so it takes out cell references
                // such as r="AK9". The row numbers are removed further down.
                if (no_refs_)
                    xml.remove(QRegularExpression(QStringLiteral(" r=\"[A-Z]+\\d+\"")));
                // Handles start and end tags: <v> becomes <x:v> and </v> becomes </x:v>. The
                // character after the name must be a space, > or /, so that a longer name which
                // merely begins with one of these letters is left alone.
                if (prefixed_)
                    xml.replace(QRegularExpression(QStringLiteral("<(/?)(c|v|f|is|t|r)([ >/])")), QStringLiteral("<\\1x:\\2\\3"));
                data += xml;
            }
            data += QStringLiteral("</row>");
        }
        if (no_refs_)
            data.remove(QRegularExpression(QStringLiteral(" r=\"\\d+\"")));
        // One arg() call fills the whole template, so percent signs in the cell data are not taken
        // for placeholders.
        out.insert(QStringLiteral("xl/") + part_name,
                   QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                  "<%1worksheet %2 xmlns:r=\"%3\"><%1sheetData>%4</%1sheetData></%1worksheet>")
                       .arg(p, ns_decl, rel_ns, data)
                       .toUtf8());
    }
    // The ids after the sheets go to the other parts: with three sheets, styles get rId4 and
    // shared strings rId5.
    const qsizetype n = sheets_.size();
    workbook_rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2/styles\" Target=\"%3styles.xml\"/>")
                         .arg(n + 1)
                         .arg(rel_ns, base);
    // The part and its relationship exist only if a text was added in shared mode. Both counts are
    // the same because repeated texts are stored again each time.
    if (!shared_.isEmpty()) {
        workbook_rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2/sharedStrings\" Target=\"%3sharedStrings.xml\"/>")
                             .arg(n + 2)
                             .arg(rel_ns, base);
        QString sst = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                     "<sst xmlns=\"%1\" count=\"%2\" uniqueCount=\"%2\">")
                          .arg(main_ns)
                          .arg(shared_.size());
        for (const QString& s : shared_) {
            const QString space = s.trimmed() != s ? QStringLiteral(" xml:space=\"preserve\"") : QString();
            sst += QStringLiteral("<si><t%1>%2</t></si>").arg(space, escaped(s));
        }
        sst += QStringLiteral("</sst>");
        out.insert(QStringLiteral("xl/sharedStrings.xml"), sst.toUtf8());
    }
    workbook_rels += QStringLiteral("</Relationships>");
    types += QStringLiteral("</Types>");

    out.insert(QStringLiteral("[Content_Types].xml"), types.toUtf8());
    // The entry point of the package: this relationship leads to the workbook part, and the
    // workbook's own relationships lead on from there.
    out.insert(QStringLiteral("_rels/.rels"),
               QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"rId1\" Type=\"%1/officeDocument\" Target=\"%2\"/></Relationships>")
                   .arg(rel_ns, absolute_ ? QStringLiteral("/xl/workbook.xml") : QStringLiteral("xl/workbook.xml"))
                   .toUtf8());
    out.insert(QStringLiteral("xl/_rels/workbook.xml.rels"), workbook_rels.toUtf8());
    out.insert(QStringLiteral("xl/workbook.xml"),
               QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                              "<%1workbook %2 xmlns:r=\"%3\"><%1workbookPr%4/><%1sheets>%5</%1sheets></%1workbook>")
                   .arg(p, ns_decl, rel_ns, date1904_ ? QStringLiteral(" date1904=\"1\"") : QString(), sheets_xml)
                   .toUtf8());
    // Styles: 0 plain, 1 built-in date (14), 2 custom date and time, 3 custom time, 4 percent (10).
    out.insert(QStringLiteral("xl/styles.xml"),
               QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                              "<styleSheet xmlns=\"%1\"><numFmts count=\"2\">"
                              "<numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\\ hh:mm\"/>"
                              "<numFmt numFmtId=\"165\" formatCode=\"[$-409]h:mm:ss\\ AM/PM;@\"/></numFmts>"
                              "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
                              "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/><xf numFmtId=\"165\" applyNumberFormat=\"1\"/>"
                              "<xf numFmtId=\"10\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>")
                   .arg(main_ns)
                   .toUtf8());
    // Must come after the generated parts, because insert() replaces an existing entry of the same
    // name. If it ran earlier, the generated part would win.
    for (auto it = overrides_.cbegin(); it != overrides_.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Assembles the package again on each call, so the builder can be changed afterwards and asked
// once more.
QByteArray XlsxBuilder::bytes() const
{
    return make_zip(parts());
}

// True means that the file could be opened and the full size was accepted. Errors from make_zip()
// are thrown and not returned.
bool XlsxBuilder::save(const QString& path) const
{
    QFile file(path);
    const QByteArray data = bytes();
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Writes a cover sheet and then the data sheet, with a title in A1, the field names in header_row
// and the data from the row below. The "extra" heading stands in column A too, so header_row
// should be 2 or more to keep it off the title.
XlsxBuilder study_workbook(const QList<ImportRow>& rows, XlsxBuilder::Strings strings, bool formulas, int header_row,
                           const QString& sheet)
{
    // The columns are not adjacent, so a reader has to find the fields by their headings. The keys
    // serve as heading texts and as the names looked up in each import row.
    static const QMap<QString, QString> columns{
        {QStringLiteral("node_name"), QStringLiteral("I")},         {QStringLiteral("node_desc"), QStringLiteral("J")},
        {QStringLiteral("deviation"), QStringLiteral("O")},         {QStringLiteral("cause"), QStringLiteral("T")},
        {QStringLiteral("cause_comment"), QStringLiteral("U")},     {QStringLiteral("cause_likelihood"), QStringLiteral("W")},
        {QStringLiteral("consequence"), QStringLiteral("X")},       {QStringLiteral("consequence_comment"), QStringLiteral("Y")},
        {QStringLiteral("consequence_category"), QStringLiteral("Z")}, {QStringLiteral("consequence_severity"), QStringLiteral("AA")},
        {QStringLiteral("risk_before"), QStringLiteral("AB")},      {QStringLiteral("safeguard"), QStringLiteral("AC")},
        {QStringLiteral("safeguard_comment"), QStringLiteral("AF")}, {QStringLiteral("likelihood_after"), QStringLiteral("AG")},
        {QStringLiteral("risk_after"), QStringLiteral("AH")},       {QStringLiteral("recommendation"), QStringLiteral("AI")},
        {QStringLiteral("assigned_to"), QStringLiteral("AK")},      {QStringLiteral("due_date"), QStringLiteral("AM")},
        {QStringLiteral("extra"), QStringLiteral("A")}};
    XlsxBuilder b(strings);
    b.sheet(QStringLiteral("Cover")).text(QStringLiteral("A1"), QStringLiteral("Study export"));
    b.sheet(sheet);
    b.text(QStringLiteral("A1"), QStringLiteral("Exported worksheet"));
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        b.text(it.value() + QString::number(header_row), it.key());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (auto it = rows[r].cbegin(); it != rows[r].cend(); ++it) {
            if (it.value().isEmpty())
                continue;
            // With header_row 3, the cause of the first row lands in T4. Keys have to be in the
            // table above, since an unknown one gives a reference without letters.
            const QString ref = columns.value(it.key()) + QString::number(header_row + 1 + r);
            const bool numeric = looks_numeric(it.value());
            // For text the formula would yield x, while the cached value is the real text. A
            // reader therefore gets the right value only from the cache.
            if (formulas)
                b.formula(ref, QStringLiteral("IF(TRUE,%1)").arg(numeric ? it.value() : QStringLiteral("\"x\"")), it.value(), !numeric);
            else if (numeric)
                b.number(ref, it.value());
            else
                b.text(ref, it.value());
        }
    }
    return b;
}

// Packs the entries into a zip on disk and returns its bytes. A libzip call that fails here ends
// in a runtime_error.
QByteArray make_zip(const QMap<QString, QByteArray>& entries, bool encrypt)
{
    // Removed with its contents when the function ends, also after a throw. The bytes have been
    // read into memory by then.
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("package.zip")).toLocal8Bit();
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open failed");
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // The buffers live in `entries` until zip_close.
        zip_source_t* source = zip_source_buffer(archive, it.value().constData(), static_cast<zip_uint64_t>(it.value().size()), 0);
        const zip_int64_t index = zip_file_add(archive, it.key().toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // Once added, the source belongs to the archive. After a failure it is still ours, so it
        // has to be freed here before the archive is dropped.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("zip_file_add failed");
        }
        // Encryption is set for each entry by its index, so this has to follow the add.
        if (encrypt)
            zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret");
    }
    // The data is read and written here, not when the entries are added. A failed close leaves the
    // archive open, so it must be discarded to release it.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("zip_close failed");
    }
    QFile file(QString::fromLocal8Bit(path));
    // Gives an empty array if the file cannot be opened, as with an empty map, for which libzip
    // leaves no file behind.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tolvane::test

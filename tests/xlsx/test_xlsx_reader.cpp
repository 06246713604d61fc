// The XLSX reader: values as each common writer stores them, and the workbooks it must refuse.
#include "test_main.h"
#include "xlsx/xlsx_reader.h"
#include "xlsx_builder.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;
using test::XlsxBuilder;

// The strings table carries this enum as a column, and QTest stores column values by their meta
// type. The macro has to stand at global scope, so it cannot move into the namespace below.
Q_DECLARE_METATYPE(XlsxBuilder::Strings)

namespace {

// Searches by the row's own number, not by list position, because read_rows() leaves out rows
// without values: in the sparse test, row 9 sits at index 1. The column counts from 0.
QString value_at(const QList<XlsxRow>& rows, int row_number, int column)
{
    for (const XlsxRow& row : rows)
        if (row.number == row_number)
            return row.value(column);
    // The marker keeps a missing row apart from an empty cell. Tests that expect "" would
    // otherwise also pass when the whole row was lost.
    return QStringLiteral("<no row>");
}

// Opens the workbook and reads each listed sheet, so an error counts whether it is thrown on
// opening or on reading. The first XlsxError ends the run and its message is returned; other
// exceptions pass through to QTest.
QString refusal(const QByteArray& bytes, const XlsxLimits& limits = {})
{
    try {
        XlsxWorkbook book = XlsxWorkbook::from_bytes(bytes, limits);
        for (const QString& name : book.sheet_names())
            book.read_rows(name);
    } catch (const XlsxError& e) {
        return e.message();
    }
    // A workbook that was accepted gives an empty message. That cannot start with the non-empty
    // text each table row expects, so wrongly accepting a file fails the test.
    return {};
}

// The smallest package relationships part that leads to xl/workbook.xml. The encrypted zip row
// uses it with hand-made entries, because the builder's bytes() has no way to ask for encryption.
const QByteArray MINIMAL_RELS = "<?xml version=\"1.0\"?><Relationships "
                                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rId1\" "
                                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                                "Target=\"xl/workbook.xml\"/></Relationships>";

} // namespace

// QTest runs each private slot as a test. Where a slot with the suffix _data exists, it runs first
// and fills a table, and the test then runs once per table row. QFETCH finds a column by name, so
// the names given to addColumn must match the variables in the test.
class TestXlsxReader final : public QObject
{
    Q_OBJECT

private slots:
    void strings_data();
    void strings();
    void cell_values_data();
    void cell_values();
    void dates_in_the_1904_calendar();
    void sparse_rows_and_missing_references();
    void package_variants_data();
    void package_variants();
    void sheets_in_workbook_order_without_chart_sheets();
    void reads_a_file_from_disk();
    void refusals_data();
    void refusals();
    void what_a_workbook_may_make_us_build_data();
    void what_a_workbook_may_make_us_build();
    void long_sheets_are_read_row_by_row();
    void column_letters_data();
    void column_letters();
    void date_formats_data();
    void date_formats();
};

void TestXlsxReader::strings_data()
{
    QTest::addColumn<XlsxBuilder::Strings>("mode");
    QTest::newRow("shared strings") << XlsxBuilder::Strings::Shared;
    QTest::newRow("inline strings") << XlsxBuilder::Strings::Inline;
}

// Writes six awkward texts and reads them back, once through the shared string part and once from
// inside the cells. Both ways of storing text must give the same values.
void TestXlsxReader::strings()
{
    QFETCH(XlsxBuilder::Strings, mode);
    XlsxBuilder b(mode);
    b.sheet(QStringLiteral("HAZOP"))
        .text(QStringLiteral("A1"), QStringLiteral("Node"))
        .text(QStringLiteral("B1"), QStringLiteral("  spaced  "))
        .text(QStringLiteral("C1"), QStringLiteral("A & B < C \"quoted\""))
        .text(QStringLiteral("D1"), QStringLiteral("Ünïcödé – 温度"))
        .text(QStringLiteral("E1"), QStringLiteral("line one\nline two"))
        .text(QStringLiteral("F1"), QStringLiteral("carriage_x000D_return and _x005F_x0041_ kept"));
    const XlsxWorkbook book = XlsxWorkbook::from_bytes(b.bytes());
    QCOMPARE(book.sheet_names(), QStringList{QStringLiteral("HAZOP")});
    const QList<XlsxRow> rows = book.read_rows(QStringLiteral("HAZOP"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].number, 1);
    QCOMPARE(rows[0].value(0), QStringLiteral("Node"));
    // The builder marks text with outer spaces as xml:space="preserve", and the two spaces on each
    // side must survive.
    QCOMPARE(rows[0].value(1), QStringLiteral("  spaced  "));
    QCOMPARE(rows[0].value(2), QStringLiteral("A & B < C \"quoted\""));
    QCOMPARE(rows[0].value(3), QStringLiteral("Ünïcödé – 温度"));
    QCOMPARE(rows[0].value(4), QStringLiteral("line one\nline two"));
    // _x000D_ is the file format's escape for a carriage return. _x005F_ stands for an underscore,
    // so _x005F_x0041_ becomes _x0041_ and must not be decoded a second time into the letter A.
    // The builder writes these escapes through unchanged.
    QCOMPARE(rows[0].value(5), QStringLiteral("carriage\rreturn and _x0041_ kept"));
    // Column 6 is one past the last cell. Asking for it gives an empty string and not an error.
    QCOMPARE(rows[0].value(6), QString());
}

// Each row holds the raw XML of cell A1 and the text the reader must make of it. The s attribute
// is an index into the cell formats that XlsxBuilder::parts() writes, so changing their order
// there changes what these rows test.
void TestXlsxReader::cell_values_data()
{
    QTest::addColumn<QString>("cell_xml");
    QTest::addColumn<QString>("expected");
    // Numbers as Excel, openpyxl and others store them.
    QTest::newRow("whole number") << "<c r=\"A1\"><v>5</v></c>" << "5";
    // Writers differ in how they store a whole number, so 5 and 5.0 must read alike.
    QTest::newRow("whole number written as float") << "<c r=\"A1\"><v>5.0</v></c>" << "5";
    QTest::newRow("typed n") << "<c r=\"A1\" t=\"n\"><v>7</v></c>" << "7";
    QTest::newRow("fraction") << "<c r=\"A1\"><v>1.5</v></c>" << "1.5";
    // 0.1 has no exact binary form, and the digits of its nearest double must not show up in the
    // text.
    QTest::newRow("binary fraction kept short") << "<c r=\"A1\"><v>0.1</v></c>" << "0.1";
    QTest::newRow("exponent") << "<c r=\"A1\"><v>1.5E-3</v></c>" << "0.0015";
    QTest::newRow("negative") << "<c r=\"A1\"><v>-42</v></c>" << "-42";
    QTest::newRow("negative zero") << "<c r=\"A1\"><v>-0</v></c>" << "0";
    QTest::newRow("huge") << "<c r=\"A1\"><v>1E+20</v></c>" << "1e+20";
    // Style 4 is a percent format. The stored 0.25 is returned as it is, not as 25%.
    QTest::newRow("percent style is a number") << "<c r=\"A1\" s=\"4\"><v>0.25</v></c>" << "0.25";
    // The builder writes five cell formats, 0 to 4. An index of 99 falls back to a plain number
    // instead of refusing the workbook.
    QTest::newRow("style beyond the styles") << "<c r=\"A1\" s=\"99\"><v>3</v></c>" << "3";
    QTest::newRow("not a number kept as written") << "<c r=\"A1\"><v>n/a</v></c>" << "n/a";
    QTest::newRow("true") << "<c r=\"A1\" t=\"b\"><v>1</v></c>" << "TRUE";
    QTest::newRow("false") << "<c r=\"A1\" t=\"b\"><v>0</v></c>" << "FALSE";
    QTest::newRow("error") << "<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>" << "#DIV/0!";
    // Formula cells read as their cached values.
    QTest::newRow("formula with cached number") << "<c r=\"A1\"><f>2+3</f><v>5</v></c>" << "5";
    // raw_cell() does not escape, so the ampersand in the formula has to be written as an entity
    // here.
    QTest::newRow("formula with cached text") << "<c r=\"A1\" t=\"str\"><f>A2&amp;\"x\"</f><v>Pump x</v></c>"
                                              << "Pump x";
    QTest::newRow("formula with cached boolean") << "<c r=\"A1\" t=\"b\"><f>1=1</f><v>1</v></c>" << "TRUE";
    // Without a v element there is no cached result. The reader does not calculate, so the cell
    // reads as empty.
    QTest::newRow("formula never computed") << "<c r=\"A1\"><f>2+3</f></c>" << "";
    QTest::newRow("formula with empty cached value") << "<c r=\"A1\"><f>2+3</f><v></v></c>" << "";
    QTest::newRow("shared formula cached") << "<c r=\"A1\"><f t=\"shared\" si=\"0\"/><v>9</v></c>" << "9";
    // Dates: numbers in a date format, and ISO cells.
    QTest::newRow("built-in date format") << "<c r=\"A1\" s=\"1\"><v>45352</v></c>" << "2024-03-01";
    // The whole part counts days and the fraction is the time of day: 45352 is 2024-03-01 and .5
    // is 12:00. The output keeps this one layout although the cell's format is dd/mm/yyyy.
    QTest::newRow("custom date and time") << "<c r=\"A1\" s=\"2\"><v>45352.5</v></c>" << "2024-03-01 12:00:00";
    // The format includes a time, but a serial without a fraction gives the date alone.
    QTest::newRow("custom date at midnight") << "<c r=\"A1\" s=\"2\"><v>45352</v></c>" << "2024-03-01";
    // 0.75 of a day is 18 hours, and with no whole days the result carries no date.
    QTest::newRow("time only") << "<c r=\"A1\" s=\"3\"><v>0.75</v></c>" << "18:00:00";
    // Serial 1 is 1900-01-01, so 59 is 31 + 28 days: the last day before Excel's numbering goes
    // off by one.
    QTest::newRow("early 1900 date") << "<c r=\"A1\" s=\"1\"><v>59</v></c>" << "1900-02-28";
    // Excel counts a 29 February 1900 that never existed as serial 60. Serial 61 is therefore 1
    // March, and from there on the day count must be one less than the serial suggests.
    QTest::newRow("after the phantom leap day") << "<c r=\"A1\" s=\"1\"><v>61</v></c>" << "1900-03-01";
    // This serial falls after the year 9999, where Excel's calendar ends, so the number is kept
    // rather than turned into a date.
    QTest::newRow("date beyond the calendar stays a number") << "<c r=\"A1\" s=\"1\"><v>3000000</v></c>" << "3000000";
    QTest::newRow("negative date stays a number") << "<c r=\"A1\" s=\"1\"><v>-5</v></c>" << "-5";
    QTest::newRow("ISO date cell") << "<c r=\"A1\" t=\"d\"><v>2024-03-01T00:00:00</v></c>" << "2024-03-01";
    // The trailing Z is dropped without shifting the time to a local zone: 08:30Z stays 08:30:00.
    QTest::newRow("ISO date and time cell") << "<c r=\"A1\" t=\"d\"><v>2024-03-01T08:30:00Z</v></c>"
                                            << "2024-03-01 08:30:00";
    // Rich text is split into runs, and their texts are joined in order. The space before "there"
    // belongs to the second run and must not be trimmed.
    QTest::newRow("inline rich text") << "<c r=\"A1\" t=\"inlineStr\"><is><r><t>Hi</t></r><r><t xml:space=\"preserve\"> "
                                         "there</t></r></is></c>"
                                      << "Hi there";
    QTest::newRow("empty styled cell") << "<c r=\"A1\" s=\"1\"/>" << "";
}

void TestXlsxReader::cell_values()
{
    QFETCH(QString, cell_xml);
    QFETCH(QString, expected);
    XlsxBuilder b;
    // The extra text in B1 makes sure row 1 has a value. Without it, a case that expects "" could
    // lose its whole row, and value_at() would return the marker for a missing row.
    b.sheet(QStringLiteral("S")).raw_cell(QStringLiteral("A1"), cell_xml).text(QStringLiteral("B1"), QStringLiteral("x"));
    const QList<XlsxRow> rows = XlsxWorkbook::from_bytes(b.bytes()).read_rows(QStringLiteral("S"));
    QCOMPARE(value_at(rows, 1, 0), expected);
}

// In this calendar day 0 is 1904-01-01, and serials are 1462 lower than in the 1900 one: 45352 -
// 1462 = 43890 for the same 2024-03-01. The builder only sets the flag and does not convert the
// numbers it is given.
void TestXlsxReader::dates_in_the_1904_calendar()
{
    XlsxBuilder b;
    b.date1904().sheet(QStringLiteral("S")).number(QStringLiteral("A1"), QStringLiteral("0"), XlsxBuilder::BuiltinDate)
        .number(QStringLiteral("B1"), QStringLiteral("43890"), XlsxBuilder::BuiltinDate);
    const QList<XlsxRow> rows = XlsxWorkbook::from_bytes(b.bytes()).read_rows(QStringLiteral("S"));
    QCOMPARE(value_at(rows, 1, 0), QStringLiteral("1904-01-01"));
    QCOMPARE(value_at(rows, 1, 1), QStringLiteral("2024-03-01"));
}

// Rows and cells may leave gaps, so positions must come from the references where they exist and
// from counting where they do not.
void TestXlsxReader::sparse_rows_and_missing_references()
{
    XlsxBuilder sparse;
    sparse.sheet(QStringLiteral("S"))
        .text(QStringLiteral("B2"), QStringLiteral("b2"))
        .text(QStringLiteral("AK9"), QStringLiteral("ak9"))
        .raw_cell(QStringLiteral("A5"), QStringLiteral("<c r=\"A5\" s=\"1\"/>")) // a row of formatting only
        .text(QStringLiteral("XFD1048576"), QStringLiteral("last"));
    const QList<XlsxRow> rows = XlsxWorkbook::from_bytes(sparse.bytes()).read_rows(QStringLiteral("S"));
    // Four rows are written but three come back: row 5 holds just a styled, empty cell and is left
    // out.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].number, 2);
    QCOMPARE(rows[0].value(1), QStringLiteral("b2"));
    QCOMPARE(rows[0].value(0), QString());
    QCOMPARE(rows[1].number, 9);
    // AK is column 1 * 26 + 11 = 37, which is index 36 when counted from 0.
    QCOMPARE(rows[1].value(36), QStringLiteral("ak9"));
    QCOMPARE(rows[1].value(37), QString());
    // XFD1048576 is the last cell a sheet can have, so its row number and its column index, 16383,
    // are the largest that must be accepted.
    QCOMPARE(rows[2].number, 1048576);
    QCOMPARE(rows[2].value(16383), QStringLiteral("last"));

    // Some writers leave out the r attributes: rows and cells then follow one another.
    XlsxBuilder dense;
    dense.omit_cell_references().sheet(QStringLiteral("S"))
        .rows(1, {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {QStringLiteral("d"), QStringLiteral("e")}});
    const QList<XlsxRow> dense_rows = XlsxWorkbook::from_bytes(dense.bytes()).read_rows(QStringLiteral("S"));
    QCOMPARE(dense_rows.size(), 2);
    QCOMPARE(dense_rows[1].number, 2);
    QCOMPARE(dense_rows[0].value(2), QStringLiteral("c"));
    QCOMPARE(dense_rows[1].value(1), QStringLiteral("e"));
}

// Each row switches on at most one variation, so a failure points to that one.
void TestXlsxReader::package_variants_data()
{
    QTest::addColumn<bool>("macro");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<bool>("prefixed");
    QTest::newRow(".xlsx") << false << false << false;
    QTest::newRow(".xlsm") << true << false << false;
    QTest::newRow("absolute relationship targets") << false << true << false;
    QTest::newRow("prefixed element names") << false << false << true;
}

void TestXlsxReader::package_variants()
{
    QFETCH(bool, macro);
    QFETCH(bool, absolute);
    QFETCH(bool, prefixed);
    // Inline strings keep the text in the sheet part, where the builder can put the prefix on the
    // is and t elements. It writes the shared string part without a prefix.
    XlsxBuilder b(XlsxBuilder::Strings::Inline);
    b.macro_enabled(macro).absolute_targets(absolute).prefixed_namespaces(prefixed);
    b.sheet(QStringLiteral("Data")).text(QStringLiteral("A1"), QStringLiteral("head")).number(QStringLiteral("B2"), QStringLiteral("2.0"));
    const XlsxWorkbook book = XlsxWorkbook::from_bytes(b.bytes());
    QCOMPARE(book.sheet_names(), QStringList{QStringLiteral("Data")});
    const QList<XlsxRow> rows = book.read_rows(QStringLiteral("Data"));
    QCOMPARE(value_at(rows, 1, 0), QStringLiteral("head"));
    QCOMPARE(value_at(rows, 2, 1), QStringLiteral("2"));
}

void TestXlsxReader::sheets_in_workbook_order_without_chart_sheets()
{
    XlsxBuilder b;
    b.sheet(QStringLiteral("Cover")).text(QStringLiteral("A1"), QStringLiteral("cover"));
    b.chart_sheet(QStringLiteral("Chart1"));
    b.sheet(QStringLiteral("HAZOP Export")).text(QStringLiteral("A1"), QStringLiteral("data"));
    b.sheet(QStringLiteral("Empty"));
    const XlsxWorkbook book = XlsxWorkbook::from_bytes(b.bytes());
    // The list stands in its own parentheses because the commas inside its braces would otherwise
    // split the macro's arguments.
    QCOMPARE(book.sheet_names(), (QStringList{QStringLiteral("Cover"), QStringLiteral("HAZOP Export"), QStringLiteral("Empty")}));
    QCOMPARE(value_at(book.read_rows(QStringLiteral("HAZOP Export")), 1, 0), QStringLiteral("data"));
    // A worksheet without rows is valid and gives an empty list, not an error.
    QVERIFY(book.read_rows(QStringLiteral("Empty")).isEmpty());
    // Shared strings of one sheet do not leak into another.
    QCOMPARE(value_at(book.read_rows(QStringLiteral("Cover")), 1, 0), QStringLiteral("cover"));
}

void TestXlsxReader::reads_a_file_from_disk()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsm"));
    XlsxBuilder b;
    b.macro_enabled().sheet(QStringLiteral("S")).text(QStringLiteral("C3"), QStringLiteral("on disk"));
    QVERIFY(b.save(path));
    QCOMPARE(value_at(XlsxWorkbook::open(path).read_rows(QStringLiteral("S")), 3, 2), QStringLiteral("on disk"));
    try {
        // Opening a missing file must throw an XlsxError. If it returns instead, the QFAIL below
        // ends the test as failed.
        XlsxWorkbook::open(dir.filePath(QStringLiteral("missing.xlsx")));
        QFAIL("a missing file was read");
    } catch (const XlsxError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Could not read ")), qPrintable(e.message()));
    }
}

// Each row pairs a file with the start of the message it must be refused with. Some are not Excel
// packages at all, some are a kind that is not read, and the rest are damaged or too large.
void TestXlsxReader::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limit_mb"); // 0: the default limits
    QTest::addColumn<QString>("message_start");

    QTest::newRow("empty file") << QByteArray() << 0 << "The file is not an Excel workbook";
    QTest::newRow("text file") << QByteArray("Node,Deviation\n1,High flow\n") << 0 << "The file is not an Excel workbook";
    // The first 200 bytes still begin like a zip, but the directory that a zip keeps at its end is
    // cut off.
    QTest::newRow("truncated zip") << XlsxBuilder().bytes().left(200) << 0 << "The file is not an Excel workbook";
    // Both rows below share this 512-byte start, so the name that follows it is what tells an old
    // workbook from an encrypted one.
    QByteArray ole = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(504, '\0');
    // The name is spelled out in UTF-16 with its zero bytes. The length of 16 must be given, since
    // a plain C string would end after the W.
    QTest::newRow(".xls") << (ole + QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16)) << 0 << "The file is an Excel 97-2003 workbook";
    const QString info = QStringLiteral("EncryptionInfo");
    // utf16() points to two-byte units, so the 14 letters make 28 bytes.
    QTest::newRow("encrypted workbook") << (ole + QByteArray(reinterpret_cast<const char*>(info.utf16()), info.size() * 2))
                                        << 0 << "The workbook is encrypted";
    // A valid workbook with one sheet. Rows below copy it and replace a single part, so that part
    // is the one reason for the refusal, and the original stays unchanged for the next row.
    XlsxBuilder plain;
    plain.sheet(QStringLiteral("S")).text(QStringLiteral("A1"), QStringLiteral("x"));
    QMap<QString, QByteArray> entries;
    entries.insert(QStringLiteral("_rels/.rels"), MINIMAL_RELS);
    entries.insert(QStringLiteral("xl/workbook.xml"), "<workbook/>");
    QTest::newRow("encrypted zip entries") << test::make_zip(entries, true) << 0 << "The workbook is encrypted";
    QMap<QString, QByteArray> binary;
    // The content is not a real binary workbook, so the entry's name has to be enough to recognise
    // the format.
    binary.insert(QStringLiteral("xl/workbook.bin"), "binary");
    QTest::newRow(".xlsb") << test::make_zip(binary) << 0 << "The file is a binary Excel workbook (.xlsb)";
    QMap<QString, QByteArray> other;
    other.insert(QStringLiteral("word/document.xml"), "<document/>");
    QTest::newRow("a zip that is no workbook") << test::make_zip(other) << 0 << "The file is not an Excel workbook";
    QTest::newRow("no worksheets") << XlsxBuilder().chart_sheet(QStringLiteral("Chart")).bytes() << 0
                                   << "The workbook has no worksheets.";
    QTest::newRow("broken XML") << XlsxBuilder(plain).part(QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet><sheetData><row>")
                                       .bytes()
                                << 0 << "The workbook is damaged: xl/worksheets/sheet1.xml is not valid XML";
    // The cell asks for shared string 3 while the builder was given no text, so there is nothing
    // to look up.
    QTest::newRow("missing shared string")
        << XlsxBuilder().raw_cell(QStringLiteral("A1"), QStringLiteral("<c r=\"A1\" t=\"s\"><v>3</v></c>")).bytes() << 0
        << "The workbook is damaged: cell A1 refers to shared string 3";
    // The cell is filed under A1 in the builder, but its XML says XFE1, one column past XFD. The
    // message must quote the reference from the XML.
    QTest::newRow("cell beyond the last column")
        << XlsxBuilder().raw_cell(QStringLiteral("A1"), QStringLiteral("<c r=\"XFE1\"><v>1</v></c>")).bytes() << 0
        << "The workbook is damaged: sheet 'Sheet1' has a cell at 'XFE1'";
    // The replaced part supplies the row, one past the last allowed. The empty raw cell is still
    // needed: it makes the builder create Sheet1, without which the workbook would list no sheet.
    QTest::newRow("row beyond the last row")
        << XlsxBuilder().part(QStringLiteral("xl/worksheets/sheet1.xml"),
                              "<worksheet><sheetData><row r=\"1048577\"><c><v>1</v></c></row></sheetData></worksheet>")
               .raw_cell(QStringLiteral("A1"), QString())
               .bytes()
        << 0 << "The workbook is damaged: sheet 'Sheet1' has a row numbered '1048577'";
    // The new relationships send rId1, the id of sheet S, to a target that is not in the package.
    // The name is relative to xl/, so the message must say xl/gone.xml.
    QTest::newRow("missing sheet part")
        << XlsxBuilder(plain).part(QStringLiteral("xl/_rels/workbook.xml.rels"),
                                   "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"gone.xml\"/>"
                                   "</Relationships>")
               .bytes()
        << 0 << "The workbook is damaged: the part of sheet 'S' (xl/gone.xml) is missing";

    // A sheet that unpacks beyond the limit (here 1 MB), whatever its stated size.
    const QByteArray padding(3 * 1024 * 1024, ' ');
    QTest::newRow("part over the size limit")
        << XlsxBuilder(plain).part(QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet>" + padding + "</worksheet>").bytes()
        << 1 << "The workbook is too large to read: xl/worksheets/sheet1.xml unpacks to more than 1 MB.";
    QTest::newRow("zip bomb ratio")
        << XlsxBuilder(plain).part(QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet>" + padding + "</worksheet>").bytes()
        << 64 << "The workbook was refused: xl/worksheets/sheet1.xml unpacks to more than 250 times its packed size";
}

void TestXlsxReader::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, limit_mb);
    QFETCH(QString, message_start);
    XlsxLimits limits;
    // The column picks which limit changes: 1 lowers the size of a part to 1 MB, and a larger
    // number lowers the floor for the ratio check. The 64 in the table is not used as a size.
    if (limit_mb == 1) {
        limits.max_part_bytes = 1024 * 1024;
    } else if (limit_mb > 1) {
        limits.ratio_floor = 1024 * 1024; // only the ratio can refuse it
    }
    const QString message = refusal(bytes, limits);
    // Only the start is compared, as several expected texts break off before the message ends. On
    // failure the full message is printed.
    QVERIFY2(message.startsWith(message_start), qPrintable(message));
}

void TestXlsxReader::what_a_workbook_may_make_us_build_data()
{
    // Each limit, lowered, refuses a workbook past it before much is built.
    QTest::addColumn<QByteArray>("bytes");
    // The name picks the field of XlsxLimits that the test sets to the value. "none" leaves the
    // default limits in place.
    QTest::addColumn<QString>("limit");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("message_start");
    // Wraps the given rows in a worksheet and puts it in place of the generated sheet. The raw
    // cell adds no content; it makes the builder create Sheet1, so that the replaced part is
    // listed and read.
    const auto sheet = [](const QByteArray& rows) {
        return XlsxBuilder().part(QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet><sheetData>" + rows + "</sheetData></worksheet>")
            .raw_cell(QStringLiteral("A1"), QString())
            .bytes();
    };
    // 5000 cells of 4 bytes make 20000 bytes, past the limit of 16 * 1024 = 16384.
    QTest::newRow("a row of too much markup") << sheet("<row r=\"1\">" + QByteArray("<c/>").repeated(5000) + "</row>")
                                              << "row bytes" << qint64(16 * 1024)
                                              << "The workbook was refused: xl/worksheets/sheet1.xml holds an element of more than";
    // The same row again, now stopped by its number of elements while the byte limit keeps its
    // default.
    QTest::newRow("a row of too many elements") << sheet("<row r=\"1\">" + QByteArray("<c/>").repeated(5000) + "</row>")
                                                << "row elements" << qint64(1000)
                                                << "The workbook was refused: xl/worksheets/sheet1.xml holds an element of more than 1000 elements";
    // The helper closes sheetData while the row is still open, so the end tags do not match.
    QTest::newRow("a row left open") << sheet("<row r=\"1\"><c><v>1</v></c>") << "none" << qint64(0)
                                     << "The workbook is damaged: xl/worksheets/sheet1.xml is not valid XML";
    // No single row is large here. 300 rows of two values make 600, so the limit of 500 must be
    // counted across the whole sheet.
    QByteArray many;
    for (int r = 1; r <= 300; ++r)
        many += "<row r=\"" + QByteArray::number(r) + "\"><c><v>1</v></c><c><v>2</v></c></row>";
    QTest::newRow("too many values") << sheet(many) << "cells" << qint64(500)
                                     << "The workbook was refused: sheet 'Sheet1' holds more than 500 values";
    QTest::newRow("too much text") << sheet("<row r=\"1\"><c t=\"inlineStr\"><is><t>" + QByteArray(3000, 'x') +
                                           "</t></is></c></row>")
                                   << "text" << qint64(2000) << "The workbook was refused: sheet 'Sheet1' holds more than";
    // The sheet has a single text, but its shared string part has 600 entries. The limit on values
    // has to hold for that part as well.
    QByteArray strings = "<sst>";
    for (int i = 0; i < 600; ++i)
        strings += "<si><t>s" + QByteArray::number(i) + "</t></si>";
    QTest::newRow("too many shared strings")
        << XlsxBuilder().text(QStringLiteral("A1"), QStringLiteral("x")).part(QStringLiteral("xl/sharedStrings.xml"), strings + "</sst>").bytes()
        << "cells" << qint64(500) << "The workbook was refused: xl/sharedStrings.xml holds more than 500 values";
    QTest::newRow("styles of too many elements")
        << XlsxBuilder().number(QStringLiteral("A1"), QStringLiteral("1"))
               .part(QStringLiteral("xl/styles.xml"), "<styleSheet><cellXfs>" + QByteArray("<xf/>").repeated(3000) + "</cellXfs></styleSheet>")
               .bytes()
        << "part elements" << qint64(1000) << "The workbook was refused: xl/styles.xml holds more than 1000 elements";
}

void TestXlsxReader::what_a_workbook_may_make_us_build()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, limit);
    QFETCH(qint64, value);
    QFETCH(QString, message_start);
    // Starts from the defaults and changes one limit, so the expected refusal comes from that one.
    // A name without a branch here changes nothing: a new limit needs a branch as well as a table
    // row.
    XlsxLimits limits;
    if (limit == u"row bytes")
        limits.max_row_bytes = value;
    else if (limit == u"row elements")
        limits.max_row_elements = value;
    else if (limit == u"cells")
        limits.max_cells = value;
    else if (limit == u"text")
        limits.max_text_chars = value;
    else if (limit == u"part elements")
        limits.max_part_elements = value;
    const QString message = refusal(bytes, limits);
    QVERIFY2(message.startsWith(message_start), qPrintable(message));
}

void TestXlsxReader::long_sheets_are_read_row_by_row()
{
    // Rows arrive in pieces of the unpacked part: they are found across the pieces' ends, past
    // comments and CDATA that mention rows, and with any prefix.
    QByteArray rows;
    // Builds more than three megabytes of sheet. Each row has a text in column A and twice its
    // number in column C; each thousandth row also gets the traps below.
    for (int r = 1; r <= 20000; ++r) {
        rows += "<x:row r=\"" + QByteArray::number(r) + "\" spans=\"1:3\"><x:c r=\"A" + QByteArray::number(r) +
            "\" t=\"inlineStr\"><x:is><x:t>row " + QByteArray::number(r) + " &amp; &lt;row&gt;</x:t></x:is></x:c>";
        // Both the comment and the CDATA section contain the text of a row's end tag. Taking
        // either for the real end would cut the row before its C cell.
        if (r % 1000 == 0)
            rows += "<!-- </x:row> --><x:c r=\"B" + QByteArray::number(r) + "\" t=\"inlineStr\"><x:is><x:t><![CDATA[</x:row>]]></x:t></x:is></x:c>";
        // A bare > is allowed inside an attribute value, so it must not be taken for the end of
        // the tag.
        rows += "<x:c r=\"C" + QByteArray::number(r) + "\" s=\"0\" attr=\"a > b\"><x:v>" + QByteArray::number(r * 2) +
            "</x:v></x:c></x:row>\n";
    }
    const QByteArray bytes = XlsxBuilder()
                                 .part(QStringLiteral("xl/worksheets/sheet1.xml"),
                                       "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                       "<x:sheetData>" + rows + "</x:sheetData></x:worksheet>")
                                 .raw_cell(QStringLiteral("A1"), QString())
                                 .bytes();
    const XlsxWorkbook book = XlsxWorkbook::from_bytes(bytes);
    const QList<XlsxRow> read = book.read_rows(QStringLiteral("Sheet1"));
    // A row split in two or merged with its neighbour would change this count.
    QCOMPARE(read.size(), 20000);
    // Samples the first and last rows, one in the middle, and the pair around 1000, where the
    // second has the traps. There B holds </x:row> and C holds 2000.
    for (int r : {1, 999, 1000, 12345, 20000}) {
        const XlsxRow& row = read.at(r - 1);
        QCOMPARE(row.number, r);
        QCOMPARE(row.value(0), QStringLiteral("row %1 & <row>").arg(r));
        QCOMPARE(row.value(1), r % 1000 == 0 ? QStringLiteral("</x:row>") : QString());
        QCOMPARE(row.value(2), QString::number(r * 2));
    }
}

// Indexes count from 0, and -1 stands for whatever is not a column.
void TestXlsxReader::column_letters_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<int>("index");
    QTest::newRow("A") << "A" << 0;
    QTest::newRow("z lower case, trimmed") << " z " << 25;
    QTest::newRow("AA") << "AA" << 26;
    QTest::newRow("AK") << "AK" << 36;
    QTest::newRow("XFD") << "XFD" << 16383;
    // XFE would be index 16384, one past the last allowed.
    QTest::newRow("XFE is past Excel's last column") << "XFE" << -1;
    QTest::newRow("four letters") << "AAAA" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("digit") << "A1" << -1;
    // A letter in Unicode terms, but column names use A to Z alone.
    QTest::newRow("non-ASCII letter") << "Ä" << -1;
}

void TestXlsxReader::column_letters()
{
    QFETCH(QString, letters);
    QFETCH(int, index);
    QCOMPARE(xlsx_column_index(letters), index);
}

// A code counts as a date when it has date or time letters that are really placeholders, not
// literal text.
void TestXlsxReader::date_formats_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("is_date");
    QTest::newRow("General") << "General" << false;
    QTest::newRow("decimal") << "0.00" << false;
    // The E of the exponent must not be taken for a date letter.
    QTest::newRow("scientific") << "0.00E+00" << false;
    // The quoted word contains d and y, which are printed as they stand.
    QTest::newRow("quoted letters") << "0 \"days\"" << false;
    QTest::newRow("escaped letter") << "0\\h" << false;
    // The d in [Red] belongs to a colour name, so brackets like this one must be skipped.
    QTest::newRow("colour and currency") << "[Red][$$-409]#,##0.00" << false;
    QTest::newRow("ISO date") << "yyyy-mm-dd" << true;
    QTest::newRow("locale prefix") << "[$-409]d-mmm-yy;@" << true;
    QTest::newRow("time") << "h:mm AM/PM" << true;
    QTest::newRow("elapsed hours") << "[h]:mm" << true;
    // The first section formats positive numbers and has no date letters, so the dd/mm after the
    // semicolon does not count.
    QTest::newRow("date only in the negative section") << "0;dd/mm" << false;
}

void TestXlsxReader::date_formats()
{
    QFETCH(QString, code);
    QFETCH(bool, is_date);
    QCOMPARE(xlsx_format_is_date(code), is_date);
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// below it; without that the program would not link.
TOLVANE_TEST_GUILESS_MAIN(TestXlsxReader)
#include "test_xlsx_reader.moc"

// Writes the seed corpus of the XLSX reader's fuzz target: small workbooks as different writers
// make them. Usage: make_xlsx_fuzz_corpus tests/fuzz/fuzz_xlsx_reader/corpus
#include "xlsx_builder.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using tolvane::test::XlsxBuilder;

// Builds each workbook in memory and writes it under a fixed name into the given directory, then
// adds two files of bare XML parts. The exit code is 2 for a wrong argument count, 1 when at least
// one write failed and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_xlsx_fuzz_corpus DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const auto write = [&](const char* name, const XlsxBuilder& b) { return b.save(dir.filePath(QString::fromLatin1(name))); };
    // Results are collected with &=, which evaluates its right side even after a failure, so one
    // file that cannot be written does not keep the later ones from being tried.
    bool ok = true;

    // One sheet mixes the cell kinds. The date styles give the serials their meaning: 45352 is 1
    // March 2024, .25 adds six hours and 0.5 alone is noon. AK20 lies in column 37 (26 + 11), far
    // from the other cells, so most positions in between are absent.
    XlsxBuilder shared;
    shared.sheet(QStringLiteral("HAZOP"))
        .text(QStringLiteral("A1"), QStringLiteral("Node"))
        .text(QStringLiteral("B1"), QStringLiteral("A & B _x000D_ \u00e9"))
        .number(QStringLiteral("C1"), QStringLiteral("5.0"))
        .number(QStringLiteral("D1"), QStringLiteral("45352"), XlsxBuilder::BuiltinDate)
        .number(QStringLiteral("E1"), QStringLiteral("45352.25"), XlsxBuilder::CustomDateTime)
        .number(QStringLiteral("F1"), QStringLiteral("0.5"), XlsxBuilder::CustomTime)
        .boolean(QStringLiteral("G1"), true)
        .raw_cell(QStringLiteral("H1"), QStringLiteral("<c r=\"H1\" t=\"e\"><v>#N/A</v></c>"))
        .text(QStringLiteral("AK20"), QStringLiteral("sparse"));
    shared.chart_sheet(QStringLiteral("Chart"));
    ok &= write("shared_strings.xlsx", shared);

    // The formulas differ in their stored result: B1 and C1 pass one, NOW() passes std::nullopt.
    // A2 is raw XML because it holds an ISO date with t="d" instead of a serial number.
    XlsxBuilder inline_strings(XlsxBuilder::Strings::Inline);
    inline_strings.sheet(QStringLiteral("Export"))
        .text(QStringLiteral("A1"), QStringLiteral(" spaced "))
        .formula(QStringLiteral("B1"), QStringLiteral("1+1"), QStringLiteral("2"))
        .formula(QStringLiteral("C1"), QStringLiteral("A1&\"x\""), QStringLiteral("spaced x"), true)
        .formula(QStringLiteral("D1"), QStringLiteral("NOW()"), std::nullopt)
        .raw_cell(QStringLiteral("A2"), QStringLiteral("<c r=\"A2\" t=\"d\"><v>2024-03-01T08:00:00</v></c>"));
    inline_strings.sheet(QStringLiteral("Second")).text(QStringLiteral("B2"), QStringLiteral("two"));
    ok &= write("inline_strings.xlsx", inline_strings);

    XlsxBuilder odd(XlsxBuilder::Strings::Inline);
    // Combines several variations in one file. The date system matters for B1: serial 1 is 2
    // January 1904 when counting from 1904, but 1 January 1900 in the default system.
    odd.macro_enabled().absolute_targets().prefixed_namespaces().date1904().sheet(QStringLiteral("Macro"))
        .text(QStringLiteral("A1"), QStringLiteral("prefixed"))
        .number(QStringLiteral("B1"), QStringLiteral("1"), XlsxBuilder::BuiltinDate);
    ok &= write("xlsm_absolute_prefixed.xlsm", odd);

    XlsxBuilder no_refs;
    // Without references a cell's place follows only from its order. The second row is shorter
    // than the first, so the rows do not line up by count.
    no_refs.omit_cell_references().sheet(QStringLiteral("S")).rows(1, {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b")}});
    ok &= write("no_references.xlsx", no_refs);

    // A single record of five name and value pairs; the builder it returns is a temporary that
    // lives until write has finished.
    ok &= write("study_export.xlsx", tolvane::test::study_workbook(
        {{{QStringLiteral("node_name"), QStringLiteral("Node 1")}, {QStringLiteral("deviation"), QStringLiteral("1: High Flow")},
          {QStringLiteral("cause"), QStringLiteral("Valve fails")}, {QStringLiteral("recommendation"), QStringLiteral("3: Add alarm")},
          {QStringLiteral("cause_likelihood"), QStringLiteral("2")}}}));

    // Parts for the target's XML mode: 'X', then sheet, shared strings, styles (and workbook), NUL-separated.
    const auto write_parts = [&](const char* name, const QList<QByteArray>& parts) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        // XML text cannot contain a NUL, so the separator never clashes with a part: a, b and c
        // become Xa, NUL, b, NUL, c. The leading X makes a successful write greater than 0, while
        // an error gives -1.
        return file.open(QIODevice::WriteOnly) && file.write("X" + parts.join('\0')) > 0;
    };
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    // The parts refer to each other by zero-based index: the 0 in A2 picks the first shared
    // string, and s="1" in B2 picks the second xf, which uses format 164. One cell and the second
    // row carry no reference, so their place depends on order.
    ok &= write_parts("xml_cells.bin",
                      {"<worksheet " + ns + "><sheetData><row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c>"
                       "<c r=\"B2\" s=\"1\"><v>45352.5</v></c><c r=\"C2\" t=\"inlineStr\"><is><r><t>in</t></r>"
                       "<rPh><t>x</t></rPh></is></c><c r=\"D2\" t=\"b\"><v>1</v></c><c><f>1</f><v>2.50</v></c>"
                       "<c r=\"AA2\" t=\"str\"><v>_x0041_</v></c></row><row><c t=\"d\"><v>2024-01-02T03:04:05</v></c>"
                       "</row></sheetData></worksheet>",
                       "<sst " + ns + "><si><t xml:space=\"preserve\"> a </t></si><si><r><t>b</t></r></si></sst>",
                       "<styleSheet " + ns + "><numFmts><numFmt numFmtId=\"164\" formatCode=\"[h]:mm;@\"/></numFmts>"
                       "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"});
    // The list order is sheet, shared strings, styles, workbook. Removing a middle entry would
    // move the workbook into another part's place. Here the x prefix is bound to urn:x and not to
    // the spreadsheet namespace used above.
    ok &= write_parts("xml_prefixed_workbook.bin",
                      {"<x:worksheet xmlns:x=\"urn:x\"><x:sheetData><x:row><x:c><x:v>1</x:v></x:c></x:row></x:sheetData>"
                       "</x:worksheet>",
                       "", "",
                       "<x:workbook xmlns:x=\"urn:x\" xmlns:r=\"urn:r\"><x:workbookPr date1904=\"true\"/><x:sheets>"
                       "<x:sheet name=\"P\" r:id=\"rId1\"/><x:sheet name=\"Missing\" r:id=\"rId9\"/></x:sheets></x:workbook>"});
    return ok ? 0 : 1;
}

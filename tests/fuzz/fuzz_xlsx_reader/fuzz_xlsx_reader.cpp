// Reading an outside workbook: whatever the bytes, the reader refuses them with an XlsxError or gives
// rows in order with cells in column order inside Excel's grid; no crash, leak or undefined behaviour.
//
// Two kinds of input. Raw: the bytes are the file. XML: an input starting with 'X' holds the parts of
// a package separated by NUL bytes (sheet, shared strings, styles, workbook), which are packed into a
// sound zip first; mutated XML would otherwise rarely get past the zip's checksums.
#include "xlsx/xlsx_reader.h"

#include <QByteArray>
#include <QList>

#include <zip.h>

#include <cstdint>
#include <cstdlib>

namespace {

const char* const ROOT_RELS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
const char* const WORKBOOK_RELS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";
const char* const WORKBOOK =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

// A stored (uncompressed) zip of the given parts, built in memory.
QByteArray package(const QList<std::pair<const char*, QByteArray>>& parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        std::abort();
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive)
        std::abort();
    for (const auto& [name, data] : parts) {
        zip_source_t* source = zip_source_buffer(archive, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
            std::abort();
    }
    if (zip_close(archive) != 0)
        std::abort();
    QByteArray bytes;
    if (zip_source_open(buffer) == 0) {
        char chunk[65536];
        zip_int64_t n = 0;
        while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, static_cast<qsizetype>(n));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (input.startsWith('X')) {
        const QList<QByteArray> parts = input.mid(1).split('\0');
        input = package({{"_rels/.rels", ROOT_RELS},
                         {"xl/_rels/workbook.xml.rels", WORKBOOK_RELS},
                         {"xl/workbook.xml", parts.size() > 3 ? parts[3] : QByteArray(WORKBOOK)},
                         {"xl/worksheets/sheet1.xml", parts.value(0)},
                         {"xl/sharedStrings.xml", parts.value(1)},
                         {"xl/styles.xml", parts.value(2)}});
    }
    tolvane::XlsxLimits limits; // small, so that a fuzzed bomb is refused quickly
    limits.max_part_bytes = 4 * 1024 * 1024;
    limits.max_total_bytes = 16 * 1024 * 1024;
    limits.ratio_floor = 256 * 1024;
    try {
        const tolvane::XlsxWorkbook book = tolvane::XlsxWorkbook::from_bytes(input, limits);
        for (const QString& name : book.sheet_names()) {
            const QList<tolvane::XlsxRow> rows = book.read_rows(name);
            int previous_row = 0;
            for (const tolvane::XlsxRow& row : rows) {
                if (row.number < previous_row || row.number < 1 || row.number > 1048576 || row.cells.isEmpty())
                    std::abort();
                previous_row = row.number;
                int previous_column = -1;
                for (const tolvane::XlsxCell& cell : row.cells) {
                    if (cell.column <= previous_column || cell.column > 16383 || cell.text.isEmpty())
                        std::abort();
                    previous_column = cell.column;
                }
            }
        }
    } catch (const tolvane::XlsxError& e) {
        if (e.message().isEmpty())
            std::abort(); // a refusal always says why
    }
    return 0;
}

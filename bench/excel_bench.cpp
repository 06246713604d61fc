// The Excel export at study scale, against the physical limit of its library: a writer that calls
// libxlsxwriter's C interface directly with the same cells and formats, prepared in memory before
// the clock starts. Each run is a child process of its own, so its peak memory is its own.
//   excel_bench [--study FILE.db] [--runs 3]
// Without --study, make_study (beside this program) writes the standard study (200 nodes x 12
// deviations x 4 causes x 3 consequences = 28,800 register rows) and a quarter of it, to check
// that time grows linearly with rows.
#include "core/colour_contrast.h"
#include "core/connection.h"
#include "core/risk_register.h"
#include "exchange/excel_export.h"
#include "exchange/excel_logo.h"
#include "exchange/excel_sheet_rows.h"
#include "exchange/excel_sheet_writer.h"
#include "exchange/xlsx_book.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvane;

namespace {

// ---- The raw writer: plain data and the library's C calls only. ----

struct RawStyle
{
    bool bold, italic;
    // A size of 0 keeps the library's default. Colours are 0xRRGGBB, and a negative one means that
    // none is set, so black (0) remains a usable value.
    int size, font_color, fill;
    bool top, wrap, text;
};

struct RawCell
{
    // Row and column count from 0, as the library does, unlike HEADER_ROW and FIRST_DATA_ROW,
    // which count from 1.
    int row;
    int col;
    bool number;
    double value;
    std::string text; // UTF-8; empty with a format: a formatted blank
    int format;       // index into the styles, -1 for none
};

struct RawSheet
{
    std::string name;
    std::vector<RawCell> cells; // in row order
    // Entry i is the width of column i, in the character units of the library.
    std::vector<double> widths;
    int filter_last_row = -1; // -1: no filter
    int filter_last_col = 0;
};

struct RawBook
{
    std::vector<RawStyle> styles;
    std::vector<RawSheet> sheets;
    // Image bytes, handed over with their length, so zero bytes within them do no harm; empty
    // means no logo.
    std::string logo;
};

// libxlsxwriter reads a colour of 0 as "not set", so plain black has to go in as its own constant,
// which lies outside the RGB range.
lxw_color_t raw_color(int rgb)
{
    return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : static_cast<lxw_color_t>(rgb);
}

// Writes the book as our export lays it out (constant memory, filter before rows). 0 on success.
int raw_write(const RawBook& book, const char* path)
{
    lxw_workbook_options options = {};
    // Each row is written out and dropped from memory when a later one begins, so a cell for an
    // earlier row would be refused. This is why RawSheet keeps its cells in row order.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(path, &options);
    if (!workbook)
        return 1;
    std::vector<lxw_format*> formats;
    // Formats are made in the order of the styles, so RawCell::format indexes both lists. The
    // workbook owns them.
    for (const RawStyle& s : book.styles) {
        lxw_format* f = workbook_add_format(workbook);
        if (s.bold)
            format_set_bold(f);
        if (s.italic)
            format_set_italic(f);
        if (s.size > 0)
            format_set_font_size(f, s.size);
        if (s.font_color >= 0)
            format_set_font_color(f, raw_color(s.font_color));
        if (s.fill >= 0) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, raw_color(s.fill));
        }
        if (s.top)
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        if (s.wrap)
            format_set_text_wrap(f);
        // "@" is Excel's text format: an entry such as 007 stays text when someone edits the cell.
        if (s.text)
            format_set_num_format(f, "@");
        formats.push_back(f);
    }
    // An error does not stop the writing; the number of failed calls goes back to the caller, and
    // 0 means that the book is complete.
    int failures = 0;
    for (const RawSheet& sheet : book.sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(workbook, sheet.name.c_str());
        // The height of row 0 has to be set before a later row begins, because by then the row has
        // been written out.
        failures += worksheet_set_row(ws, 0, LOGO_ROW_HEIGHT, nullptr) != LXW_NO_ERROR;
        if (!book.logo.empty()) {
            lxw_image_options image = {};
            // No scaling here: prepare_logo was already given the target height.
            image.x_scale = 1;
            image.y_scale = 1;
            failures += worksheet_insert_image_buffer_opt(ws, 0, 0, reinterpret_cast<const unsigned char*>(book.logo.data()),
                                                          book.logo.size(), &image) != LXW_NO_ERROR;
        }
        // The header row is turned from counting from 1 to counting from 0, while filter_last_row
        // is stored counting from 0 already.
        if (sheet.filter_last_row >= 0)
            failures += worksheet_autofilter(ws, HEADER_ROW - 1, 0, static_cast<lxw_row_t>(sheet.filter_last_row),
                                             static_cast<lxw_col_t>(sheet.filter_last_col)) != LXW_NO_ERROR;
        for (const RawCell& cell : sheet.cells) {
            lxw_format* f = cell.format >= 0 ? formats[static_cast<std::size_t>(cell.format)] : nullptr;
            const auto r = static_cast<lxw_row_t>(cell.row);
            const auto c = static_cast<lxw_col_t>(cell.col);
            lxw_error error = LXW_NO_ERROR;
            // A number wins over text, and an empty text with a format becomes a formatted blank,
            // which keeps its fill. A cell with neither text nor format writes nothing.
            if (cell.number)
                error = worksheet_write_number(ws, r, c, cell.value, f);
            else if (!cell.text.empty())
                error = worksheet_write_string(ws, r, c, cell.text.c_str(), f);
            else if (f)
                error = worksheet_write_blank(ws, r, c, f);
            // The comparison adds 1 or 0, so this counts failed calls and does not add up error
            // codes.
            failures += error != LXW_NO_ERROR;
        }
        // Widths may follow the cells: the worksheet holds them in memory until the workbook is
        // closed, unlike the rows.
        for (std::size_t c = 0; c < sheet.widths.size(); ++c)
            failures += worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), sheet.widths[c],
                                             nullptr) != LXW_NO_ERROR;
        worksheet_freeze_panes(ws, FIRST_DATA_ROW - 1, 0);
    }
    // Closing assembles the file and frees the workbook with its sheets and formats, so no pointer
    // taken from it may be used afterwards. It belongs to the timed work.
    failures += workbook_close(workbook) != LXW_NO_ERROR;
    return failures;
}

// ---- Preparing the raw writer's input from the same readers our export uses (not timed). ----

class RawBuilder
{
public:
    // Gives equal styles the same index, so the many data cells share a few formats. The index
    // stays valid because styles are only appended.
    int style(const CellStyle& s)
    {
        const auto found = index_.find(s);
        if (found != index_.end())
            return found->second;
        book.styles.push_back({s.bold, s.italic, s.font_size, s.font_color, s.fill, s.top, s.wrap, s.text});
        const int i = static_cast<int>(book.styles.size()) - 1;
        index_.emplace(s, i);
        return i;
    }
    void add(RawSheet& sheet, int row, int col, const CellValue& value, int format)
    {
        RawCell cell{row, col, false, 0, {}, format};
        if (const auto* n = std::get_if<qint64>(&value)) {
            cell.number = true;
            // Excel stores numbers as doubles; whole numbers up to 2^53 come through exactly.
            cell.value = static_cast<double>(*n);
        } else if (const auto* d = std::get_if<double>(&value)) {
            cell.number = true;
            cell.value = *d;
        } else if (const auto* t = std::get_if<QString>(&value)) {
            cell.text = escape_cell_text(cell_text(*t)).toStdString();
        }
        // Drops a cell that would write nothing: an empty project name (format -1) is left out,
        // while an empty client name stays as a blank in the title style.
        if (cell.number || !cell.text.empty() || format >= 0)
            sheet.cells.push_back(std::move(cell));
    }
    RawBook book;

private:
    std::map<CellStyle, int> index_;
};

// Holds the whole book in memory, database reads and text conversion included, so that raw_write
// has nothing left to do but call the library.
RawBook prepare_raw(const Connection& project)
{
    RawBuilder b;
    const ExcelHeading heading = read_excel_heading(project);
    // A logo that cannot be prepared leaves book.logo empty, and raw_write then skips the image;
    // the measurement goes on.
    if (heading.logo && !heading.logo->isEmpty()) {
        try {
            b.book.logo = prepare_logo(*heading.logo, LOGO_TARGET_HEIGHT_PX).toStdString();
        } catch (const std::exception&) {
        }
    }
    CellStyle title;
    title.bold = true;
    title.font_size = 12;
    CellStyle section;
    section.bold = section.italic = true;
    CellStyle header;
    header.bold = header.top = header.wrap = true;
    header.fill = 0xD9D9D9;
    for (const QString& key : excel_display_order()) {
        if (key == u"risk_ranking")
            continue; // a few dozen cells; the raw writer leaves it out
        RawSheet sheet;
        sheet.name = excel_sheet_name(key).toStdString();
        // Row 0 is left to the logo; client, project and section label follow in rows 1 to 3.
        // Cells are added from the top down, which gives the order that raw_write needs.
        b.add(sheet, 1, 0, heading.client, b.style(title));
        b.add(sheet, 2, 0, heading.project, -1);
        b.add(sheet, 3, 0, excel_section_label(key), b.style(section));
        const QList<ExcelColumn> columns = excel_columns(key);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            b.add(sheet, HEADER_ROW - 1, static_cast<int>(c), columns[c].header, b.style(header));
            sheet.widths.push_back(columns[c].width);
        }
        QList<SheetRow> rows;
        // One pair per row for the review sheet, so colors[r] belongs to rows[r]; it stays empty
        // for the other sheets.
        QList<QPair<QString, QString>> colors;
        if (key == u"review") {
            // One object fills the cells of all rows: fill puts them into `values` and returns the
            // row's two colours.
            ReviewRowCells cells;
            for_each_risk_row(
                project, [](qsizetype) {},
                [&](RiskRow&& row) {
                    SheetRow values;
                    colors.append(cells.fill(row, values));
                    rows.append(std::move(values));
                });
        } else {
            rows = read_sheet_rows(project, key, project.path());
        }
        if (key != u"project" && !rows.isEmpty()) {
            // Counts from 0 and includes the last row: ten rows starting at index FIRST_DATA_ROW -
            // 1 end nine further down. A sheet without rows keeps -1 and gets no filter.
            sheet.filter_last_row = FIRST_DATA_ROW - 1 + static_cast<int>(rows.size()) - 1;
            sheet.filter_last_col = static_cast<int>(columns.size()) - 1;
        }
        for (qsizetype r = 0; r < rows.size(); ++r) {
            // The second bound drops cells beyond the declared columns, so columns[c] stays in
            // range.
            for (qsizetype c = 0; c < rows[r].size() && c < columns.size(); ++c) {
                CellStyle data;
                data.top = true;
                data.wrap = columns[c].wrap;
                data.text = columns[c].text;
                if (!colors.isEmpty()) {
                    // Column 5 takes the first colour of the row and column 7 the second. Where no
                    // colour can be read from the text, the plain data style stays.
                    const QString color = c == 5 ? colors[r].first : c == 7 ? colors[r].second : QString();
                    if (const auto fill = colour_from_hex(color)) {
                        data.text = false;
                        // The mask removes the alpha byte. An opaque grey, 0xFFD9D9D9, would be
                        // negative as an int and raw_write would take it for "no fill"; masked, it
                        // is 0xD9D9D9.
                        data.fill = static_cast<int>(fill->rgb() & 0xFFFFFF);
                        data.font_color = static_cast<int>(contrast_text_colour(*fill).rgb() & 0xFFFFFF);
                    }
                }
                b.add(sheet, FIRST_DATA_ROW - 1 + static_cast<int>(r), static_cast<int>(c), rows[r][c], b.style(data));
            }
        }
        b.book.sheets.push_back(std::move(sheet));
    }
    // A member is not moved on return by itself; without std::move, the book with its cells would
    // be copied.
    return std::move(b.book);
}

// ---- Child runs ----

// Processor time of this process in milliseconds: steadier than wall time on a shared machine.
double cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Prints: processor ms, rows or cells, failures, wall ms.
int child(const QString& mode, const QString& study, const QString& out)
{
    Connection project = Connection::open(study, Connection::OpenMode::ReadOnly);
    QElapsedTimer timer;
    if (mode == u"ours") {
        // This clock covers the whole export, database reads included. The raw run below starts
        // its own only after prepare_raw, so its figure is for writing alone.
        const double start = cpu_ms();
        timer.start();
        const ExportResult result = export_project_to_excel(project, out, excel_display_order(), {}, study);
        const qint64 wall = timer.elapsed();
        int rows = 0;
        for (int count : result.row_counts)
            rows += count;
        std::printf("%.0f %d %d %lld\n", cpu_ms() - start, rows, static_cast<int>(result.errors.size()),
                    static_cast<long long>(wall));
        // Errors in the export do not change the exit code; the parent prints them from the third
        // field of the line.
        return 0;
    }
    const RawBook book = prepare_raw(project);
    std::size_t cells = 0;
    for (const RawSheet& sheet : book.sheets)
        cells += sheet.cells.size();
    const double start = cpu_ms();
    timer.start();
    const int failures = raw_write(book, QFile::encodeName(out).constData());
    std::printf("%.0f %zu %d %lld\n", cpu_ms() - start, cells, failures, static_cast<long long>(timer.elapsed()));
    return failures == 0 ? 0 : 1;
}

// One child's result. `line` keeps the text it printed, from which main takes the rows or cells,
// the errors and the wall time.
struct Run
{
    double ms = 0;
    double peak_mb = 0;
    QString line;
};

// Runs this program as a child in `mode` and reads its time and its peak resident memory.
Run run_child(const QString& mode, const QString& study, const QString& out)
{
    // The arguments are turned into bytes before the fork, so the child only has to redirect its
    // output and call execv. The arrays must outlive argv, which points into them.
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray m = mode.toUtf8(), s = QFile::encodeName(study), o = QFile::encodeName(out);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        char* argv[] = {const_cast<char*>(self.constData()), const_cast<char*>("--child"), const_cast<char*>(m.constData()),
                        const_cast<char*>(s.constData()), const_cast<char*>(o.constData()), nullptr};
        execv(self.constData(), argv);
        // _exit leaves out the exit handlers and output buffers inherited from the parent, which
        // exit would run and flush a second time.
        _exit(127);
    }
    // The parent has to give up its own writing end, or the read loop below would never see the
    // end of the output.
    close(pipe_fds[1]);
    QByteArray output;
    char buffer[256];
    // Reads to the end before waiting: a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this child alone; RUSAGE_CHILDREN would give the highest peak of
    // all children so far.
    wait4(pid, &status, 0, &usage);
    Run run;
    run.line = QString::fromUtf8(output).trimmed();
    run.ms = run.line.section(u' ', 0, 0).toDouble();
    run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0; // kB on Linux
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "the %s run failed: %s\n", qPrintable(mode), qPrintable(run.line));
    return run;
}

// Picks the middle run by processor time, with its printed line, but gives it the highest peak of
// all runs: 10, 12 and 30 ms with peaks of 50, 40 and 45 MB give the 12 ms run with 50 MB. The
// list must not be empty.
Run median_of(std::vector<Run> all)
{
    std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
    Run median = all[all.size() / 2];
    for (const Run& r : all)
        median.peak_mb = std::max(median.peak_mb, r.peak_mb);
    return median;
}

// Our export and the raw writer in turn, so that both meet the same load of a shared machine.
std::pair<Run, Run> median_runs(const QString& study, const QString& out, const QString& raw_out, int runs)
{
    std::vector<Run> ours, raw;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(run_child(QStringLiteral("ours"), study, out));
        raw.push_back(run_child(QStringLiteral("raw"), study, raw_out));
    }
    return {median_of(ours), median_of(raw)};
}

} // namespace

int main(int argc, char** argv)
{
    // Matches exactly the argument list that run_child builds: program, --child, mode, study and
    // output. It comes first because the parsing below would refuse it.
    if (argc == 5 && std::string(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        return child(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
    }
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 3;
    QStringList studies;
    // Holds the generated studies and the workbooks, and is removed with them when main returns.
    QTemporaryDir work;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // An option without a value after it falls through to the usage message. A count that is
        // not a number becomes one run.
        if (args[i] == u"--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == u"--study" && i + 1 < args.size())
            studies << args[++i];
        else {
            std::fprintf(stderr, "usage: excel_bench [--study FILE.db]... [--runs N]\n");
            return 2;
        }
    }
    if (studies.isEmpty()) {
        const QString make_study = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("make_study"));
        // With make_study's defaults, 50 nodes give 7,200 consequences and 200 give 28,800. The
        // smaller study comes first and so becomes the base of the comparison per row.
        for (const int nodes : {50, 200}) {
            const QString path = work.filePath(QStringLiteral("study_%1.db").arg(nodes));
            if (QProcess::execute(make_study, {path, QStringLiteral("--nodes"), QString::number(nodes)}) != 0) {
                std::fprintf(stderr, "make_study failed\n");
                return 1;
            }
            studies << path;
        }
    }
    std::printf("Processor time (median of %d runs; wall time in brackets), peak resident memory.\n", runs);
    std::printf("%-16s %18s %18s %8s %9s %9s\n", "study", "ours ms", "raw ms", "ratio", "ours MB", "raw MB");
    double first_per_row = 0;
    for (const QString& study : studies) {
        const QString out = work.filePath(QStringLiteral("out.xlsx"));
        const auto [ours, raw] = median_runs(study, out, work.filePath(QStringLiteral("raw.xlsx")), runs);
        // The next study's runs write to the same path, so the size is read now.
        const qint64 size = QFileInfo(out).size();
        const int rows = ours.line.section(u' ', 1, 1).toInt();
        std::printf("%-16s %8.0f (%7s) %8.0f (%7s) %7.2fx %9.1f %9.1f\n", qPrintable(QFileInfo(study).fileName()),
                    ours.ms, qPrintable(ours.line.section(u' ', 3, 3)), raw.ms, qPrintable(raw.line.section(u' ', 3, 3)),
                    raw.ms > 0 ? ours.ms / raw.ms : 0.0, ours.peak_mb, raw.peak_mb);
        std::printf("    %d sheet rows, %s cells in the raw writer, workbook %lld kB, %s errors\n", rows,
                    qPrintable(raw.line.section(u' ', 1, 1)), static_cast<long long>(size / 1024),
                    qPrintable(ours.line.section(u' ', 2, 2)));
        // The first study sets the base. If 7,200 rows take 720 ms (0.1 each) and 28,800 take
        // 3,600 ms (0.125 each), the second prints 1.25x.
        const double per_row = rows > 0 ? ours.ms / rows : 0;
        if (first_per_row == 0)
            first_per_row = per_row;
        else
            std::printf("time per row against the first study: %.2fx (1.00 is linear)\n", per_row / first_per_row);
    }
    return 0;
}

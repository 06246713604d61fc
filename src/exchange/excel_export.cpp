/*
 * Exports a project as one workbook with a sheet per chosen section, plus folders of PDFs beside
 * it. export_project_to_excel checks the target, writes the PDFs, then has build_workbook fill a
 * temporary file that replaces the target once it is closed. Section keys tie the parts together:
 * in_order fixes their sequence, and labels, sheet names and PDF folders are looked up by key. A
 * section or PDF that cannot be read is recorded as an error and the export goes on, while a
 * failure to write the workbook ends it. Sheets are written top to bottom, so helpers must keep
 * their row order.
 */
#include "excel_export.h"

#include "core/colour_contrast.h"
#include "core/connection.h"
#include "core/db_operations/annotations.h"
#include "core/error_log.h"
#include "core/risk_register.h"
#include "excel_logo.h"
#include "excel_sheet_rows.h"
#include "excel_sheet_writer.h"
#include "pdf/annotation_baking.h"
#include "pdf/file_output.h"
#include "pdf/pdf_file_names.h"
#include "pdf/pdf_utils.h"
#include "xlsx_book.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QRandomGenerator>

#include <filesystem>
#include <optional>
#include <system_error>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("excel_export");

struct SectionInfo
{
    // The label goes into the sheet's heading and into messages; the sheet name is the tab and the
    // key of the row counts. They differ for closeouts: "Closeout Actions" against "Closeouts".
    const char16_t* label;
    const char16_t* sheet;
};

const QHash<QString, SectionInfo>& sections_table()
{
    static const QHash<QString, SectionInfo> table{
        {QStringLiteral("project"), {u"Project", u"Project"}},
        {QStringLiteral("risk_ranking"), {u"Risk Ranking", u"Risk Ranking"}},
        {QStringLiteral("participants"), {u"Participants", u"Participants"}},
        {QStringLiteral("sessions"), {u"Sessions", u"Sessions"}},
        {QStringLiteral("drawings"), {u"Drawings", u"Drawings"}},
        {QStringLiteral("documents"), {u"Documents", u"Documents"}},
        {QStringLiteral("nodes"), {u"Nodes", u"Nodes"}},
        {QStringLiteral("review"), {u"Review", u"Review"}},
        {QStringLiteral("actions"), {u"Actions", u"Actions"}},
        {QStringLiteral("closeouts"), {u"Closeout Actions", u"Closeouts"}},
    };
    return table;
}

// The known keys among `keys`, in `order`.
QStringList in_order(const QStringList& order, const QStringList& keys)
{
    // Walking `order` rather than `keys` drops unknown keys and repeats: with the order project,
    // nodes, review, the request review, nodes, nodes, foo gives nodes, review.
    QStringList chosen;
    for (const QString& key : order)
        if (keys.contains(key))
            chosen.append(key);
    return chosen;
}

// The PDF sections the export writes: requested, and selected as sheets.
QStringList pdf_sections_to_write(const QStringList& sections, const QStringList& pdf_sections)
{
    QStringList chosen;
    for (const QString& key : in_order(excel_pdf_sections(), pdf_sections))
        if (sections.contains(key))
            chosen.append(key);
    return chosen;
}

// A new file beside `target` (created with the usual permissions, so the workbook that replaces the
// target has them too), removed again unless it was moved over the target.
class TemporaryBeside
{
public:
    explicit TemporaryBeside(const QString& target)
    {
        const QFileInfo info(target);
        // NewOnly makes opening fail if the name is taken, so an existing file is never
        // overwritten. A taken name leads to another random one, up to 100 times; a failure with
        // no such file present means the folder cannot be written, and throws at once. For
        // plan.xlsx a candidate looks like .plan.xlsx.0a1b2c3d.part.
        for (int attempt = 0; attempt < 100 && path_.isEmpty(); ++attempt) {
            const QString candidate = info.dir().filePath(
                QLatin1Char('.') + info.fileName() + QLatin1Char('.') +
                QStringLiteral("%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
            QFile file(candidate);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                path_ = candidate;
            else if (!file.exists())
                throw ExportSaveDeniedError(
                    QStringLiteral("Could not write in %1: %2").arg(info.absolutePath(), file.errorString()));
        }
        if (path_.isEmpty())
            throw ExportSaveDeniedError(QStringLiteral("Could not write in %1").arg(info.absolutePath()));
    }
    ~TemporaryBeside()
    {
        // If the constructor throws, this does not run, but then no file was created either.
        if (!moved_)
            QFile::remove(path_);
    }
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    QString path() const { return path_; }

    // Moves the file over the target in one step (an old target stays whole until then).
    void replace(const QString& target) const
    {
        // The temporary file shares the target's folder, so this is a rename within one directory
        // and not a copy. On failure moved_ stays false, and the destructor removes the temporary
        // file while the old target remains.
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(path_.toStdU16String()),
                                std::filesystem::path(target.toStdU16String()), error);
        if (error)
            throw ExportSaveDeniedError(
                QStringLiteral("Could not replace %1: %2").arg(target, QString::fromLocal8Bit(error.message().c_str())));
        moved_ = true;
    }

private:
    QString path_;
    // Mutable because the exporter holds the object as const and replace() still has to record the
    // move.
    mutable bool moved_ = false;
};

void report(const ExcelProgress& progress, const QString& message)
{
    // Progress is optional: an empty callback is skipped, as calling it would fail.
    if (progress)
        progress(message);
}

void write_heading(ExcelSheetWriter& writer, lxw_worksheet* sheet, const ExcelHeading& heading, const QByteArray& logo,
                   const QString& label)
{
    XlsxBook& book = writer.book();
    // The logo row gets its height even without a logo, so the heading and the data keep the same
    // rows on every sheet. Rows count from 0 here: logo, client, project, section label.
    book.set_row_height(sheet, 0, LOGO_ROW_HEIGHT);
    if (!logo.isEmpty())
        book.insert_png(sheet, 0, 0, logo);
    book.write(sheet, 1, 0, heading.client, writer.title());
    book.write(sheet, 2, 0, heading.project);
    book.write(sheet, 3, 0, label, writer.section());
}

// A sheet of rows under a header row, written in order as the streaming workbook needs: the filter
// (when wanted and there are rows) and the header first, then the rows, then widths and panes.
class TableWriter
{
public:
    TableWriter(ExcelSheetWriter& writer, lxw_worksheet* sheet, const QList<ExcelColumn>& columns, qsizetype rows,
                bool filter)
        : writer_(writer)
        , sheet_(sheet)
        , columns_(columns)
    {
        XlsxBook& book = writer_.book();
        // HEADER_ROW and FIRST_DATA_ROW count from 1 as in Excel, while the book counts from 0,
        // hence the - 1 here and below.
        const int header = HEADER_ROW - 1;
        // The last filtered row is inclusive. Three rows occupy the indices FIRST_DATA_ROW - 1 to
        // FIRST_DATA_ROW + 1, which is what the sum gives. The row count must therefore be known
        // before the first row is written.
        if (filter && rows > 0)
            book.autofilter(sheet_, header, 0, FIRST_DATA_ROW - 1 + static_cast<int>(rows) - 1,
                            static_cast<int>(columns_.size()) - 1);
        QStringList headers;
        for (const ExcelColumn& column : columns_) {
            headers.append(column.header);
            // One format per column is looked up here and reused for each row.
            formats_.append(writer_.data(column.wrap, column.text));
        }
        writer_.write_header(sheet_, header, headers);
    }

    // The next row; `colors` gives the fills of Risk Before (F) and Risk After (H), on the Review
    // sheet only.
    void row(const SheetRow& values, const QPair<QString, QString>* colors = nullptr)
    {
        XlsxBook& book = writer_.book();
        const int at = FIRST_DATA_ROW - 1 + written_++;
        // Values beyond the last column are dropped, and a short row leaves its remaining cells
        // unwritten.
        for (qsizetype c = 0; c < values.size() && c < columns_.size(); ++c) {
            lxw_format* format = formats_[c];
            if (colors) {
                // Indices 5 and 7 are columns F and H. The expression yields a temporary string,
                // which the const reference keeps alive; an empty colour leaves the column's
                // normal format.
                const QString& color = c == 5 ? colors->first : c == 7 ? colors->second : QString();
                if (!color.isEmpty())
                    format = writer_.filled(color, columns_[c].wrap);
            }
            book.write(sheet_, at, static_cast<int>(c), values[c], format);
        }
    }

    void finish()
    {
        XlsxBook& book = writer_.book();
        for (qsizetype c = 0; c < columns_.size(); ++c)
            book.set_column_width(sheet_, static_cast<int>(c), columns_[c].width);
        // Keeps everything above the first data row in view while scrolling.
        book.freeze_panes(sheet_, FIRST_DATA_ROW - 1, 0);
    }

    int written() const { return written_; }

private:
    ExcelSheetWriter& writer_;
    lxw_worksheet* sheet_;
    // A reference, not a copy: the column list must outlive the writer. write_review declares its
    // list before the table for this reason.
    const QList<ExcelColumn>& columns_;
    QList<lxw_format*> formats_;
    int written_ = 0;
};

void write_table(ExcelSheetWriter& writer, lxw_worksheet* sheet, const QList<ExcelColumn>& columns,
                 const QList<SheetRow>& rows, bool filter)
{
    TableWriter table(writer, sheet, columns, rows.size(), filter);
    for (const SheetRow& row : rows)
        table.row(row);
    table.finish();
}

// The Review sheet, one register row at a time: the register is read whole first (a failure raises
// before anything is written), its rows are never all held at once.
int write_review(ExcelSheetWriter& writer, lxw_worksheet* sheet, const Connection& project)
{
    const QList<ExcelColumn> columns = excel_columns(QStringLiteral("review"));
    // Empty until the register reports its row count, which the constructor needs for the filter.
    // Both the row callback and finish() dereference it, so the count callback has to come first,
    // and also for a register without rows.
    std::optional<TableWriter> table;
    ReviewRowCells cells;
    SheetRow values;
    for_each_risk_row(
        project, [&](qsizetype rows) { table.emplace(writer, sheet, columns, rows, true); },
        [&](RiskRow&& row) {
            // The same `values` and `cells` serve each row in turn, so a row must be written
            // before the next one is filled.
            const QPair<QString, QString> colors = cells.fill(row, values);
            table->row(values, &colors);
        });
    table->finish();
    return table->written();
}

// Blocks down the sheet from the first data row; gives the row count the result reports.
int write_risk_ranking(ExcelSheetWriter& writer, lxw_worksheet* sheet, const RiskRankingSheetData& data)
{
    XlsxBook& book = writer.book();
    const int first = FIRST_DATA_ROW - 1;
    book.freeze_panes(sheet, first, 0);
    if (!data.has_list) {
        book.write(sheet, first, 0, QStringLiteral("No risk ranking setup found for this project."));
        book.set_column_width(sheet, 0, 50);
        return 0;
    }
    int row = first;
    lxw_format* plain = writer.data(true, false);
    // Each block moves the shared `row` on. With three levels, the likelihood block puts its title
    // at `first`, headers at first + 1, levels at first + 2 to first + 4 and a gap at first + 5,
    // so the next title lands at first + 6. The `rows` callback must leave `row` just past its
    // last line.
    const auto block = [&](const QString& title, const QStringList& headers, bool empty, const QString& placeholder,
                           const std::function<void()>& rows) {
        book.write(sheet, row++, 0, title, writer.title());
        writer.write_header(sheet, row++, headers);
        if (empty)
            book.write(sheet, row++, 0, placeholder, plain);
        else
            rows();
        ++row; // one empty row before the next block
    };
    const QString none = QStringLiteral("(none defined)");
    block(QStringLiteral("Likelihood Scale"),
          {QStringLiteral("Level"), QStringLiteral("Frequency"), QStringLiteral("Description")}, data.likelihood.isEmpty(),
          none, [&] {
              for (const RiskScaleRow& level : data.likelihood) {
                  book.write(sheet, row, 0, level.label, plain);
                  book.write(sheet, row, 1, level.first, plain);
                  book.write(sheet, row++, 2, level.second, plain);
              }
          });
    block(QStringLiteral("Consequence Scale"), {QStringLiteral("Level"), QStringLiteral("Description")},
          data.consequence.isEmpty(), none, [&] {
              for (const RiskScaleRow& level : data.consequence) {
                  book.write(sheet, row, 0, level.label, plain);
                  book.write(sheet, row++, 1, level.first, plain);
              }
          });
    block(QStringLiteral("Severity Scale"), {QStringLiteral("Level"), QStringLiteral("Color")}, data.severity.isEmpty(),
          none, [&] {
              for (const RiskScaleRow& level : data.severity) {
                  // For severities `first` holds the colour: it fills the label's cell and is also
                  // written out as text beside it.
                  book.write(sheet, row, 0, level.label, writer.filled(level.first, true));
                  book.write(sheet, row++, 1, level.first, plain);
              }
          });
    // The empty first header stands over the column of consequence labels, so category c belongs
    // in column c + 1.
    QStringList criteria_headers{QString()};
    criteria_headers += data.category_headers;
    block(QStringLiteral("Consequence Criteria"), criteria_headers,
          data.category_headers.isEmpty() || data.consequence.isEmpty(),
          QStringLiteral("(no criteria categories defined)"), [&] {
              // criteria is indexed by consequence, so it needs an entry for each consequence
              // level; the same holds for matrix further down.
              for (qsizetype i = 0; i < data.consequence.size(); ++i) {
                  book.write(sheet, row, 0, data.consequence[i].label, writer.label());
                  for (qsizetype c = 0; c < data.criteria[i].size(); ++c)
                      book.write(sheet, row, static_cast<int>(c) + 1, data.criteria[i][c], plain);
                  ++row;
              }
          });
    QStringList matrix_headers{QString()};
    for (const RiskScaleRow& level : data.likelihood)
        matrix_headers.append(level.label);
    block(QStringLiteral("Risk Matrix (rows = Consequence, columns = Likelihood)"), matrix_headers,
          data.consequence.isEmpty() || data.likelihood.isEmpty(), QStringLiteral("(matrix not set up)"), [&] {
              for (qsizetype i = 0; i < data.consequence.size(); ++i) {
                  book.write(sheet, row, 0, data.consequence[i].label, writer.label());
                  for (qsizetype c = 0; c < data.matrix[i].size(); ++c) {
                      const auto& cell = data.matrix[i][c];
                      // A cell without a label stays blank, and its neighbours keep their columns
                      // because the position comes from c.
                      if (!cell.label.isEmpty())
                          book.write(sheet, row, static_cast<int>(c) + 1, cell.label, writer.filled(cell.color, true));
                  }
                  ++row;
              }
          });
    book.set_column_width(sheet, 0, 26);
    // At least columns A to C are covered, which the likelihood scale needs. With 2 categories and
    // 5 likelihood levels the maximum is 6, so columns 1 to 5 get the width of 30.
    const auto widest = std::max({qsizetype(3), data.category_headers.size() + 1, data.likelihood.size() + 1});
    for (qsizetype c = 1; c < widest; ++c)
        book.set_column_width(sheet, static_cast<int>(c), 30);
    // Equals row - first: the count covers titles, headers, placeholders and gaps, not just
    // levels. Five empty blocks take four rows each and give 20.
    return row + 1 - FIRST_DATA_ROW;
}

} // namespace

// Sets the sequence of the sheets whatever order the caller asks in. A key absent from this list
// is never exported, and one listed here needs an entry in sections_table for its label and sheet
// name.
const QStringList& excel_display_order()
{
    static const QStringList order{QStringLiteral("project"),  QStringLiteral("risk_ranking"),
                                   QStringLiteral("participants"), QStringLiteral("sessions"),
                                   QStringLiteral("drawings"), QStringLiteral("documents"),
                                   QStringLiteral("nodes"),    QStringLiteral("review"),
                                   QStringLiteral("actions"),  QStringLiteral("closeouts")};
    return order;
}

QString excel_section_label(const QString& key)
{
    // An unknown key gives an empty string, not an error.
    const auto found = sections_table().constFind(key);
    return found == sections_table().cend() ? QString() : QString::fromUtf16(found->label);
}

QString excel_sheet_name(const QString& key)
{
    const auto found = sections_table().constFind(key);
    return found == sections_table().cend() ? QString() : QString::fromUtf16(found->sheet);
}

// Each key here also needs a case in excel_pdf_subfolder and excel_pdf_owner_kind, which return an
// empty string for keys they do not know.
const QStringList& excel_pdf_sections()
{
    static const QStringList sections{QStringLiteral("drawings"), QStringLiteral("documents"),
                                      QStringLiteral("closeouts")};
    return sections;
}

QString excel_pdf_subfolder(const QString& key)
{
    if (key == u"drawings")
        return QStringLiteral("Drawings");
    if (key == u"documents")
        return QStringLiteral("Documents");
    if (key == u"closeouts")
        return QStringLiteral("Closeout Attachments");
    return {};
}

// The kind selects the stored PDF and its annotations, and serves as the file name's prefix when
// an entity has no number.
QString excel_pdf_owner_kind(const QString& key)
{
    if (key == u"drawings")
        return QStringLiteral("drawing");
    if (key == u"documents")
        return QStringLiteral("document");
    if (key == u"closeouts")
        return QStringLiteral("attachment");
    return {};
}

// Defaulted here because destroying the owned workbook needs the complete XlsxBook type, which
// xlsx_book.h provides.
WorkbookBuild::WorkbookBuild() = default;
WorkbookBuild::WorkbookBuild(WorkbookBuild&&) noexcept = default;
WorkbookBuild& WorkbookBuild::operator=(WorkbookBuild&&) noexcept = default;
WorkbookBuild::~WorkbookBuild() = default;

ExportFolderMissingError::ExportFolderMissingError(const QString& folder)
    : std::runtime_error(QStringLiteral("The output folder does not exist: %1").arg(folder).toStdString())
    , folder_(folder)
{
}

ExportRefusedError::ExportRefusedError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

ExportSaveDeniedError::ExportSaveDeniedError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

ExcelSheetWriter::ExcelSheetWriter(XlsxBook& book)
    : book_(book)
{
    CellStyle header;
    header.bold = true;
    header.fill = 0xD9D9D9;
    header.top = true;
    header.wrap = true;
    header_ = book.format(header);
    CellStyle title;
    title.bold = true;
    title.font_size = 12;
    title_ = book.format(title);
    CellStyle section;
    section.bold = true;
    section.italic = true;
    section_ = book.format(section);
    CellStyle label;
    label.bold = true;
    label.top = true;
    label_ = book.format(label);
    // Prepares the four combinations of wrapping and text format, so data cells can pick one by
    // its two flags.
    for (int wrap = 0; wrap < 2; ++wrap)
        for (int text = 0; text < 2; ++text) {
            CellStyle data;
            data.top = true;
            data.wrap = wrap != 0;
            data.text = text != 0;
            data_[wrap][text] = book.format(data);
        }
}

lxw_format* ExcelSheetWriter::filled(const QString& color, bool wrap)
{
    // A reference into the cache, so each assignment below also stores the result. The wrap flag
    // is part of the key, as one colour can be needed both wrapped and unwrapped.
    lxw_format*& cached = filled_[{color, wrap}];
    if (cached)
        return cached;
    const std::optional<QColor> fill = colour_from_hex(color);
    // A colour that cannot be parsed gets the plain data format, and caching that too avoids
    // parsing it again.
    if (!fill)
        return cached = data(wrap, false);
    CellStyle style;
    style.top = true;
    style.wrap = wrap;
    // QRgb carries alpha in its top byte; the mask leaves plain RGB, so opaque red 0xFFFF0000
    // becomes 0xFF0000.
    style.fill = static_cast<int>(fill->rgb() & 0xFFFFFF);
    style.font_color = static_cast<int>(contrast_text_colour(*fill).rgb() & 0xFFFFFF);
    return cached = book_.format(style);
}

void ExcelSheetWriter::write_header(lxw_worksheet* sheet, int row, const QStringList& headers)
{
    for (qsizetype c = 0; c < headers.size(); ++c)
        book_.write(sheet, row, static_cast<int>(c), headers[c], header_);
}

QString with_xlsx_suffix(const QString& path)
{
    // "Plan.XLSX" is kept as it is, while "plan.xls" becomes "plan.xls.xlsx".
    return path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".xlsx");
}

// Counts one unit per sheet and one per PDF entity, matching the progress reports of the two
// export steps: four sheets, with seven drawings to export, make 11. An entity list that cannot be
// read throws to the caller here, whereas the export records it and moves on.
int count_work_units(const Connection& project, const QStringList& sections, const QStringList& pdf_sections)
{
    const QStringList sheets = in_order(excel_display_order(), sections);
    int units = static_cast<int>(sheets.size());
    for (const QString& key : pdf_sections_to_write(sheets, pdf_sections))
        units += static_cast<int>(read_pdf_entities(project, key).size());
    return units;
}

WorkbookBuild build_workbook(const Connection& project, const QStringList& sections, const QString& project_file_path,
                             const QString& path, const ExcelProgress& progress)
{
    WorkbookBuild build;
    const ExcelHeading heading = read_excel_heading(project);
    QByteArray logo;
    if (heading.logo && !heading.logo->isEmpty()) {
        try {
            logo = prepare_logo(*heading.logo, LOGO_TARGET_HEIGHT_PX);
        } catch (const std::exception& e) {
            // A bad logo costs only the picture. The message goes into both lists, and `logo`
            // stays empty, so write_heading leaves it out.
            build.errors << QStringLiteral("Client logo could not be read: %1").arg(QString::fromUtf8(e.what()));
            build.warnings << build.errors.last();
        }
    }
    build.workbook = std::make_unique<XlsxBook>(path, true);
    ExcelSheetWriter writer(*build.workbook);
    for (const QString& key : in_order(excel_display_order(), sections)) {
        const QString label = excel_section_label(key);
        const QString name = excel_sheet_name(key);
        lxw_worksheet* sheet = build.workbook->add_sheet(name);
        write_heading(writer, sheet, heading, logo, label);
        // Rows are read whole before any is written: a sheet that cannot be read keeps its header.
        // (The Review sheet's register is read whole too, and then written row by row.)
        QList<SheetRow> rows;
        RiskRankingSheetData risk;
        // -1 means the table is still to be written. write_review does its own writing and returns
        // a count of 0 or more, which keeps write_table from running for that sheet.
        int count = -1;
        try {
            if (key == u"risk_ranking")
                risk = read_risk_ranking_sheet(project);
            else if (key == u"review")
                count = write_review(writer, sheet, project);
            else
                rows = read_sheet_rows(project, key, project_file_path);
        } catch (const XlsxWriteError&) {
            // Must be caught ahead of std::exception: a failed write concerns the whole workbook,
            // so it may not be recorded as one sheet's read error.
            throw;
        } catch (const std::exception& e) {
            const QString text = error_text(e);
            log_error(project, UNIT, QStringLiteral("rows_%1").arg(key), text);
            build.errors << QStringLiteral("%1 sheet: %2").arg(label, text);
            // Discards partial results, so the code below writes a sheet with its headers but no
            // data.
            rows.clear();
            risk = {};
            risk.has_list = key == u"risk_ranking"; // an empty set-up rather than "none found"
            count = -1;
        }
        if (key == u"risk_ranking") {
            count = write_risk_ranking(writer, sheet, risk);
        } else if (count < 0) {
            // The project sheet is the one table without a filter.
            write_table(writer, sheet, excel_columns(key), rows, key != u"project");
            count = static_cast<int>(rows.size());
        }
        build.sheets << name;
        build.row_counts.insert(name, count);
        // Sent once per sheet, after it is written and also when its rows could not be read, so
        // progress stays in step with count_work_units.
        report(progress, QStringLiteral("Writing the %1 sheet...").arg(label));
    }
    // The workbook is still open here; the caller has to close it before using the file.
    return build;
}

PdfOutcome export_pdf_sections(const Connection& project, const QStringList& pdf_sections, const QString& folder,
                               const ExcelProgress& progress)
{
    PdfOutcome outcome;
    for (const QString& key : in_order(excel_pdf_sections(), pdf_sections)) {
        const QString label = excel_section_label(key);
        const QString message = QStringLiteral("Exporting %1 PDFs...").arg(label);
        const QString kind = excel_pdf_owner_kind(key);
        const QString subfolder = excel_pdf_subfolder(key);
        QList<PdfEntity> entities;
        try {
            entities = read_pdf_entities(project, key);
        } catch (const std::exception& e) {
            log_error(project, UNIT, QStringLiteral("export_pdf_sections"), error_text(e));
            outcome.errors << QStringLiteral("%1: %2").arg(subfolder, error_text(e));
            continue;
        }
        const QString section_dir = QDir(folder).filePath(subfolder);
        if (!QDir().mkpath(section_dir)) {
            outcome.errors << QStringLiteral("%1: %2").arg(subfolder, QStringLiteral("the folder could not be created"));
            // The entities are still reported one by one, so the progress total is reached
            // although none is written.
            for (qsizetype i = 0; i < entities.size(); ++i)
                report(progress, message);
            continue;
        }
        outcome.dirs << section_dir;
        // The path is cleaned and lowercased, so closeout folders that differ only in case share
        // one set of issued names.
        QHash<QString, QSet<QString>> batches; // names issued per folder, compared without case
        for (const PdfEntity& entity : entities) {
            // A drawing with id 12 and no number is called "drawing_12".
            const QString entity_label =
                entity.number.isEmpty() ? QStringLiteral("%1_%2").arg(kind).arg(entity.id) : entity.number;
            try {
                const std::optional<QByteArray> pdf = read_owner_pdf(project, kind, entity.id);
                // An entity without a PDF is listed as skipped and is not an error.
                if (!pdf) {
                    outcome.skipped << entity_label;
                } else {
                    QString target = section_dir;
                    if (!entity.closeout_folder.isEmpty()) {
                        target = QDir(section_dir).filePath(entity.closeout_folder);
                        if (!QDir().mkpath(target))
                            throw std::runtime_error("the closeout folder could not be created");
                    }
                    // A stored PDF that cannot be read is an error, never copied out as it is.
                    check_pdf(*pdf);
                    const QByteArray baked = flatten_annotations_to_pdf(*pdf, read_annotations(project, kind, entity.id), project);
                    // Number "P-101" with revision "B" gives "P-101_Rev_B". The name is issued
                    // only after the annotations are baked in, so a PDF that fails earlier does
                    // not use one up.
                    const QString base = entity.revision.isEmpty()
                                             ? entity_label
                                             : QStringLiteral("%1_Rev_%2").arg(entity_label, entity.revision);
                    QSet<QString>& batch = batches[QDir::cleanPath(target).toLower()];
                    write_file_atomically(QDir(target).filePath(unique_pdf_filename(base, batch)), baked);
                    ++outcome.written;
                }
            } catch (const std::exception& e) {
                // Failures are caught per entity, so the remaining PDFs are still exported.
                const QString line = QStringLiteral("%1: %2").arg(entity_label, error_text(e));
                log_error(project, UNIT, QStringLiteral("export_pdf_sections"), line);
                outcome.errors << line;
            }
            report(progress, message);
        }
    }
    return outcome;
}

ExportResult export_project_to_excel(const Connection& project, const QString& xlsx_path, const QStringList& sections,
                                     const QStringList& pdf_sections, const QString& project_file_path,
                                     const ExcelProgress& progress)
{
    // The suffix is added before the folder is derived and anything is checked, so all later steps
    // use the final path. Both refusals below come before any file is written.
    const QString path = with_xlsx_suffix(QFileInfo(xlsx_path).absoluteFilePath());
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        throw ExportFolderMissingError(QDir::toNativeSeparators(folder));
    const QStringList sheets = in_order(excel_display_order(), sections);
    if (sheets.isEmpty())
        throw ExportRefusedError(QStringLiteral("No sections selected for export."));

    ExportResult result;
    result.xlsx_path = path;
    // Receives the filtered sheets rather than the raw request, so PDFs are written only for
    // sections that also get a sheet. PDFs already written stay if the workbook fails afterwards.
    const PdfOutcome pdfs = export_pdf_sections(project, pdf_sections_to_write(sheets, pdf_sections), folder, progress);
    result.pdfs_written = pdfs.written;
    result.pdf_dirs = pdfs.dirs;
    result.skipped = pdfs.skipped;
    result.errors = pdfs.errors;

    // The workbook goes to a temporary file beside the target, which it replaces only when whole.
    const TemporaryBeside temporary(path);
    // Declared after `temporary` and so destroyed before it: if something throws, the workbook
    // object is gone by the time its file is removed.
    WorkbookBuild build = build_workbook(project, sheets, project_file_path, temporary.path(), progress);
    // Closing completes the file, so it has to come before the replacement. If it throws, the old
    // target is untouched.
    build.workbook->close();
    temporary.replace(path);

    result.sheets = build.sheets;
    result.row_counts = build.row_counts;
    // Adds to the PDF errors already in the result, which therefore come first.
    result.errors += build.errors;
    result.warnings = build.warnings;
    return result;
}

} // namespace tolvane

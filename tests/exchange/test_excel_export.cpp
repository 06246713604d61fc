// The Excel export: the workbook read back from its parts, the PDF folders beside it, progress and
// failures.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/risk_register.h"
#include "exchange/excel_export.h"
#include "exchange/excel_logo.h"
#include "exchange/xlsx_book.h"
#include "pdf_fixtures.h"
#include "test_main.h"
#include "test_support.h"
#include "xlsx_readback.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace tolvane;
using tolvane::test::XlsxReadback;

namespace {

// Appends whole copies until the text is long enough, then cuts the excess: "abc" to 40000 takes
// 13334 copies, 40002 characters, and drops the last two. The piece must not be empty, or the loop
// would not end for a positive length.
QString repeated(const QString& piece, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += piece;
    return text.left(length);
}

// Encodes a flat-coloured image in memory, so the logo tests can pick exact pixel sizes without
// image files. The buffer writes straight into the returned array and must be open before the
// image is saved.
QByteArray png_of_size(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(20, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Makes one client, with id 5, the client of the project and gives the project the number and name
// that the heading checks expect as "P-100 — Gas Plant".
void set_client(const Connection& project, const QString& short_name, const QString& full_name,
                const std::optional<QByteArray>& logo)
{
    // Emptying the table first keeps id 5 free for the insert, whatever clients the study came
    // with.
    exec(project, QStringLiteral("DELETE FROM clients"));
    exec(project, QStringLiteral("INSERT INTO clients (id, short_name, full_name, logo) VALUES (5, ?, ?, ?)"), short_name,
         full_name, logo);
    exec(project, QStringLiteral("UPDATE project_info SET client_id = 5, project_number = 'P-100', "
                                 "project_name = 'Gas Plant' WHERE id = 1"));
}

const QStringList ALL_SECTIONS = excel_display_order();

} // namespace

// Each test changes its own copy of the study through project_, exports it into out_, and reads
// the finished workbook back with XlsxReadback, so the checks look at what was stored in the file
// and not at the exporter's internals. Qt Test runs init and cleanup around each test function and
// each data row, which is why tests may drop tables or delete rows freely. The returned
// ExportResult is checked beside the workbook: errors, row counts, PDF folders and skipped items.
class ExcelExportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cell_text_data();
    void cell_text();
    void escape_round_trip_data();
    void escape_round_trip();

    void workbook_layout();
    void texts_come_back_as_typed();
    void review_only_sheet();
    void project_without_risk_ranking_list();
    void unreadable_sheet_is_reported();
    void path_suffix_data();
    void path_suffix();
    void refused_exports();
    void failed_save_leaves_nothing_data();
    void failed_save_leaves_nothing();
    void progress_counts_the_work();
    void pdf_folders();
    void logo_data();
    void logo();
    void lanczos_keeps_colours();

private:
    std::unique_ptr<test::TempEnvironment> env_;
    // Replaced for each test, so directory listings taken from it show what that test's export
    // left behind.
    std::unique_ptr<QTemporaryDir> out_;
    // Built once and afterwards just copied from; a test that changed this file would affect the
    // tests after it.
    QString template_path_;
    QString study_path_;
    // Open from init until cleanup, so tests can edit the study and export it over the same
    // connection.
    Connection project_;
};

void ExcelExportTest::initTestCase()
{
    env_ = std::make_unique<test::TempEnvironment>();
    template_path_ = test::make_small_study(*env_, QStringLiteral("template.db"));
}

// Each test gets its own copy of the small study in a folder of its own.
void ExcelExportTest::init()
{
    out_ = std::make_unique<QTemporaryDir>();
    study_path_ = env_->path(QStringLiteral("study.db"));
    // QFile::copy refuses to overwrite, so the previous test's study has to go first.
    QFile::remove(study_path_);
    QVERIFY(QFile::copy(template_path_, study_path_));
    // The copy takes over the template's permissions; write access is set explicitly because the
    // tests edit the study.
    QFile::setPermissions(study_path_, QFile::ReadOwner | QFile::WriteOwner);
    project_ = Connection::open(study_path_);
}

// Runs after failed tests as well. The connection is closed before the next init deletes the
// database file, and resetting out_ removes the output folder with its contents.
void ExcelExportTest::cleanup()
{
    project_.close();
    out_.reset();
}

void ExcelExportTest::cell_text_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    const QString marker = QString::fromUtf16(TRUNCATION_MARKER);
    QTest::newRow("plain") << QStringLiteral("Pump P-101") << QStringLiteral("Pump P-101");
    QTest::newRow("line ends") << QStringLiteral("a\r\nb\rc\nd") << QStringLiteral("a\nb\nc\nd");
    // The literal is split because a hex escape takes in as many hex digits as follow: "\x0bb"
    // would be read as one escape, not as a control character and a b. The tab is the one control
    // character here that survives.
    QTest::newRow("forbidden controls") << QStringLiteral("a\x0b" "b\x0c" "c\x01\x1f" "d\te")
                                        << QStringLiteral("abcd\te");
    // A text that just fits is left alone; the marker appears once something has been cut.
    QTest::newRow("exactly the limit") << repeated(QStringLiteral("x"), MAX_CELL_CHARS)
                                       << repeated(QStringLiteral("x"), MAX_CELL_CHARS);
    // 32755 characters are kept and the marker follows. Since 32755 is 3 × 10918 + 1, the kept
    // part ends in "a", so the repeating pattern would show a cut that is off by one.
    QTest::newRow("40000 characters") << repeated(QStringLiteral("abc"), 40000)
                                      << repeated(QStringLiteral("abc"), 32755) + marker;
    // A pair would straddle the cut at 32755: it is left out whole.
    const QString pair = QString::fromUtf16(u"\U0001F600");
    // The letters fill units 0 to 32753 and the pair takes 32754 and 32755. Keeping 32755 units
    // would retain the first half alone, so the text is cut one unit earlier.
    QTest::newRow("surrogate pair at the cut") << repeated(QStringLiteral("a"), 32754) + pair + repeated(QStringLiteral("b"), 100)
                                               << repeated(QStringLiteral("a"), 32754) + marker;
    // One letter fewer puts the pair at units 32753 and 32754, so it ends exactly at the cut and
    // is kept.
    QTest::newRow("pair before the cut") << repeated(QStringLiteral("a"), 32753) + pair + repeated(QStringLiteral("b"), 100)
                                         << repeated(QStringLiteral("a"), 32753) + pair + marker;
}

void ExcelExportTest::cell_text()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The qualified name is needed because the test method of the same name hides the function
    // under test.
    const QString result = tolvane::cell_text(input);
    // Comparing sizes first makes a wrong cut show up as two numbers before the very long strings
    // are compared.
    QCOMPARE(result.size(), expected.size());
    QCOMPARE(result, expected);
    // The limit applies to the result with its marker, not just to the part that was kept.
    QVERIFY(result.size() <= MAX_CELL_CHARS);
}

// In xlsx text, _xHHHH_ with four hex digits stands for a character code, so a reader would turn a
// typed "_x0041_" into "A" unless it was escaped on writing. The rows hold such look-alikes, near
// misses such as "_x12_" with two digits, and "_x005F_", which is itself the escape for an
// underscore.
void ExcelExportTest::escape_round_trip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("escape look-alike") << QStringLiteral("_x0041_");
    QTest::newRow("inside text") << QStringLiteral("tag_x00e9_ and _x005F_ and _x12_");
    QTest::newRow("lower-case hex") << QStringLiteral("_xabcd_");
    QTest::newRow("nothing to escape") << QStringLiteral("x_y_z");
}

// Checks that decoding undoes the escaping; the exact escaped form is not pinned down.
void ExcelExportTest::escape_round_trip()
{
    QFETCH(QString, text);
    QCOMPARE(test::decode_xlsx_escapes(escape_cell_text(text)), text);
}

void ExcelExportTest::workbook_layout()
{
    // The logo is five times the target height, so 600 by 300 has to come out as 120 by 60 in the
    // checks below.
    set_client(project_, QStringLiteral("NIMBO"), QStringLiteral("Nimbo Energy Ltd"), png_of_size(600, 300));
    insert_participant(project_, QStringLiteral("Bob"), QStringLiteral("Engineer"), QStringLiteral("Nimbo"),
                       QStringLiteral("bob@example.com"), QStringLiteral("0123 456"));
    insert_drawing(project_, QStringLiteral("D-1"), QStringLiteral("01"), QStringLiteral("Inlet"));
    insert_general_note(project_, QStringLiteral("Bring the P&IDs"));
    // Rank the study's cause, so that its register row has Before and After severities.
    const qint64 list = get_project_risk_ranking_list_id(project_).value_or(0);
    const QList<RiskLevel> likelihoods = get_risk_levels(project_, QString::fromLatin1(RISK_LIKELIHOOD_LEVELS), list);
    const QList<RiskLevel> levels = get_risk_levels(project_, QString::fromLatin1(RISK_CONSEQUENCE_LEVELS), list);
    // With at least two likelihood levels, the last one used before and the first one used after
    // are different records.
    QVERIFY(likelihoods.size() >= 2 && !levels.isEmpty());
    const qint64 cause = scalar_int(project_, QStringLiteral("SELECT id FROM causes")).value_or(0);
    QVERIFY(update_cause_likelihood(project_, cause, likelihoods.last().id));
    const qint64 consequence = insert_consequence(project_, cause, QStringLiteral("Overpressure")).value_or(0);
    // Each category gets the last consequence level, so no category of the list is left without a
    // rating.
    for (const RiskCategory& category : get_risk_criteria_categories(project_, list))
        QVERIFY(set_consequence_category_rating(project_, consequence, category.id, levels.last().id));
    QVERIFY(update_consequence_likelihood_after(project_, consequence, likelihoods.first().id));
    // The register is built here as well, so that the Review sheet can be compared with its texts
    // and severities and not with copied literals.
    const QList<RiskRow> register_rows = build_risk_register(project_);
    QCOMPARE(register_rows.size(), 1);
    // Both severities must be present, because the colour checks near the end dereference them.
    QVERIFY(register_rows.first().severity_before && register_rows.first().severity_after);

    const QString target = out_->filePath(QStringLiteral("book.xlsx"));
    // The empty list asks for no PDF folders. The study path is passed along for the Project
    // sheet, which shows its file name as "study.db".
    const ExportResult result = export_project_to_excel(project_, target, ALL_SECTIONS, {}, study_path_);
    QCOMPARE(result.xlsx_path, target);
    QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join(u'\n')));

    XlsxReadback book(target);
    QVERIFY2(book.ok(), qPrintable(book.error()));
    const QStringList names{QStringLiteral("Project"),  QStringLiteral("Risk Ranking"), QStringLiteral("Participants"),
                            QStringLiteral("Sessions"), QStringLiteral("Drawings"),     QStringLiteral("Documents"),
                            QStringLiteral("Nodes"),    QStringLiteral("Review"),       QStringLiteral("Actions"),
                            QStringLiteral("Closeouts")};
    QCOMPARE(book.sheet_names(), names);
    QCOMPARE(result.sheets, names);

    // Heading block on every sheet, the logo placed at its scaled pixel size.
    for (const QString& sheet : names) {
        // 48 points are 64 pixels at 96 dpi, which leaves room for the 60-pixel logo.
        QCOMPARE(book.row_height(sheet, 1), 48.0);
        QCOMPARE(book.image_size(sheet), qMakePair(120, 60));
        QCOMPARE(book.text(sheet, QStringLiteral("A2")), QStringLiteral("Nimbo Energy Ltd"));
        QCOMPARE(book.text(sheet, QStringLiteral("A3")), QStringLiteral("P-100 \u2014 Gas Plant"));
        QVERIFY(book.style(sheet, QStringLiteral("A2")).bold);
        QCOMPARE(book.style(sheet, QStringLiteral("A2")).size, 12.0);
        QVERIFY(book.style(sheet, QStringLiteral("A4")).bold && book.style(sheet, QStringLiteral("A4")).italic);
        // Freezing at A6 keeps rows 1 to 5 in view: the four heading rows and the column headers.
        QCOMPARE(book.frozen_at(sheet), QStringLiteral("A6"));
    }
    // The title in A4 can differ from the sheet's tab name, as it does here.
    QCOMPARE(book.text(QStringLiteral("Closeouts"), QStringLiteral("A4")), QStringLiteral("Closeout Actions"));

    // Header rows, their style, and the filters.
    QCOMPARE(book.row(QStringLiteral("Participants"), 5),
             QStringList({QStringLiteral("#"), QStringLiteral("Name"), QStringLiteral("Designation"),
                          QStringLiteral("Company"), QStringLiteral("Email"), QStringLiteral("Phone")}));
    QCOMPARE(book.row(QStringLiteral("Sessions"), 5).size(), 11);
    // Index 5 is column F, whose severity cell is checked further down.
    QCOMPARE(book.row(QStringLiteral("Review"), 5).value(5), QStringLiteral("Risk Before"));
    QCOMPARE(book.row(QStringLiteral("Closeouts"), 5).size(), 12);
    const auto header = book.style(QStringLiteral("Participants"), QStringLiteral("B5"));
    QVERIFY(header.bold && header.wrap && header.top);
    // Colours are read back as ARGB, so the leading FF is full opacity and the rest is the grey
    // itself.
    QCOMPARE(header.fill, QStringLiteral("FFD9D9D9"));
    // The filter spans the header in row 5 and the data below it: two participants end it at row
    // 7, one drawing at row 6.
    QCOMPARE(book.autofilter(QStringLiteral("Participants")), QStringLiteral("A5:F7"));
    QCOMPARE(book.autofilter(QStringLiteral("Drawings")), QStringLiteral("A5:E6"));
    // The Project sheet is a list of fields and values and has no filter although it has rows.
    QCOMPARE(book.autofilter(QStringLiteral("Project")), QString());
    QCOMPARE(book.autofilter(QStringLiteral("Documents")), QString()); // no rows, no filter
    // The stored width need not be exactly 30; anything less than one unit away is accepted.
    QVERIFY(qAbs(book.column_width(QStringLiteral("Participants"), 5) - 30) < 1);

    // Rows: numbers stay numbers, text columns keep text format, wrapped columns wrap.
    QCOMPARE(book.row(QStringLiteral("Participants"), 7),
             QStringList({QStringLiteral("2"), QStringLiteral("Bob"), QStringLiteral("Engineer"), QStringLiteral("Nimbo"),
                          QStringLiteral("bob@example.com"), QStringLiteral("0123 456")}));
    QVERIFY(book.is_number(QStringLiteral("Participants"), QStringLiteral("A7")));
    // "@" is the spreadsheet format for text; with it a phone number such as "0123 456" keeps its
    // leading zero, even when the cell is edited later.
    QCOMPARE(book.style(QStringLiteral("Participants"), QStringLiteral("F7")).number_format, QStringLiteral("@"));
    QVERIFY(book.style(QStringLiteral("Participants"), QStringLiteral("F7")).top);
    QVERIFY(book.style(QStringLiteral("Project"), QStringLiteral("B6")).wrap);
    QCOMPARE(book.row(QStringLiteral("Drawings"), 6),
             QStringList({QStringLiteral("1"), QStringLiteral("D-1"), QStringLiteral("01"), QStringLiteral("Inlet"),
                          QStringLiteral("No")}));
    QCOMPARE(book.row(QStringLiteral("Sessions"), 6).mid(0, 2), QStringList({QStringLiteral("1"), QStringLiteral("2026-12-01")}));
    QCOMPARE(book.row(QStringLiteral("Sessions"), 6).value(5), QStringLiteral("Ann"));
    // The session takes one row for each participant, Ann in row 6 and Bob in row 7; index 8 is
    // the attendance column.
    QCOMPARE(book.row(QStringLiteral("Sessions"), 6).value(8), QStringLiteral("Present"));
    QCOMPARE(book.row(QStringLiteral("Sessions"), 7).value(8), QString()); // Bob has no attendance record
    QCOMPARE(book.row(QStringLiteral("Nodes"), 6).mid(0, 4),
             QStringList({QStringLiteral("Node 1"), QString(), QString(), QStringLiteral("High flow")}));

    // The Project sheet's list.
    QCOMPARE(book.row(QStringLiteral("Project"), 6), QStringList({QStringLiteral("Client"), QStringLiteral("NIMBO")}));
    // The row numbers from here on hold for the one general note inserted above: heading in 16,
    // note in 17, a gap, and the next heading in 19.
    QCOMPARE(book.text(QStringLiteral("Project"), QStringLiteral("A16")), QStringLiteral("General Notes"));
    QCOMPARE(book.row(QStringLiteral("Project"), 17),
             QStringList({QStringLiteral("Note 1"), QStringLiteral("Bring the P&IDs")}));
    QCOMPARE(book.text(QStringLiteral("Project"), QStringLiteral("A19")), QStringLiteral("Exported"));
    QCOMPARE(book.row(QStringLiteral("Project"), 20), QStringList({QStringLiteral("Project File"), QStringLiteral("study.db")}));
    // The value is not predictable to the test, so it only has to be there.
    QVERIFY(!book.text(QStringLiteral("Project"), QStringLiteral("B21")).isEmpty());

    // The Risk Ranking sheet: blocks with coloured severity cells.
    QCOMPARE(book.text(QStringLiteral("Risk Ranking"), QStringLiteral("A6")), QStringLiteral("Likelihood Scale"));
    QVERIFY(book.style(QStringLiteral("Risk Ranking"), QStringLiteral("A6")).bold);
    QCOMPARE(book.style(QStringLiteral("Risk Ranking"), QStringLiteral("A6")).size, 12.0);
    QCOMPARE(book.row(QStringLiteral("Risk Ranking"), 7),
             QStringList({QStringLiteral("Level"), QStringLiteral("Frequency"), QStringLiteral("Description")}));
    // The severity block starts below the likelihood block, whose length depends on the study's
    // levels, so its title is searched for and not expected at a fixed row. Zero means that it was
    // not found.
    int severity_title = 0;
    for (int r = 6; r <= book.last_row(QStringLiteral("Risk Ranking")); ++r)
        if (book.text(QStringLiteral("Risk Ranking"), QStringLiteral("A%1").arg(r)) == u"Severity Scale")
            severity_title = r;
    QVERIFY(severity_title > 0);
    // The column headers follow the title, so the first level is two rows below it: a title in row
    // 15 would put that level in row 17.
    const QString severity_cell = QStringLiteral("A%1").arg(severity_title + 2);
    const QString stored = book.text(QStringLiteral("Risk Ranking"), QStringLiteral("B%1").arg(severity_title + 2));
    QVERIFY(stored.startsWith(u'#'));
    // The sheet shows the colour as text in column B and uses it as the fill in column A. Dropping
    // the # and adding the opaque alpha turns "#ff0000" into "FFFF0000".
    QCOMPARE(book.style(QStringLiteral("Risk Ranking"), severity_cell).fill,
             QStringLiteral("FF") + stored.mid(1).toUpper());
    // Whatever the level's colour is, the text on it must be plain black or plain white.
    const QString font = book.style(QStringLiteral("Risk Ranking"), severity_cell).font_color;
    QVERIFY2(font == u"FF000000" || font == u"FFFFFFFF", qPrintable(font));
    // Rows from FIRST_DATA_ROW to the last one read back number last + 1 − FIRST_DATA_ROW; the
    // reported count is one higher than that.
    QCOMPARE(result.row_counts.value(QStringLiteral("Risk Ranking")),
             book.last_row(QStringLiteral("Risk Ranking")) + 2 - FIRST_DATA_ROW);
    QCOMPARE(result.row_counts.value(QStringLiteral("Participants")), 2);

    // The Review sheet: the register's texts, its severity cells in their colours.
    const RiskRow& risk = register_rows.first();
    QCOMPARE(book.row(QStringLiteral("Review"), 6).mid(0, 8),
             QStringList({QStringLiteral("Node 1"), QStringLiteral("High flow"), QStringLiteral("Control valve fails open"),
                          risk.likelihood, QStringLiteral("Overpressure"), risk_before_text(risk.severity_before, risk.ratings),
                          QString(), risk_after_text(risk.severity_after, risk.likelihood_after)}));
    // F6 holds the risk before and H6 the risk after; each takes the colour of its own severity,
    // so a mix-up of the two would show when their colours differ.
    for (const auto& [cell, severity] : {qMakePair(QStringLiteral("F6"), risk.severity_before),
                                         qMakePair(QStringLiteral("H6"), risk.severity_after)}) {
        const auto style = book.style(QStringLiteral("Review"), cell);
        QCOMPARE(style.fill, QStringLiteral("FF") + fill_color(severity));
        QCOMPARE(style.font_color, QStringLiteral("FF") + contrast_text_color(severity->color));
        QVERIFY(style.wrap && style.top);
    }
    // The neighbouring consequence cell has no fill, so the colouring does not spill over the row.
    QCOMPARE(book.style(QStringLiteral("Review"), QStringLiteral("E6")).fill, QString());
    QCOMPARE(book.autofilter(QStringLiteral("Review")), QStringLiteral("A5:J6"));
}

// Takes awkward texts through the whole export and back, where cell_text and escape_round_trip
// test the two functions separately.
void ExcelExportTest::texts_come_back_as_typed()
{
    const QString pair = QString::fromUtf16(u"\U0001F600");
    // 32754 letters put the pair across the cut again, and 8000 more characters make sure that a
    // cut is needed.
    const QString long_text = repeated(QStringLiteral("a"), 32754) + pair + repeated(QStringLiteral("b"), 8000);
    const qint64 node = insert_node(project_, QStringLiteral("N-2"), long_text).value_or(0);
    // One note combines three cases: a look-alike that must stay literal, a CRLF that becomes a
    // single line feed, and a form feed that is dropped.
    insert_node_note(project_, node, QStringLiteral("cell _x0041_ stays\r\nsecond\x0c line"));
    // Escapes lengthen what the file stores: a long run of them still fits the cell.
    insert_node(project_, QStringLiteral("N-3"), repeated(QStringLiteral("_x0041_"), 40000));
    // Every width of UTF-8, and a lone surrogate (stored as what its UTF-8 form reads back as).
    const QString wide = QString::fromUtf16(u"tab\there \u00e9\u00df \u2014 \u4e2d\u6587 \U0001F600 _x00e9_ end");
    insert_node(project_, QStringLiteral("N-4"), wide);
    // A high surrogate without its partner is not valid UTF-16, so the expected text below is
    // passed through the same UTF-8 conversion instead of being compared as typed.
    const QString lone = QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" half");
    insert_node(project_, QStringLiteral("N-5"), lone);
    // Short enough to fit, until its escapes are counted.
    insert_node(project_, QStringLiteral("N-6"), repeated(QStringLiteral("_x0041_"), 30000));

    const QString target = out_->filePath(QStringLiteral("texts.xlsx"));
    export_project_to_excel(project_, target, {QStringLiteral("nodes")});
    XlsxReadback book(target);
    QVERIFY(book.ok());
    const QString marker = QString::fromUtf16(TRUNCATION_MARKER);
    // Natural order: N-2, N-3, Node 1.
    QCOMPARE(book.text(QStringLiteral("Nodes"), QStringLiteral("A6")), QStringLiteral("N-2"));
    const QString cut = book.text(QStringLiteral("Nodes"), QStringLiteral("B6"));
    QCOMPARE(cut.size(), 32754 + marker.size());
    QCOMPARE(cut, repeated(QStringLiteral("a"), 32754) + marker);
    // The last character before the marker must not be the first half of a split pair.
    QVERIFY(!cut.at(cut.size() - marker.size() - 1).isHighSurrogate());
    QCOMPARE(book.text(QStringLiteral("Nodes"), QStringLiteral("E6")), QStringLiteral("cell _x0041_ stays\nsecond line"));
    const QString escapes = book.text(QStringLiteral("Nodes"), QStringLiteral("B7"));
    QVERIFY(escapes.endsWith(marker));
    // The start must read back as whole look-alikes, which shows that the kept part was escaped
    // properly and not cut first and decoded wrongly.
    QVERIFY(escapes.startsWith(QStringLiteral("_x0041__x0041_")));
    QVERIFY(escapes.size() <= MAX_CELL_CHARS);
    QCOMPARE(book.text(QStringLiteral("Nodes"), QStringLiteral("B8")), wide);
    QCOMPARE(book.text(QStringLiteral("Nodes"), QStringLiteral("B9")), QString::fromUtf8(lone.toUtf8()));
    const QString fitted = book.text(QStringLiteral("Nodes"), QStringLiteral("B10"));
    QVERIFY(fitted.endsWith(marker));
    QVERIFY(fitted.startsWith(QStringLiteral("_x0041__x0041_")));
}

void ExcelExportTest::review_only_sheet()
{
    set_client(project_, QStringLiteral("NIMBO"), QString(), png_of_size(100, 40));
    const QString target = out_->filePath(QStringLiteral("review.xlsx"));
    // An unknown section beside a known one is ignored; refused_exports covers a selection in
    // which nothing is known.
    const ExportResult result =
        export_project_to_excel(project_, target, {QStringLiteral("review"), QStringLiteral("no_such_section")});
    XlsxReadback book(target);
    QCOMPARE(book.sheet_names(), QStringList{QStringLiteral("Review")});
    QCOMPARE(book.text(QStringLiteral("Review"), QStringLiteral("A2")), QStringLiteral("NIMBO")); // short name fallback
    QCOMPARE(book.text(QStringLiteral("Review"), QStringLiteral("A4")), QStringLiteral("Review"));
    // A logo lower than the 60-pixel target is placed at its own size and not enlarged.
    QCOMPARE(book.image_size(QStringLiteral("Review")), qMakePair(100, 40));
    QCOMPARE(book.row(QStringLiteral("Review"), 6).mid(0, 3),
             QStringList({QStringLiteral("Node 1"), QStringLiteral("High flow"), QStringLiteral("Control valve fails open")}));
    QCOMPARE(result.row_counts.value(QStringLiteral("Review")), 1);
    QCOMPARE(book.autofilter(QStringLiteral("Review")), QStringLiteral("A5:J6"));
}

// Without a ranking list the sheet is still written, with a message in the first data row. That
// message is not counted as data, so the row count stays 0 while the last row is 6.
void ExcelExportTest::project_without_risk_ranking_list()
{
    exec(project_, QStringLiteral("DELETE FROM risk_ranking_lists"));
    const QString target = out_->filePath(QStringLiteral("rr.xlsx"));
    const ExportResult result = export_project_to_excel(project_, target, {QStringLiteral("risk_ranking")});
    XlsxReadback book(target);
    QCOMPARE(book.text(QStringLiteral("Risk Ranking"), QStringLiteral("A6")),
             QStringLiteral("No risk ranking setup found for this project."));
    QCOMPARE(book.last_row(QStringLiteral("Risk Ranking")), 6);
    QVERIFY(qAbs(book.column_width(QStringLiteral("Risk Ranking"), 1) - 50) < 1);
    QCOMPARE(result.row_counts.value(QStringLiteral("Risk Ranking")), 0);
}

// Dropping a table makes one sheet fail while it is being read. The export is expected to carry
// on, report the failure in the result, and still save the workbook with the other sheet intact.
void ExcelExportTest::unreadable_sheet_is_reported()
{
    exec(project_, QStringLiteral("DROP TABLE general_notes"));
    const QString target = out_->filePath(QStringLiteral("broken.xlsx"));
    const ExportResult result =
        export_project_to_excel(project_, target, {QStringLiteral("project"), QStringLiteral("participants")});
    QCOMPARE(result.errors.size(), 1);
    QVERIFY2(result.errors.first().startsWith(QStringLiteral("Project sheet: ")), qPrintable(result.errors.first()));
    QVERIFY(result.errors.first().contains(QStringLiteral("general_notes")));
    // The failure is also recorded in the study's own errorlogs table, exactly once, under the
    // function that failed.
    QCOMPARE(scalar_int(project_, QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE unit = 'excel_export' "
                                                 "AND function = 'rows_project'")),
             std::optional<qint64>(1));
    XlsxReadback book(target);
    // The failed sheet keeps its column headers but gets no data rows, not even those that could
    // have been read before the failure.
    QCOMPARE(book.row(QStringLiteral("Project"), 5), QStringList({QStringLiteral("Field"), QStringLiteral("Value")}));
    QCOMPARE(book.last_row(QStringLiteral("Project")), 5);
    QCOMPARE(result.row_counts.value(QStringLiteral("Project")), 0);
    QCOMPARE(result.row_counts.value(QStringLiteral("Participants")), 1); // the other sheets are whole
}

// The extension is recognised whatever its case, and the typed name is otherwise kept. A different
// extension is not replaced: "book.xls" becomes "book.xls.xlsx".
void ExcelExportTest::path_suffix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << QStringLiteral("book") << QStringLiteral("book.xlsx");
    QTest::newRow("upper case") << QStringLiteral("BOOK.XLSX") << QStringLiteral("BOOK.XLSX");
    QTest::newRow("other extension") << QStringLiteral("book.xls") << QStringLiteral("book.xls.xlsx");
}

void ExcelExportTest::path_suffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    const ExportResult result =
        export_project_to_excel(project_, out_->filePath(typed), {QStringLiteral("participants")});
    // The result must name the file really written, not the path as typed.
    QCOMPARE(result.xlsx_path, out_->filePath(written));
    QVERIFY(QFileInfo(out_->filePath(written)).isFile());
}

// Both refusals must come before anything is created, which the empty folder listing at the end
// confirms.
void ExcelExportTest::refused_exports()
{
    const QString missing = out_->filePath(QStringLiteral("missing"));
    try {
        export_project_to_excel(project_, missing + QStringLiteral("/book.xlsx"), ALL_SECTIONS);
        // QFAIL records the failure and returns without throwing, so the handler below cannot
        // swallow it.
        QFAIL("a missing folder was accepted");
    } catch (const ExportFolderMissingError& e) {
        QCOMPARE(e.folder(), QDir::toNativeSeparators(missing));
    }
    try {
        // Choosing PDFs does not rescue the export: with no known section the selection counts as
        // empty.
        export_project_to_excel(project_, out_->filePath(QStringLiteral("book.xlsx")), {QStringLiteral("nothing")},
                                {QStringLiteral("drawings")});
        QFAIL("an empty selection was accepted");
    } catch (const ExportRefusedError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("No sections selected for export."));
    }
    // The listing includes hidden entries, so it would also show a temporary file, a PDF folder or
    // a newly made "missing" folder.
    QCOMPARE(QDir(out_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

void ExcelExportTest::failed_save_leaves_nothing_data()
{
    QTest::addColumn<bool>("read_only_folder");
    QTest::newRow("target cannot be replaced") << false;
    QTest::newRow("folder not writable") << true;
}

// Makes the save fail in one of two ways and checks that the target folder lists exactly the same
// entries afterwards.
void ExcelExportTest::failed_save_leaves_nothing()
{
    QFETCH(bool, read_only_folder);
    const QString folder = out_->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = QDir(folder).filePath(QStringLiteral("book.xlsx"));
    if (read_only_folder) {
        // The superuser can write into a read-only folder, so the save would succeed and the test
        // would prove nothing.
        if (geteuid() == 0)
            QSKIP("file permissions do not bind the superuser");
        // Read and execute rights still allow the folder to be listed and entered, but no file can
        // be created in it.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    } else {
        // A folder of that name: the finished workbook cannot be renamed over it.
        QVERIFY(QDir().mkpath(target));
    }
    // In the rename case the listing already holds the folder named book.xlsx, so the comparison
    // is with this snapshot and not with an empty list.
    const QStringList before = QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    // The outcome is kept in a flag and checked later, because a failing check returns at once and
    // would skip restoring the permissions.
    bool failed = false;
    try {
        export_project_to_excel(project_, target, ALL_SECTIONS);
    } catch (const ExportSaveDeniedError&) {
        failed = true;
    }
    // Without write access the temporary folder could not be cleaned up reliably, so it is given
    // back before the first check that can return.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(failed);
    QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), before);
}

// Compares the number of units announced beforehand with the progress messages actually sent; a
// bar sized by the first would otherwise stop short or overrun.
void ExcelExportTest::progress_counts_the_work()
{
    insert_drawing(project_, QStringLiteral("D-1"), QString(), QString(), fixtures::numbered_pdf(1));
    insert_drawing(project_, QStringLiteral("D-2"), QString(), QString());
    insert_document(project_, QStringLiteral("DOC-1"), QString(), QString(), fixtures::numbered_pdf(1));
    const QStringList sections{QStringLiteral("drawings"), QStringLiteral("nodes"), QStringLiteral("project")};
    const QStringList pdfs{QStringLiteral("drawings"), QStringLiteral("documents")}; // documents: no sheet
    const int units = count_work_units(project_, sections, pdfs);
    // Three sheets plus two drawings. D-2 counts although it has no PDF, and the document does
    // not, because its section is not among the sheets.
    QCOMPARE(units, 3 + 2);
    QStringList messages;
    export_project_to_excel(project_, out_->filePath(QStringLiteral("p.xlsx")), sections, pdfs, {},
                            [&messages](const QString& message) { messages << message; });
    QCOMPARE(messages.size(), units);
    // The PDFs are announced first, one message for each drawing, then the sheets in display
    // order: Project comes first although it was asked for last.
    QCOMPARE(messages,
             QStringList({QStringLiteral("Exporting Drawings PDFs..."), QStringLiteral("Exporting Drawings PDFs..."),
                          QStringLiteral("Writing the Project sheet..."), QStringLiteral("Writing the Drawings sheet..."),
                          QStringLiteral("Writing the Nodes sheet...")}));
    QVERIFY(!QFileInfo::exists(out_->filePath(QStringLiteral("Documents"))));
}

void ExcelExportTest::pdf_folders()
{
    const QByteArray pdf = fixtures::numbered_pdf(1);
    const qint64 first = insert_drawing(project_, QStringLiteral("P-1"), QStringLiteral("A"), QString(), pdf).value_or(0);
    // This number differs from the first in case alone, so the two file names would clash on a
    // file system that ignores case.
    insert_drawing(project_, QStringLiteral("p-1"), QStringLiteral("A"), QString(), pdf);
    insert_drawing(project_, QStringLiteral("D-9"), QString(), QString());
    AnnotationRecord label;
    label.kind = QStringLiteral("text");
    label.x = 100;
    label.y = 100;
    label.text = QStringLiteral("Check this");
    // Just the first drawing is annotated, which lets the two written files be compared with the
    // same source PDF.
    QVERIFY(insert_annotation(project_, QStringLiteral("drawing"), first, label));
    // Action 7 with a closeout without a document number, holding one attachment.
    exec(project_, QStringLiteral("INSERT INTO actions (id, action_text, action_num) VALUES (40, 'Fix it', 7)"));
    exec(project_, QStringLiteral("INSERT INTO action_closeouts (id, action_id) VALUES (3, 40)"));
    exec(project_, QStringLiteral("INSERT INTO action_closeout_attachments (id, closeout_id, document_number, revision, "
                                  "description, pdf_data) VALUES (12, 3, '', 'B', 'Photo', ?)"),
         pdf);

    const ExportResult result =
        export_project_to_excel(project_, out_->filePath(QStringLiteral("book.xlsx")), ALL_SECTIONS,
                                {QStringLiteral("drawings"), QStringLiteral("closeouts")});
    QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join(u'\n')));
    // Two drawings and one closeout attachment; D-9 has no PDF and is listed as skipped instead.
    QCOMPARE(result.pdfs_written, 3);
    QCOMPARE(result.skipped, QStringList{QStringLiteral("D-9")});
    QCOMPARE(result.pdf_dirs, QStringList({out_->filePath(QStringLiteral("Drawings")),
                                           out_->filePath(QStringLiteral("Closeout Attachments"))}));
    // The second name gets the suffix _1 to stay distinct without regard to case. Sorting by name
    // is case-sensitive here, so the capital P comes first.
    QCOMPARE(QDir(out_->filePath(QStringLiteral("Drawings"))).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("P-1_Rev_A.pdf"), QStringLiteral("p-1_Rev_A_1.pdf")}));
    // The folder is named after the action's number, 7, and not its id, 40. With an empty document
    // number the file name falls back to the attachment's id, 12.
    QCOMPARE(QDir(out_->filePath(QStringLiteral("Closeout Attachments/Action_7"))).entryList(QDir::Files),
             QStringList{QStringLiteral("attachment_12_Rev_B.pdf")});
    QVERIFY(!QFileInfo::exists(out_->filePath(QStringLiteral("Documents"))));
    // The mark-up is baked into the written file; the unmarked one is the stored PDF.
    QFile marked(out_->filePath(QStringLiteral("Drawings/P-1_Rev_A.pdf")));
    QFile plain(out_->filePath(QStringLiteral("Drawings/p-1_Rev_A_1.pdf")));
    QVERIFY(marked.open(QIODevice::ReadOnly) && plain.open(QIODevice::ReadOnly));
    QVERIFY(marked.readAll() != pdf);
    QCOMPARE(plain.readAll(), pdf);
    XlsxReadback book(out_->filePath(QStringLiteral("book.xlsx")));
    // Index 11 is the last of the twelve columns. The leading space is where the empty document
    // number would stand.
    QCOMPARE(book.row(QStringLiteral("Closeouts"), 6).value(11), QStringLiteral(" Rev B \u2014 Photo"));
}

// Expected sizes follow from a target height of 60: 600 by 300 shrinks by five to 120 by 60, and
// 100 by 40 is already low enough. Scaling 1 by 500 would give a width of 0.12, which is held at
// one pixel. A width and height of 0 mean that no image is expected.
void ExcelExportTest::logo_data()
{
    QTest::addColumn<QByteArray>("logo");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("error");
    QTest::newRow("wide, scaled down") << png_of_size(600, 300) << 120 << 60 << QString();
    QTest::newRow("small, unscaled") << png_of_size(100, 40) << 100 << 40 << QString();
    QTest::newRow("tall and thin") << png_of_size(1, 500) << 1 << 60 << QString();
    QTest::newRow("undecodable") << QByteArray("not an image") << 0 << 0
                                 << QStringLiteral("Client logo could not be read: ");
}

void ExcelExportTest::logo()
{
    QFETCH(QByteArray, logo);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, error);
    set_client(project_, QStringLiteral("C"), QString(), logo);
    const QString target = out_->filePath(QStringLiteral("logo.xlsx"));
    const ExportResult result =
        export_project_to_excel(project_, target, {QStringLiteral("project"), QStringLiteral("nodes")});
    XlsxReadback book(target);
    // Each sheet carries its own placed logo, so the size and the count are checked sheet by
    // sheet.
    for (const QString& sheet : book.sheet_names()) {
        QCOMPARE(book.image_size(sheet), qMakePair(width, height));
        QCOMPARE(book.image_count(sheet), width > 0 ? 1 : 0);
    }
    if (error.isEmpty()) {
        QVERIFY(result.errors.isEmpty());
    } else {
        // An unreadable logo is reported once, not once for each of the two sheets, and the
        // workbook is still written.
        QCOMPARE(result.errors.size(), 1);
        QVERIFY2(result.errors.first().startsWith(error), qPrintable(result.errors.first()));
    }
}

void ExcelExportTest::lanczos_keeps_colours()
{
    // A flat colour stays flat; a transparent half lends no colour to the opaque half.
    QImage image(600, 300, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 10));
    // The right half is fully transparent but still holds bright green in its colour channels,
    // which would leak into the edge if the filter averaged colours without weighting them by
    // alpha.
    for (int y = 0; y < 300; ++y)
        for (int x = 300; x < 600; ++x)
            image.setPixelColor(x, y, QColor(0, 255, 0, 0));
    const QImage scaled = lanczos_scaled(image, 120, 60);
    QCOMPARE(scaled.size(), QSize(120, 60));
    // Scaling by five moves the edge from column 300 to column 60, so these three columns lie well
    // inside the opaque half. One step of difference allows for rounding.
    for (int x : {0, 30, 50}) {
        const QColor c = scaled.pixelColor(x, 30);
        QVERIFY2(qAbs(c.red() - 200) <= 1 && qAbs(c.green() - 40) <= 1 && qAbs(c.blue() - 10) <= 1 && c.alpha() == 255,
                 qPrintable(c.name(QColor::HexArgb)));
    }
    // At the edge the filter rings a little, but the hidden green never shows.
    for (int x = 55; x < 62; ++x) {
        const QColor c = scaled.pixelColor(x, 30);
        QVERIFY2(c.alpha() == 0 || qAbs(c.green() - 40) <= 8, qPrintable(c.name(QColor::HexArgb)));
    }
    QCOMPARE(scaled.pixelColor(100, 30).alpha(), 0);
    // The written PNG carries no resolution, so the workbook places it pixel for pixel.
    const QByteArray png = prepare_logo(png_of_size(600, 300), LOGO_TARGET_HEIGHT_PX);
    // pHYs is the PNG chunk that records the pixel density; with it present, a reader could scale
    // the picture by its resolution.
    QVERIFY(!png.contains("pHYs"));
    QCOMPARE(QImage::fromData(png).size(), QSize(120, 60));
}

TOLVANE_TEST_GUILESS_MAIN(ExcelExportTest)
#include "test_excel_export.moc"

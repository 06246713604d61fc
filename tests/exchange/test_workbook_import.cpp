// The workbook import: what a study export becomes in the project, what is refused without a trace,
// and that the check (dry run) tells exactly what the import then writes.
#include "core/connection.h"
#include "core/db_operations.h"
#include "exchange/workbook_import.h"
#include "test_main.h"
#include "test_support.h"
#include "xlsx_builder.h"

#include <QtTest>

using namespace tolvane;
using test::ImportRow;
using test::XlsxBuilder;

// Tests the import through its library functions, without the command line. Rows of field values
// become a workbook in a temporary folder; plan_workbook_import reads it with the given settings
// and returns a plan with the refusal, the skipped rows and the expected summary;
// write_workbook_import then carries out that plan. The plan has to come first, since the write
// takes it in place of a path, and can_write tells whether the write may run. Results are compared
// with the project's tables and, where nothing may change, with a text snapshot of them taken
// before.
Q_DECLARE_METATYPE(XlsxBuilder::Strings)

namespace {

// Makes one workbook row from pairs of field key and text. Numbers are given as text too, so that
// a test can tell 4.0 from 4 as input.
ImportRow row(std::initializer_list<std::pair<const char*, QString>> values)
{
    ImportRow r;
    for (const auto& [key, value] : values)
        r.insert(QString::fromLatin1(key), value);
    return r;
}

// Every row of every table, so that "unchanged" means unchanged.
QString snapshot(Connection c)
{
    QStringList out;
    for (const QString& table : c.table_names()) {
        // These two tables are left out of the comparison. sqlite_sequence is SQLite's own record
        // of the highest AUTOINCREMENT ids and holds no project content, and a row added to
        // errorlogs does not count as a change here.
        if (table == QStringLiteral("errorlogs") || table == QStringLiteral("sqlite_sequence"))
            continue;
        // The fixed order makes two snapshots of equal tables equal as text; without it SQLite may
        // return rows in any order. The quotes keep a table name from being read as a keyword.
        Query q(c, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
        while (q.next()) {
            QStringList cells;
            // NULL is written as a word, so that a NULL which becomes an empty string, or the
            // reverse, shows up as a difference.
            for (int i = 0; i < q.column_count(); ++i)
                cells << (q.is_null(i) ? QStringLiteral("NULL") : q.text(i));
            // Each line starts with its table's name, so equal rows in two tables stay distinct
            // and a failed comparison shows where the change is.
            out << table + u':' + cells.join(u'|');
        }
    }
    return out.join(u'\n');
}

qint64 count(const Connection& c, const QString& table)
{
    return test::count_rows(c, table);
}

// Gives the project a copy of the default matrix from the main database, after which an import has
// a ranking to map its codes onto and needs no new one. A failed QVERIFY marks the test as failed
// but returns from this helper only, so the calling test runs on.
void use_default_matrix(test::TempEnvironment& env, const Connection& project)
{
    Connection main = env.main_db();
    for (const RiskRankingList& list : get_risk_ranking_lists(main))
        if (list.name == QStringLiteral("Default Risk Matrix"))
            QVERIFY(copy_risk_ranking_to_project(list.id, main, project));
}

QString save(const test::TempEnvironment& env, const XlsxBuilder& book, const QString& name = QStringLiteral("book.xlsx"))
{
    const QString path = env.path(name);
    // QVERIFY cannot be used here: it leaves the function with a plain return, which does not
    // compile where a QString is returned. qFatal ends the whole test program instead.
    if (!book.save(path))
        qFatal("could not write the workbook");
    return path;
}

// The rows of the worked example: three numbered recommendations with a gap, two people in one cell,
// the same deviation under two nodes, a repeated cause, a row without a number.
QList<ImportRow> example_rows()
{
    // With the default header row 9 these are sheet rows 10 to 14, the numbers that skipped rows
    // are reported under. Row 14 names recommendation 3 again with another text, and row 10 mixes
    // the spelling of codes (p, 4.0, h), so that both the merging of repeats and the reading of
    // codes are put to use.
    return {
        row({{"node_name", QStringLiteral("Node 1")},
             {"node_desc", QStringLiteral("Feed drum")},
             {"deviation", QStringLiteral("1: High Flow")},
             {"cause", QStringLiteral("1: Control valve fails open")},
             {"cause_comment", QStringLiteral("Seen in 2019")},
             {"cause_likelihood", QStringLiteral("3")},
             {"consequence", QStringLiteral("1: Overpressure of the drum")},
             {"consequence_comment", QStringLiteral("Design 10 barg")},
             {"consequence_category", QStringLiteral("p")},
             {"consequence_severity", QStringLiteral("4.0")},
             {"risk_before", QStringLiteral("h")},
             {"safeguard", QStringLiteral("1: PSV-101")},
             {"safeguard_comment", QStringLiteral("Tested yearly")},
             {"likelihood_after", QStringLiteral("1")},
             {"risk_after", QStringLiteral("L")},
             {"recommendation", QStringLiteral("3: Install high level alarm")},
             {"assigned_to", QStringLiteral("J. Smith; A. Jones")},
             {"due_date", QStringLiteral("2025-03-01")}}),
        row({{"node_name", QStringLiteral("Node 1")},
             {"deviation", QStringLiteral("1: High Flow")},
             {"cause", QStringLiteral("1: Control valve fails open")},
             {"consequence", QStringLiteral("1: Overpressure of the drum")},
             {"safeguard", QStringLiteral("2: High pressure alarm")},
             {"recommendation", QStringLiteral("1: Check the relief case")},
             {"assigned_to", QStringLiteral("A. Jones")}}),
        row({{"node_name", QStringLiteral("Node 2")},
             {"deviation", QStringLiteral("1: High Flow")},
             {"cause", QStringLiteral("Blocked outlet")},
             {"cause_likelihood", QStringLiteral("2")},
             {"consequence", QStringLiteral("Pump deadheads")},
             {"consequence_category", QStringLiteral("E")},
             {"consequence_severity", QStringLiteral("2")},
             {"risk_before", QStringLiteral("M")},
             {"recommendation", QStringLiteral("5: Review pump minimum flow")}}),
        row({{"node_name", QStringLiteral("Node 2")},
             {"deviation", QStringLiteral("2: Low Flow")},
             {"cause", QStringLiteral("Strainer blocked")},
             {"recommendation", QStringLiteral("Consider a duty/standby strainer")}}),
        row({{"node_name", QStringLiteral("Node 2")},
             {"deviation", QStringLiteral("2: Low Flow")},
             {"cause", QStringLiteral("Strainer blocked")},
             {"recommendation", QStringLiteral("3: Install high level alarm (again)")}}),
    };
}

// What the check promised and what the write reported. When the plan may not be written, written
// keeps its default values.
struct Imported
{
    WorkbookImportPlan plan;
    WorkbookImportSummary written;
};

Imported import_book(const Connection& project, const QString& path, bool create = true,
                     WorkbookImportSettings settings = {})
{
    // Settings without any columns stand for "use the project's own". A test that wants to change
    // one column has to start from get_workbook_import_settings, because settings with at least
    // one column are taken as they are.
    if (settings.columns.isEmpty())
        settings = get_workbook_import_settings(project);
    Imported result;
    result.plan = plan_workbook_import(project, path, settings);
    // The same consent is passed to both calls. A refused plan skips the write, so tests of
    // refusals can use this helper and then look at the plan alone.
    if (result.plan.can_write(create))
        result.written = write_workbook_import(project, result.plan, create);
    return result;
}

} // namespace

// The tests that touch a project make their own temporary environment and the others call
// functions on plain values, so no slot depends on what an earlier one left behind.
class TestWorkbookImport final : public QObject
{
    Q_OBJECT

private slots:
    void imports_a_study_export_data();
    void imports_a_study_export();
    void builds_a_risk_ranking_from_the_codes();
    void maps_codes_onto_the_project_risk_ranking();
    void refusals_leave_every_table_unchanged_data();
    void refusals_leave_every_table_unchanged();
    void failed_write_rolls_back_everything_data();
    void failed_write_rolls_back_everything();
    void check_and_import_agree_data();
    void check_and_import_agree();
    void risk_codes_that_are_no_codes_data();
    void risk_codes_that_are_no_codes();
    void action_numbers_continue_after_the_project();
    void placeholders_are_capped();
    void header_row_setting_data();
    void header_row_setting();
    void settings_are_stored_and_defaulted();
    void preferred_sheet_data();
    void preferred_sheet();
};

void TestWorkbookImport::imports_a_study_export_data()
{
    // The enum can be a column type because of the Q_DECLARE_METATYPE at the top, which has to
    // stand outside any namespace. The three rows store the same content in different kinds of
    // cell and are held to the same expected result.
    QTest::addColumn<XlsxBuilder::Strings>("strings");
    QTest::addColumn<bool>("formulas");
    QTest::newRow("shared strings") << XlsxBuilder::Strings::Shared << false;
    QTest::newRow("inline strings") << XlsxBuilder::Strings::Inline << false;
    QTest::newRow("formulas with cached values") << XlsxBuilder::Strings::Shared << true;
}

void TestWorkbookImport::imports_a_study_export()
{
    QFETCH(XlsxBuilder::Strings, strings);
    QFETCH(bool, formulas);
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const QString path = save(env, test::study_workbook(example_rows(), strings, formulas));
    const Imported r = import_book(project, path);
    QCOMPARE(r.plan.refusal, WorkbookImportRefusal::None);
    // A new project has no risk ranking and the rows carry risk codes. The import still goes
    // through because import_book gives its consent by default.
    QVERIFY(r.plan.needs_new_risk_ranking);

    // Participants, sorted, once each.
    QStringList people;
    for (const Participant& p : get_participants(project))
        people << p.name.value_or(QString());
    QCOMPARE(people, (QStringList{QStringLiteral("A. Jones"), QStringLiteral("J. Smith")}));
    // Index 1 relies on the sorted order just checked: A. Jones is 0, J. Smith is 1.
    const qint64 smith = get_participants(project).at(1).id;

    // Actions 1, 3 and 5 from the workbook, 2 and 4 as empty placeholders.
    QStringList actions;
    // Row 10 assigns recommendation 3 to "J. Smith; A. Jones". Both become participants, but an
    // action has one responsible person, and that is the first one named.
    Query q(project, QStringLiteral("SELECT action_num, action_text, responsible_id, due_date FROM actions ORDER BY action_num"));
    while (q.next())
        actions << QStringLiteral("%1|%2|%3|%4").arg(q.text(0), q.text(1), q.is_null(2) ? QStringLiteral("-") : q.text(2),
                                                      q.opt_text(3).value_or(QStringLiteral("-")));
    // Action 3 keeps the text of row 10; the later "Install high level alarm (again)" in row 14
    // does not replace it. The number and colon before each text are stripped.
    QCOMPARE(actions, (QStringList{QStringLiteral("1|Check the relief case|%1|-").arg(get_participants(project).at(0).id),
                                   QStringLiteral("2||-|-"),
                                   QStringLiteral("3|Install high level alarm|%1|2025-03-01").arg(smith),
                                   QStringLiteral("4||-|-"), QStringLiteral("5|Review pump minimum flow|-|-")}));
    // Four rows carry a number, but 3 occurs twice, so three recommendations remain. The highest
    // number is 5, which leaves 5 - 3 = 2 gaps to fill.
    QCOMPARE(r.written.recommendations, 3);
    QCOMPARE(r.written.placeholders, 2);
    QVERIFY(workbook_import_summary_text(r.written).contains(QStringLiteral("  Recommendations:   3 (2 gap placeholders inserted)\n")));
    // Closeouts name the responsible person as originator.
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT c.originator_id FROM action_closeouts c JOIN actions a ON a.id = "
                                                "c.action_id WHERE a.action_num = 3")),
             std::optional<qint64>(smith));
    // Actions 1 and 3 have somebody assigned. Action 5 and the two placeholders have nobody, so
    // they get no closeout.
    QCOMPARE(count(project, QStringLiteral("action_closeouts")), 2);

    // Nodes keep their names; the same deviation under two nodes is two deviations.
    const QList<NodeSummary> nodes = get_nodes(project);
    QCOMPARE(nodes.size(), 2);
    // The description is given in row 10 alone. Row 11 names the same node without one and does
    // not clear it.
    QCOMPARE(get_node_details(project, nodes[0].id)->description, std::optional<QString>(QStringLiteral("Feed drum")));
    QCOMPARE(get_node_deviations(project, nodes[0].id).size(), 1);
    QCOMPARE(get_node_deviations(project, nodes[0].id).at(0).deviation_text, QStringLiteral("High Flow"));
    const QList<NodeDeviation> second = get_node_deviations(project, nodes[1].id);
    QCOMPARE(second.size(), 2);
    QCOMPARE(second[0].deviation_text, QStringLiteral("High Flow"));
    QCOMPARE(second[1].deviation_text, QStringLiteral("Low Flow"));
    QCOMPARE(second[1].display_order, std::optional<qint64>(2));

    // The repeated cause is one cause, with both safeguards, one consequence and its notes.
    const QList<WorksheetEntry> causes = get_causes_for_deviation(project, get_node_deviations(project, nodes[0].id).at(0).id);
    QCOMPARE(causes.size(), 1);
    QCOMPARE(causes[0].text, QStringLiteral("Control valve fails open"));
    // Rows 10 and 11 repeat the consequence as well as the cause, so it is found once; their
    // safeguards differ, which makes two.
    QCOMPARE(get_consequences_for_cause(project, causes[0].id).size(), 1);
    QCOMPARE(get_safeguards_for_cause(project, causes[0].id).size(), 2);
    QStringList notes;
    for (const WorksheetEntry& n : get_notes_for_cause(project, causes[0].id))
        notes << n.text;
    // All three comments end up as notes of the cause. The two that come from a consequence or a
    // safeguard get a prefix that tells their source, while the cause's own comment stays as it
    // was.
    QCOMPARE(notes, (QStringList{QStringLiteral("Seen in 2019"), QStringLiteral("Consequence comment: Design 10 barg"),
                                 QStringLiteral("Safeguard comment: Tested yearly")}));
    // Links: action 3 and action 1 to the first cause; the row without a number links nothing.
    QStringList linked;
    for (const CauseAction& a : get_actions_for_cause(project, causes[0].id))
        linked << QString::number(a.action_num.value_or(0));
    // Listed by action number, not in the order of the rows, where 3 came before 1.
    QCOMPARE(linked, (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    // Row 10 links its cause to action 3, row 11 to 1, row 12 to 5 and row 14 to 3. Row 13 has no
    // number, so four links come from five rows.
    QCOMPARE(count(project, QStringLiteral("cause_actions")), 4);
    QVERIFY(std::any_of(r.plan.skipped.cbegin(), r.plan.skipped.cend(), [](const SkippedRow& s) {
        // Fourth data row under header row 9, hence 9 + 4 = 13.
        return s.row == 13 && s.reason.startsWith(QStringLiteral("recommendation without a number"));
    }));

    // Risk: the cause's likelihood is the level labelled 3; the rating in category P is level 4.
    const auto likelihood = get_cause_likelihood(project, causes[0].id);
    // The new ranking takes its labels from the codes, so code 3 gives a level labelled 3. With no
    // likelihood set, the lookup runs with id 0 and the comparison fails instead of passing
    // unnoticed.
    QCOMPARE(scalar_text(project, QStringLiteral("SELECT label FROM risk_likelihood_levels WHERE id = ?"), likelihood.value_or(0)),
             std::optional<QString>(QStringLiteral("3")));
    // The cells said 4.0 and p: the severity is read as a number and the category code is put into
    // capitals, which gives 4/P.
    QCOMPARE(scalar_text(project, QStringLiteral("SELECT l.label || '/' || k.code FROM consequence_category_ratings r "
                                                 "JOIN risk_consequence_levels l ON l.id = r.consequence_level_id "
                                                 "JOIN risk_criteria_categories k ON k.id = r.category_id "
                                                 "WHERE r.consequence_id = ?"),
                         get_consequences_for_cause(project, causes[0].id).at(0).id),
             std::optional<QString>(QStringLiteral("4/P")));
    // Likelihoods come from rows 10 and 12, as do the ratings (P at 4, E at 2). Row 10 alone has a
    // likelihood after safeguards.
    QCOMPARE(r.written.cause_likelihoods, 2);
    QCOMPARE(r.written.consequence_ratings, 2);
    QCOMPARE(r.written.after_likelihoods, 1);
}

void TestWorkbookImport::builds_a_risk_ranking_from_the_codes()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    // Cells (1,1) L, (1,2) M, (2,2) H, (3,3) S; categories P, E, B, S%2, H of which only four fit (the
    // per cent sign is the workbook's text, never a pattern).
    const auto r = [](const char* category, const char* severity, const char* likelihood, const char* outcome) {
        // Node, deviation and cause are the same in all rows, but the consequence text ends in the
        // category code. That makes five consequences with one rating each, so a category over the
        // cap costs exactly one rating.
        return row({{"node_name", QStringLiteral("N")},
                    {"deviation", QStringLiteral("D")},
                    {"cause", QStringLiteral("C")},
                    {"consequence", QStringLiteral("Q") + QLatin1String(category)},
                    {"consequence_category", QLatin1String(category)},
                    {"consequence_severity", QLatin1String(severity)},
                    {"cause_likelihood", QLatin1String(likelihood)},
                    {"risk_before", QLatin1String(outcome)}});
    };
    // Severities and likelihoods both run from 1 to 3, giving three levels each. The last two rows
    // name the same cell, (3,3) with outcome S, so five rows fill four matrix cells.
    const QString path = save(env,
                              test::study_workbook({r("P", "1", "1", "L"), r("E", "1", "2", "M"), r("B", "2", "2", "H"),
                                                    r("S%2", "3", "3", "S"), r("H", "3", "3", "S")}));
    const WorkbookImportPlan plan = plan_workbook_import(project, path, get_workbook_import_settings(project));
    QCOMPARE(plan.new_likelihood_levels, 3);
    QCOMPARE(plan.new_consequence_levels, 3);
    // The question counts the categories the import makes, not the codes over the cap.
    QCOMPARE(plan.new_categories, 4);
    QCOMPARE(workbook_import_create_question(plan),
             QStringLiteral(
                 "This project has no risk ranking configured yet.\n\nA new one will be created from this file:\n"
                 "  3 likelihood level(s)\n  3 consequence level(s)\n  4 categories (1 skipped, cap reached)\n\n"
                 "Continue?"));
    QStringList reasons;
    for (const SkippedRow& skipped : plan.skipped)
        reasons << skipped.reason;
    // In code order the categories are B, E, H, P, S%2, so the cap of 4 drops the last. The
    // message has to show S%2 as it stands: a later arg() call on text that already contains it
    // would take the %2 for a placeholder.
    QVERIFY2(reasons.contains(
                 QStringLiteral("the rating of category 'S%2' is skipped: the risk ranking holds at most 4 "
                                "categories")),
             qPrintable(reasons.join(QLatin1Char('\n'))));
    // Making a ranking needs consent. The same plan is written below with the flag set to true, so
    // it need not be made again.
    QVERIFY(!plan.can_write(false));
    const WorkbookImportSummary s = write_workbook_import(project, plan, true);

    const qint64 list = *get_project_risk_ranking_list_id(project);
    QStringList categories;
    for (const RiskCategory& c : get_risk_criteria_categories(project, list))
        categories << c.name + u'=' + c.code.value_or(QString());
    // The workbook supplies codes and no names, so each new category is named after its code.
    QCOMPARE(categories, (QStringList{QStringLiteral("B=B"), QStringLiteral("E=E"), QStringLiteral("H=H"), QStringLiteral("P=P")}));
    QStringList severities;
    for (const RiskLevel& l : get_risk_levels(project, QString::fromLatin1(RISK_SEVERITY_LEVELS), list))
        severities << l.value(0) + u' ' + l.value(1);
    // The outcomes are in order of rising severity, L, M, H, S, each with its own colour.
    // Alphabetical order would have put H first.
    QCOMPARE(severities, (QStringList{QStringLiteral("L #4CAF50"), QStringLiteral("M #FFEB3B"), QStringLiteral("H #FF9800"),
                                      QStringLiteral("S #F44336")}));
    // The dropped category S%2 was used by one row, so one rating is lost. Its matrix cell
    // remains, because category H fills the same one.
    QCOMPARE(s.ratings_skipped, 1);
    QCOMPARE(s.reconstruction->categories_skipped, 1);
    QCOMPARE(s.reconstruction->matrix_cells, 4);
    QCOMPARE(count(project, QStringLiteral("risk_matrix_cells")), 4);
    const QString text = workbook_import_summary_text(s);
    QVERIFY2(text.contains(QStringLiteral("  Ratings skipped (category cap reached): 1\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("    Categories:             4 (1 skipped, cap reached)\n")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("    Severity outcome levels: 4\n    Matrix cells:            4")), qPrintable(text));
}

void TestWorkbookImport::maps_codes_onto_the_project_risk_ranking()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    use_default_matrix(env, project);
    // The codes are positions in the project's lists: likelihood 2 is the second level, Unlikely,
    // and severity 5 the fifth, Catastrophic. The category " b " is trimmed and matched without
    // regard to case, which finds B, Business.
    const QString path = save(env, test::study_workbook({row({{"node_name", QStringLiteral("N")},
                                                              {"deviation", QStringLiteral("D")},
                                                              {"cause", QStringLiteral("C")},
                                                              {"cause_likelihood", QStringLiteral("2")},
                                                              {"consequence", QStringLiteral("Q")},
                                                              {"consequence_category", QStringLiteral(" b ")},
                                                              {"consequence_severity", QStringLiteral("5")},
                                                              {"likelihood_after", QStringLiteral("1.9")}})}));
    // Without consent for a new ranking, which is enough here because the project already has one.
    const Imported r = import_book(project, path, false);
    QVERIFY(!r.plan.needs_new_risk_ranking);
    QCOMPARE(r.written.consequence_ratings, 1);
    const qint64 cause = scalar_int(project, QStringLiteral("SELECT id FROM causes")).value_or(0);
    const qint64 consequence = scalar_int(project, QStringLiteral("SELECT id FROM consequences")).value_or(0);
    QCOMPARE(scalar_text(project, QStringLiteral("SELECT label FROM risk_likelihood_levels WHERE id = ?"),
                         get_cause_likelihood(project, cause).value_or(0)),
             std::optional<QString>(QStringLiteral("Unlikely")));
    // 1.9 is cut to 1, the level Rare. Rounding would give 2, Unlikely, the very level the cause
    // has, so a mix-up of the two would not be noticed with a code such as 2.1.
    QCOMPARE(scalar_text(project, QStringLiteral("SELECT label FROM risk_likelihood_levels WHERE id = ?"),
                         get_consequence_likelihood_after(project, consequence).value_or(0)),
             std::optional<QString>(QStringLiteral("Rare")));
    QCOMPARE(scalar_text(project, QStringLiteral("SELECT l.label || '/' || k.name FROM consequence_category_ratings r "
                                                 "JOIN risk_consequence_levels l ON l.id = r.consequence_level_id "
                                                 "JOIN risk_criteria_categories k ON k.id = r.category_id")),
             std::optional<QString>(QStringLiteral("Catastrophic/Business")));
    QCOMPARE(count(project, QStringLiteral("risk_likelihood_levels")), 5); // nothing added to the list
}

void TestWorkbookImport::refusals_leave_every_table_unchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Despite the column's name the key may also be sheet, which the test puts into the sheet
    // setting instead of the columns.
    QTest::addColumn<QString>("column_override"); // key=letters
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("message");
    const QByteArray good = test::study_workbook(example_rows()).bytes();
    QTest::newRow("not a workbook") << QByteArray("plain text") << QString() << int(WorkbookImportRefusal::FileError)
                                    << "The file is not an Excel workbook (.xlsx or .xlsm).";
    // Refused with the same FileError as the row before, so the message is what tells the two
    // cases apart.
    QTest::newRow(".xls") << (QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\0')) << QString()
                          << int(WorkbookImportRefusal::FileError) << "The file is an Excel 97-2003 workbook (.xls)";
    QTest::newRow("no data rows") << test::study_workbook({}).bytes() << QString() << int(WorkbookImportRefusal::NoData)
                                  << "No data rows found. Check the header row number.";
    // The small study's ranking has five levels, so 6 is the first likelihood that does not fit.
    QTest::newRow("likelihood beyond the project's levels")
        << test::study_workbook({row({{"node_name", QStringLiteral("N")}, {"cause_likelihood", QStringLiteral("6")}})}).bytes()
        << QString() << int(WorkbookImportRefusal::Mismatch)
        << "Import was not started - the file's risk ranking codes don't fit the project's current risk ranking:\n\n"
           "\u2022 Likelihood level 6 is referenced by the import, but the project's risk ranking only defines 5.\n\n"
           "Add the missing levels/categories";
    // Both problems are told in one message, so the user does not meet them one at a time. The
    // codes are listed in capitals and sorted: x comes first in the workbook, yet the message says
    // S, X.
    QTest::newRow("severity and categories beyond the project's")
        << test::study_workbook({row({{"consequence_severity", QStringLiteral("7")}, {"consequence_category", QStringLiteral("x")}}),
                                 row({{"consequence_category", QStringLiteral("S")}})})
               .bytes()
        << QString() << int(WorkbookImportRefusal::Mismatch)
        << "Import was not started - the file's risk ranking codes don't fit the project's current risk ranking:\n\n"
           "\u2022 Consequence/severity level 7 is referenced by the import, but the project's risk ranking only defines 5.\n"
           "\u2022 Category code(s) S, X are referenced by the import but not defined in the project's risk ranking (it "
           "defines: B, E, P).";
    // XFD is column 16384, the last of a worksheet, and XFE is the one right after it. The message
    // uses the field's display name, Cause, not its key.
    QTest::newRow("column past XFD") << good << QStringLiteral("cause=XFE") << int(WorkbookImportRefusal::BadColumns)
                                     << "These column letters are not columns of a worksheet (A to XFD): Cause: 'XFE'.";
    QTest::newRow("column with a digit") << good << QStringLiteral("node_name=I9") << int(WorkbookImportRefusal::BadColumns)
                                         << "These column letters are not columns of a worksheet (A to XFD): Node name: 'I9'.";
    QTest::newRow("unknown sheet") << good << QStringLiteral("sheet=Other") << int(WorkbookImportRefusal::FileError)
                                   << "The workbook has no sheet named 'Other'.";
}

void TestWorkbookImport::refusals_leave_every_table_unchanged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, column_override);
    QFETCH(int, refusal);
    QFETCH(QString, message);
    test::TempEnvironment env;
    const QString db = test::make_small_study(env, QStringLiteral("study.db"));
    Connection project = Connection::open(db);
    const QString path = env.path(QStringLiteral("book.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // Starting from the project's own settings keeps the columns filled, so import_book does not
    // replace the override with stored values.
    WorkbookImportSettings settings = get_workbook_import_settings(project);
    // The six characters of "sheet=" are cut off and the rest is the sheet name. Any other
    // override is split at the equals sign: cause=XFE sets the column cause to XFE.
    if (column_override.startsWith(QStringLiteral("sheet=")))
        settings.sheet = column_override.mid(6);
    else if (!column_override.isEmpty())
        settings.columns[column_override.section(u'=', 0, 0)] = column_override.section(u'=', 1);
    // Taken after the settings have been read, so that only the import lies between the two
    // snapshots.
    const QString before = snapshot(project);
    // Consent is given here, so a plan that cannot be written is refused for the reason under test
    // and not for want of permission.
    const Imported r = import_book(project, path, true, settings);
    QCOMPARE(int(r.plan.refusal), refusal);
    QVERIFY2(r.plan.message.startsWith(message), qPrintable(r.plan.message));
    QVERIFY(!r.plan.can_write(true));
    QCOMPARE(snapshot(project), before);
}

void TestWorkbookImport::failed_write_rolls_back_everything_data()
{
    // The table whose first insert is refused. The three rows make the write fail at its start, in
    // the middle and at its end, when different amounts of work have to be undone.
    QTest::addColumn<QString>("table");
    QTest::newRow("consequences") << "consequences";
    QTest::newRow("closeouts, the last step") << "action_closeouts";
    QTest::newRow("the new risk ranking, the first step") << "risk_matrix_cells";
}

void TestWorkbookImport::failed_write_rolls_back_everything()
{
    QFETCH(QString, table);
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    // Gives the actions table content of its own, so the test also shows that a rollback leaves
    // earlier rows in place.
    insert_action(project, QStringLiteral("An earlier action"));
    const QString path = save(env, test::study_workbook(example_rows()));
    // The plan is made before the trigger exists and passes can_write, so the failure below arises
    // in the write alone. This is the case a check cannot foresee.
    const WorkbookImportPlan plan = plan_workbook_import(project, path, get_workbook_import_settings(project));
    QVERIFY(plan.can_write(true));
    // A TEMP trigger belongs to this connection and does not enter the project file. RAISE(ABORT)
    // undoes the one failing statement and leaves the transaction open, so taking back all earlier
    // inserts is up to write_workbook_import.
    exec(project, QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                      .arg(table));
    const QString before = snapshot(project);
    QStringList steps;
    try {
        write_workbook_import(project, plan, true, [&](const QString& status, int) { steps << status; });
        // Reached only if the write did not throw, which would mean the trigger never met an
        // insert into that table.
        QFAIL("the write went through");
    } catch (const std::exception& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("refused by test")), e.what());
    }
    // An open transaction would block later work on this connection, and the snapshot below would
    // then show rows that are not yet decided on.
    QVERIFY(!project.in_transaction());
    QCOMPARE(snapshot(project), before);
    // The final status may not be sent before the write has succeeded, or a progress display would
    // announce an import that was then undone.
    QVERIFY(!steps.contains(QStringLiteral("Import complete.")));
}

void TestWorkbookImport::check_and_import_agree_data()
{
    QTest::addColumn<QList<ImportRow>>("rows");
    QTest::addColumn<bool>("default_matrix");
    QTest::addColumn<int>("earlier_actions");
    QTest::newRow("empty project, new risk ranking") << example_rows() << false << 0;
    // The three earlier actions take 1 to 3, so workbook number 1 becomes action 4.
    QTest::newRow("project with actions") << example_rows() << false << 3;
    QList<ImportRow> coded;
    // The different divisors make rows repeat some fields while others change. Row i = 7 gives
    // Node 1, deviation 3, Cause 2 with likelihood 3, category P at severity 4, recommendation 1
    // and the people "P1, P1", one person named twice. Likelihood follows from the same remainder
    // as the cause, so a repeated cause has the same code each time, and levels stay within 1 to
    // 5. The recommendations cover 1 to 7 without a gap.
    for (int i = 1; i <= 12; ++i)
        coded << row({{"node_name", QStringLiteral("Node %1").arg(i % 3)},
                      {"deviation", QStringLiteral("%1: Dev %2").arg(i % 4).arg(i % 4)},
                      {"cause", QStringLiteral("Cause %1").arg(i % 5)},
                      {"cause_likelihood", QString::number(i % 5 + 1)},
                      {"consequence", QStringLiteral("Cons %1").arg(i % 2)},
                      {"consequence_category", i % 2 ? QStringLiteral("P") : QStringLiteral("E")},
                      {"consequence_severity", QString::number(i % 4 + 1)},
                      {"likelihood_after", QString::number(i % 3 + 1)},
                      {"safeguard", QStringLiteral("SG %1").arg(i % 3)},
                      {"cause_comment", QStringLiteral("note %1").arg(i % 2)},
                      {"recommendation", QStringLiteral("%1: Rec %1").arg(i % 7 + 1)},
                      {"assigned_to", QStringLiteral("P%1, P%2").arg(i % 2).arg(i % 3)}});
    QTest::newRow("project with the default matrix") << coded << true << 1;
}

void TestWorkbookImport::check_and_import_agree()
{
    QFETCH(QList<ImportRow>, rows);
    QFETCH(bool, default_matrix);
    QFETCH(int, earlier_actions);
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    if (default_matrix)
        use_default_matrix(env, project);
    for (int i = 0; i < earlier_actions; ++i)
        insert_action(project, QStringLiteral("Earlier %1").arg(i));
    const QString path = save(env, test::study_workbook(rows));
    const QStringList tables{QStringLiteral("participants"), QStringLiteral("actions"), QStringLiteral("nodes"),
                             QStringLiteral("node_deviations"), QStringLiteral("causes"), QStringLiteral("consequences"),
                             QStringLiteral("safeguards"), QStringLiteral("review_notes"), QStringLiteral("action_closeouts"),
                             QStringLiteral("cause_actions"), QStringLiteral("consequence_category_ratings"),
                             QStringLiteral("risk_likelihood_levels"), QStringLiteral("risk_consequence_levels"),
                             QStringLiteral("risk_severity_levels"), QStringLiteral("risk_criteria_categories"),
                             QStringLiteral("risk_matrix_cells")};
    // The counts are taken after the matrix and the earlier actions are in place, so the
    // differences below belong to the import alone.
    QMap<QString, qint64> before;
    for (const QString& t : tables)
        before[t] = count(project, t);
    // COUNT of a column leaves out NULLs, so this counts the causes that have a likelihood, not
    // all causes.
    const qint64 likelihoods_before = scalar_int(project, QStringLiteral("SELECT COUNT(likelihood_level_id) FROM causes")).value_or(0);

    const WorkbookImportPlan check = plan_workbook_import(project, path, get_workbook_import_settings(project));
    const QString check_text = workbook_import_check_text(check);
    QVERIFY2(check_text.startsWith(QStringLiteral("Check complete: nothing has been written.")), qPrintable(check_text));
    const WorkbookImportSummary s = write_workbook_import(project, check, true);
    // Compares the whole summary, so a field added to it later is covered if its comparison
    // operator takes it in. The tables are then counted as well, since two equal summaries could
    // both be wrong.
    QVERIFY(s == check.summary);
    const auto delta = [&](const char* t) { return count(project, QString::fromLatin1(t)) - before[QString::fromLatin1(t)]; };
    QCOMPARE(delta("participants"), s.participants);
    // Placeholders are rows of the actions table too. For the example rows that is 3 + 2 = 5.
    QCOMPARE(delta("actions"), s.recommendations + s.placeholders);
    QCOMPARE(delta("nodes"), s.nodes);
    QCOMPARE(delta("node_deviations"), s.deviations);
    QCOMPARE(delta("causes"), s.causes);
    QCOMPARE(delta("consequences"), s.consequences);
    QCOMPARE(delta("safeguards"), s.safeguards);
    QCOMPARE(delta("review_notes"), s.review_notes);
    QCOMPARE(delta("action_closeouts"), s.closeouts);
    QCOMPARE(delta("cause_actions"), s.links);
    QCOMPARE(delta("consequence_category_ratings"), s.consequence_ratings);
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT COUNT(likelihood_level_id) FROM causes")).value_or(0) - likelihoods_before,
             s.cause_likelihoods);
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT COUNT(likelihood_after_level_id) FROM consequences")).value_or(0),
             s.after_likelihoods);
    // A ranking is built exactly when the project had none, so the optional part of the summary
    // has to be empty with the default matrix.
    QCOMPARE(s.reconstruction.has_value(), !default_matrix);
    if (s.reconstruction) {
        QCOMPARE(delta("risk_likelihood_levels"), s.reconstruction->likelihood_levels);
        QCOMPARE(delta("risk_consequence_levels"), s.reconstruction->consequence_levels);
        QCOMPARE(delta("risk_severity_levels"), s.reconstruction->severity_levels);
        QCOMPARE(delta("risk_criteria_categories"), s.reconstruction->categories);
        QCOMPARE(delta("risk_matrix_cells"), s.reconstruction->matrix_cells);
    } else {
        QCOMPARE(delta("risk_likelihood_levels"), 0);
    }
    // Imported numbers follow the earlier actions without a repeat.
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT action_num) FROM actions")), std::optional<qint64>(0));
    // insert_action numbers from 1 in a new project, so the highest earlier number equals the
    // count of earlier actions, and that is what gets added to each workbook number.
    QCOMPARE(s.number_offset, earlier_actions);
}

void TestWorkbookImport::risk_codes_that_are_no_codes_data()
{
    QTest::addColumn<QString>("code");
    // Whether the code is listed among the skipped rows. An empty cell is simply no code and stays
    // unreported.
    QTest::addColumn<bool>("reported");
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("negative") << "-2" << true;
    // Cut to a whole number this would be 0, so it is below the first level just like the row
    // "zero".
    QTest::newRow("below one") << "0.5" << true;
    QTest::newRow("NaN") << "NaN" << true;
    QTest::newRow("infinite") << "inf" << true;
    // A valid double, but far outside the range of int. Converting such a value, or NaN or
    // infinity, to int is undefined in C++, so the range has to be checked first.
    QTest::newRow("too large") << "1E+300" << true;
    QTest::newRow("text") << "High" << true;
    QTest::newRow("blank") << "" << false;
}

void TestWorkbookImport::risk_codes_that_are_no_codes()
{
    QFETCH(QString, code);
    QFETCH(bool, reported);
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    use_default_matrix(env, project);
    const QString path = save(env, test::study_workbook({row({{"node_name", QStringLiteral("N")},
                                                              {"deviation", QStringLiteral("D")},
                                                              {"cause", QStringLiteral("C")},
                                                              {"cause_likelihood", code}})}));
    const Imported r = import_book(project, path, false);
    // A text that is no code costs the cell, not the import: the cause is still written, without a
    // likelihood. A whole number past the last level is treated differently and refuses the file,
    // as the mismatch rows above show.
    QCOMPARE(r.plan.refusal, WorkbookImportRefusal::None);
    QCOMPARE(r.written.causes, 1);
    QCOMPARE(r.written.cause_likelihoods, 0);
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT COUNT(likelihood_level_id) FROM causes")), std::optional<qint64>(0));
    QCOMPARE(r.plan.skipped.size(), reported ? 1 : 0);
    if (reported)
        QVERIFY2(r.plan.skipped[0].reason.startsWith(QStringLiteral("Likelihood (before safeguards) '")), qPrintable(r.plan.skipped[0].reason));
}

void TestWorkbookImport::action_numbers_continue_after_the_project()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    insert_action(project, QStringLiteral("First"));
    insert_action(project, QStringLiteral("Second"));
    // The workbook names 2 before 1, so numbering by order of appearance would give a different
    // result from keeping the workbook's own order of numbers.
    const QString path = save(env, test::study_workbook({row({{"node_name", QStringLiteral("N")},
                                                              {"deviation", QStringLiteral("D")},
                                                              {"cause", QStringLiteral("C")},
                                                              {"recommendation", QStringLiteral("2: Imported two")}}),
                                                         row({{"node_name", QStringLiteral("N")},
                                                              {"deviation", QStringLiteral("D")},
                                                              {"cause", QStringLiteral("C2")},
                                                              {"recommendation", QStringLiteral("1: Imported one")}})}));
    WorkbookImportSettings settings = get_workbook_import_settings(project);
    // An empty column turns the field off. With none of the four risk fields read, the project
    // needs no ranking and the import may run without consent.
    for (const char* key : {"cause_likelihood", "likelihood_after", "consequence_category", "consequence_severity"})
        settings.columns[QLatin1String(key)] = QString(); // no risk codes in play
    const Imported r = import_book(project, path, false, settings);
    QCOMPARE(r.plan.refusal, WorkbookImportRefusal::None);
    QVERIFY(!r.plan.needs_new_risk_ranking);
    QStringList actions;
    Query q(project, QStringLiteral("SELECT action_num, action_text FROM actions ORDER BY action_num"));
    while (q.next())
        actions << q.text(0) + u' ' + q.text(1);
    // Two earlier actions shift the numbers by 2: workbook 1 becomes 3 and workbook 2 becomes 4.
    QCOMPARE(actions, (QStringList{QStringLiteral("1 First"), QStringLiteral("2 Second"), QStringLiteral("3 Imported one"),
                                   QStringLiteral("4 Imported two")}));
    // Each cause links to the action its row named, not to the project's earlier action of that number.
    QCOMPARE(scalar_text(project, QStringLiteral("SELECT a.action_text FROM cause_actions ca JOIN causes c ON c.id = ca.cause_id "
                                                 "JOIN actions a ON a.id = ca.action_id WHERE c.cause_text = 'C'")),
             std::optional<QString>(QStringLiteral("Imported two")));
    // The summary tells the shift, as a reader who compares workbook and project would otherwise
    // find the numbers at odds.
    QVERIFY(workbook_import_summary_text(r.written).contains(QStringLiteral("workbook number 1 is action 3")));
}

void TestWorkbookImport::placeholders_are_capped()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    // Number 2 needs one placeholder, for 1. Number 5000 would need 4998 in all, beyond the limit
    // of 1000, and the last one has 23 digits, more than a 64-bit integer can hold.
    const QString path = save(env, test::study_workbook({row({{"node_name", QStringLiteral("N")},
                                                              {"recommendation", QStringLiteral("2: Two")}}),
                                                         row({{"node_name", QStringLiteral("N")},
                                                              {"recommendation", QStringLiteral("5000: Far away")}}),
                                                         row({{"node_name", QStringLiteral("N")},
                                                              {"recommendation", QStringLiteral("99999999999999999999999: Huge")}})}));
    WorkbookImportSettings settings = get_workbook_import_settings(project);
    for (const char* key : {"cause_likelihood", "likelihood_after", "consequence_category", "consequence_severity"})
        settings.columns[QLatin1String(key)] = QString();
    const Imported r = import_book(project, path, false, settings);
    // The numbers that are turned down add neither actions nor placeholders, so action 2 and the
    // placeholder 1 are all that is written.
    QCOMPARE(r.written.recommendations, 1);
    QCOMPARE(r.written.placeholders, 1);
    QCOMPARE(count(project, QStringLiteral("actions")), 2);
    const auto skipped = [&](int row, const QString& start) {
        return std::any_of(r.plan.skipped.cbegin(), r.plan.skipped.cend(),
                           [&](const SkippedRow& s) { return s.row == row && s.reason.startsWith(start); });
    };
    QVERIFY(skipped(11, QStringLiteral("recommendation 5000 is not imported: its number would need more than 1000 empty "
                                       "placeholder actions")));
    // The number is repeated digit by digit, so the message has to use the cell's text and not a
    // converted value.
    QVERIFY(skipped(12, QStringLiteral("recommendation number 99999999999999999999999 is not imported")));
    // The action itself is kept even though a link needs a cause: the row is reported, not
    // dropped.
    QVERIFY(skipped(10, QStringLiteral("recommendation 2 is imported but not linked: the row has no cause")));
}

void TestWorkbookImport::header_row_setting_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("row");
    QTest::newRow("absent") << QString() << 9;
    QTest::newRow("a number") << "12" << 12;
    // Spaces around a stored number are ignored.
    QTest::newRow("spaced") << " 3 " << 3;
    QTest::newRow("text") << "nine" << 9;
    QTest::newRow("zero") << "0" << 9;
    // 200 is the highest row accepted, as the next row shows. A value past it falls back to the
    // default 9 and is not pulled down to 200.
    QTest::newRow("past 200") << "201" << 9;
    QTest::newRow("200") << "200" << 200;
}

void TestWorkbookImport::header_row_setting()
{
    QFETCH(QString, stored);
    QFETCH(int, row);
    // A null string stands for a setting that was never stored and is passed as an empty optional.
    QCOMPARE(workbook_import_header_row(stored.isNull() ? std::nullopt : std::optional<QString>(stored)), row);
}

void TestWorkbookImport::settings_are_stored_and_defaulted()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    QCOMPARE(get_workbook_import_settings(project).columns.value(QStringLiteral("cause")), QStringLiteral("T"));
    // Stored without the surrounding spaces but in the letter case given, as the read below shows.
    QVERIFY(store_workbook_import_column(project, QStringLiteral("cause"), QStringLiteral(" ab ")));
    QVERIFY(store_workbook_import_header_row(project, 4));
    WorkbookImportSettings s = get_workbook_import_settings(project);
    QCOMPARE(s.columns.value(QStringLiteral("cause")), QStringLiteral("ab"));
    QCOMPARE(s.header_row, 4);
    // A cleared field shows its default again.
    QVERIFY(store_workbook_import_column(project, QStringLiteral("cause"), QString()));
    QCOMPARE(get_workbook_import_settings(project).columns.value(QStringLiteral("cause")), QStringLiteral("T"));
    // This copy was read before the field was cleared, so it still has ab for the cause. Storing
    // it writes the settings as a set, including the column changed here.
    s.columns[QStringLiteral("due_date")] = QStringLiteral("B");
    QVERIFY(store_workbook_import_settings(project, s));
    QCOMPARE(get_setting(project, QStringLiteral("exsil_col_due_date")), std::optional<QString>(QStringLiteral("B")));
}

void TestWorkbookImport::preferred_sheet_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("index");
    QTest::newRow("first by default") << QStringList{QStringLiteral("One"), QStringLiteral("Two")} << 0;
    // The search for a fitting name ignores case, and the sheet is found although export is only a
    // part of its name.
    QTest::newRow("export") << QStringList{QStringLiteral("Cover"), QStringLiteral("Data EXPORT")} << 1;
    // Any place in the name will do, not just a whole word: Alphabet contains pha.
    QTest::newRow("pha inside a word") << QStringList{QStringLiteral("Cover"), QStringLiteral("Alphabet")} << 1;
    // The answer is 0 even though a later sheet is called HAZOP, so the order of the sheets
    // decides and not a ranking of the names.
    QTest::newRow("first match wins") << QStringList{QStringLiteral("Review"), QStringLiteral("HAZOP")} << 0;
}

void TestWorkbookImport::preferred_sheet()
{
    QFETCH(QStringList, names);
    QFETCH(int, index);
    QCOMPARE(preferred_import_sheet(names), index);
}

// As this file defines its own Q_OBJECT class, it also has to include its own generated .moc file,
// named after the source file.
TOLVANE_TEST_GUILESS_MAIN(TestWorkbookImport)
#include "test_workbook_import.moc"

// The risk register: worksheet order, severity resolution, summaries, and the
// cells built from it.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/risk_register.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

using namespace tolvane;

namespace {

// Study::level and the level functions take the table name as a QString, which picks the scale to
// search.
const QString CONS = QString::fromLatin1(RISK_CONSEQUENCE_LEVELS);
const QString LIK = QString::fromLatin1(RISK_LIKELIHOOD_LEVELS);
const QString SEV = QString::fromLatin1(RISK_SEVERITY_LEVELS);

// The small study (default matrix, "Node 1" / "High flow" / "Control valve
// fails open"), opened.
struct Study
{
    // Members are destroyed in reverse order, so the connection goes before the environment that
    // holds its database file. Keep env declared first.
    test::TempEnvironment env;
    Connection project;
    // These ids stay 0 if the study lacks the item, and the tests pass them on without checking.
    qint64 list = 0;
    qint64 node = 0;
    qint64 deviation = 0;
    qint64 cause = 0;

    // Walks down from the project to its first node, deviation and cause. value(0) on an empty
    // list gives a default-constructed item instead of failing, so a wrong study shows up later as
    // lookups that find nothing.
    Study()
    {
        project = Connection::open(test::make_small_study(env, QStringLiteral("study.db")));
        list = get_project_risk_ranking_list_id(project).value_or(0);
        node = get_nodes(project).value(0).id;
        deviation = get_node_deviations(project, node).value(0).id;
        cause = get_causes_for_deviation(project, deviation).value(0).id;
    }

    // Finds a level by its label within the project's own list. An unknown label gives 0 and a
    // warning in the test output, which helps to tell a mistyped label from a real failure.
    qint64 level(const QString& table, const QString& label) const
    {
        for (const RiskLevel& l : get_risk_levels(project, table, list))
            if (l.value(0) == label)
                return l.id;
        qWarning("no level %s", qPrintable(label));
        return 0;
    }
    // Returns 0 for an unknown name, without the warning that level() gives.
    qint64 category(const QString& name) const
    {
        for (const RiskCategory& c : get_risk_criteria_categories(project, list))
            if (c.name == name)
                return c.id;
        return 0;
    }
    // Rates a consequence per category name ("People" -> "Major"); an empty label
    // stores no rating.
    void rate(qint64 consequence, const QMap<QString, QString>& ratings) const
    {
        // QMap iterates by key, so Environment is stored before People whatever order the caller
        // wrote. A failing QVERIFY here marks the test as failed but returns from this helper
        // only, and the calling test goes on.
        for (auto it = ratings.cbegin(); it != ratings.cend(); ++it)
            QVERIFY(set_consequence_category_rating(
                project, consequence, category(it.key()),
                it.value().isEmpty() ? std::nullopt : std::optional<qint64>(level(CONS, it.value()))));
    }
    // An empty label maps to no value, which clears the likelihood when passed to the update
    // functions. The data-driven test relies on this for its blank columns.
    std::optional<qint64> likelihood(const QString& label) const
    {
        return label.isEmpty() ? std::nullopt : std::optional<qint64>(level(LIK, label));
    }
};

// Gives an absent severity the visible text "-", so the data rows can expect it like any other
// label.
QString label_of(const std::optional<Severity>& s)
{
    return s ? s->label : QStringLiteral("-");
}

// Builds a row in memory, without a database. An empty label leaves severity_after unset, and the
// rank is then ignored.
RiskRow row_with_after(const QString& cause, const QString& label, qint64 rank)
{
    RiskRow row;
    row.cause = cause;
    if (!label.isEmpty())
        row.severity_after = Severity{label, QStringLiteral("#112233"), rank};
    return row;
}

// The summary tests give each row a different cause, so the list of causes shows which rows were
// kept and in what order.
QStringList causes_of(const QList<RiskSummaryEntry>& entries)
{
    QStringList out;
    for (const RiskSummaryEntry& e : entries)
        out << e.cause;
    return out;
}

} // namespace

// The tests up to project_without_list_has_no_ratings each open a fresh Study and build the
// register from the database. The later ones call the summary and cell functions on values made in
// memory.
class TestRiskRegister final : public QObject
{
    Q_OBJECT

private slots:
    void worksheet_order_and_placeholder_rows();
    void cause_lists_repeat_on_every_consequence();
    void severity_resolution_data();
    void severity_resolution();
    void cells_without_severity_and_blank_labels();
    void levels_outside_the_list_are_never_picked();
    void project_without_list_has_no_ratings();
    void top_severity_summary();
    void severity_phrase_data();
    void severity_phrase();
    void colours_data();
    void colours();
    void text_and_rich_cells();
    void full_register_entries();
};

// Checks the order of rows and how gaps in the study are shown. The items are inserted in a
// different order from the one expected, so insertion order alone can't pass.
void TestRiskRegister::worksheet_order_and_placeholder_rows()
{
    Study s;
    // Natural order of node names, deviations by display order, causes and
    // consequences as stored.
    const qint64 node10 = *insert_node(s.project, QStringLiteral("Node 10"), QString());
    // The lower-case name is added after "Node 10" yet must come before it. That needs numbers
    // compared as numbers and case ignored, as a plain text comparison would put "Node 10" first
    // on both counts.
    const qint64 node2 = *insert_node(s.project, QStringLiteral("node 2"), QString());
    // A node without deviations gives no row at all, so this name must not turn up in the result.
    insert_node(s.project, QStringLiteral("Node 3 (no deviations)"), QString());
    const qint64 d10 = *insert_node_deviation(s.project, node10, QStringLiteral("Reverse flow"));
    // Low level gets order 5 and is inserted before High level with order 2, so the two must come
    // out reversed.
    const qint64 d2b = *insert_node_deviation(s.project, node2, QStringLiteral("Low level"), 5);
    const qint64 d2a = *insert_node_deviation(s.project, node2, QStringLiteral("High level"), 2);
    // The id isn't needed: this deviation stays without a cause on purpose, to produce the
    // placeholder row.
    Q_UNUSED(d2a);
    const qint64 c10 = *insert_cause(s.project, d10, QStringLiteral("Pump trips"));
    insert_consequence(s.project, c10, QStringLiteral("Backflow to tank"));
    insert_consequence(s.project, c10, QStringLiteral("Seal damage"));
    insert_cause(s.project, d2b, QStringLiteral("Drain left open"));

    const QList<RiskRow> rows = build_risk_register(s.project);
    QStringList seen;
    // Joining with a bar keeps empty fields visible. "node 2|High level||" is a deviation with
    // neither cause nor consequence, and a single bar at the end means a cause without
    // consequences.
    for (const RiskRow& r : rows)
        seen << QStringList{r.node_name, r.deviation, r.cause, r.consequence}.join(QLatin1Char('|'));
    QCOMPARE(seen,
             (QStringList{
                 QStringLiteral("Node 1|High flow|Control valve fails open|"),
                 QStringLiteral("node 2|High level||"),
                 QStringLiteral("node 2|Low level|Drain left open|"),
                 QStringLiteral("Node 10|Reverse flow|Pump trips|Backflow to tank"),
                 QStringLiteral("Node 10|Reverse flow|Pump trips|Seal damage"),
             }));
    // Row 1 is the High level deviation, which shows that a placeholder row still carries the id
    // of its node.
    QCOMPARE(rows[1].node_id, node2);
    // The placeholder row names every category with a blank level and has no
    // severities.
    QCOMPARE(rows[1].ratings,
             (QList<CategoryRating>{{QStringLiteral("P"), {}}, {QStringLiteral("E"), {}}, {QStringLiteral("B"), {}}}));
    // With no cause there is no likelihood and no rated consequence, so neither severity can be
    // worked out.
    QVERIFY(!rows[1].severity_before && !rows[1].severity_after);
    QVERIFY(rows[1].likelihood.isEmpty() && rows[1].safeguards.isEmpty());
}

// Safeguards, actions, notes and likelihood belong to the cause. They appear on its single row
// while it has no consequences, and are repeated in full on each row once it has several.
void TestRiskRegister::cause_lists_repeat_on_every_consequence()
{
    Study s;
    QVERIFY(update_cause_likelihood(s.project, s.cause, s.likelihood(QStringLiteral("Likely"))));
    insert_safeguard(s.project, s.cause, QStringLiteral("High flow alarm"));
    insert_safeguard(s.project, s.cause, QStringLiteral("Relief valve"));
    insert_note_for_cause(s.project, s.cause, QStringLiteral("Checked on site"));
    const qint64 a1 = *insert_action_for_cause(s.project, s.cause, QStringLiteral("Review alarm set point"));
    const qint64 a2 = *insert_action_for_cause(s.project, s.cause, QStringLiteral("Add a trip"));
    // The action is created with a text and then reduced to spaces. The actions cell must skip it,
    // so two lines are expected from three stored actions.
    const qint64 blank = *insert_action_for_cause(s.project, s.cause, QStringLiteral("placeholder"));
    QVERIFY(update_action(s.project, blank, QStringLiteral("   ")));
    // The numbers are set directly to get one of each kind: number 3 gives the prefix "3 - ", and
    // an action without a number is shown as its bare text.
    exec(s.project, QStringLiteral("UPDATE actions SET action_num = 3 WHERE id = ?"), a1);
    exec(s.project, QStringLiteral("UPDATE actions SET action_num = NULL WHERE id = ?"), a2);

    // Without consequences: one row with the cause's lists and no severities.
    QList<RiskRow> rows = build_risk_register(s.project);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].consequence, QString());
    QCOMPARE(rows[0].likelihood, QStringLiteral("Likely"));
    QCOMPARE(rows[0].safeguards, QStringLiteral("High flow alarm\nRelief valve"));
    QCOMPARE(rows[0].actions, QStringLiteral("3 - Review alarm set point\nAdd a trip"));
    QCOMPARE(rows[0].notes, QStringLiteral("Checked on site"));
    // A known likelihood isn't enough: a severity also needs a rated consequence, and this cause
    // has none yet.
    QVERIFY(!rows[0].severity_before && !rows[0].severity_after);

    insert_consequence(s.project, s.cause, QStringLiteral("Overpressure"));
    insert_consequence(s.project, s.cause, QStringLiteral("Spill"));
    rows = build_risk_register(s.project);
    // Two consequences give two rows, so the row without a consequence has been replaced and not
    // kept beside them.
    QCOMPARE(rows.size(), 2);
    for (const RiskRow& r : rows) {
        QCOMPARE(r.likelihood, QStringLiteral("Likely"));
        QCOMPARE(r.safeguards, QStringLiteral("High flow alarm\nRelief valve"));
        QCOMPARE(r.actions, QStringLiteral("3 - Review alarm set point\nAdd a trip"));
    }
}

// A blank level means not rated or not set, and "-" is the expected mark for no severity. The rank
// is compared only when there is a severity after, so the zeros in the rows without one are never
// checked.
void TestRiskRegister::severity_resolution_data()
{
    QTest::addColumn<QString>("people");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("likelihood");
    QTest::addColumn<QString>("likelihood_after");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<qint64>("after_rank");

    // People is Major and Environment Minor, so Major decides: with Likely it gives Severe, and
    // with Rare it gives Low.
    QTest::newRow("worst category decides") << "Major"
                                            << "Minor"
                                            << "Likely"
                                            << "Rare"
                                            << "Severe"
                                            << "Low" << qint64(1);
    // The worst level now stands in the second category. Taking the first one would give Minor x
    // Likely, which is Medium, instead of Extreme.
    QTest::newRow("worst in a later category") << "Minor"
                                               << "Catastrophic"
                                               << "Likely"
                                               << "Rare"
                                               << "Extreme"
                                               << "High" << qint64(3);
    // The severity before takes the cause's likelihood and the severity after takes the
    // consequence's own. This row and the next leave out one of them and expect the other severity
    // to stay.
    QTest::newRow("no cause likelihood") << "Major"
                                         << ""
                                         << ""
                                         << "Rare"
                                         << "-"
                                         << "Low" << qint64(1);
    QTest::newRow("no likelihood after") << "Major"
                                         << ""
                                         << "Likely"
                                         << ""
                                         << "Severe"
                                         << "-" << qint64(0);
    // Both likelihoods are known here, but without a rated category there is no consequence level
    // to look up in the matrix.
    QTest::newRow("nothing rated") << ""
                                   << ""
                                   << "Likely"
                                   << "Rare"
                                   << "-"
                                   << "-" << qint64(0);
}

// Stores the inputs through the database functions and reads both severities from the built row,
// so saving, loading and the matrix lookup are tested together.
void TestRiskRegister::severity_resolution()
{
    QFETCH(QString, people);
    QFETCH(QString, environment);
    QFETCH(QString, likelihood);
    QFETCH(QString, likelihood_after);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(qint64, after_rank);

    Study s;
    QVERIFY(update_cause_likelihood(s.project, s.cause, s.likelihood(likelihood)));
    const qint64 consequence = *insert_consequence(s.project, s.cause, QStringLiteral("Overpressure"));
    s.rate(consequence, {{QStringLiteral("People"), people}, {QStringLiteral("Environment"), environment}});
    QVERIFY(update_consequence_likelihood_after(s.project, consequence, s.likelihood(likelihood_after)));

    const QList<RiskRow> rows = build_risk_register(s.project);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(label_of(rows[0].severity_before), before);
    QCOMPARE(label_of(rows[0].severity_after), after);
    // The optional must be tested first, because reading the rank of an absent severity is
    // undefined.
    if (rows[0].severity_after)
        QCOMPARE(rows[0].severity_after->rank, after_rank);
    // The likelihood texts are shown as stored, even where no severity could be worked out from
    // them.
    QCOMPARE(rows[0].likelihood, likelihood);
    QCOMPARE(rows[0].likelihood_after, likelihood_after);
    // The row lists all three categories by their codes in list order. Those without a rating
    // appear with a blank level, as Business does in every data row.
    QCOMPARE(rows[0].ratings,
             (QList<CategoryRating>{
                 {QStringLiteral("P"), people}, {QStringLiteral("E"), environment}, {QStringLiteral("B"), {}}}));

    // The review worksheet resolves through the same function from the scales and
    // the ratings.
    const RiskScales scales = load_risk_scales(s.project);
    // The comparison is between optionals, so it also holds in the rows where neither side has a
    // severity.
    QCOMPARE(resolve_severity(scales, get_consequence_category_ratings(s.project, consequence),
                              get_consequence_likelihood_after(s.project, consequence)),
             rows[0].severity_after);
}

// With these inputs the matrix would give Severe before and Low after. The two changes below
// remove one each, in different ways.
void TestRiskRegister::cells_without_severity_and_blank_labels()
{
    Study s;
    // Major x Likely is the cell for the severity before, and Major x Rare set further down is the
    // one for the severity after.
    QVERIFY(update_cause_likelihood(s.project, s.cause, s.likelihood(QStringLiteral("Likely"))));
    const qint64 consequence = *insert_consequence(s.project, s.cause, QStringLiteral("Overpressure"));
    s.rate(consequence, {{QStringLiteral("People"), QStringLiteral("Major")}});
    QVERIFY(update_consequence_likelihood_after(s.project, consequence, s.likelihood(QStringLiteral("Rare"))));

    // A matrix cell emptied of its severity gives no severity, not an error.
    QVERIFY(set_risk_matrix_cell(s.project, s.level(CONS, QStringLiteral("Major")),
                                 s.level(LIK, QStringLiteral("Likely")), std::nullopt));
    // A severity whose label is blank counts as none.
    exec(s.project, QStringLiteral("UPDATE risk_severity_levels SET label = '  ' WHERE id = ?"),
         s.level(SEV, QStringLiteral("Low")));
    const QList<RiskRow> rows = build_risk_register(s.project);
    QCOMPARE(rows.size(), 1);
    QVERIFY(!rows[0].severity_before);
    QVERIFY(!rows[0].severity_after);
    // Both cases are normal states of a matrix, so building the register must not write to the
    // error log.
    QCOMPARE(test::count_rows(s.project, QStringLiteral("errorlogs")), 0);
}

// A project can hold levels and categories of more than one list, and ratings may refer to any of
// them. The register must resolve severities from the project's own list alone.
void TestRiskRegister::levels_outside_the_list_are_never_picked()
{
    Study s;
    // A level of another list, ranked above everything, rated under a category of
    // the list.
    const qint64 other = *insert_risk_ranking_list(s.project, QStringLiteral("Other"));
    const qint64 foreign =
        *insert_risk_level(s.project, CONS, other, {{QStringLiteral("label"), QStringLiteral("Huge")}});
    // With order 99 the foreign level would win any search for the worst rating that failed to
    // check its list.
    exec(s.project, QStringLiteral("UPDATE risk_consequence_levels SET display_order = 99 WHERE id = ?"), foreign);
    const qint64 foreign_category =
        *insert_risk_criteria_category(s.project, other, QStringLiteral("Other"), std::nullopt);

    QVERIFY(update_cause_likelihood(s.project, s.cause, s.likelihood(QStringLiteral("Likely"))));
    const qint64 consequence = *insert_consequence(s.project, s.cause, QStringLiteral("Overpressure"));
    // This pairs the list's own category with the foreign level. The rating has to be passed over,
    // which leaves Environment's Minor to decide.
    QVERIFY(set_consequence_category_rating(s.project, consequence, s.category(QStringLiteral("People")), foreign));
    QVERIFY(set_consequence_category_rating(s.project, consequence, s.category(QStringLiteral("Environment")),
                                            s.level(CONS, QStringLiteral("Minor"))));
    // A rating under a category of another list is ignored.
    QVERIFY(set_consequence_category_rating(s.project, consequence, foreign_category,
                                            s.level(CONS, QStringLiteral("Catastrophic"))));
    const QList<RiskRow> rows = build_risk_register(s.project);
    QCOMPARE(rows.size(), 1);
    // Each wrong pick would show: the Catastrophic rating under the foreign category would give
    // Extreme, and the foreign level has no cell in this matrix.
    QCOMPARE(label_of(rows[0].severity_before),
             QStringLiteral("Medium")); // Minor x Likely
}

// The rating and the likelihood are stored while the list still exists. Once it is deleted, the
// row must still be built, with everything that depends on the list left blank.
void TestRiskRegister::project_without_list_has_no_ratings()
{
    Study s;
    QVERIFY(update_cause_likelihood(s.project, s.cause, s.likelihood(QStringLiteral("Likely"))));
    const qint64 consequence = *insert_consequence(s.project, s.cause, QStringLiteral("Overpressure"));
    s.rate(consequence, {{QStringLiteral("People"), QStringLiteral("Major")}});
    exec(s.project, QStringLiteral("DELETE FROM risk_ranking_lists"));
    const QList<RiskRow> rows = build_risk_register(s.project);
    QCOMPARE(rows.size(), 1);
    // The list is empty instead of holding blank entries, since without a list there are no
    // categories to name.
    QVERIFY(rows[0].ratings.isEmpty());
    QVERIFY(!rows[0].severity_before && !rows[0].severity_after);
    // The likelihood was set to Likely above, but without the list there is no level left to give
    // it a label.
    QCOMPARE(rows[0].likelihood, QString());
}

// The limit counts different severities, not rows, so ties at the last severity are all included.
// Rows are sorted from the worst down, and equal ones keep their order.
void TestRiskRegister::top_severity_summary()
{
    // The ranks are 5, 4, none, 3, 4 and 1, which puts a tie on rank 4 with other rows in between.
    const QList<RiskRow> rows{row_with_after(QStringLiteral("a"), QStringLiteral("Extreme"), 5),
                              row_with_after(QStringLiteral("b"), QStringLiteral("Severe"), 4),
                              row_with_after(QStringLiteral("c"), QString(), 0),
                              row_with_after(QStringLiteral("d"), QStringLiteral("High"), 3),
                              row_with_after(QStringLiteral("e"), QStringLiteral("Severe"), 4),
                              row_with_after(QStringLiteral("f"), QStringLiteral("Low"), 1)};
    // The default limit takes the two worst severities, ranks 5 and 4. That gives three entries:
    // a, then b and e in their original order.
    const QList<RiskSummaryEntry> top = minutes_risk_register(rows);
    QCOMPARE(causes_of(top), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("e")}));
    QCOMPARE(minutes_risk_register_levels(top), QStringLiteral("Extreme and Severe"));
    // A limit of three adds rank 3, so d joins after the tie although it stands before e in the
    // input.
    QCOMPARE(causes_of(minutes_risk_register(rows, 3)),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("d")}));
    QVERIFY(minutes_risk_register(rows, 0).isEmpty());
    // Rows without a severity after are left out even when there is nothing else to show, so the
    // summary may be empty.
    QVERIFY(minutes_risk_register({row_with_after(QStringLiteral("x"), QString(), 0)}).isEmpty());
    // The full register keeps every row, unsorted.
    QCOMPARE(causes_of(full_risk_register(rows)).join(QString()), QStringLiteral("abcdef"));
}

// The phrase names each severity once, in order of first appearance, with commas and a final
// "and". Blank labels are dropped before joining, otherwise the text would gain stray separators.
void TestRiskRegister::severity_phrase_data()
{
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("phrase");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("one") << QStringList{QStringLiteral("High")} << "High";
    // Three entries with two different labels give two names. This is the usual case after a
    // summary with ties.
    QTest::newRow("two, repeated") << QStringList{QStringLiteral("Extreme"), QStringLiteral("Severe"),
                                                  QStringLiteral("Severe")}
                                   << "Extreme and Severe";
    QTest::newRow("three") << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
                           << "A, B and C";
    QTest::newRow("blank labels are no severity")
        << QStringList{QString(), QStringLiteral(" "), QStringLiteral("High")} << "High";
}

// The phrase depends on the severity label, so the entries leave their other fields empty. They
// are filled by position, so a field added before the label in RiskSummaryEntry would shift the
// values here.
void TestRiskRegister::severity_phrase()
{
    QFETCH(QStringList, labels);
    QFETCH(QString, phrase);
    QList<RiskSummaryEntry> entries;
    for (const QString& label : labels)
        entries.append(RiskSummaryEntry{{}, {}, {}, {}, label, {}, NO_FILL});
    QCOMPARE(minutes_risk_register_levels(entries), phrase);
}

// The colour column is a QVariant because a QString column could not set an absent colour apart
// from an ordinary text.
void TestRiskRegister::colours_data()
{
    QTest::addColumn<QVariant>("colour");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("text");
    // The fill is given as six upper-case digits without the hash. The text is black on light
    // fills and white on dark ones.
    QTest::newRow("yellow") << QVariant(QStringLiteral("#FFEB3B")) << "FFEB3B"
                            << "000000";
    QTest::newRow("dark red") << QVariant(QStringLiteral("#8B0000")) << "8B0000"
                              << "FFFFFF";
    // Input is normalised: leading hashes are removed, even two of them, and the digits become
    // upper case.
    QTest::newRow("lower case, two hashes") << QVariant(QStringLiteral("##8b0000")) << "8B0000"
                                            << "FFFFFF";
    QTest::newRow("null") << QVariant() << "auto"
                          << "000000";
    // The short three-digit form is not expanded. Like other unusable values, it gives the fill
    // "auto" with black text.
    QTest::newRow("too short") << QVariant(QStringLiteral("#FFF")) << "auto"
                               << "000000";
    QTest::newRow("not hexadecimal") << QVariant(QStringLiteral("#GGGGGG")) << "auto"
                                     << "000000";
    // Hexadecimal 8C is 140 and the three channels are equal, so the luminance is 140 as well.
    // White is expected here, so black text needs a value strictly above 140.
    QTest::newRow("luminance exactly 140 is white") << QVariant(QStringLiteral("#8C8C8C")) << "8C8C8C"
                                                    << "FFFFFF";
}

void TestRiskRegister::colours()
{
    QFETCH(QVariant, colour);
    QFETCH(QString, fill);
    QFETCH(QString, text);
    // An invalid variant becomes an empty optional, the form in which a severity without a stored
    // colour reaches these functions.
    const std::optional<QString> stored = colour.isValid() ? std::optional<QString>(colour.toString()) : std::nullopt;
    QCOMPARE(fill_color(Severity{QStringLiteral("High"), stored, 3}), fill);
    QCOMPARE(contrast_text_color(stored), text);
    // No severity at all gives the same fill as a severity with an unusable colour.
    QCOMPARE(fill_color(std::nullopt), QStringLiteral("auto"));
}

// Checks the plain texts and the rich cells made from the same data. The order differs by cell:
// before starts with the severity and adds the rated categories, while after starts with the
// likelihood and ends with the severity.
void TestRiskRegister::text_and_rich_cells()
{
    const Severity high{QStringLiteral("High"), QStringLiteral("#8B0000"), 3};
    // The third category has no level and must be absent from the lines, so two lines come from
    // three ratings.
    const QList<CategoryRating> ratings{{QStringLiteral("P"), QStringLiteral("Major")},
                                        {QStringLiteral("Environment"), QStringLiteral("Minor")},
                                        {QStringLiteral("B"), QString()}};
    QCOMPARE(rated_category_lines(ratings),
             (QStringList{QStringLiteral("P: Major"), QStringLiteral("Environment: Minor")}));
    QCOMPARE(risk_before_text(high, ratings), QStringLiteral("High\nP: Major\nEnvironment: Minor"));
    // Without a severity the text starts at the first category, with no empty line in front.
    QCOMPARE(risk_before_text(std::nullopt, ratings), QStringLiteral("P: Major\nEnvironment: Minor"));
    QCOMPARE(risk_after_text(high, QStringLiteral("Rare")), QStringLiteral("Rare\nHigh"));
    // Two absent parts give an empty text, not a lone line break.
    QCOMPARE(risk_after_text(std::nullopt, QString()), QString());

    const std::optional<QString> white = QStringLiteral("FFFFFF");
    const RichText before = risk_before_cell(high, ratings);
    // Line breaks are runs of their own: the severity, a break, P: Major, a break and Environment:
    // Minor make five.
    QCOMPARE(before.runs.size(), 5);
    // The fill 8B0000 is dark, so the contrast colour is white. It applies to the category lines
    // too, as they stand on the same fill.
    QCOMPARE(before.runs[0], (rich_run(QStringLiteral("High"), true, white)));
    QCOMPARE(before.runs[1].text, QStringLiteral("\n"));
    // The category lines are not bold and carry size 16, while the severity above them is bold and
    // has no size passed.
    QCOMPARE(before.runs[2], (rich_run(QStringLiteral("P: Major"), false, white, 16)));
    QCOMPARE(before.runs[4].text, QStringLiteral("Environment: Minor"));

    const RichText after = risk_after_cell(high, QStringLiteral("Rare"));
    QCOMPARE(after.plain_text(), QStringLiteral("Rare\nHigh"));
    // Run 0 is the likelihood in the same size as the category lines. Run 1 is the line break,
    // which makes the bold severity run 2.
    QCOMPARE(after.runs[0].size, std::optional<int>(16));
    QVERIFY(after.runs[2].bold);
    // Without a severity the runs carry no colour.
    const RichText plain = risk_before_cell(std::nullopt, ratings);
    // The colour stays unset and is not filled in with black, so the text keeps whatever colour
    // its surroundings give it.
    QCOMPARE(plain.runs[0].color, std::optional<QString>());
    QVERIFY(risk_after_cell(std::nullopt, QString()).is_empty());
}

// Follows one row without and one with a severity through the full register, then passes the
// second on to the review details.
void TestRiskRegister::full_register_entries()
{
    // The second row is a copy of this one made before its severity is set, so the severity is the
    // only difference between them.
    RiskRow unresolved;
    unresolved.node_name = QStringLiteral("Node 1");
    unresolved.deviation = QStringLiteral("High flow");
    RiskRow resolved = unresolved;
    resolved.severity_after = Severity{QStringLiteral("Medium"), QStringLiteral("#ffeb3b"), 2};
    const QList<RiskSummaryEntry> entries = full_risk_register({unresolved, resolved});
    // The row is kept although it has no severity. Its label is an empty string, its rich text has
    // no content and its fill is "auto", so it can be written out without a special case.
    QCOMPARE(entries[0].severity, QString());
    QVERIFY(entries[0].severity_rt.is_empty());
    QCOMPARE(entries[0].severity_color, QStringLiteral("auto"));
    QCOMPARE(entries[1].node, QStringLiteral("Node 1"));
    // The stored colour is in lower case with a hash and comes out normalised, as in the colour
    // tests.
    QCOMPARE(entries[1].severity_color, QStringLiteral("FFEB3B"));
    // In the register the severity stands alone in its cell and is not bold. Its text is black
    // because the yellow fill is light.
    QCOMPARE(entries[1].severity_rt.runs,
             (QList<RichRun>{rich_run(QStringLiteral("Medium"), false, QStringLiteral("000000"))}));

    const QList<ReviewDetailEntry> details = minutes_review_details({resolved});
    // The two fills are worked out separately: the row has a severity after but none before, so
    // one cell is coloured and the other stays "auto".
    QCOMPARE(details[0].risk_after_color, QStringLiteral("FFEB3B"));
    QCOMPARE(details[0].risk_before_color, QStringLiteral("auto"));
    // The row has no likelihood after, so the cell holds the severity label alone, with no line
    // break before it.
    QCOMPARE(details[0].risk_after.plain_text(), QStringLiteral("Medium"));
}

TOLVANE_TEST_GUILESS_MAIN(TestRiskRegister)
#include "test_risk_register.moc"

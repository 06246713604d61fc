// Risk ranking lists in both databases: scales, categories, criteria, matrix, clone and project copy.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/project_files.h"
#include "core/risk_defaults.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

using namespace tolvane;

namespace {

// The table names arrive as Latin-1 constants, while the level functions and count_rows take a
// QString, so they are converted once here.
const QString CONS = QString::fromLatin1(RISK_CONSEQUENCE_LEVELS);
const QString LIK = QString::fromLatin1(RISK_LIKELIHOOD_LEVELS);
const QString SEV = QString::fromLatin1(RISK_SEVERITY_LEVELS);

// Folds each category into "name/code", with "-" for a missing code, so one list comparison checks
// names, codes and order together. A category "People" with code "P" reads "People/P", and without
// a code "People/-".
QStringList names(const QList<RiskCategory>& categories)
{
    QStringList out;
    for (const auto& c : categories)
        out << c.name + QLatin1Char('/') + c.code.value_or(QStringLiteral("-"));
    return out;
}

// Takes the first value of each level, which is its label, in the order the query returned them.
// Comparing the result therefore checks the display order as well as the texts.
QStringList labels(const QList<RiskLevel>& levels)
{
    QStringList out;
    for (const auto& l : levels)
        out << l.value(0);
    return out;
}

// Used as a before-and-after pair: an unchanged count means that the calls in between logged
// nothing.
qint64 error_count(const Connection& c)
{
    return test::count_rows(c, QStringLiteral("errorlogs"));
}

// A small list: two consequence, two likelihood and two severity levels, one cell each way.
struct SmallList
{
    // Ids are kept in insertion order, so index 0 stands for Minor, Rare and Low and index 1 for
    // Major, Likely and High. Tests pair equal indexes to reach a filled cell and unequal ones to
    // reach an empty one.
    qint64 list = 0;
    QList<qint64> cons, lik, sev;
};

// Builds the list through the public insert functions and dereferences each returned optional at
// once, so it presumes a connection on which these inserts succeed. The criteria text goes under
// "People", a category that a new list in the main database already has.
SmallList make_small_list(const Connection& c, const QString& name)
{
    SmallList s;
    s.list = *insert_risk_ranking_list(c, name);
    // The loop order fixes both the index in the id list and the display order: Minor comes before
    // Major.
    for (const char* l : {"Minor", "Major"})
        s.cons << *insert_risk_level(c, CONS, s.list, {{QStringLiteral("label"), QString::fromLatin1(l)}});
    for (const char* l : {"Rare", "Likely"})
        s.lik << *insert_risk_level(c, LIK, s.list, {{QStringLiteral("label"), QString::fromLatin1(l)}});
    for (const char* l : {"Low", "High"})
        s.sev << *insert_risk_level(c, SEV, s.list,
                                    {{QStringLiteral("label"), QString::fromLatin1(l)}, {QStringLiteral("color"), QStringLiteral("#112233")}});
    // Two of the four possible cells are written, Minor x Rare = Low and Major x Likely = High.
    // The other two pairs have no row at all, which is a different state from a row without a
    // severity.
    set_risk_matrix_cell(c, s.cons[0], s.lik[0], s.sev[0]);
    set_risk_matrix_cell(c, s.cons[1], s.lik[1], s.sev[1]);
    // Criteria are addressed by consequence level and category name, not by category id. That is
    // why renaming or deleting a category has to touch them too.
    set_risk_consequence_criteria(c, s.cons[0], QStringLiteral("People"), QStringLiteral("First aid"));
    return s;
}

} // namespace

// Qt Test runs the private slots one by one and feeds a slot from its namesake ending in _data.
// Each test creates its own TempEnvironment, so lists, ids and error rows from one test can't
// affect the counts in another.
class TestRiskRanking final : public QObject
{
    Q_OBJECT

private slots:
    void new_list_gets_default_categories_project_list_none();
    void category_refusals_are_not_logged();
    void rename_and_delete_category_rekey_criteria();
    void level_columns_are_checked_data();
    void level_columns_are_checked();
    void swaps_and_order();
    void deletes_follow_the_keys();
    void severity_for_cell();
    void ratings_and_likelihood_after();
    void clone_is_a_deep_copy_with_at_most_four_categories();
    void copy_into_project_replaces_everything();
    void copy_of_a_missing_list_leaves_the_project_alone();
};

// Contrasts the two databases: a new main list starts with three coded categories, while the
// project's list starts with none and is created on demand.
void TestRiskRanking::new_list_gets_default_categories_project_list_none()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    const auto id = insert_risk_ranking_list(main, QStringLiteral("Site"));
    QVERIFY(id);
    QCOMPARE(names(get_risk_criteria_categories(main, *id)),
             (QStringList{QStringLiteral("People/P"), QStringLiteral("Environment/E"), QStringLiteral("Business/B")}));
    // A new list is appended after the existing ones, so it is read back from the end.
    QCOMPARE(get_risk_ranking_lists(main).last().name, QStringLiteral("Site"));

    Connection project = env.new_project(QStringLiteral("p.db"));
    // A fresh project has no list id until the ensure call creates one.
    QVERIFY(!get_project_risk_ranking_list_id(project));
    const auto pid = ensure_project_risk_ranking_list(project);
    QVERIFY(pid);
    // Calling ensure again must return the same id. If it inserted a second list, code that holds
    // the first id would work on a list the project no longer uses.
    QCOMPARE(ensure_project_risk_ranking_list(project), pid);
    QVERIFY(get_risk_criteria_categories(project, *pid).isEmpty());
    QCOMPARE(get_risk_ranking_lists(project).first().name, QStringLiteral("Project Risk Ranking"));
    // An empty list doesn't count as data either. The answer turns true only once a level is added
    // below.
    QVERIFY(!project_has_risk_ranking_data(project));
    insert_risk_criteria_category(project, *pid, QStringLiteral("People"), std::nullopt);
    QVERIFY(!project_has_risk_ranking_data(project)); // categories alone are not data
    insert_risk_level(project, SEV, *pid, {{QStringLiteral("label"), QStringLiteral("Low")}});
    QVERIFY(project_has_risk_ranking_data(project));
}

// A refused category is an ordinary answer, reported by an empty optional, and must leave no row
// in errorlogs.
void TestRiskRanking::category_refusals_are_not_logged()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    const qint64 list = *insert_risk_ranking_list(main, QStringLiteral("L"));
    const qint64 other = *insert_risk_ranking_list(main, QStringLiteral("M"));
    // The baseline is taken after both lists exist, so the comparison further down covers just the
    // category calls.
    const qint64 logged = error_count(main);
    QVERIFY(!insert_risk_criteria_category(main, list, QStringLiteral("People"), std::nullopt)); // duplicate
    QVERIFY(insert_risk_criteria_category(main, list, QStringLiteral("Reputation"), QStringLiteral("R")));
    QVERIFY(!insert_risk_criteria_category(main, list, QStringLiteral("Fifth"), std::nullopt)); // cap of four
    // Three default categories plus Reputation make four. The refused duplicate and the refused
    // fifth have added nothing.
    QCOMPARE(get_risk_criteria_categories(main, list).size(), 4);
    QCOMPARE(error_count(main), logged);
    // The same name in another list is fine once there is room.
    delete_risk_criteria_category(main, get_risk_criteria_categories(main, other).last().id);
    QVERIFY(insert_risk_criteria_category(main, other, QStringLiteral("Reputation"), std::nullopt));
}

// Criteria hold the category's name, so a rename has to carry them along and a delete has to
// remove them, both within one list. Lists A and B are built alike, with the same text under
// "People", so a change that reached too far would show in B.
void TestRiskRanking::rename_and_delete_category_rekey_criteria()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    const SmallList a = make_small_list(main, QStringLiteral("A"));
    const SmallList b = make_small_list(main, QStringLiteral("B"));
    // The ids are read once and stay valid across the rename. Index 0 is People, the first of the
    // default categories.
    const auto cats = get_risk_criteria_categories(main, a.list);
    // Renaming to the current name succeeds, so the duplicate check must not count the category
    // itself.
    QVERIFY(rename_risk_criteria_category(main, cats[0].id, QStringLiteral("People")));           // same name
    QVERIFY(!rename_risk_criteria_category(main, cats[0].id, QStringLiteral("Environment")));     // taken
    QVERIFY(rename_risk_criteria_category(main, cats[0].id, QStringLiteral("Health & Safety")));
    QCOMPARE(get_risk_consequence_criteria(main, a.list, QStringLiteral("Health & Safety")).first().criteria_text,
             std::optional<QString>(QStringLiteral("First aid")));
    // The query returns an entry for the level even when no text is stored under that name, so
    // first() is valid here and the text is what must be empty.
    QVERIFY(!get_risk_consequence_criteria(main, a.list, QStringLiteral("People")).first().criteria_text);
    // The other list's "People" criteria are untouched.
    QCOMPARE(get_risk_consequence_criteria(main, b.list, QStringLiteral("People")).first().criteria_text,
             std::optional<QString>(QStringLiteral("First aid")));
    // An id that matches no category is refused in the same way as a name already in use.
    QVERIFY(!rename_risk_criteria_category(main, 99999, QStringLiteral("X")));

    delete_risk_criteria_category(main, cats[0].id);
    QCOMPARE(get_risk_criteria_categories(main, a.list).size(), 2);
    // List A's text was stored under "Health & Safety" by now and had to go with the category. Had
    // the delete looked for the old name, 17 rows would remain.
    QCOMPARE(test::count_rows(main, QStringLiteral("risk_consequence_criteria")), 16); // 15 default + list B's one
}

// The expected message is also what selects the call in the test body, so a new row must start
// with one of the prefixes tested there.
void TestRiskRanking::level_columns_are_checked_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("message");
    // The insert is given two unknown columns and one valid one. The message must name both
    // unknown ones together and leave out "label".
    QTest::newRow("unknown insert column") << LIK << "colour" << "Unknown columns for risk_likelihood_levels: colour, zeta";
    QTest::newRow("unknown update column") << SEV << "frequency" << "Unknown column for risk_severity_levels: frequency";
    QTest::newRow("unknown table") << "risk_probability_levels" << "label" << "Unknown risk level table: risk_probability_levels";
}

// Unknown tables and columns must be refused before anything is written, with the exact reason
// logged. Each data row runs one of three calls, then shares the checks at the end.
void TestRiskRanking::level_columns_are_checked()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, message);
    test::TempEnvironment env;
    Connection main = env.main_db();
    const qint64 list = *insert_risk_ranking_list(main, QStringLiteral("L"));
    // This level is the target of the update case and the witness for the others: its label must
    // still be "Low" at the end.
    const qint64 level = *insert_risk_level(main, SEV, list, {{QStringLiteral("label"), QStringLiteral("Low")}});
    // The counts of two level tables are added up because the insert case targets the likelihood
    // table while the existing level sits in the severity table.
    const qint64 levels_before = test::count_rows(main, SEV) + test::count_rows(main, LIK);
    // The prefixes keep singular and plural apart: "Unknown columns" selects the insert, and
    // "Unknown column " with its trailing space selects the update. What is left is the unknown
    // table, where reading must give an empty list.
    if (message.startsWith(QStringLiteral("Unknown columns")))
        QVERIFY(!insert_risk_level(main, table, list, {{column, QStringLiteral("x")}, {QStringLiteral("zeta"), std::nullopt},
                                                        {QStringLiteral("label"), QStringLiteral("ok")}}));
    else if (message.startsWith(QStringLiteral("Unknown column ")))
        update_risk_level(main, table, level, column, QStringLiteral("x"));
    else
        QVERIFY(get_risk_levels(main, table, list).isEmpty());
    // The highest id is the newest log entry, so this reads the message of the call just made,
    // whatever was logged earlier.
    QCOMPARE(scalar_text(main, QStringLiteral("SELECT message FROM errorlogs ORDER BY id DESC LIMIT 1")),
             std::optional<QString>(message));
    QCOMPARE(test::count_rows(main, SEV) + test::count_rows(main, LIK), levels_before);
    QCOMPARE(get_risk_levels(main, SEV, list).first().value(0), QStringLiteral("Low"));
}

// Order lives in display_order and not in the ids, so the swaps are checked by reading the labels
// back.
void TestRiskRanking::swaps_and_order()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    const SmallList s = make_small_list(main, QStringLiteral("L"));
    swap_risk_level_order(main, CONS, s.cons[0], s.cons[1]);
    QCOMPARE(labels(get_risk_levels(main, CONS, s.list)), (QStringList{QStringLiteral("Major"), QStringLiteral("Minor")}));
    // A half-done swap would change the place of the one level that exists, so the order has to be
    // the same as before the call.
    swap_risk_level_order(main, CONS, s.cons[0], 424242); // missing: nothing changes
    QCOMPARE(labels(get_risk_levels(main, CONS, s.list)), (QStringList{QStringLiteral("Major"), QStringLiteral("Minor")}));
    // Equal orders read in id order; deleting leaves a gap, appending goes after the maximum.
    exec(main, QStringLiteral("UPDATE risk_likelihood_levels SET display_order = 1 WHERE list_id = ?"), s.list);
    // Both levels now have order 1, so the lower id decides and Rare, inserted first, stays in
    // front.
    QCOMPARE(labels(get_risk_levels(main, LIK, s.list)), (QStringList{QStringLiteral("Rare"), QStringLiteral("Likely")}));
    const qint64 added = *insert_risk_level(main, LIK, s.list, {{QStringLiteral("label"), QStringLiteral("Frequent")}});
    QCOMPARE(get_risk_levels(main, LIK, s.list).last().id, added);
    // The largest order is 1, so the new level gets 2. Counting the rows instead would have given
    // 3.
    QCOMPARE(get_risk_levels(main, LIK, s.list).last().display_order, std::optional<qint64>(2));
    const auto lists = get_risk_ranking_lists(main);
    // The main database already holds a list before "L" is added, so the first and last entries
    // are different lists and the swap brings "L" to the front.
    swap_risk_ranking_list_order(main, lists.first().id, lists.last().id);
    QCOMPARE(get_risk_ranking_lists(main).first().name, QStringLiteral("L"));
}

// Deleting a level acts differently by its role: a severity is only detached from its cells, while
// a consequence level takes its cells and criteria with it.
void TestRiskRanking::deletes_follow_the_keys()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    const SmallList s = make_small_list(main, QStringLiteral("L"));
    // Low is the severity of the Minor x Rare cell, so this delete hits a severity that is in use.
    delete_risk_level(main, SEV, s.sev[0]);
    const auto cell = get_severity_for_cell(main, s.cons[0], s.lik[0]);
    QVERIFY(cell);            // the cell stays...
    QVERIFY(!cell->label);    // ...with no severity
    delete_risk_level(main, CONS, s.cons[0]);
    // Two cells existed. The one for Minor went with its level, and Major x Likely is left.
    QCOMPARE(get_risk_matrix(main, s.list).size(), 1);
    // The criteria query gives an entry per consequence level, so with Minor gone a single entry,
    // for Major, remains.
    QVERIFY(get_risk_consequence_criteria(main, s.list, QStringLiteral("People")).size() == 1);
    delete_risk_ranking_list(main, s.list);
    // The tables are counted directly because the list itself is gone.
    QCOMPARE(scalar_int(main, QStringLiteral("SELECT COUNT(*) FROM risk_criteria_categories WHERE list_id = ?"), s.list),
             std::optional<qint64>(0));
    // The query reaches the list through the cell's likelihood level, hence the join.
    QCOMPARE(scalar_int(main, QStringLiteral("SELECT COUNT(*) FROM risk_matrix_cells m JOIN risk_likelihood_levels l ON "
                                             "l.id = m.likelihood_level_id WHERE l.list_id = ?"), s.list),
             std::optional<qint64>(0));
}

// Tells three outcomes apart: no value for an absent level or an absent cell row, a value without
// a label for a row whose severity is unset, and a full severity. Callers must test the optional
// before they read the label.
void TestRiskRanking::severity_for_cell()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    const SmallList s = make_small_list(main, QStringLiteral("L"));
    QVERIFY(!get_severity_for_cell(main, std::nullopt, s.lik[0]));
    QVERIFY(!get_severity_for_cell(main, s.cons[0], std::nullopt));
    QVERIFY(!get_severity_for_cell(main, s.cons[0], s.lik[1])); // no cell row
    const auto high = get_severity_for_cell(main, s.cons[1], s.lik[1]);
    QCOMPARE(high->label, std::optional<QString>(QStringLiteral("High")));
    set_risk_matrix_cell(main, s.cons[1], s.lik[1], std::nullopt); // unassigned, row kept
    // Clearing a cell updates its row instead of deleting it, so both rows are still counted.
    QCOMPARE(get_risk_matrix(main, s.list).size(), 2);
    QVERIFY(!get_severity_for_cell(main, s.cons[1], s.lik[1])->label);
}

// A rating has three states per category: no entry, an entry without a level, and an entry with a
// level. The test moves two categories through them by clearing a rating, deleting the level and
// deleting the category.
void TestRiskRanking::ratings_and_likelihood_after()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 list = *ensure_project_risk_ranking_list(project);
    const qint64 people = *insert_risk_criteria_category(project, list, QStringLiteral("People"), QStringLiteral("P"));
    const qint64 env_cat = *insert_risk_criteria_category(project, list, QStringLiteral("Environment"), QStringLiteral("E"));
    const qint64 major = *insert_risk_level(project, CONS, list, {{QStringLiteral("label"), QStringLiteral("Major")}});
    const qint64 rare = *insert_risk_level(project, LIK, list, {{QStringLiteral("label"), QStringLiteral("Rare")}});
    // A consequence needs its whole chain of parents, from node to deviation to cause. Its id is 7
    // while its parents have 1, so confusing the consequence with its cause would not go
    // unnoticed.
    project.execute_script(QStringLiteral("INSERT INTO nodes (id, name) VALUES (1, 'N');"
                                          "INSERT INTO node_deviations (id, node_id, deviation_text) VALUES (1, 1, 'd');"
                                          "INSERT INTO causes (id, deviation_id, cause_text) VALUES (1, 1, 'c');"
                                          "INSERT INTO consequences (id, cause_id, consequence_text) VALUES (7, 1, 'q');"));
    set_consequence_category_rating(project, 7, people, major);
    set_consequence_category_rating(project, 7, env_cat, major);
    // Writing an empty level replaces the rating already stored and keeps the entry, as the check
    // on contains() below requires.
    set_consequence_category_rating(project, 7, env_cat, std::nullopt);
    auto ratings = get_consequence_category_ratings(project, 7);
    QCOMPARE(ratings.value(people), std::optional<qint64>(major));
    QVERIFY(ratings.contains(env_cat) && !ratings.value(env_cat));
    update_consequence_likelihood_after(project, 7, rare);
    QCOMPARE(get_consequence_likelihood_after(project, 7), std::optional<qint64>(rare));

    delete_risk_level(project, CONS, major); // ratings stay, unrated
    ratings = get_consequence_category_ratings(project, 7);
    // Both entries survive the delete of the level: one was already empty and the other has just
    // lost its level.
    QCOMPARE(ratings.size(), 2);
    QVERIFY(!ratings.value(people));
    delete_risk_criteria_category(project, people); // its ratings go
    QVERIFY(!get_consequence_category_ratings(project, 7).contains(people));
}

// Copied cells must refer to the clone's own levels, so the ids have to be translated during the
// copy. The test also clones a source that breaks the cap of four and a source that doesn't exist.
void TestRiskRanking::clone_is_a_deep_copy_with_at_most_four_categories()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    const SmallList s = make_small_list(main, QStringLiteral("Source"));
    insert_risk_criteria_category(main, s.list, QStringLiteral("Reputation"), std::nullopt);
    // A fifth category can only come from data written by other means.
    exec(main, QStringLiteral("INSERT INTO risk_criteria_categories (list_id, name, display_order) VALUES (?, 'Extra', 9)"), s.list);
    // The criteria call works with a bare category name, so this text can be attached to the fifth
    // category as well. It belongs to Major, the last consequence level.
    set_risk_consequence_criteria(main, s.cons[1], QStringLiteral("Extra"), QStringLiteral("kept anyway"));

    const auto clone = clone_risk_ranking_list(main, s.list, QStringLiteral("Copy"));
    QVERIFY(clone && *clone != s.list);
    QCOMPARE(get_risk_criteria_categories(main, *clone).size(), 4);
    // The cap applies to the categories alone: the text under "Extra" is copied regardless. The
    // last entry is Major, as in the source.
    QCOMPARE(get_risk_consequence_criteria(main, *clone, QStringLiteral("Extra")).last().criteria_text,
             std::optional<QString>(QStringLiteral("kept anyway")));
    const auto clone_sev = get_risk_levels(main, SEV, *clone);
    const auto clone_cons = get_risk_levels(main, CONS, *clone);
    const auto clone_lik = get_risk_levels(main, LIK, *clone);
    // Index 1 on both scales is Major x Likely, whose severity in the source is High, also at
    // index 1.
    const auto cell = get_severity_for_cell(main, clone_cons[1].id, clone_lik[1].id);
    QCOMPARE(cell->id, std::optional<qint64>(clone_sev[1].id)); // points into the clone, not the source
    QVERIFY(!s.sev.contains(*cell->id));
    QCOMPARE(get_risk_ranking_lists(main).last().id, *clone);
    QVERIFY(!clone_risk_ranking_list(main, 777777, QStringLiteral("Nothing")));
    // The three lists are the one the main database starts with, Source and Copy. The failed clone
    // must not leave an empty list behind.
    QCOMPARE(get_risk_ranking_lists(main).size(), 3);
}

// The project is first filled with everything that can refer to its old list: a second list, a
// rating, a cause's likelihood and a consequence's likelihood after. None of these references may
// survive the copy, since the levels and categories behind them are removed.
void TestRiskRanking::copy_into_project_replaces_everything()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 own = *ensure_project_risk_ranking_list(project);
    const qint64 cat = *insert_risk_criteria_category(project, own, QStringLiteral("People"), std::nullopt);
    const qint64 lik = *insert_risk_level(project, LIK, own, {{QStringLiteral("label"), QStringLiteral("Often")}});
    // The extra list is inserted directly because ensure would return the existing one.
    exec(project, QStringLiteral("INSERT INTO risk_ranking_lists (name, display_order) VALUES ('Second', 2)"));
    project.execute_script(QStringLiteral("INSERT INTO nodes (id, name) VALUES (1, 'N');"
                                          "INSERT INTO node_deviations (id, node_id, deviation_text) VALUES (1, 1, 'd');"
                                          "INSERT INTO causes (id, deviation_id, cause_text) VALUES (1, 1, 'c');"
                                          "INSERT INTO consequences (id, cause_id, consequence_text) VALUES (1, 1, 'q');"));
    // No WHERE clause is needed, as the project has one cause and, for the next statement, one
    // consequence.
    exec(project, QStringLiteral("UPDATE causes SET likelihood_level_id = ?"), lik);
    exec(project, QStringLiteral("UPDATE consequences SET likelihood_after_level_id = ?"), lik);
    // A rating without a level is still a row, which is enough to check that the copy empties the
    // table.
    set_consequence_category_rating(project, 1, cat, std::nullopt);

    const qint64 source = get_risk_ranking_lists(main).first().id; // the Default Risk Matrix
    const auto copied = copy_risk_ranking_to_project(source, main, project);
    QVERIFY(copied);
    const auto lists = get_risk_ranking_lists(project);
    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists.first().name, QStringLiteral("Default Risk Matrix"));
    // The id returned by the copy must be the one the project now finds as its own list.
    QCOMPARE(get_project_risk_ranking_list_id(project), copied);
    // The copy takes the first place in the project, with no gap left by the two lists it
    // replaced.
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT display_order FROM risk_ranking_lists")), std::optional<qint64>(1));
    // The project's old list had no cells, so all 25 come from the copied matrix.
    QCOMPARE(test::count_rows(project, QStringLiteral("risk_matrix_cells")), 25);
    QCOMPARE(test::count_rows(project, QStringLiteral("consequence_category_ratings")), 0);
    // The likelihood is cleared, not carried over to a level with a similar label. A kept id could
    // point nowhere or hit an unrelated new level.
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT likelihood_level_id FROM causes")), std::nullopt);
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT likelihood_after_level_id FROM consequences")), std::nullopt);
    // SQLite's foreign key check returns a row for each broken reference, so zero means that no
    // table still points at a deleted row.
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT COUNT(*) FROM pragma_foreign_key_check")), std::optional<qint64>(0));
}

// The copy replaces the project's data, so an unknown source id must end it with the old list and
// its level intact.
void TestRiskRanking::copy_of_a_missing_list_leaves_the_project_alone()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 own = *ensure_project_risk_ranking_list(project);
    insert_risk_level(project, LIK, own, {{QStringLiteral("label"), QStringLiteral("Often")}});
    QVERIFY(!copy_risk_ranking_to_project(987654, main, project));
    QCOMPARE(get_risk_ranking_lists(project).first().id, own);
    QCOMPARE(get_risk_levels(project, LIK, own).size(), 1);
    // A transaction left open by the failed copy would swallow the project's later writes until
    // something ended it.
    QVERIFY(!project.in_transaction());
}

TOLVANE_TEST_GUILESS_MAIN(TestRiskRanking)
#include "test_risk_ranking.moc"

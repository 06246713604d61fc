// The Review page's risk panel: options and category rows from the project's risk ranking, storing
// the three kinds of rating, and the Before and After severities with their colours.
#include "review_fixture.h"

#include "core/db_operations.h"
#include "test_main.h"
#include "views/review_risk_panel.h"

#include <QComboBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QPushButton>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

using namespace tolvane;
using Sheet = ReviewManager::Sheet;

namespace {

// Ids of the single chain that seed_one_consequence() creates, for reading stored ratings back
// from the database.
struct Ids
{
    qint64 deviation = 0;
    qint64 cause = 0;
    qint64 consequence = 0;
};

// Overwritten by each seeding. Tests that add rows of their own call seed_one_consequence() first
// and then use these ids in the same callback.
Ids g_ids;

// One row per level means that row 0 is the seeded row in each of the three tables and row 1 is
// the blank row.
void seed_one_consequence(const Connection& p)
{
    const qint64 node = *insert_node(p, QStringLiteral("Node 1"), QString());
    g_ids.deviation = *insert_node_deviation(p, node, QStringLiteral("More Pressure"));
    g_ids.cause = *insert_cause(p, g_ids.deviation, QStringLiteral("Blocked outlet"));
    g_ids.consequence = *insert_consequence(p, g_ids.cause, QStringLiteral("Vessel rupture"));
}

// Goes from the top down because each table shows the children of the row selected above it.
// Afterwards both the cause's and the consequence's ratings can be edited.
void select_consequence(test::ReviewFixture& f)
{
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 0);
    f.select(Sheet::Consequences, 0);
}

// Turns an empty label into "-", so the data rows can write "no severity" visibly. A label that
// itself shows "-" reads the same.
QString severity_text(const QLabel* label)
{
    return label->text().isEmpty() ? QStringLiteral("-") : label->text();
}

} // namespace

// The tests set the combos as a user would and then check the labels, the stored ratings or both.
// Each opens its own fixture.
class TestReviewRiskPanel final : public QObject
{
    Q_OBJECT

private slots:
    void options_and_category_rows();
    void severity_resolution_data();
    void severity_resolution();
    void severity_colours_data();
    void severity_colours();
    void cell_without_severity_and_level_without_colour();
    void choosing_another_cause_resets_the_ratings();
    void a_level_not_among_the_options_shows_as_unrated();
    void project_without_a_risk_ranking_list();
    void combos_line_up_and_labels_fit();
};

void TestReviewRiskPanel::options_and_category_rows()
{
    test::ReviewFixture f;
    f.open(seed_one_consequence);
    const ReviewRiskPanel* panel = f.review()->risk_panel();
    QComboBox* likelihood = panel->likelihood_combo();
    QStringList items;
    for (int i = 0; i < likelihood->count(); ++i)
        items << likelihood->itemText(i);
    // The empty item at position 0 means unrated, so the five levels sit at 1 to 5 and each combo
    // has six items.
    QCOMPARE(items, (QStringList{QString(), QStringLiteral("Rare"), QStringLiteral("Unlikely"), QStringLiteral("Possible"),
                                 QStringLiteral("Likely"), QStringLiteral("Almost Certain")}));
    QCOMPARE(panel->likelihood_after_combo()->count(), 6);
    QStringList labels;
    for (const auto& row : panel->category_rows())
        labels << row.label->text();
    QCOMPARE(labels, (QStringList{QStringLiteral("P"), QStringLiteral("E"), QStringLiteral("B")}));
    // The first row, "P". Its items are also used below to look up level ids for another category,
    // since the categories share the same consequence levels.
    const QComboBox* people = panel->category_rows().first().combo;
    QCOMPARE(people->count(), 6);
    QCOMPARE(people->itemText(5), QStringLiteral("Catastrophic"));
    // The item shows only the level's label; its description is carried as the tooltip.
    QCOMPARE(people->itemData(5, Qt::ToolTipRole).toString(), QStringLiteral("Multiple fatalities"));
    // Nothing is selected yet, so there is neither a consequence nor a cause for a rating to be
    // stored on.
    QVERIFY(!people->isEnabled());
    QVERIFY(!likelihood->isEnabled());

    // Each change is stored at once.
    select_consequence(f);
    // Position 3 is "Possible". This likelihood belongs to the cause, while the category ratings
    // and the likelihood after belong to the consequence.
    likelihood->setCurrentIndex(3);
    // Each item carries the id of its level as data, and that id is what gets stored, not the
    // position in the combo.
    QCOMPARE(get_cause_likelihood(f.db(), g_ids.cause), likelihood->itemData(3).value<qint64>());
    panel->category_rows()[1].combo->setCurrentIndex(2);
    panel->likelihood_after_combo()->setCurrentIndex(1);
    const auto ratings = get_consequence_category_ratings(f.db(), g_ids.consequence);
    // Only the category that was changed gets a row; the two left alone are not written as empty
    // ones.
    QCOMPARE(ratings.size(), 1);
    QCOMPARE(ratings.value(panel->category_rows()[1].category_id), people->itemData(2).value<qint64>());
    QCOMPARE(get_consequence_likelihood_after(f.db(), g_ids.consequence),
             panel->likelihood_after_combo()->itemData(1).value<qint64>());
    // The empty item stores null and keeps the row.
    panel->category_rows()[1].combo->setCurrentIndex(0);
    QCOMPARE(get_consequence_category_ratings(f.db(), g_ids.consequence).value(panel->category_rows()[1].category_id),
             std::nullopt);
    // The check above would also get nullopt for a category without a row, so this count is what
    // shows that the row was kept.
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("consequence_category_ratings")), qint64(1));

    // Coming back to the consequence shows what was stored.
    f.select(Sheet::Consequences, 1);
    // Row 1 is the blank row: no consequence is current, so there is nothing to store a likelihood
    // after on.
    QVERIFY(!panel->likelihood_after_combo()->isEnabled());
    f.select(Sheet::Consequences, 0);
    QCOMPARE(panel->likelihood_after_combo()->currentIndex(), 1);
    // Still 3, because moving between consequences does not change the cause it belongs to.
    QCOMPARE(likelihood->currentIndex(), 3);
}

void TestReviewRiskPanel::severity_resolution_data()
{
    // Combo positions: 0 is unrated. Likelihoods: 1 Rare ... 5 Almost Certain; consequence levels
    // 1 Minor ... 5 Catastrophic.
    QTest::addColumn<int>("people");
    QTest::addColumn<int>("environment");
    QTest::addColumn<int>("business");
    QTest::addColumn<int>("likelihood");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("before_severity");
    QTest::addColumn<QString>("after_severity");
    // Position 4, "Severe", outranks 2, and the unrated category is ignored. Severe with Possible
    // (3) gives "Severe" before; Severe with Rare (1) gives "Medium" after.
    QTest::newRow("highest category wins") << 2 << 4 << 0 << 3 << 1 << "Severe" << "Medium";
    QTest::newRow("order of categories does not matter") << 4 << 0 << 2 << 3 << 1 << "Severe" << "Medium";
    // The two severities are worked out separately: a missing likelihood empties only its own
    // label. Catastrophic with Likely (4) still gives "Extreme" after.
    QTest::newRow("no likelihood: only After") << 5 << 0 << 0 << 0 << 4 << "-" << "Extreme";
    QTest::newRow("no likelihood after: only Before") << 1 << 1 << 1 << 5 << 0 << "Medium" << "-";
    // Likelihoods alone give no severity; at least one category must be rated.
    QTest::newRow("no rating: nothing") << 0 << 0 << 0 << 5 << 5 << "-" << "-";
    QTest::newRow("ties keep the same level") << 3 << 3 << 3 << 2 << 2 << "Medium" << "Medium";
}

void TestReviewRiskPanel::severity_resolution()
{
    QFETCH(int, people);
    QFETCH(int, environment);
    QFETCH(int, business);
    QFETCH(int, likelihood);
    QFETCH(int, after);
    QFETCH(QString, before_severity);
    QFETCH(QString, after_severity);
    test::ReviewFixture f;
    f.open(seed_one_consequence);
    select_consequence(f);
    const ReviewRiskPanel* panel = f.review()->risk_panel();
    panel->likelihood_combo()->setCurrentIndex(likelihood);
    // The order must match the panel's rows, P, E and B, because the loop below pairs them by
    // index.
    const QList<int> positions{people, environment, business};
    // Setting a combo to the position it already has signals no change, so a 0 here leaves the
    // category without a stored rating.
    for (int i = 0; i < positions.size(); ++i)
        panel->category_rows()[i].combo->setCurrentIndex(positions[i]);
    panel->likelihood_after_combo()->setCurrentIndex(after);
    QCOMPARE(severity_text(panel->severity_before_label()), before_severity);
    QCOMPARE(severity_text(panel->severity_after_label()), after_severity);

    // The same from the stored ratings, after leaving the consequence and coming back.
    f.select(Sheet::Consequences, 1);
    // On the blank row both labels are empty, although the cause and its likelihood are still
    // current: a severity needs a rated consequence.
    QCOMPARE(severity_text(panel->severity_before_label()), QStringLiteral("-"));
    QCOMPARE(severity_text(panel->severity_after_label()), QStringLiteral("-"));
    f.select(Sheet::Consequences, 0);
    // The combos were refilled from the database in between, so this also shows that every rating
    // was stored and read back into the right place.
    QCOMPARE(severity_text(panel->severity_before_label()), before_severity);
    QCOMPARE(severity_text(panel->severity_after_label()), after_severity);
    // Without a severity the style must go as well, or an empty coloured box would remain.
    if (before_severity == QStringLiteral("-"))
        QVERIFY(panel->severity_before_label()->styleSheet().isEmpty());
}

void TestReviewRiskPanel::severity_colours_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("style");
    // The style is compared as text, so a change of spacing or order in severity_style() fails
    // here even if it looks the same on screen.
    const QString pattern = QStringLiteral("background-color: %1; color: %2; padding: 2px; border-radius: 3px;");
    QTest::newRow("bright yellow, black text") << "#FFFF00" << pattern.arg(QStringLiteral("#FFFF00"), QStringLiteral("#000000"));
    // Red is 139 and the other channels are 0, so no weighting of the three can reach the limit of
    // 140.
    QTest::newRow("dark red, white text") << "#8B0000" << pattern.arg(QStringLiteral("#8B0000"), QStringLiteral("#FFFFFF"));
    // The stored spelling is put into capitals before it goes into the style.
    QTest::newRow("lower case stored") << "#ffeb3b" << pattern.arg(QStringLiteral("#FFEB3B"), QStringLiteral("#000000"));
    // In a grey all channels are equal, so its luminance is the channel value: 8C is 140 and still
    // takes white text, 8D is 141 and takes black.
    QTest::newRow("luminance exactly 140 is white") << "#8C8C8C" << pattern.arg(QStringLiteral("#8C8C8C"), QStringLiteral("#FFFFFF"));
    QTest::newRow("just above 140 is black") << "#8D8D8D" << pattern.arg(QStringLiteral("#8D8D8D"), QStringLiteral("#000000"));
    QTest::newRow("no colour") << "" << pattern.arg(QStringLiteral("#EEEEEE"), QStringLiteral("#000000"));
    // A colour name is not accepted as a colour, so it gets the same grey and black text as a
    // level without one.
    QTest::newRow("not a colour") << "red" << pattern.arg(QStringLiteral("#EEEEEE"), QStringLiteral("#000000"));
}

void TestReviewRiskPanel::severity_colours()
{
    QFETCH(QString, colour);
    QFETCH(QString, style);
    // An empty value in the data row is passed on as nullopt, the form in which a level without a
    // colour arrives. The function is static, so no fixture is opened.
    QCOMPARE(ReviewRiskPanel::severity_style(colour.isEmpty() ? std::nullopt : std::optional<QString>(colour)), style);
}

void TestReviewRiskPanel::cell_without_severity_and_level_without_colour()
{
    test::ReviewFixture f;
    f.open([](const Connection& p) {
        seed_one_consequence(p);
        // Severe x Possible loses its severity; "Medium" loses its colour.
        exec(p, QStringLiteral("UPDATE risk_matrix_cells SET severity_level_id = NULL WHERE "
                               "consequence_level_id = (SELECT id FROM risk_consequence_levels WHERE label = 'Severe') AND "
                               "likelihood_level_id = (SELECT id FROM risk_likelihood_levels WHERE label = 'Possible')"));
        exec(p, QStringLiteral("UPDATE risk_severity_levels SET color = NULL WHERE label = 'Medium'"));
    });
    select_consequence(f);
    const ReviewRiskPanel* panel = f.review()->risk_panel();
    // One category is enough. Severe with Possible would normally give "Severe", as in the data
    // rows above, so the empty label comes from the changed cell.
    panel->category_rows()[0].combo->setCurrentIndex(4); // Severe
    panel->likelihood_combo()->setCurrentIndex(3);       // Possible: no severity
    panel->likelihood_after_combo()->setCurrentIndex(1); // Rare: Medium, without colour
    // A matrix cell without a severity looks the same as no rating at all: no text and no style.
    QCOMPARE(severity_text(panel->severity_before_label()), QStringLiteral("-"));
    QVERIFY(panel->severity_before_label()->styleSheet().isEmpty());
    // A missing colour does not hide the severity; its label stays and takes the default grey with
    // black text.
    QCOMPARE(severity_text(panel->severity_after_label()), QStringLiteral("Medium"));
    QCOMPARE(panel->severity_after_label()->styleSheet(),
             QStringLiteral("background-color: #EEEEEE; color: #000000; padding: 2px; border-radius: 3px;"));
    // A colour from the matrix: Severe x Likely is "Severe" (#F44336), white text.
    panel->likelihood_combo()->setCurrentIndex(4);
    QCOMPARE(severity_text(panel->severity_before_label()), QStringLiteral("Severe"));
    QCOMPARE(panel->severity_before_label()->styleSheet(),
             QStringLiteral("background-color: #F44336; color: #FFFFFF; padding: 2px; border-radius: 3px;"));
}

void TestReviewRiskPanel::choosing_another_cause_resets_the_ratings()
{
    test::ReviewFixture f;
    f.open([](const Connection& p) {
        seed_one_consequence(p);
        // Goes under the same deviation, so it is row 1 of the causes table.
        insert_cause(p, g_ids.deviation, QStringLiteral("Second cause"));
    });
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 0);
    f.select(Sheet::Consequences, 0);
    const ReviewRiskPanel* panel = f.review()->risk_panel();
    // A rating other than 0 has to be there first, or the return to 0 checked below would prove
    // nothing.
    panel->category_rows()[0].combo->setCurrentIndex(3);
    QVERIFY(panel->category_rows()[0].combo->isEnabled());
    f.select(Sheet::Causes, 1);
    for (const auto& row : panel->category_rows()) {
        // The new cause has no consequence selected, so the combos must neither show the old
        // consequence's rating nor accept a new one.
        QCOMPARE(row.combo->currentIndex(), 0);
        QVERIFY(!row.combo->isEnabled());
    }
    QVERIFY(!panel->likelihood_after_combo()->isEnabled());
    // The likelihood before is stored on the cause, and a cause is selected, so it stays usable.
    QVERIFY(panel->likelihood_combo()->isEnabled());
}

void TestReviewRiskPanel::a_level_not_among_the_options_shows_as_unrated()
{
    test::ReviewFixture f;
    // Set inside the callback, which captures it by reference, and read only after open() has
    // returned.
    qint64 foreign_level = 0;
    f.open([&](const Connection& p) {
        seed_one_consequence(p);
        // A level of a second list: not among the project list's options.
        const qint64 list = *insert_risk_ranking_list(p, QStringLiteral("Other"));
        foreign_level = *insert_risk_level(p, QString::fromLatin1(RISK_LIKELIHOOD_LEVELS), list,
                                           {{QStringLiteral("label"), QStringLiteral("Foreign")}});
        update_cause_likelihood(p, g_ids.cause, foreign_level);
    });
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 0);
    const ReviewRiskPanel* panel = f.review()->risk_panel();
    // With no item for the stored level the combo falls back to the empty one, but it stays
    // enabled so that a valid level can be chosen.
    QCOMPARE(panel->likelihood_combo()->currentIndex(), 0);
    QVERIFY(panel->likelihood_combo()->isEnabled());
    // Showing the cause must not count as a change by the user; otherwise the empty item would be
    // written back and the stored level lost.
    QCOMPARE(get_cause_likelihood(f.db(), g_ids.cause), std::optional<qint64>(foreign_level)); // unchanged
}

void TestReviewRiskPanel::project_without_a_risk_ranking_list()
{
    test::ReviewFixture f;
    // The false opens the project without a risk ranking, so there are no levels or categories to
    // offer.
    f.open(seed_one_consequence, false);
    select_consequence(f);
    const ReviewRiskPanel* panel = f.review()->risk_panel();
    // Only the empty item is left.
    QCOMPARE(panel->likelihood_combo()->count(), 1);
    QCOMPARE(panel->likelihood_after_combo()->count(), 1);
    QVERIFY(panel->category_rows().isEmpty());
    QCOMPARE(severity_text(panel->severity_before_label()), QStringLiteral("-"));
    QCOMPARE(severity_text(panel->severity_after_label()), QStringLiteral("-"));
    // A project without a ranking is a normal state, so selecting a consequence in it must not log
    // an error.
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("errorlogs")), qint64(0));

    // Nothing to rate: the panel says so, and its button leads to where a risk ranking is copied in.
    QVERIFY(panel->hint()->isVisible());
    QVERIFY(!panel->likelihood_combo()->isVisible());
    // Looked up by object name, so renaming the button in the panel breaks this test.
    auto* button = panel->findChild<QPushButton*>(QStringLiteral("open_risk_ranking_button"));
    QVERIFY(button);
    button->click();
    // The button has to change two things: the page in the stacked widget and the tab within that
    // page.
    QCOMPARE(f.app->stacked_widget->currentIndex(), 1);
    QCOMPARE(f.app->findChild<QTabWidget*>(QStringLiteral("project_tabs"))->currentIndex(), 1);
}

void TestReviewRiskPanel::combos_line_up_and_labels_fit()
{
    test::ReviewFixture f;
    f.open(seed_one_consequence);
    f.app->resize(1280, 800);
    select_consequence(f);
    const ReviewRiskPanel* panel = f.review()->risk_panel();
    QVERIFY(!panel->hint()->isVisible());
    QVERIFY(!panel->category_rows().isEmpty());
    QTRY_VERIFY(panel->likelihood_combo()->isVisible());
    // Every rating combo starts at the same x, whatever its label's length.
    QTRY_VERIFY(panel->category_rows().last().combo->geometry().left() > 0);
    // geometry() is relative to the parent widget, so equal values mean the combos line up only
    // while they share one parent.
    const int left = panel->likelihood_combo()->geometry().left();
    QCOMPARE(panel->likelihood_after_combo()->geometry().left(), left);
    for (const ReviewRiskPanel::CategoryRow& row : panel->category_rows())
        QCOMPARE(row.combo->geometry().left(), left);
    // The long label is shown whole: wrapped if it must be, never cut.
    auto* after = panel->likelihood_after_combo();
    // The label is found through its buddy, the combo it belongs to, so the test does not depend
    // on its wording.
    QLabel* label = nullptr;
    for (QLabel* candidate : panel->findChildren<QLabel*>())
        if (candidate->buddy() == after)
            label = candidate;
    QVERIFY(label);
    // heightForWidth() gives the height the wrapped text needs at the label's present width. If
    // the text takes two lines, a label one line tall fails here.
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
}

TOLVANE_TEST_MAIN(TestReviewRiskPanel)
#include "test_review_risk_panel.moc"

/*
 * Writes a complete five-by-five risk ranking list into a project database from constant tables.
 * seed_default_risk_ranking inserts the list row first, then its categories and levels, and keeps
 * the ids the database hands out for the levels, because criteria and matrix cells refer to levels
 * by those ids. The constants are tied together by array index alone, so reordering one means
 * reordering those indexed by it. No transaction is begun or committed here, so grouping the
 * inserts is up to the caller.
 */
#include "risk_defaults.h"

#include "connection.h"

namespace tolvane {

namespace {

// Filled by position in LIKELIHOODS. The members share one type, so a swapped pair would still
// compile and put text in the wrong column.
struct LikelihoodDefault
{
    const char* label;
    const char* frequency;
    const char* description;
};

struct SeverityDefault
{
    const char* label;
    const char* color;
};

// The index is the consequence level, mildest first, that selects the row in CRITERIA and MATRIX.
constexpr std::array<const char*, 5> CONSEQUENCES{"Minor", "Moderate", "Major", "Severe", "Catastrophic"};

// The index is the column in MATRIX, from least to most frequent.
constexpr std::array<LikelihoodDefault, 5> LIKELIHOODS{{
    {"Rare", "Less than once in 100 years", "Not known to have occurred in the industry"},
    {"Unlikely", "Once in 10-100 years", "Has occurred in the industry, but not at this facility"},
    {"Possible", "Once in 1-10 years", "Has occurred at this facility or in similar operations"},
    {"Likely", "About once per year", "Occurs several times in the life of the facility"},
    {"Almost Certain", "More than once per year", "Expected to occur regularly"},
}};

// MATRIX stores indexes into this array, so moving an entry here changes the rating of the cells
// that point to it.
constexpr std::array<SeverityDefault, 5> SEVERITIES{{
    {"Low", "#4CAF50"},
    {"Medium", "#FFEB3B"},
    {"High", "#FF9800"},
    {"Severe", "#F44336"},
    {"Extreme", "#8B0000"},
}};

// Criteria per consequence level, in category order People, Environment, Business.
constexpr std::array<std::array<const char*, 3>, 5> CRITERIA{{
    {"No injury or first-aid case only", "Negligible effect; contained on site, no reportable release",
     "< $10,000; no production impact"},
    {"Medical treatment case, no lost time", "Local spillage contained on site; short-term, reversible",
     "$10,000 - $100,000; brief production interruption"},
    {"Lost-time injury; full recovery expected",
     "Reportable release beyond the site boundary; recovery within months",
     "$100,000 - $1M; partial shutdown, local media attention"},
    {"Permanent disability or single fatality", "Significant off-site release; recovery over several years",
     "$1M - $10M; extended shutdown, regulatory action"},
    {"Multiple fatalities", "Widespread, long-term or irreversible damage", "> $10M; loss of licence to operate"},
}};

// Severity index (into SEVERITIES) per consequence level (rows) and likelihood level (columns).
constexpr std::array<std::array<int, 5>, 5> MATRIX{{
    {0, 0, 0, 1, 1},
    {0, 1, 1, 2, 2},
    {0, 1, 2, 3, 3},
    {1, 2, 3, 3, 4},
    {2, 2, 3, 4, 4},
}};

QString latin(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

// Tables that refer to others come before the ones they refer to: cells and criteria hold level
// ids, and categories and levels hold the list id. Deleting rows in this order leaves no reference
// to a row already gone.
QStringList RISK_RANKING_TABLES_CHILD_FIRST()
{
    return {QStringLiteral("risk_matrix_cells"),      QStringLiteral("risk_consequence_criteria"),
            QStringLiteral("risk_criteria_categories"), QStringLiteral("risk_consequence_levels"),
            QStringLiteral("risk_likelihood_levels"),  QStringLiteral("risk_severity_levels"),
            QStringLiteral("risk_ranking_lists")};
}

// Each call adds another list; an existing one with the same name is not looked for here.
qint64 seed_default_risk_ranking(Connection& connection, const QString& name)
{
    // Places the new list last: with a highest display_order of 4 it gets 5, and in an empty table
    // COALESCE turns the null maximum into 0, giving 1.
    const qint64 order =
        scalar_int(connection, QStringLiteral("SELECT COALESCE(MAX(display_order), 0) + 1 FROM risk_ranking_lists"))
            .value_or(1);
    exec(connection, QStringLiteral("INSERT INTO risk_ranking_lists (name, display_order) VALUES (?, ?)"), name, order);
    // Must be read before the next insert, which would replace it with the id of its own row.
    const qint64 list_id = connection.last_insert_rowid();

    int position = 0;
    for (const auto& category : CRITERIA_CATEGORIES) {
        exec(connection,
             QStringLiteral("INSERT INTO risk_criteria_categories (list_id, name, code, display_order) "
                            "VALUES (?, ?, ?, ?)"),
             list_id, latin(category.name), latin(category.code), ++position);
    }

    std::array<qint64, 5> consequence_ids{};
    std::array<qint64, 5> likelihood_ids{};
    std::array<qint64, 5> severity_ids{};
    for (int i = 0; i < 5; ++i) {
        exec(connection,
             QStringLiteral("INSERT INTO risk_consequence_levels (list_id, label, display_order) VALUES (?, ?, ?)"),
             list_id, latin(CONSEQUENCES[i]), i + 1);
        consequence_ids[i] = connection.last_insert_rowid();
    }
    for (int i = 0; i < 5; ++i) {
        exec(connection,
             QStringLiteral("INSERT INTO risk_likelihood_levels (list_id, label, frequency, description, "
                            "display_order) VALUES (?, ?, ?, ?, ?)"),
             list_id, latin(LIKELIHOODS[i].label), latin(LIKELIHOODS[i].frequency), latin(LIKELIHOODS[i].description),
             i + 1);
        likelihood_ids[i] = connection.last_insert_rowid();
    }
    for (int i = 0; i < 5; ++i) {
        exec(connection,
             QStringLiteral("INSERT INTO risk_severity_levels (list_id, label, color, display_order) VALUES (?, ?, ?, ?)"),
             list_id, latin(SEVERITIES[i].label), latin(SEVERITIES[i].color), i + 1);
        severity_ids[i] = connection.last_insert_rowid();
    }
    for (int level = 0; level < 5; ++level) {
        for (int c = 0; c < 3; ++c) {
            // The category is stored by name, not by id, so the text must equal the name inserted
            // into risk_criteria_categories above. The index c also ties the order of
            // CRITERIA_CATEGORIES to the columns of CRITERIA.
            exec(connection,
                 QStringLiteral("INSERT INTO risk_consequence_criteria (consequence_level_id, category, criteria_text) "
                                "VALUES (?, ?, ?)"),
                 consequence_ids[level], latin(CRITERIA_CATEGORIES[c].name), latin(CRITERIA[level][c]));
        }
    }
    for (int level = 0; level < 5; ++level) {
        for (int l = 0; l < 5; ++l) {
            // MATRIX gives an array index, which severity_ids turns into a row id. Major (level 2)
            // with Likely (l 3) reads 3, so the cell points to the Severe severity row.
            exec(connection,
                 QStringLiteral("INSERT INTO risk_matrix_cells (consequence_level_id, likelihood_level_id, "
                                "severity_level_id) VALUES (?, ?, ?)"),
                 consequence_ids[level], likelihood_ids[l], severity_ids[MATRIX[level][l]]);
        }
    }
    return list_id;
}

} // namespace tolvane

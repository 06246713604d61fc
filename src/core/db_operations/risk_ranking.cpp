/*
 * Stores risk ranking lists and the ratings that refer to them. A list owns criteria categories
 * and three scales of levels (consequence, likelihood, severity); criteria texts belong to a
 * consequence level and a category name, and matrix cells map a consequence and a likelihood level
 * to a severity. Names of level tables and their columns arrive as strings and go into the SQL
 * text, so they are checked against RISK_LEVEL_COLUMNS first. Cloning a list and copying one into
 * a project both rest on deep_copy_list, which opens no transaction: its callers do, and commit
 * once it has given an id.
 */
#include "risk_ranking.h"

#include "core/db_guard.h"
#include "core/risk_defaults.h"
#include "ordering.h"

#include <algorithm>

namespace tolvane {

namespace {

// A table name cannot be bound as a parameter, so functions that paste it into SQL without needing
// the column list call this first.
void require_level_table(const QString& table)
{
    RISK_LEVEL_COLUMNS(table); // raises for anything but the three scale tables
}

// Gives the place after the last one. A highest order of 4 gives 5, whether or not lower places
// are free; with no rows MAX still yields one row holding null, which counts as 0 and gives 1. The
// default scope of -1 means that the statement has no parameter to bind.
qint64 next_order(const Connection& c, const QString& sql, qint64 scope_id = -1)
{
    Query q(c, sql);
    if (scope_id >= 0)
        q.bind_all(scope_id);
    return q.next() ? q.opt_int64(0).value_or(0) + 1 : 1;
}

// The matrix cells of a list; raises on failure (deep copies must not go on without the matrix).
QList<RiskMatrixCell> read_risk_matrix(const Connection& c, qint64 list_id)
{
    QList<RiskMatrixCell> cells;
    // A cell carries no list id, so its list is found through the consequence level. The left join
    // keeps cells without a severity, whose id, label and color then come back null; an inner join
    // would drop them.
    Query q(c, QStringLiteral("SELECT m.consequence_level_id, m.likelihood_level_id, sl.id, sl.label, sl.color "
                              "FROM risk_matrix_cells m "
                              "JOIN risk_consequence_levels cl ON cl.id = m.consequence_level_id "
                              "LEFT JOIN risk_severity_levels sl ON sl.id = m.severity_level_id "
                              "WHERE cl.list_id = ?"));
    q.bind_all(list_id);
    while (q.next())
        cells.append({q.int64(0), q.int64(1), q.opt_int64(2), q.opt_text(3), q.opt_text(4)});
    return cells;
}

// Deep copy of one list from `source` into `destination` (the same connection for a clone). Reads
// each result in full before writing. Gives nullopt, writing nothing, when the list is missing.
std::optional<qint64> deep_copy_list(const Connection& source, const Connection& destination, qint64 list_id,
                                     const QString& new_name, qint64 display_order)
{
    // Checked before the first insert, so that a missing list leaves the destination untouched.
    if (!scalar_int(source, QStringLiteral("SELECT id FROM risk_ranking_lists WHERE id = ?"), list_id))
        return std::nullopt;
    exec(destination, QStringLiteral("INSERT INTO risk_ranking_lists (name, display_order) VALUES (?, ?)"), new_name,
         display_order);
    // Saved now, because the inserts below move the last inserted row id.
    const qint64 new_id = destination.last_insert_rowid();

    // Holds the rows between reading and writing. In a clone both happen in the same table, and
    // SQLite leaves open whether a running SELECT sees rows that are inserted meanwhile.
    struct CategoryRow
    {
        QString name;
        std::optional<QString> code;
        std::optional<qint64> order;
    };
    QList<CategoryRow> categories;
    {
        // The limit takes the first categories in display order, so a copy does not exceed the
        // maximum that insert_risk_criteria_category enforces.
        Query q(source, QStringLiteral("SELECT name, code, display_order FROM risk_criteria_categories WHERE list_id = ? "
                                       "ORDER BY display_order, id LIMIT ?"));
        q.bind_all(list_id, MAX_RISK_CRITERIA_CATEGORIES);
        while (q.next())
            categories.append({q.text(0), q.opt_text(1), q.opt_int64(2)});
    }
    for (const CategoryRow& row : categories)
        exec(destination,
             QStringLiteral("INSERT INTO risk_criteria_categories (list_id, name, code, display_order) VALUES (?, ?, ?, ?)"),
             new_id, row.name, row.code, row.order);

    // For each level table, source level id to new level id. Levels get fresh ids in the copy,
    // while criteria and cells refer to levels by id: if level 4 is stored as 11, a cell that
    // pointed at 4 has to be written with 11. This is why the scales are copied before the
    // criteria and the matrix.
    QMap<QString, QMap<qint64, qint64>> maps;
    for (const QString& table : {QString::fromLatin1(RISK_CONSEQUENCE_LEVELS), QString::fromLatin1(RISK_LIKELIHOOD_LEVELS),
                                QString::fromLatin1(RISK_SEVERITY_LEVELS)}) {
        // The same column list shapes the SELECT, the values of each level and the INSERT, so the
        // three stay in step.
        const QStringList columns = RISK_LEVEL_COLUMNS(table);
        QList<RiskLevel> levels;
        {
            Query q(source, QStringLiteral("SELECT id, %1, display_order FROM %2 WHERE list_id = ? ORDER BY display_order, id")
                                .arg(columns.join(QStringLiteral(", ")), table));
            q.bind_all(list_id);
            while (q.next()) {
                // Column 0 is the id, the text columns follow from 1, and display_order comes
                // last. For the likelihood scale with its three text columns the order is
                // therefore at 3 + 1 = 4.
                RiskLevel level{q.int64(0), {}, q.opt_int64(static_cast<int>(columns.size()) + 1)};
                for (int i = 0; i < columns.size(); ++i)
                    level.values << q.opt_text(i + 1);
                levels << level;
            }
        }
        // Two marks more than there are text columns, for list_id and display_order: five for the
        // likelihood scale, four for the other two.
        QStringList placeholders(columns.size() + 2, QStringLiteral("?"));
        const QString insert = QStringLiteral("INSERT INTO %1 (list_id, %2, display_order) VALUES (%3)")
                                   .arg(table, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
        for (const RiskLevel& level : levels) {
            Query q(destination, insert);
            // Parameters count from 1, unlike the result columns above. The new list id takes 1,
            // the texts start at 2 and the order follows them; for likelihood that is 1, 2 to 4,
            // and 5.
            q.bind(1, new_id);
            for (int i = 0; i < level.values.size(); ++i)
                q.bind(i + 2, level.values[i]);
            q.bind(static_cast<int>(level.values.size()) + 2, level.display_order);
            q.run();
            // Read straight after the insert, before the next level replaces it.
            maps[table][level.id] = destination.last_insert_rowid();
        }
    }
    // A scale without levels has no entry yet. The lookup then adds an empty map, so the code
    // below just finds no ids in it.
    const auto& consequence_map = maps[QString::fromLatin1(RISK_CONSEQUENCE_LEVELS)];
    const auto& likelihood_map = maps[QString::fromLatin1(RISK_LIKELIHOOD_LEVELS)];
    const auto& severity_map = maps[QString::fromLatin1(RISK_SEVERITY_LEVELS)];

    // `level` is still the id in the source; it is translated when the row is written. The
    // category is kept as its name, which is the same in the copy and needs no translation.
    struct CriteriaRow
    {
        qint64 level;
        QString category;
        std::optional<QString> text;
    };
    QList<CriteriaRow> criteria;
    {
        // The join restricts the rows to consequence levels of this list. All of those were copied
        // above, so the lookup in consequence_map finds each one.
        Query q(source, QStringLiteral("SELECT rc.consequence_level_id, rc.category, rc.criteria_text "
                                       "FROM risk_consequence_criteria rc JOIN risk_consequence_levels cl "
                                       "ON cl.id = rc.consequence_level_id WHERE cl.list_id = ? ORDER BY rc.id"));
        q.bind_all(list_id);
        while (q.next())
            criteria.append({q.int64(0), q.text(1), q.opt_text(2)});
    }
    for (const CriteriaRow& row : criteria)
        exec(destination,
             QStringLiteral("INSERT INTO risk_consequence_criteria (consequence_level_id, category, criteria_text) "
                            "VALUES (?, ?, ?)"),
             consequence_map.value(row.level), row.category, row.text);

    const QList<RiskMatrixCell> cells = read_risk_matrix(source, list_id);
    for (const RiskMatrixCell& cell : cells) {
        // read_risk_matrix filters by the consequence level's list alone, so a cell could name a
        // likelihood level of another list. Such a cell has no counterpart in the copy and is left
        // out.
        if (!consequence_map.contains(cell.consequence_level_id) || !likelihood_map.contains(cell.likelihood_level_id))
            continue;
        // Stays null when the cell has no severity or one from outside this list. The cell itself
        // is still copied, as one without a severity.
        std::optional<qint64> severity;
        if (cell.severity_level_id && severity_map.contains(*cell.severity_level_id))
            severity = severity_map.value(*cell.severity_level_id);
        exec(destination,
             QStringLiteral("INSERT INTO risk_matrix_cells (consequence_level_id, likelihood_level_id, severity_level_id) "
                            "VALUES (?, ?, ?)"),
             consequence_map.value(cell.consequence_level_id), likelihood_map.value(cell.likelihood_level_id), severity);
    }
    return new_id;
}

} // namespace

// Gives the text columns of a scale and at the same time serves as the check on table names. The
// order counts: RiskLevel::values follows it, and so do the bound parameters. id, list_id and
// display_order are left out on purpose of the editable columns, so update_risk_level cannot be
// used to move a level to another list or place.
QStringList RISK_LEVEL_COLUMNS(const QString& table)
{
    if (table == QLatin1String(RISK_CONSEQUENCE_LEVELS))
        return {QStringLiteral("label"), QStringLiteral("description")};
    if (table == QLatin1String(RISK_LIKELIHOOD_LEVELS))
        return {QStringLiteral("label"), QStringLiteral("frequency"), QStringLiteral("description")};
    if (table == QLatin1String(RISK_SEVERITY_LEVELS))
        return {QStringLiteral("label"), QStringLiteral("color")};
    throw std::invalid_argument(QStringLiteral("Unknown risk level table: %1").arg(table).toStdString());
}

QList<RiskRankingList> get_risk_ranking_lists(const Connection& c)
{
    return guarded(c, "get_risk_ranking_lists", [&] {
        QList<RiskRankingList> lists;
        Query q(c, QStringLiteral("SELECT id, name FROM risk_ranking_lists ORDER BY display_order, id"));
        while (q.next())
            lists.append({q.int64(0), q.text(1)});
        return lists;
    });
}

// Creates the list together with the standard categories of CRITERIA_CATEGORIES. One transaction
// covers both, so a failure does not leave a list with some of its categories missing.
std::optional<qint64> insert_risk_ranking_list(const Connection& c, const QString& name)
{
    return guarded(c, "insert_risk_ranking_list", [&]() -> std::optional<qint64> {
        Transaction transaction(c);
        const qint64 order = next_order(c, QStringLiteral("SELECT MAX(display_order) FROM risk_ranking_lists"));
        exec(c, QStringLiteral("INSERT INTO risk_ranking_lists (name, display_order) VALUES (?, ?)"), name, order);
        const qint64 id = c.last_insert_rowid();
        // Raised before each use, so the categories are placed at 1, 2, 3 and so on, in the order
        // of CRITERIA_CATEGORIES.
        int position = 0;
        for (const auto& category : CRITERIA_CATEGORIES)
            exec(c,
                 QStringLiteral("INSERT INTO risk_criteria_categories (list_id, name, code, display_order) "
                                "VALUES (?, ?, ?, ?)"),
                 id, QString::fromLatin1(category.name), QString::fromLatin1(category.code), ++position);
        transaction.commit();
        return id;
    });
}

bool update_risk_ranking_list(const Connection& c, qint64 list_id, const QString& name)
{
    return guarded_write(c, "update_risk_ranking_list", [&] {
        exec(c, QStringLiteral("UPDATE risk_ranking_lists SET name = ? WHERE id = ?"), name, list_id);
    });
}

bool delete_risk_ranking_list(const Connection& c, qint64 list_id)
{
    return guarded_write(c, "delete_risk_ranking_list",
                 [&] { exec(c, QStringLiteral("DELETE FROM risk_ranking_lists WHERE id = ?"), list_id); });
}

bool swap_risk_ranking_list_order(const Connection& c, qint64 a, qint64 b)
{
    return guarded_write(c, "swap_risk_ranking_list_order",
                 [&] { swap_display_order(c, QStringLiteral("risk_ranking_lists"), a, b); });
}

// Values come back by position, in the order of RISK_LEVEL_COLUMNS, and not by name. Levels that
// share a display order are settled by id.
QList<RiskLevel> get_risk_levels(const Connection& c, const QString& table, qint64 list_id)
{
    return guarded(c, "get_risk_levels", [&] {
        const QStringList columns = RISK_LEVEL_COLUMNS(table);
        QList<RiskLevel> levels;
        Query q(c, QStringLiteral("SELECT id, %1, display_order FROM %2 WHERE list_id = ? ORDER BY display_order, id")
                       .arg(columns.join(QStringLiteral(", ")), table));
        q.bind_all(list_id);
        while (q.next()) {
            // The order column sits behind the text columns: at 3 for the consequence and severity
            // scales, at 4 for likelihood.
            RiskLevel level{q.int64(0), {}, q.opt_int64(static_cast<int>(columns.size()) + 1)};
            for (int i = 0; i < columns.size(); ++i)
                level.values << q.opt_text(i + 1);
            levels << level;
        }
        return levels;
    });
}

// `values` maps column names to texts and may be incomplete: a column it does not mention is
// stored as null. A key that is not a column of the table raises before anything is written.
std::optional<qint64> insert_risk_level(const Connection& c, const QString& table, qint64 list_id,
                                        const QMap<QString, std::optional<QString>>& values)
{
    return guarded(c, "insert_risk_level", [&]() -> std::optional<qint64> {
        const QStringList columns = RISK_LEVEL_COLUMNS(table);
        QStringList unknown;
        // Collects all the unknown names first, so that the message lists them together.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (!columns.contains(it.key()))
                unknown << it.key();
        if (!unknown.isEmpty()) {
            unknown.sort();
            throw std::invalid_argument(
                QStringLiteral("Unknown columns for %1: %2").arg(table, unknown.join(QStringLiteral(", "))).toStdString());
        }
        // The place is counted within the list, so each list's scale has its own sequence.
        const qint64 order =
            next_order(c, QStringLiteral("SELECT MAX(display_order) FROM %1 WHERE list_id = ?").arg(table), list_id);
        QStringList placeholders(columns.size() + 2, QStringLiteral("?"));
        Query q(c, QStringLiteral("INSERT INTO %1 (list_id, %2, display_order) VALUES (%3)")
                       .arg(table, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))));
        q.bind(1, list_id);
        // Walks the table's columns and not the given map, which keeps the positions right when
        // entries are absent. For a severity level given just a color, 2 gets null, 3 the color,
        // and the order goes to 4.
        for (int i = 0; i < columns.size(); ++i)
            q.bind(i + 2, values.value(columns[i]));
        q.bind(static_cast<int>(columns.size()) + 2, order);
        q.run();
        return c.last_insert_rowid();
    });
}

// Changes one text of one level. An unknown table already raises inside RISK_LEVEL_COLUMNS, before
// the column is looked at, so both names are known when they enter the statement. No value stores
// null.
bool update_risk_level(const Connection& c, const QString& table, qint64 level_id, const QString& column,
                       const std::optional<QString>& value)
{
    return guarded_write(c, "update_risk_level", [&] {
        if (!RISK_LEVEL_COLUMNS(table).contains(column))
            throw std::invalid_argument(QStringLiteral("Unknown column for %1: %2").arg(table, column).toStdString());
        exec(c, QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(table, column), value, level_id);
    });
}

bool delete_risk_level(const Connection& c, const QString& table, qint64 level_id)
{
    return guarded_write(c, "delete_risk_level", [&] {
        require_level_table(table);
        exec(c, QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table), level_id);
    });
}

bool swap_risk_level_order(const Connection& c, const QString& table, qint64 a, qint64 b)
{
    return guarded_write(c, "swap_risk_level_order", [&] {
        require_level_table(table);
        swap_display_order(c, table, a, b);
    });
}

QList<RiskCategory> get_risk_criteria_categories(const Connection& c, qint64 list_id)
{
    return guarded(c, "get_risk_criteria_categories", [&] {
        QList<RiskCategory> categories;
        Query q(c, QStringLiteral("SELECT id, name, code FROM risk_criteria_categories WHERE list_id = ? "
                                  "ORDER BY display_order, id"));
        q.bind_all(list_id);
        while (q.next())
            categories.append({q.int64(0), q.text(1), q.opt_text(2)});
        return categories;
    });
}

// Gives no id when the list is full or already has a category of that name; the caller cannot tell
// which from the result.
std::optional<qint64> insert_risk_criteria_category(const Connection& c, qint64 list_id, const QString& name,
                                                    const std::optional<QString>& code)
{
    return guarded(c, "insert_risk_criteria_category", [&]() -> std::optional<qint64> {
        // One query answers three questions: how many categories there are, the last place, and
        // whether the name is taken. A comparison yields 0 or 1 in SQLite, so the sum counts the
        // matches. The name is bound first because its mark comes first in the text.
        Query q(c, QStringLiteral("SELECT COUNT(*), MAX(display_order), SUM(name = ?) FROM risk_criteria_categories "
                                  "WHERE list_id = ?"));
        q.bind_all(name, list_id);
        // An aggregate without GROUP BY gives exactly one row, also for an empty list. There the
        // count is 0 while MAX and SUM are null, which is why those two are read as optional.
        q.next();
        const qint64 count = q.int64(0);
        const qint64 max_order = q.opt_int64(1).value_or(0);
        const qint64 same_name = q.opt_int64(2).value_or(0);
        // A fifth category and a duplicate name are ordinary input: refused without logging.
        if (count >= MAX_RISK_CRITERIA_CATEGORIES || same_name > 0)
            return std::nullopt;
        // The place comes from the highest order and not from the count: places 1, 2 and 4 lead to
        // 5, whereas the count would give 4 a second time.
        exec(c, QStringLiteral("INSERT INTO risk_criteria_categories (list_id, name, code, display_order) "
                               "VALUES (?, ?, ?, ?)"),
             list_id, name, code, max_order + 1);
        return c.last_insert_rowid();
    });
}

// A single update is enough, as the criteria texts refer to a category by name and not by code.
bool update_risk_criteria_category_code(const Connection& c, qint64 category_id, const std::optional<QString>& code)
{
    return guarded_write(c, "update_risk_criteria_category_code", [&] {
        exec(c, QStringLiteral("UPDATE risk_criteria_categories SET code = ? WHERE id = ?"), code, category_id);
    });
}

// The criteria texts store the category's name, so a rename must reach them too, or they would no
// longer be found under the category. Gives false for an unknown id or a name that the list
// already uses, and true without writing when the name stays the same.
bool rename_risk_criteria_category(const Connection& c, qint64 category_id, const QString& new_name)
{
    return guarded(c, "rename_risk_criteria_category", [&] {
        Query q(c, QStringLiteral("SELECT list_id, name FROM risk_criteria_categories WHERE id = ?"));
        q.bind_all(category_id);
        if (!q.next())
            return false;
        const qint64 list_id = q.int64(0);
        const QString old_name = q.text(1);
        if (old_name == new_name)
            return true;
        // The category itself is excluded by id, and the same name in another list is no obstacle.
        if (scalar_int(c, QStringLiteral("SELECT COUNT(*) FROM risk_criteria_categories WHERE list_id = ? AND name = ? "
                                         "AND id <> ?"),
                       list_id, new_name, category_id)
                .value_or(0)
            > 0)
            return false;
        Transaction transaction(c);
        exec(c, QStringLiteral("UPDATE risk_criteria_categories SET name = ? WHERE id = ?"), new_name, category_id);
        // Limited to levels of this list, because another list may have a category of the same
        // name whose texts must keep it. Ratings of consequences refer to the category by id and
        // need no change.
        exec(c,
             QStringLiteral("UPDATE risk_consequence_criteria SET category = ? WHERE category = ? AND consequence_level_id "
                            "IN (SELECT id FROM risk_consequence_levels WHERE list_id = ?)"),
             new_name, old_name, list_id);
        transaction.commit();
        return true;
    }, false);
}

// The criteria texts know the category by name alone, so they are deleted here explicitly, within
// this list. An unknown id ends the function without a write.
bool delete_risk_criteria_category(const Connection& c, qint64 category_id)
{
    return guarded_write(c, "delete_risk_criteria_category", [&] {
        Query q(c, QStringLiteral("SELECT list_id, name FROM risk_criteria_categories WHERE id = ?"));
        q.bind_all(category_id);
        if (!q.next())
            return;
        // Both values are fetched before the deletes, since the name can no longer be looked up
        // once the category is gone.
        const qint64 list_id = q.int64(0);
        const QString name = q.text(1);
        Transaction transaction(c);
        exec(c,
             QStringLiteral("DELETE FROM risk_consequence_criteria WHERE category = ? AND consequence_level_id IN "
                            "(SELECT id FROM risk_consequence_levels WHERE list_id = ?)"),
             name, list_id);
        exec(c, QStringLiteral("DELETE FROM risk_criteria_categories WHERE id = ?"), category_id);
        transaction.commit();
    });
}

bool swap_risk_criteria_category_order(const Connection& c, qint64 a, qint64 b)
{
    return guarded_write(c, "swap_risk_criteria_category_order",
                 [&] { swap_display_order(c, QStringLiteral("risk_criteria_categories"), a, b); });
}

// Gives one row for each consequence level of the list, with a null text where the category has
// none, so that the caller can show the whole scale.
QList<RiskCriteriaRow> get_risk_consequence_criteria(const Connection& c, qint64 list_id, const QString& category)
{
    return guarded(c, "get_risk_consequence_criteria", [&] {
        QList<RiskCriteriaRow> rows;
        // The category is tested in the join condition. In the WHERE clause it would remove the
        // levels that have no text yet. Its mark therefore comes first, and it is bound before the
        // list id.
        Query q(c, QStringLiteral("SELECT cl.id, cl.label, rc.criteria_text FROM risk_consequence_levels cl "
                                  "LEFT JOIN risk_consequence_criteria rc ON rc.consequence_level_id = cl.id "
                                  "AND rc.category = ? WHERE cl.list_id = ? ORDER BY cl.display_order, cl.id"));
        q.bind_all(category, list_id);
        while (q.next())
            rows.append({q.int64(0), q.text(1), q.opt_text(2)});
        return rows;
    });
}

// Writes the first text or replaces the present one in a single statement, which needs a unique
// key over level and category. Passing no text keeps the row with a null, which
// get_risk_consequence_criteria reports just like a missing row.
bool set_risk_consequence_criteria(const Connection& c, qint64 consequence_level_id, const QString& category,
                                   const std::optional<QString>& text)
{
    return guarded_write(c, "set_risk_consequence_criteria", [&] {
        exec(c,
             QStringLiteral("INSERT INTO risk_consequence_criteria (consequence_level_id, category, criteria_text) "
                            "VALUES (?, ?, ?) ON CONFLICT (consequence_level_id, category) "
                            "DO UPDATE SET criteria_text = excluded.criteria_text"),
             consequence_level_id, category, text);
    });
}

QList<RiskMatrixCell> get_risk_matrix(const Connection& c, qint64 list_id)
{
    return guarded(c, "get_risk_matrix", [&] { return read_risk_matrix(c, list_id); });
}

// One cell exists per pair of levels: a second call for the pair changes its severity. Passing no
// severity empties the cell but keeps its row.
bool set_risk_matrix_cell(const Connection& c, qint64 consequence_level_id, qint64 likelihood_level_id,
                          std::optional<qint64> severity_level_id)
{
    return guarded_write(c, "set_risk_matrix_cell", [&] {
        exec(c,
             QStringLiteral("INSERT INTO risk_matrix_cells (consequence_level_id, likelihood_level_id, severity_level_id) "
                            "VALUES (?, ?, ?) ON CONFLICT (consequence_level_id, likelihood_level_id) "
                            "DO UPDATE SET severity_level_id = excluded.severity_level_id"),
             consequence_level_id, likelihood_level_id, severity_level_id);
    });
}

// Has two kinds of empty answer. Null means that a level was not given or the pair has no cell; a
// RiskSeverity whose fields are null means that the cell exists without a severity. Callers have
// to check the id as well as the result itself.
std::optional<RiskSeverity> get_severity_for_cell(const Connection& c, std::optional<qint64> consequence_level_id,
                                                  std::optional<qint64> likelihood_level_id)
{
    if (!consequence_level_id || !likelihood_level_id)
        return std::nullopt;
    return guarded(c, "get_severity_for_cell", [&]() -> std::optional<RiskSeverity> {
        Query q(c, QStringLiteral("SELECT sl.id, sl.label, sl.color FROM risk_matrix_cells m "
                                  "LEFT JOIN risk_severity_levels sl ON sl.id = m.severity_level_id "
                                  "WHERE m.consequence_level_id = ? AND m.likelihood_level_id = ?"));
        q.bind_all(*consequence_level_id, *likelihood_level_id);
        if (!q.next())
            return std::nullopt;
        return RiskSeverity{q.opt_int64(0), q.opt_text(1), q.opt_text(2)};
    });
}

// Keyed by category id. A category that was never rated is missing from the map, while one whose
// rating was cleared is present with a null level.
QMap<qint64, std::optional<qint64>> get_consequence_category_ratings(const Connection& project, qint64 consequence_id)
{
    return guarded(project, "get_consequence_category_ratings", [&] {
        QMap<qint64, std::optional<qint64>> ratings;
        Query q(project, QStringLiteral("SELECT category_id, consequence_level_id FROM consequence_category_ratings "
                                        "WHERE consequence_id = ?"));
        q.bind_all(consequence_id);
        while (q.next())
            ratings.insert(q.int64(0), q.opt_int64(1));
        return ratings;
    });
}

// Clearing a rating updates the row to null and does not delete it, so the category stays in the
// map that get_consequence_category_ratings returns.
bool set_consequence_category_rating(const Connection& project, qint64 consequence_id, qint64 category_id,
                                     std::optional<qint64> consequence_level_id)
{
    return guarded_write(project, "set_consequence_category_rating", [&] {
        exec(project,
             QStringLiteral("INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) "
                            "VALUES (?, ?, ?) ON CONFLICT (consequence_id, category_id) "
                            "DO UPDATE SET consequence_level_id = excluded.consequence_level_id"),
             consequence_id, category_id, consequence_level_id);
    });
}

// The likelihood is stored on the consequence itself, unlike the ratings by category. Null covers
// both an unrated consequence and an unknown id.
std::optional<qint64> get_consequence_likelihood_after(const Connection& project, qint64 consequence_id)
{
    return guarded(project, "get_consequence_likelihood_after", [&] {
        return scalar_int(project, QStringLiteral("SELECT likelihood_after_level_id FROM consequences WHERE id = ?"),
                          consequence_id);
    });
}

bool update_consequence_likelihood_after(const Connection& project, qint64 consequence_id,
                                         std::optional<qint64> likelihood_level_id)
{
    return guarded_write(project, "update_consequence_likelihood_after", [&] {
        exec(project, QStringLiteral("UPDATE consequences SET likelihood_after_level_id = ? WHERE id = ?"),
             likelihood_level_id, consequence_id);
    });
}

// Copies within one database and places the clone after the last list. The transaction keeps a
// half-copied list from remaining when a later insert raises.
std::optional<qint64> clone_risk_ranking_list(const Connection& c, qint64 list_id, const QString& new_name)
{
    return guarded(c, "clone_risk_ranking_list", [&]() -> std::optional<qint64> {
        Transaction transaction(c);
        const qint64 order = next_order(c, QStringLiteral("SELECT MAX(display_order) FROM risk_ranking_lists"));
        const auto id = deep_copy_list(c, c, list_id, new_name, order);
        if (!id)
            return std::nullopt; // the transaction rolls back an empty change
        transaction.commit();
        return id;
    });
}

// A project works with one list, taken to be the one with the lowest id. MIN over an empty table
// gives null, hence no id.
std::optional<qint64> get_project_risk_ranking_list_id(const Connection& project)
{
    return guarded(project, "get_project_risk_ranking_list_id",
                   [&] { return scalar_int(project, QStringLiteral("SELECT MIN(id) FROM risk_ranking_lists")); });
}

// An existing list is returned as it is, and `name` is then ignored. A list made here starts
// without categories, unlike one from insert_risk_ranking_list.
std::optional<qint64> ensure_project_risk_ranking_list(const Connection& project, const QString& name)
{
    return guarded(project, "ensure_project_risk_ranking_list", [&]() -> std::optional<qint64> {
        if (const auto id = scalar_int(project, QStringLiteral("SELECT MIN(id) FROM risk_ranking_lists")))
            return id;
        exec(project, QStringLiteral("INSERT INTO risk_ranking_lists (name, display_order) VALUES (?, 1)"), name);
        return project.last_insert_rowid();
    });
}

// Counts levels of the three scales. A list that has just a name or categories, such as one fresh
// from ensure_project_risk_ranking_list, is reported as having no data.
bool project_has_risk_ranking_data(const Connection& project)
{
    return guarded(project, "project_has_risk_ranking_data", [&] {
        const auto list_id = scalar_int(project, QStringLiteral("SELECT MIN(id) FROM risk_ranking_lists"));
        if (!list_id)
            return false;
        // The numbered mark ?1 stands for the same value in all three places, so the list id is
        // bound once.
        return scalar_int(project,
                          QStringLiteral("SELECT (SELECT COUNT(*) FROM risk_consequence_levels WHERE list_id = ?1) + "
                                         "(SELECT COUNT(*) FROM risk_likelihood_levels WHERE list_id = ?1) + "
                                         "(SELECT COUNT(*) FROM risk_severity_levels WHERE list_id = ?1)"),
                          *list_id)
                   .value_or(0)
            > 0;
    }, false);
}

// Replaces whatever ranking the project has by a copy of a main database list, and gives the id of
// the copy in the project, which need not equal `list_id`.
std::optional<qint64> copy_risk_ranking_to_project(qint64 list_id, const Connection& main, const Connection& project)
{
    return guarded(main, "copy_risk_ranking_to_project", [&]() -> std::optional<qint64> {
        // Ends work still pending on the project, so that the transaction below holds nothing but
        // this copy. That work stays committed even when the copy is then refused or fails.
        Connection(project).commit();
        // Looked up before anything is deleted: with an unknown list the project keeps its present
        // ranking.
        const auto name = scalar_text(main, QStringLiteral("SELECT name FROM risk_ranking_lists WHERE id = ?"), list_id);
        if (!name)
            return std::nullopt;
        // Deleting and copying share one transaction. If the copy raises or gives no id, the
        // rollback brings back the old ranking along with the ratings that were cleared.
        Transaction transaction(project);
        // Emptying every list also clears the review's ratings and likelihoods through the keys.
        for (const QString& table : RISK_RANKING_TABLES_CHILD_FIRST())
            exec(project, QStringLiteral("DELETE FROM %1").arg(table));
        // The table has just been emptied, so the copy takes place 1.
        const auto id = deep_copy_list(main, project, list_id, *name, 1);
        if (!id)
            return std::nullopt;
        transaction.commit();
        return id;
    });
}

} // namespace tolvane

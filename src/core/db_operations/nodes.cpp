/*
 * Stores nodes with their notes, deviations and links to drawings, and reads the deviation lists
 * of the main database for use with nodes. Nodes are sorted in memory by a natural key, so "Node
 * 2" comes before "Node 10", which SQL text order would not give. Deviations are ordered by
 * display_order within their node. Functions taking `project` work on the project database;
 * get_deviation_lists_with_deviations() takes `main` instead.
 */
#include "nodes.h"

#include "core/db_guard.h"
#include "ordering.h"

#include <algorithm>

namespace tolvane {

namespace {

// Sort key of a name. "Area 12b" gives the texts "area " and "b" and the number "12". There is one
// more text than there are numbers, which lets compare_keys() find the kind of a run from its
// position alone.
struct NaturalKey
{
    // Alternating non-digit and digit runs, starting and ending with a (possibly empty) text run.
    QStringList texts;
    QList<QString> numbers; // digit runs without leading zeros, compared by length then text
};

// Splits the name in one pass, closing a run each time digits and other characters change over.
// "Node 007" gives the texts "node " and an empty one, and the number "7". Lower-casing the texts
// makes the order ignore case.
NaturalKey natural_key(const QString& name)
{
    NaturalKey key;
    QString run;
    bool in_digits = false;
    for (QChar ch : name) {
        // Only ASCII 0 to 9 count as digits; digits of other scripts stay in the text runs, so
        // compare_numbers() meets plain digits only.
        const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        // in_digits starts as false, so a name that begins with a digit first closes an empty text
        // run. This keeps text at the even positions of each key.
        if (digit != in_digits) {
            if (in_digits) {
                QString trimmed = run;
                // Stops at one character, so "000" becomes "0" and not an empty number.
                while (trimmed.size() > 1 && trimmed.startsWith(QLatin1Char('0')))
                    trimmed.remove(0, 1);
                key.numbers << trimmed;
            } else {
                key.texts << run.toLower();
            }
            run.clear();
            in_digits = digit;
        }
        run += ch;
    }
    // The loop closes a run only when the next one starts, so the last is still open here. After
    // digits an empty text is added to end the key on a text run; an empty name gives a single
    // empty text.
    if (in_digits) {
        QString trimmed = run;
        while (trimmed.size() > 1 && trimmed.startsWith(QLatin1Char('0')))
            trimmed.remove(0, 1);
        key.numbers << trimmed;
        key.texts << QString();
    } else {
        key.texts << run.toLower();
    }
    return key;
}

int compare_numbers(const QString& a, const QString& b)
{
    // Whole numbers of any length: a longer digit run (without leading zeros) is larger.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // With equal lengths, character order is number order: "19" comes before "21". The digits are
    // not converted to an integer, so a very long run cannot overflow.
    return QString::compare(a, b);
}

// Compares run by run and stops at the first difference. Even positions are texts and odd ones
// numbers, each at index i / 2: run 0 is texts[0], run 1 is numbers[0], run 2 is texts[1].
int compare_keys(const NaturalKey& a, const NaturalKey& b)
{
    const qsizetype runs_a = a.texts.size() + a.numbers.size();
    const qsizetype runs_b = b.texts.size() + b.numbers.size();
    for (qsizetype i = 0; i < std::min(runs_a, runs_b); ++i) {
        const int c = (i % 2 == 0) ? QString::compare(a.texts[i / 2], b.texts[i / 2])
                                   : compare_numbers(a.numbers[i / 2], b.numbers[i / 2]);
        if (c != 0)
            return c;
    }
    // If the shared runs are equal, the shorter key comes first: "a" has one run, "a1" has three,
    // so "a" precedes "a1".
    return runs_a == runs_b ? 0 : (runs_a < runs_b ? -1 : 1);
}

} // namespace

// Names that differ only in case or leading zeros, such as "Node 2" and "node 02", have equal
// keys, so neither is less than the other. Both keys are built anew on each call.
bool natural_less(const QString& a, const QString& b)
{
    return compare_keys(natural_key(a), natural_key(b)) < 0;
}

QList<NodeSummary> get_nodes(const Connection& project)
{
    return guarded(project, "get_nodes", [&] {
        // Each key is built once and kept beside its node, as a sort would otherwise split the
        // same names again for many comparisons.
        QList<std::pair<NaturalKey, NodeSummary>> keyed;
        Query q(project, QStringLiteral("SELECT id, name FROM nodes ORDER BY id"));
        while (q.next()) {
            NodeSummary node{q.int64(0), q.text(1)};
            keyed.append({natural_key(node.name), node});
        }
        // The rows arrive in id order and the sort is stable, so nodes with equal keys stay in id
        // order.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& x, const auto& y) { return compare_keys(x.first, y.first) < 0; });
        QList<NodeSummary> nodes;
        nodes.reserve(keyed.size());
        for (const auto& entry : keyed)
            nodes << entry.second;
        return nodes;
    });
}

std::optional<qint64> insert_node(const Connection& project, const QString& name, const QString& description)
{
    return guarded(project, "insert_node", [&]() -> std::optional<qint64> {
        exec(project, QStringLiteral("INSERT INTO nodes (name, description) VALUES (?, ?)"), name, description);
        return project.last_insert_rowid();
    });
}

std::optional<NodeDetails> get_node_details(const Connection& project, qint64 node_id)
{
    return guarded(project, "get_node_details", [&]() -> std::optional<NodeDetails> {
        Query q(project, QStringLiteral("SELECT name, description FROM nodes WHERE id = ?"));
        q.bind_all(node_id);
        // nullopt here means that the id has no row; a node without a description still returns
        // details.
        if (!q.next())
            return std::nullopt;
        return NodeDetails{q.text(0), q.opt_text(1)};
    });
}

bool update_node(const Connection& project, qint64 node_id, const QString& name, const QString& description)
{
    return guarded_write(project, "update_node", [&] {
        // Both columns are written together, so a caller changing only the name must pass the
        // current description too. The row count is not used.
        exec(project, QStringLiteral("UPDATE nodes SET name = ?, description = ? WHERE id = ?"), name, description,
             node_id);
    });
}

bool delete_node(const Connection& project, qint64 node_id)
{
    return guarded_write(project, "delete_node", [&] { exec(project, QStringLiteral("DELETE FROM nodes WHERE id = ?"), node_id); });
}

QList<NodeNote> get_node_notes(const Connection& project, qint64 node_id)
{
    return guarded(project, "get_node_notes", [&] {
        QList<NodeNote> notes;
        Query q(project, QStringLiteral("SELECT id, note_text FROM node_notes WHERE node_id = ? ORDER BY id"));
        q.bind_all(node_id);
        while (q.next())
            notes.append({q.int64(0), q.opt_text(1)});
        return notes;
    });
}

std::optional<qint64> insert_node_note(const Connection& project, qint64 node_id, const QString& text)
{
    return guarded(project, "insert_node_note", [&]() -> std::optional<qint64> {
        exec(project, QStringLiteral("INSERT INTO node_notes (node_id, note_text) VALUES (?, ?)"), node_id, text);
        return project.last_insert_rowid();
    });
}

bool update_node_note(const Connection& project, qint64 note_id, const QString& text)
{
    return guarded_write(project, "update_node_note", [&] {
        exec(project, QStringLiteral("UPDATE node_notes SET note_text = ? WHERE id = ?"), text, note_id);
    });
}

bool delete_node_note(const Connection& project, qint64 note_id)
{
    return guarded_write(project, "delete_node_note",
                 [&] { exec(project, QStringLiteral("DELETE FROM node_notes WHERE id = ?"), note_id); });
}

QList<NodeDeviation> get_node_deviations(const Connection& project, qint64 node_id)
{
    return guarded(project, "get_node_deviations", [&] {
        QList<NodeDeviation> deviations;
        // display_order is read as an optional value, and SQLite puts rows where it is NULL ahead
        // of the numbered ones.
        Query q(project, QStringLiteral("SELECT id, deviation_text, display_order FROM node_deviations "
                                        "WHERE node_id = ? ORDER BY display_order, id"));
        q.bind_all(node_id);
        while (q.next())
            deviations.append({q.int64(0), q.text(1), q.opt_int64(2)});
        return deviations;
    });
}

std::optional<qint64> insert_node_deviation(const Connection& project, qint64 node_id, const QString& text,
                                            std::optional<qint64> display_order)
{
    return guarded(project, "insert_node_deviation", [&]() -> std::optional<qint64> {
        // The highest order is looked up within this node only. Orders 1 and 3 give 4, and the
        // first deviation of a node gets 1; a given order is stored without checking whether it is
        // taken.
        const qint64 order = display_order
                                 ? *display_order
                                 : scalar_int(project,
                                              QStringLiteral("SELECT COALESCE(MAX(display_order), 0) + 1 FROM "
                                                             "node_deviations WHERE node_id = ?"),
                                              node_id)
                                       .value_or(1);
        exec(project, QStringLiteral("INSERT INTO node_deviations (node_id, deviation_text, display_order) VALUES (?, ?, ?)"),
             node_id, text, order);
        return project.last_insert_rowid();
    });
}

bool update_node_deviation(const Connection& project, qint64 deviation_id, const QString& text)
{
    return guarded_write(project, "update_node_deviation", [&] {
        exec(project, QStringLiteral("UPDATE node_deviations SET deviation_text = ? WHERE id = ?"), text, deviation_id);
    });
}

bool delete_node_deviation(const Connection& project, qint64 deviation_id)
{
    return guarded_write(project, "delete_node_deviation",
                 [&] { exec(project, QStringLiteral("DELETE FROM node_deviations WHERE id = ?"), deviation_id); });
}

bool clear_node_deviations(const Connection& project, qint64 node_id)
{
    return guarded_write(project, "clear_node_deviations",
                 [&] { exec(project, QStringLiteral("DELETE FROM node_deviations WHERE node_id = ?"), node_id); });
}

bool swap_node_deviation_order(const Connection& project, qint64 a, qint64 b)
{
    // Works on the two row ids alone; nothing here checks that both deviations belong to the same
    // node.
    return guarded_write(project, "swap_node_deviation_order",
                 [&] { swap_display_order(project, QStringLiteral("node_deviations"), a, b); });
}

std::optional<int> append_node_deviations(const Connection& project, qint64 node_id, const QStringList& texts)
{
    return guarded(project, "append_node_deviations", [&]() -> std::optional<int> {
        // Covers the lookup of the highest order and all inserts, so a failure at one text leaves
        // none of the batch stored.
        Transaction transaction(project);
        const qint64 highest = scalar_int(project,
                                          QStringLiteral("SELECT COALESCE(MAX(display_order), 0) FROM node_deviations "
                                                         "WHERE node_id = ?"),
                                          node_id)
                                   .value_or(0);
        // Prepared once and reused for each text. SQLite does not accept new bindings on a
        // statement that has run until it is reset, hence the reset() at the top of the loop.
        Query insert(project,
                     QStringLiteral("INSERT INTO node_deviations (node_id, deviation_text, display_order) VALUES (?, ?, ?)"));
        qint64 order = highest;
        for (const QString& text : texts) {
            insert.reset();
            // The order is raised before it is bound: with a highest order of 4, three texts get
            // 5, 6 and 7, in the sequence of the list.
            insert.bind_all(node_id, text, ++order);
            insert.run();
        }
        transaction.commit();
        // An empty list of texts inserts nothing and returns 0, which is still a value and not
        // nullopt.
        return static_cast<int>(texts.size());
    });
}

QList<qint64> get_selected_node_drawings(const Connection& project, qint64 node_id)
{
    return guarded(project, "get_selected_node_drawings", [&] {
        QList<qint64> ids;
        Query q(project, QStringLiteral("SELECT drawing_id FROM node_drawings WHERE node_id = ? ORDER BY drawing_id"));
        q.bind_all(node_id);
        while (q.next())
            ids << q.int64(0);
        return ids;
    });
}

bool insert_node_drawing(const Connection& project, qint64 node_id, qint64 drawing_id)
{
    return guarded_write(project, "insert_node_drawing", [&] {
        // OR IGNORE skips a row that would break a uniqueness rule, so linking a pair that such a
        // rule already covers is not an error. In SQLite it does not cover foreign key errors,
        // which are still raised.
        exec(project, QStringLiteral("INSERT OR IGNORE INTO node_drawings (node_id, drawing_id) VALUES (?, ?)"), node_id,
             drawing_id);
    });
}

bool delete_node_drawing(const Connection& project, qint64 node_id, qint64 drawing_id)
{
    return guarded_write(project, "delete_node_drawing", [&] {
        // Both ids are needed in the condition, since a node may be linked to several drawings and
        // a drawing to several nodes.
        exec(project, QStringLiteral("DELETE FROM node_drawings WHERE node_id = ? AND drawing_id = ?"), node_id,
             drawing_id);
    });
}

QList<DrawingSummary> get_drawings_for_nodes(const Connection& project)
{
    return guarded(project, "get_drawings_for_nodes", [&] {
        QList<DrawingSummary> drawings;
        // Uses the same order as get_drawings(), so both lists show the drawings in one sequence.
        Query q(project, QStringLiteral("SELECT id, drawing_number, revision, title FROM drawings "
                                        "ORDER BY display_order, id"));
        while (q.next())
            drawings.append({q.int64(0), q.text(1), q.opt_text(2), q.opt_text(3)});
        return drawings;
    });
}

// Reads the lists first and then all deviations, joining the two in memory through a map from list
// id to position.
QList<DeviationListWithDeviations> get_deviation_lists_with_deviations(const Connection& main)
{
    return guarded(main, "get_deviation_lists_with_deviations", [&] {
        QList<DeviationListWithDeviations> lists;
        // Holds positions and not pointers, because appending to the list may move its elements.
        QHash<qint64, qsizetype> index;
        {
            Query q(main, QStringLiteral("SELECT id, name, review_type FROM deviation_lists ORDER BY name, id"));
            while (q.next()) {
                // The size before the append is the position the new entry will get: 0 for the
                // first list, 1 for the second.
                index.insert(q.int64(0), lists.size());
                lists.append({q.int64(0), q.text(1), q.opt_text(2), {}});
            }
        }
        // One query for every list's deviations rather than one per list.
        Query q(main, QStringLiteral("SELECT list_id, id, deviation_text, display_order FROM deviations "
                                     "ORDER BY list_id, display_order, id"));
        // Rows of one list arrive by display_order, then id, so appending them keeps that order
        // without a sort.
        while (q.next()) {
            // constFind() leaves the map as it is for an unknown list id, and the deviation is
            // skipped. Looking it up with operator[] would add the id with position 0 and put the
            // deviation in the first list.
            const auto it = index.constFind(q.int64(0));
            if (it != index.constEnd())
                lists[*it].deviations.append({q.int64(1), q.text(2), q.opt_int64(3)});
        }
        return lists;
    });
}

} // namespace tolvane

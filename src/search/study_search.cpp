/*
 * Searches the texts of a study from an in-memory index. Loading reads the tables once and turns
 * each non-blank text field into an item holding the original, its folded form and the index of a
 * place, which says where in the worksheet the record sits. Items are appended in the order hits
 * are to be listed, so a search is one pass over them without sorting. The query is folded by the
 * same routine as the texts, and a match is mapped back to a position in the original text.
 */
#include "study_search.h"

#include "core/connection.h"
#include "core/db_operations/nodes.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace tolvane {

namespace {

// Table names in the order the index keeps them; hits carry the name.
const QStringList& table_names()
{
    static const QStringList names{
        QStringLiteral("nodes"),
        QStringLiteral("node_notes"),
        QStringLiteral("node_deviations"),
        QStringLiteral("causes"),
        QStringLiteral("consequences"),
        QStringLiteral("safeguards"),
        QStringLiteral("actions"),
        QStringLiteral("review_notes"),
        QStringLiteral("participants"),
        QStringLiteral("general_notes"),
        QStringLiteral("project_info"),
        QStringLiteral("sessions"),
        QStringLiteral("drawings"),
        QStringLiteral("documents"),
        QStringLiteral("action_closeouts"),
        QStringLiteral("action_closeout_attachments"),
    };
    return names;
}

// The values are indexes into table_names(), so both lists must keep the same order: Causes is 3
// and names[3] is "causes". A table added to one must be added to the other at the same position.
enum Table {
    Nodes,
    NodeNotes,
    Deviations,
    Causes,
    Consequences,
    Safeguards,
    Actions,
    ReviewNotes,
    Participants,
    GeneralNotes,
    ProjectInfo,
    Sessions,
    Drawings,
    Documents,
    Closeouts,
    CloseoutAttachments
};

// Appends the folded form of a text: case folded, accents removed, and every run of white space
// (line breaks included) as one space. `map`, when given, gets for each folded unit the index of the
// character it came from (a run of white space maps to its first character), so that a match in the
// folded text can be found in the original.
void fold_into(const QString& text, QString& out, QList<qsizetype>* map)
{
    // Non-ASCII folds are few and repeat: keep them.
    thread_local QHash<char16_t, QString> cache;
    out.reserve(out.size() + text.size());
    bool in_space = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        const char16_t u = ch.unicode();
        if (ch.isSpace()) {
            if (!in_space) {
                out.append(QLatin1Char(' '));
                if (map)
                    map->append(i);
            }
            // Later white space in the same run adds neither a unit nor a map entry, which keeps
            // the map exactly as long as the text folded in this call.
            in_space = true;
            continue;
        }
        in_space = false;
        // ASCII takes a short path without the cache: adding 32 turns A (65) into a (97), and
        // other characters pass unchanged.
        if (u < 0x80) {
            out.append(u >= u'A' && u <= u'Z' ? QChar(char16_t(u + 32)) : ch);
            if (map)
                map->append(i);
            continue;
        }
        auto it = cache.constFind(u);
        if (it == cache.constEnd()) {
            QString folded;
            // Compatibility decomposition splits É into E and a combining accent; the accent is a
            // mark and is dropped, leaving e. A combining mark standing alone folds to nothing, so
            // it adds no unit and no map entry.
            for (const QChar part : QString(ch).normalized(QString::NormalizationForm_KD))
                if (!part.isMark())
                    folded.append(part.toCaseFolded());
            it = cache.insert(u, folded);
        }
        out.append(*it);
        // One character can fold to several units, such as the single-character ligature ﬁ to f
        // and i. Each of them maps back to the same index.
        if (map)
            for (qsizetype k = 0; k < it->size(); ++k)
                map->append(i);
    }
}

} // namespace

QString fold_for_search(const QString& text)
{
    QString out;
    fold_into(text, out, nullptr);
    return out;
}

StudySearchIndex StudySearchIndex::load(const Connection& c)
{
    StudySearchIndex index;
    // Null and blank texts are left out, so size() counts searchable texts rather than records. A
    // record with several fields gets one item per field, all with the same table and id.
    auto add = [&index](int table, qint64 id, const std::optional<QString>& text, int place) {
        if (!text || text->trimmed().isEmpty())
            return;
        index.items_.append({table, id, *text, fold_for_search(*text), place});
    };

    struct Row
    {
        qint64 id = 0;
        qint64 parent = 0;
        std::optional<QString> text;
    };
    // Expects the columns id, parent id and text, and groups the rows by parent while keeping the
    // order of the query within each group. A null parent is filed under 0. Rows whose parent is
    // not reached in the walk below are not added from here.
    auto read = [&c](const QString& sql) {
        QHash<qint64, QList<Row>> by_parent;
        Query q(c, sql);
        while (q.next())
            by_parent[q.opt_int64(1).value_or(0)].append({q.int64(0), q.opt_int64(1).value_or(0), q.opt_text(2)});
        return by_parent;
    };

    struct Node
    {
        qint64 id = 0;
        QString name;
        std::optional<QString> description;
    };
    QList<Node> nodes;
    {
        Query q(c, QStringLiteral("SELECT id, name, description FROM nodes ORDER BY id"));
        while (q.next())
            nodes.append({q.int64(0), q.opt_text(1).value_or(QString()), q.opt_text(2)});
        // Natural order is applied here rather than in the query. The sort is stable, so nodes
        // whose names compare equal stay in id order.
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](const Node& a, const Node& b) { return natural_less(a.name, b.name); });
    }
    const auto node_notes = read(QStringLiteral("SELECT id, node_id, note_text FROM node_notes ORDER BY id"));
    const auto deviations =
        read(QStringLiteral("SELECT id, node_id, deviation_text FROM node_deviations ORDER BY display_order, id"));
    const auto causes = read(QStringLiteral("SELECT id, deviation_id, cause_text FROM causes ORDER BY id"));
    const auto consequences =
        read(QStringLiteral("SELECT id, cause_id, consequence_text FROM consequences ORDER BY id"));
    const auto safeguards = read(QStringLiteral("SELECT id, cause_id, safeguard_text FROM safeguards ORDER BY id"));
    const auto review_notes = read(QStringLiteral("SELECT id, cause_id, note_text FROM review_notes ORDER BY id"));
    // The link table supplies the cause as parent, so an action linked to three causes comes back
    // as three rows with the same action id.
    const auto cause_actions = read(QStringLiteral(
        "SELECT ca.action_id, ca.cause_id, a.action_text FROM cause_actions ca JOIN actions a ON a.id = ca.action_id "
        "ORDER BY ca.cause_id, a.action_num, a.id"));

    // Filled during the walk and read again afterwards to find the actions that still have no
    // place.
    QSet<qint64> placed_actions;
    for (const Node& node : nodes) {
        // Items refer to places by index, not by pointer, because the list keeps growing while
        // items are added and may move in memory.
        index.places_.append({node.id, node.name, std::nullopt, std::nullopt, std::nullopt});
        const int node_place = int(index.places_.size() - 1);
        add(Nodes, node.id, node.name, node_place);
        add(Nodes, node.id, node.description, node_place);
        for (const Row& note : node_notes.value(node.id))
            add(NodeNotes, note.id, note.text, node_place);
        for (const Row& deviation : deviations.value(node.id)) {
            // A deviation without text still gets an empty string in its place, so its rows remain
            // distinct from those that belong to no deviation.
            const QString deviation_text = deviation.text.value_or(QString());
            index.places_.append({node.id, node.name, deviation.id, deviation_text, std::nullopt});
            add(Deviations, deviation.id, deviation.text, int(index.places_.size() - 1));
            for (const Row& cause : causes.value(deviation.id)) {
                // The cause and the rows under it share one place, since they differ only in table
                // and id.
                index.places_.append({node.id, node.name, deviation.id, deviation_text, cause.id});
                const int place = int(index.places_.size() - 1);
                add(Causes, cause.id, cause.text, place);
                for (const Row& r : consequences.value(cause.id))
                    add(Consequences, r.id, r.text, place);
                for (const Row& r : safeguards.value(cause.id))
                    add(Safeguards, r.id, r.text, place);
                // An action raised at several places is listed once, at its first.
                for (const Row& r : cause_actions.value(cause.id))
                    if (!placed_actions.contains(r.id)) {
                        placed_actions.insert(r.id);
                        add(Actions, r.id, r.text, place);
                    }
                for (const Row& r : review_notes.value(cause.id))
                    add(ReviewNotes, r.id, r.text, place);
            }
        }
    }
    // One empty place serves all the records that sit outside the worksheet. It can only be added
    // after the walk because its index is taken from the end of the list.
    index.places_.append(Place{});
    const int nowhere = int(index.places_.size() - 1);
    {
        // Actions on no cause (or only on causes outside any node).
        Query q(c, QStringLiteral("SELECT id, action_text FROM actions ORDER BY action_num IS NULL, action_num, id"));
        while (q.next())
            if (!placed_actions.contains(q.int64(0)))
                add(Actions, q.int64(0), q.opt_text(1), nowhere);
    }
    {
        Query q(c, QStringLiteral("SELECT id, name, designation, company, email FROM participants ORDER BY id"));
        // The fields of one participant must be added one after another: the search recognises a
        // repeated record only when its items are adjacent.
        while (q.next())
            for (int column = 1; column <= 4; ++column)
                add(Participants, q.int64(0), q.opt_text(column), nowhere);
    }
    {
        Query q(c, QStringLiteral("SELECT id, note_text FROM general_notes ORDER BY id"));
        while (q.next())
            add(GeneralNotes, q.int64(0), q.opt_text(1), nowhere);
    }
    {
        Query q(c,
                QStringLiteral("SELECT id, project_number, project_name, description, location, facility, "
                               "review_type, minutes_doc_number FROM project_info ORDER BY id"));
        while (q.next())
            for (int column = 1; column <= 7; ++column)
                add(ProjectInfo, q.int64(0), q.opt_text(column), nowhere);
    }
    {
        Query q(c, QStringLiteral("SELECT id, venue FROM sessions ORDER BY id"));
        while (q.next())
            add(Sessions, q.int64(0), q.opt_text(1), nowhere);
    }
    {
        Query q(c, QStringLiteral("SELECT id, drawing_number, title FROM drawings ORDER BY display_order, id"));
        while (q.next())
            for (int column = 1; column <= 2; ++column)
                add(Drawings, q.int64(0), q.opt_text(column), nowhere);
    }
    {
        Query q(c, QStringLiteral("SELECT id, document_number, description FROM documents ORDER BY id"));
        while (q.next())
            for (int column = 1; column <= 2; ++column)
                add(Documents, q.int64(0), q.opt_text(column), nowhere);
    }
    {
        // Closeouts and their attachments in register order; each opens at its action.
        QHash<qint64, int> action_places;
        // Creates a place on the first request for an action and returns the same index
        // afterwards, so a closeout and its attachments share one. Only the action id is set;
        // node, deviation and cause stay empty.
        auto place_of_action = [&](qint64 action) {
            auto it = action_places.constFind(action);
            if (it == action_places.constEnd()) {
                Place place;
                place.action_id = action;
                index.places_.append(place);
                it = action_places.insert(action, int(index.places_.size() - 1));
            }
            return *it;
        };
        Query q(c,
                QStringLiteral("SELECT o.id, o.action_id, o.doc_number, o.response FROM action_closeouts o "
                               "JOIN actions a ON a.id = o.action_id "
                               "ORDER BY a.action_num IS NULL, a.action_num, a.id"));
        while (q.next())
            for (int column = 2; column <= 3; ++column)
                add(Closeouts, q.int64(0), q.opt_text(column), place_of_action(q.int64(1)));
        // Runs after the closeouts have been added, so the attachments follow all closeouts in the
        // hits instead of being mixed in with them.
        Query attachments(c,
                          QStringLiteral("SELECT t.id, o.action_id, t.document_number, t.description "
                                         "FROM action_closeout_attachments t "
                                         "JOIN action_closeouts o ON o.id = t.closeout_id "
                                         "JOIN actions a ON a.id = o.action_id "
                                         "ORDER BY a.action_num IS NULL, a.action_num, a.id, t.id"));
        while (attachments.next())
            for (int column = 2; column <= 3; ++column)
                add(CloseoutAttachments, attachments.int64(0), attachments.opt_text(column),
                    place_of_action(attachments.int64(1)));
    }
    return index;
}

// A negative limit means no limit, and zero returns at once. Each hit carries the text of the
// first matching field of its record and the position of the first match in it.
QList<SearchHit> StudySearchIndex::search(const QString& query, qsizetype limit) const
{
    QList<SearchHit> hits;
    // Simplifying trims the ends and reduces inner white space to single spaces, the form the
    // folded texts have. A query made only of combining marks also folds to nothing and finds
    // nothing.
    const QString needle = fold_for_search(query.simplified());
    if (needle.isEmpty() || limit == 0)
        return hits;
    // A record with several matching fields (a node's name and description) is listed once.
    std::pair<int, qint64> last{-1, 0};
    for (const Item& item : items_) {
        const qsizetype at = item.folded.indexOf(needle);
        if (at < 0)
            continue;
        // Comparing with the previous hit alone is enough because load() adds the fields of a
        // record next to each other. The starting table of -1 matches no real item.
        if (last == std::pair<int, qint64>{item.table, item.id})
            continue;
        last = {item.table, item.id};
        QString folded;
        QList<qsizetype> map;
        // The index map is rebuilt for hits only, which spares storing one for every item.
        fold_into(item.text, folded, &map);
        const qsizetype start = map.value(at);
        // The end is where the next folded unit starts in the original, or the end of the text.
        // For "Big  Pump A" and the query "pump" the match is at folded unit 4, which maps to 5;
        // unit 8 maps to 9, so the length is 4. Combining marks right after the match are
        // included.
        const qsizetype end = at + needle.size() < map.size() ? map.value(at + needle.size()) : item.text.size();
        const Place& place = places_.at(item.place);
        // Start and end coincide when the match stops inside an expanded character, as with f in
        // the ligature ﬁ, so the length is raised to at least 1.
        hits.append({table_names().at(item.table), item.id, item.text, place.node_id, place.node, place.deviation_id,
                     place.deviation, place.cause_id, place.action_id, start, std::max<qsizetype>(end - start, 1)});
        if (limit > 0 && hits.size() >= limit)
            break;
    }
    return hits;
}

// The match position and the cause, action, node and deviation ids are not passed on. Node and
// deviation are written as explicit nulls, so each object has the same five keys.
QJsonArray search_hits_json(const QList<SearchHit>& hits)
{
    QJsonArray array;
    for (const SearchHit& hit : hits) {
        QJsonObject o;
        o.insert(QStringLiteral("table"), hit.table);
        o.insert(QStringLiteral("id"), hit.id);
        o.insert(QStringLiteral("text"), hit.text);
        o.insert(QStringLiteral("node"), hit.node ? QJsonValue(*hit.node) : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("deviation"),
                 hit.deviation ? QJsonValue(*hit.deviation) : QJsonValue(QJsonValue::Null));
        array.append(o);
    }
    return array;
}

} // namespace tolvane

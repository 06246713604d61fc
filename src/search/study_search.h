#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

class Connection;

// One record whose text holds the searched words.
struct SearchHit
{
    QString table; // the record's table: "causes", "node_notes", ...
    qint64 id = 0;
    QString text; // the matching text of the record
    std::optional<qint64> node_id;
    std::optional<QString> node; // the node's name, where the record belongs to a node
    std::optional<qint64> deviation_id;
    std::optional<QString> deviation; // the deviation's text, where the record belongs to one
    std::optional<qint64> cause_id; // the cause a worksheet row sits under (a cause's own id for a cause)
    std::optional<qint64> action_id{}; // the action a closeout or closeout attachment belongs to
    qsizetype match_start = 0; // where the match is in `text`, in UTF-16 units
    qsizetype match_length = 0;

    bool operator==(const SearchHit&) const = default;
};

// Case folded, accents removed, every run of white space (line breaks included) one space:
// "Ölpumpe  Überdruck" and "olpumpe uberdruck" fold alike. Letters without a decomposition (ø, æ, ł)
// stay as they are.
QString fold_for_search(const QString& text);

// The searchable texts of a study, read once and folded, so that each keystroke is a scan in memory.
// Covers node names and descriptions, deviations, causes, consequences, safeguards, actions, review
// and node notes, general notes, participants, the project information, session venues, drawing and
// document numbers and titles, and closeout document numbers, responses and attachments.
class StudySearchIndex
{
public:
    // Reads the study (only reads); raises DbError when the file cannot be read.
    static StudySearchIndex load(const Connection& project);

    // The records whose text contains the query (folded alike), in worksheet order: node by node in
    // natural order, deviations in display order, each cause followed by its rows; then actions on
    // no cause, participants, general notes, the project information, sessions, drawings, documents
    // and closeouts with their attachments. White space matches white space of any kind and length.
    // At most `limit` hits when limit >= 0. A blank query finds nothing.
    QList<SearchHit> search(const QString& query, qsizetype limit = -1) const;

    qsizetype size() const { return items_.size(); }

private:
    struct Item
    {
        int table = 0; // index into the table names
        qint64 id = 0;
        QString text;
        QString folded;
        int place = -1; // index into places_
    };
    struct Place
    {
        std::optional<qint64> node_id;
        std::optional<QString> node;
        std::optional<qint64> deviation_id;
        std::optional<QString> deviation;
        std::optional<qint64> cause_id;
        std::optional<qint64> action_id{};
    };

    QList<Item> items_;
    QList<Place> places_;
};

// The hits as the command line prints them with --json: table, id, text, node and deviation (null
// where they do not apply).
QJsonArray search_hits_json(const QList<SearchHit>& hits);

} // namespace tolvane

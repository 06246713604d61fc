#pragma once

#include <QString>

#include <optional>

namespace tolvane {

class Connection;

// Where a stored row is shown: the record a page lists (a label's drawing, a rating's consequence)
// and the node, deviation, cause or action it sits under.
struct RecordPlace
{
    QString table; // the listed record's table: "causes", "drawings", "sessions", ...
    qint64 id = 0;
    std::optional<qint64> node_id;
    std::optional<qint64> deviation_id;
    std::optional<qint64> cause_id;
    std::optional<qint64> action_id;
};

// The place of row `rowid` of `table`, or nothing when the row is not there (or the table is not
// one a page lists). Raises DbError when the file cannot be read.
std::optional<RecordPlace> place_of_row(const Connection& project, const QString& table, qint64 rowid);

// The record that holds a place: a cause for its consequence, a deviation for its cause, a node for
// its deviation; nothing above a node or a record of its own page.
std::optional<RecordPlace> enclosing_place(const RecordPlace& place);

} // namespace tolvane

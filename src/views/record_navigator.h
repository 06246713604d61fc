#pragma once

#include <QString>

#include <optional>

namespace tolvane {

class ReviewApp;

// A record of the study and where it sits, enough to open the page that owns it and select its row.
struct RecordLocation
{
    QString table; // the record's table: "causes", "participants", ...
    qint64 id = 0;
    std::optional<qint64> node_id;
    std::optional<qint64> deviation_id;
    std::optional<qint64> cause_id;
    std::optional<qint64> action_id{}; // the action whose closeout holds the record
};

// Opens the page that owns the record (worksheet rows on the Review page) and selects its row, as
// the user would by clicking: the node first, then the deviation, the cause and the row itself.
// False when the page could not show it (the record is gone, or no project is open).
bool open_record(ReviewApp* app, const RecordLocation& where);

// The page whose rows come from `table` (a page index of the main window's stack), or nothing for a
// table no page shows.
std::optional<int> page_of_table(const QString& table);

} // namespace tolvane

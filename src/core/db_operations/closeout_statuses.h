#pragma once

#include <QString>

#include <optional>

namespace tolvane {

class Connection;

// What became of a status text the user typed.
enum class StatusSaveResult { Stored, Duplicate, Failed };

// Appends a status after the last one (order = largest order + 1, or 1 in an
// empty list).
StatusSaveResult insert_closeout_status(const Connection& project, const QString& text);
StatusSaveResult update_closeout_status(const Connection& project, qint64 status_id, const QString& text);
bool delete_closeout_status(const Connection& project, qint64 status_id);
// Null when the count could not be read.
std::optional<qint64> count_closeout_statuses(const Connection& project);
std::optional<qint64> count_actions_with_status(const Connection& project, qint64 status_id);
// Swaps two statuses' places; statuses sharing an order are numbered in their
// shown order first, so a move always stores what the list shows.
bool swap_closeout_status_order(const Connection& project, qint64 a, qint64 b);

} // namespace tolvane

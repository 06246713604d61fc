#pragma once

#include <QString>

namespace tolvane {

class Connection;

// Swaps the display_order of two rows of an ordered table in one transaction; raises on failure.
// When any rows of the scope share an order or have none, the scope is first numbered in its shown
// order, so the swap always stores what the screen shows. Missing rows (or the same id twice) change nothing. `table` is always
// one of our own table names, never text from outside.
void swap_display_order(const Connection& c, const QString& table, qint64 a, qint64 b);

} // namespace tolvane

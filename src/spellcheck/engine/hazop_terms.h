#pragma once

#include <span>

namespace tolvane {

// Process-safety vocabulary that every installation knows, whatever the English dictionary says.
// Entries are as commonly written; the checker learns them in lower case.
extern const std::span<const char* const> HAZOP_TERMS;

} // namespace tolvane

#pragma once

#include "maintenance/seed_sql.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tolvane {

class Connection;

// One restore choice besides the deviation lists: its key, check box label and grey hint.
struct RestoreChoiceText
{
    const char* key;
    const char* label;
    const char* hint;
};
inline constexpr std::array<RestoreChoiceText, 3> RESTORE_CHOICES{{
    {"review_types", "Review Types", "adds the shipped types; yours are kept"},
    {"risk_ranking", "Default Risk Matrix", "rebuilds the list named 'Default Risk Matrix'"},
    {"client", "Example Client (NimboE)", "the sample client a new install ships with"},
}};

struct RestoreChoices
{
    bool review_types = false;
    bool risk_ranking = false;
    bool client = false;
    QList<qint64> deviation_list_ids;

    bool empty() const { return !review_types && !risk_ranking && !client && deviation_list_ids.isEmpty(); }
};

// Rows written by a restore.
struct RestoreSummary
{
    int review_types = 0;
    int deviation_lists = 0;
    int deviations = 0;
    int risk_ranking = 0;
    int client = 0;
};

// Puts the chosen shipped content back into the main database in one transaction, running the asset's
// statements with their values bound (never as text). On any failure everything is rolled back, the error is
// logged (unit "seed_restore") and raised. Nothing chosen changes nothing.
RestoreSummary restore_defaults(const Connection& main, const RestoreChoices& choices, const SeedBlocks& blocks);
// The same from the parsed asset; raises SeedFormatError when it cannot be read.
RestoreSummary restore_defaults(const Connection& main, const RestoreChoices& choices);

// The confirmation's list of what a restore replaces in the main database as it is now: the chosen labels,
// then each deviation list with what it replaces, the risk ranking lists rebuilt, and the client with its
// details and the clients it replaces.
QString restore_confirmation_text(const Connection& main, const RestoreChoices& choices, const SeedBlocks& blocks);

// "{count} {noun} restored" lines, or "Everything selected was already up to date.", and the backup.
QString restore_summary_text(const RestoreSummary& summary, const std::optional<QString>& backup_path = std::nullopt);

} // namespace tolvane

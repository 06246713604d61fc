#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

class Connection;

// One issue of the minutes, as the revision table lists it.
struct MinutesRevision
{
    qint64 id = 0;
    std::optional<QString> revision;
    std::optional<QString> description;
    std::optional<QString> originator;
    std::optional<QString> reviewer;
    std::optional<QString> approver;
    std::optional<QString> org_date;
    std::optional<QString> client_approver;
    std::optional<QString> client_date;
    std::optional<qint64> rev_order;
};

// The eight text values of a new revision, in table column order (Revision first).
struct MinutesRevisionTexts
{
    QString revision;
    QString description;
    QString originator;
    QString reviewer;
    QString approver;
    QString org_date;
    QString client_approver;
    QString client_date;
};

// The columns a revision edit may name, by table column 1 to 9 (Revision ... rev_order).
const QStringList& minutes_rev_columns();

// By order, then id (equal orders keep creation order).
QList<MinutesRevision> get_minutes_revs(const Connection& project);
// Without an order the revision goes last: one more than the highest order stored, 0 for the first.
std::optional<qint64> insert_minutes_rev(const Connection& project, const MinutesRevisionTexts& texts,
                                         std::optional<qint64> order = std::nullopt);
// Sets the named columns (each must be one of minutes_rev_columns(); another name raises before the
// store is touched). An empty map stores nothing and counts as stored.
bool update_minutes_rev(const Connection& project, qint64 revision_id, const QHash<QString, QString>& values);
bool delete_minutes_rev(const Connection& project, qint64 revision_id);
// Swaps the orders of two revisions in one transaction.
bool swap_minutes_rev_order(const Connection& project, qint64 a, qint64 b);

} // namespace tolvane

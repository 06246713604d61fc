/*
 * Empties chosen parts of a project database by deleting all rows of fixed lists of tables. A
 * category key is turned into its tables by one function and into its label by another, while the
 * static array sets the order of deletion. A clearing request is first filtered through that
 * order, then its deletes run in a single transaction, so tables that refer to others are emptied
 * before them.
 */
#include "maintenance/clear_project.h"

#include "core/connection.h"
#include "core/db_guard.h"
#include "core/error_log.h"
#include "core/risk_defaults.h"

namespace tolvane {

namespace {

struct Category
{
    const char* key;
    const char* label;
};

// Clear order: what refers to a table is emptied before it.
constexpr Category CATEGORIES[] = {
    {"actions", "Actions"},
    {"review", "Review"},
    {"nodes", "Nodes"},
    {"drawings", "Drawings"},
    {"documents", "Documents"},
    {"sessions", "Sessions"},
    {"participants", "Participants"},
    {"risk_ranking", "Risk Ranking"},
};

} // namespace

QStringList CLEAR_CATEGORY_ORDER()
{
    QStringList keys;
    for (const Category& c : CATEGORIES)
        keys << QString::fromLatin1(c.key);
    return keys;
}

// Written out by hand, apart from the array above: a category added there appears here only if it
// is added to this list too.
QStringList CLEAR_CATEGORY_DISPLAY_ORDER()
{
    return {QStringLiteral("participants"), QStringLiteral("sessions"),    QStringLiteral("drawings"),
            QStringLiteral("documents"),    QStringLiteral("nodes"),       QStringLiteral("review"),
            QStringLiteral("actions"),      QStringLiteral("risk_ranking")};
}

QStringList CLEAR_CATEGORY_TABLES(const QString& key)
{
    // Notes and attachments go before the closeouts, and cause_actions before actions, so no row
    // is left pointing at a deleted one along the way.
    if (key == QLatin1String("actions"))
        return {QStringLiteral("action_closeout_notes"), QStringLiteral("action_closeout_attachments"),
                QStringLiteral("action_closeouts"), QStringLiteral("cause_actions"), QStringLiteral("actions")};
    if (key == QLatin1String("review"))
        return {QStringLiteral("node_deviations")};
    if (key == QLatin1String("risk_ranking"))
        return RISK_RANKING_TABLES_CHILD_FIRST();
    // These keys are also the names of their single tables, so the key itself is returned.
    for (const char* single : {"nodes", "drawings", "documents", "sessions", "participants"})
        if (key == QLatin1String(single))
            return {key};
    return {};
}

QString clear_category_label(const QString& key)
{
    for (const Category& c : CATEGORIES)
        if (key == QLatin1String(c.key))
            return QString::fromLatin1(c.label);
    return QString();
}

bool has_participant_references(const Connection& project)
{
    return guarded(
        project, "has_participant_references",
        [&] {
            // The OR of the two EXISTS tests yields 0 or 1, and value_or(0) turns a missing result
            // into "no references".
            return scalar_int(project,
                              QStringLiteral("SELECT EXISTS (SELECT 1 FROM actions WHERE "
                                             "responsible_id IS NOT NULL) "
                                             "OR EXISTS (SELECT 1 FROM action_closeouts WHERE "
                                             "originator_id IS NOT NULL "
                                             "OR reviewer_id IS NOT NULL OR approver_id IS NOT NULL "
                                             "OR client_approver_id IS NOT NULL)"))
                       .value_or(0)
                != 0;
        },
        false);
}

QStringList clear_project_categories(const Connection& project, const QStringList& categories)
{
    QStringList cleared;
    // Walking the fixed order makes the caller's order and duplicates irrelevant: nodes, actions,
    // nodes becomes actions, nodes.
    for (const QString& key : CLEAR_CATEGORY_ORDER())
        if (categories.contains(key))
            cleared << key;
    if (cleared.isEmpty())
        return cleared;
    Connection connection = project;
    try {
        Transaction transaction(connection);
        for (const QString& key : cleared)
            for (const QString& table : CLEAR_CATEGORY_TABLES(key)) // fixed names, never from input
                exec(connection, QStringLiteral("DELETE FROM %1").arg(table));
        transaction.commit();
    } catch (const std::exception& e) {
        // The rollback must come before the logging: the entry goes into the same project file and
        // would otherwise be undone together with the deletes.
        connection.rollback();
        log_error(connection, QStringLiteral("db_operations"), QStringLiteral("clear_project_categories"),
                  error_text(e));
        throw;
    }
    return cleared;
}

} // namespace tolvane

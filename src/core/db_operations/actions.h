#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

// One row of the actions register.
struct RegisterAction
{
    qint64 id = 0;
    QString action_text;
    std::optional<qint64> responsible_id;
    std::optional<QString> due_date;
    std::optional<qint64> status_id;
    std::optional<QString> responsible_name;
    std::optional<QString> status_text;
    std::optional<qint64> action_num;
};

// The study behind an action: node names joined with ", ", and causes,
// consequences and safeguards one per line.
struct ActionContext
{
    QString node_names;
    QString causes;
    QString consequences;
    QString safeguards;
};

struct ActionStatus
{
    qint64 id = 0;
    QString status_text;
};

// The register: actions with visible text, by number.
QList<RegisterAction> get_all_actions(const Connection& project);
// "{node} - {deviation}" per place the action was raised, distinct, by node id
// then deviation order, joined with ", "; empty for an action answering no
// cause.
QString get_action_references(const Connection& project, qint64 action_id);
// The same texts for every action that answers at least one cause.
QHash<qint64, QString> get_all_action_references(const Connection& project);
// References texts as shown in a cell: one trimmed piece per comma-separated
// part, one per line.
QString references_as_lines(const QString& references);
std::optional<ActionContext> get_action_hazop_context(const Connection& project, qint64 action_id);
// Statuses in the order they are offered.
QList<ActionStatus> get_action_statuses(const Connection& project);

bool update_action_responsible(const Connection& project, qint64 action_id, std::optional<qint64> participant_id);
bool update_action_due_date(const Connection& project, qint64 action_id, const QString& due_date);
bool update_action_status(const Connection& project, qint64 action_id, qint64 status_id);

} // namespace tolvane

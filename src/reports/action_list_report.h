#pragma once

#include "docx/template_value.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;
struct ProjectInfo;
struct Session;

// One action as the Action List and Closeouts tables show it (and the reports print it).
struct ActionListRow
{
    qint64 id = 0;
    std::optional<qint64> number;
    QString action;
    QString references; // "{node} - {deviation}" joined with ", "
    QString responsible;
    QString due_date;
    QString status;
};

// Every action with text, by number (a failed read is logged and gives none).
QList<ActionListRow> action_list_rows(const Connection& project);

// The action list's own range: the non-empty dates in stored order; one date when the first and the
// last agree, else "{first} to {last}"; empty without dates.
QString action_list_session_dates(const QList<Session>& sessions);

TemplateValue::Map action_list_context(const ProjectInfo& info, const QList<Session>& sessions,
                                       const QList<ActionListRow>& actions, const TemplateValue& logo);
TemplateValue::Map action_list_context_shape();
// "Action_List_{project number}.docx", sanitised.
QString action_list_file_name(const ProjectInfo& info);

// Renders the list of `actions` into `folder`, replacing a file of the same name; gives its path.
// Raises TemplateError or std::runtime_error, with nothing written, on any failure.
QString generate_action_list_report(const Connection& project, const Connection& main, const QString& folder,
                                    const QByteArray& template_bytes, const QList<ActionListRow>& actions);

} // namespace tolvane

#pragma once

#include "core/db_operations/actions.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

class Connection;

// The closeout of one action as a reader sees it: people by name.
struct RegisterCloseout
{
    std::optional<QString> doc_number;
    std::optional<QString> revision;
    std::optional<QString> response;
    std::optional<QString> originator;
    std::optional<QString> reviewer;
    std::optional<QString> approver;
    std::optional<QString> client_approver;
    QStringList notes;
    QStringList attachments; // "{doc} Rev {rev}", or the document number without a revision
};

// One action of the register with its references text and closeout.
struct RegisterEntry
{
    RegisterAction action;
    QString references;
    std::optional<RegisterCloseout> closeout;
};

// The register as the actions page lists it. Raises on any failed read, so that a reader is never
// handed a partial register as if it were whole.
QList<RegisterEntry> read_action_register(const Connection& project);

QJsonArray action_register_json(const QList<RegisterEntry>& entries);
// A plain text table, one line per action.
QString action_register_table(const QList<RegisterEntry>& entries);

} // namespace tolvane

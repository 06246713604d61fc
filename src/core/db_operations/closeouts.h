#pragma once

#include "closeout_attachments.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

// An action's closeout record; people are participant ids.
struct ActionCloseout
{
    qint64 id = 0;
    std::optional<QString> doc_number;
    std::optional<QString> revision;
    std::optional<QString> response;
    std::optional<qint64> originator_id;
    std::optional<qint64> reviewer_id;
    std::optional<qint64> approver_id;
    std::optional<qint64> client_approver_id;
};

// The seven values of a closeout as the form shows them.
struct CloseoutValues
{
    QString doc_number;
    QString revision;
    QString response;
    std::optional<qint64> originator_id;
    std::optional<qint64> reviewer_id;
    std::optional<qint64> approver_id;
    std::optional<qint64> client_approver_id;

    bool operator==(const CloseoutValues&) const = default;
};

struct CloseoutNote
{
    qint64 id = 0;
    QString note_text;
};

std::optional<ActionCloseout> get_action_closeout(const Connection& project, qint64 action_id);
// Creates the action's record, or updates it in place so that it keeps its id
// (and with it its notes and attachments). Gives the record's id, or null when
// nothing was stored.
std::optional<qint64> upsert_action_closeout(const Connection& project, qint64 action_id, const CloseoutValues& values);

QList<CloseoutNote> get_closeout_notes(const Connection& project, qint64 closeout_id);
std::optional<qint64> insert_closeout_note(const Connection& project, qint64 closeout_id, const QString& text);
bool update_closeout_note(const Connection& project, qint64 note_id, const QString& text);
bool delete_closeout_note(const Connection& project, qint64 note_id);

// Attachments: closeout_attachments.h.

} // namespace tolvane

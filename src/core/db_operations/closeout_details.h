#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

class Connection;

// A signatory as a closeout sheet prints them; both empty when not set or not found.
struct CloseoutSignatory
{
    QString name;
    QString designation;
};

// Everything one closeout sheet prints about an action. Absent values are empty texts; without a
// closeout record the closeout values are empty and so are the notes and attachments.
struct ActionCloseoutDetails
{
    QString action_text;
    QString references; // as stored: "{node} - {deviation}" joined with ", "
    QString responsible;
    QString due_date;
    QString status;
    QString doc_number;
    QString revision;
    QString response;
    CloseoutSignatory originator;
    CloseoutSignatory reviewer;
    CloseoutSignatory approver;
    CloseoutSignatory client_approver;
    QString node_names;       // distinct, by node id, joined with ", "
    QString deviations;       // distinct, by deviation order, joined with ", "
    QString causes;           // by cause id, one per line
    QStringList consequences; // of those causes, by id
    QStringList safeguards;   // of those causes, by id
    QStringList drawing_numbers; // distinct, of the drawings linked to those nodes, in number order
    QStringList notes;           // by id
    QStringList attachments;     // by id: "{doc} Rev {rev}", or the document number without a revision
};

struct ActionDrawing
{
    qint64 id = 0;
    QString drawing_number;
    std::optional<QString> revision;
};

// Null when the action does not exist (or the read failed, logged).
std::optional<ActionCloseoutDetails> get_action_closeout_details(const Connection& project, qint64 action_id);
// The distinct drawings linked to the nodes of the causes the action answers, by drawing number.
QList<ActionDrawing> get_action_drawings(const Connection& project, qint64 action_id);

} // namespace tolvane

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

struct Participant
{
    qint64 id = 0;
    std::optional<QString> name;
    std::optional<QString> designation;
    std::optional<QString> company;
    std::optional<QString> email;
    std::optional<QString> phone_number;
};

// The study team, in creation (id) order.
QList<Participant> get_participants(const Connection& project);
std::optional<qint64> insert_participant(const Connection& project, const QString& name, const QString& designation,
                                         const QString& company, const QString& email, const QString& phone_number);
// `field` must be one of ALLOWED_PARTICIPANT_FIELDS; any other name raises before the store is touched.
bool update_participant_field(const Connection& project, qint64 participant_id, const QString& field,
                              const QString& value);
// Attendance rows go with the participant; the store refuses while an action or closeout names them.
bool delete_participant(const Connection& project, qint64 participant_id);

} // namespace tolvane

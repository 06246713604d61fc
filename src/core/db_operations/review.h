#pragma once

#include "core/connection.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane {

// One cause, consequence, safeguard or review note as the worksheet lists it.
struct WorksheetEntry
{
    qint64 id = 0;
    QString text;
};

// An action as shown under a cause: its text and its number in the register.
struct CauseAction
{
    qint64 id = 0;
    QString action_text;
    std::optional<qint64> action_num;
};

// A distinct worksheet text and the number of records carrying it.
struct TextFrequency
{
    QString text;
    qint64 count = 0;
};

// An action and the number of causes it answers.
struct ActionFrequency
{
    qint64 id = 0;
    std::optional<QString> action_text;
    qint64 cause_count = 0;
};

// Everything the review page's four pick lists show, read at one moment.
struct PickListTexts
{
    QList<TextFrequency> causes;
    QList<TextFrequency> consequences;
    QList<TextFrequency> safeguards;
    QList<ActionFrequency> actions;
};

// The four pick lists' texts in one read transaction, as the get_all_*_by_frequency functions give
// them. Raises on any failure and logs nothing, so that a reader on a connection of its own (a
// worker thread) never writes to the file.
PickListTexts read_pick_list_texts(const Connection& project);

// Where a file stood at one moment: the rows written through this connection and the commits made by
// any other. Two equal stamps of a live connection mean nothing was written in between, so the
// review page can keep lists it read without reading them again.
struct ChangeStamp
{
    std::weak_ptr<Connection::State> database;
    qint64 total_changes = -1;
    qint64 data_version = -1;

    bool same_as(const ChangeStamp& other) const;
};

// Null for a closed connection (nothing may then be kept).
std::optional<ChangeStamp> get_change_stamp(const Connection& project);

// Causes of a deviation, in creation order.
QList<WorksheetEntry> get_causes_for_deviation(const Connection& project, qint64 deviation_id);
std::optional<qint64> insert_cause(const Connection& project, qint64 deviation_id, const QString& text);
bool update_cause(const Connection& project, qint64 cause_id, const QString& text);
bool delete_cause(const Connection& project, qint64 cause_id);

// The cause's likelihood before safeguards; null when unrated or when the cause does not exist.
std::optional<qint64> get_cause_likelihood(const Connection& project, qint64 cause_id);
bool update_cause_likelihood(const Connection& project, qint64 cause_id, std::optional<qint64> level_id);

QList<WorksheetEntry> get_consequences_for_cause(const Connection& project, qint64 cause_id);
std::optional<qint64> insert_consequence(const Connection& project, qint64 cause_id, const QString& text);
bool update_consequence(const Connection& project, qint64 consequence_id, const QString& text);
bool delete_consequence(const Connection& project, qint64 consequence_id);

QList<WorksheetEntry> get_safeguards_for_cause(const Connection& project, qint64 cause_id);
std::optional<qint64> insert_safeguard(const Connection& project, qint64 cause_id, const QString& text);
bool update_safeguard(const Connection& project, qint64 safeguard_id, const QString& text);
bool delete_safeguard(const Connection& project, qint64 safeguard_id);

// Review notes of a cause.
QList<WorksheetEntry> get_notes_for_cause(const Connection& project, qint64 cause_id);
std::optional<qint64> insert_note_for_cause(const Connection& project, qint64 cause_id, const QString& text);
bool update_note(const Connection& project, qint64 note_id, const QString& text);
bool delete_note(const Connection& project, qint64 note_id);

// The actions linked to a cause, by action id; actions without visible text are left out.
QList<CauseAction> get_actions_for_cause(const Connection& project, qint64 cause_id);
// A new action numbered after the highest number in the file, with the default status.
std::optional<qint64> insert_action(const Connection& project, const QString& text);
// A new action linked to the cause, both written together or neither.
std::optional<qint64> insert_action_for_cause(const Connection& project, qint64 cause_id, const QString& text);
// The first action status by display order, or null when there is none.
std::optional<qint64> get_default_action_status_id(const Connection& project);
std::optional<qint64> get_action_num(const Connection& project, qint64 action_id);
bool update_action(const Connection& project, qint64 action_id, const QString& text);
// Deletes the action; its links and closeout record go with it.
bool delete_action(const Connection& project, qint64 action_id);
// Numbers every action 1, 2, 3 ... in its current number order (unnumbered first), in one commit.
bool renumber_actions(const Connection& project);
// Deletes the action (with its links, closeout, notes, attachments and their mark-ups) and numbers the
// remaining actions 1..n, all or nothing.
bool delete_action_and_renumber(const Connection& project, qint64 action_id);
bool link_action_to_cause(const Connection& project, qint64 cause_id, qint64 action_id);
bool unlink_action_from_cause(const Connection& project, qint64 cause_id, qint64 action_id);
qint64 count_causes_for_action(const Connection& project, qint64 action_id);

// The pick lists: every distinct text (exact) with its use count, most used first; ties keep the
// order in which the texts were first used, so that an unchanged file gives the same list.
QList<TextFrequency> get_all_causes_by_frequency(const Connection& project);
QList<TextFrequency> get_all_consequences_by_frequency(const Connection& project);
QList<TextFrequency> get_all_safeguards_by_frequency(const Connection& project);
// Every action, blank ones included, by the number of causes it answers, most first; ties by id.
QList<ActionFrequency> get_all_actions_by_frequency(const Connection& project);

} // namespace tolvane

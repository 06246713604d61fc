/*
 * Reads and saves an action's closeout record and the notes that hang from it. The record is
 * looked up by action id, while notes are listed and added by the closeout's own id, so a new
 * closeout has to be saved first to obtain the id its notes need. Editing or deleting a note then
 * takes the note's id.
 */
#include "closeouts.h"

#include "core/db_guard.h"
#include "core/db_operations/allowed_fields.h"

namespace tolvane {

std::optional<ActionCloseout> get_action_closeout(const Connection& project, qint64 action_id)
{
    return guarded(project, "get_action_closeout", [&]() -> std::optional<ActionCloseout> {
        Query q(project,
                QStringLiteral("SELECT id, doc_number, revision, response, "
                               "originator_id, reviewer_id, "
                               "approver_id, client_approver_id FROM "
                               "action_closeouts WHERE action_id = ?"));
        q.bind_all(action_id);
        if (!q.next())
            return std::nullopt;
        // Filled by position: the column order, the indexes and the fields of ActionCloseout must
        // stay aligned. Unset texts and people remain empty optionals here, whereas CloseoutValues
        // holds plain texts.
        return ActionCloseout{q.int64(0),     q.opt_text(1),  q.opt_text(2),  q.opt_text(3),
                              q.opt_int64(4), q.opt_int64(5), q.opt_int64(6), q.opt_int64(7)};
    });
}

// All seven values are written on both paths, so the caller must pass the complete set. A person
// left empty in `v` overwrites the one stored before instead of leaving it alone. The conflict
// clause depends on action_id being unique in the table.
std::optional<qint64> upsert_action_closeout(const Connection& project, qint64 action_id, const CloseoutValues& v)
{
    return guarded(project, "upsert_action_closeout", [&]() -> std::optional<qint64> {
        // An update in place, never a replace: a replace deletes the record and
        // its notes and attachments with it.
        exec(project,
             QStringLiteral("INSERT INTO action_closeouts (action_id, doc_number, "
                            "revision, response, originator_id, "
                            "reviewer_id, approver_id, client_approver_id) VALUES (?, ?, "
                            "?, ?, ?, ?, ?, ?) "
                            "ON CONFLICT(action_id) DO UPDATE SET doc_number = "
                            "excluded.doc_number, "
                            "revision = excluded.revision, response = excluded.response, "
                            "originator_id = excluded.originator_id, reviewer_id = "
                            "excluded.reviewer_id, "
                            "approver_id = excluded.approver_id, client_approver_id = "
                            "excluded.client_approver_id"),
             action_id, v.doc_number, v.revision, v.response, v.originator_id, v.reviewer_id, v.approver_id,
             v.client_approver_id);
        // The id is looked up by action because SQLite does not set the last insert rowid when the
        // conflict path updates an existing row; reading that rowid could return the id of some
        // earlier insert.
        return scalar_int(project, QStringLiteral("SELECT id FROM action_closeouts WHERE action_id = ?"), action_id);
    });
}

QList<CloseoutNote> get_closeout_notes(const Connection& project, qint64 closeout_id)
{
    return guarded(project, "get_closeout_notes", [&] {
        QList<CloseoutNote> notes;
        Query q(project,
                QStringLiteral("SELECT id, note_text FROM action_closeout_notes "
                               "WHERE closeout_id = ? ORDER BY id"));
        // A closeout without notes gives an empty list, and ordering by id keeps the notes' places
        // when their text is edited.
        q.bind_all(closeout_id);
        while (q.next())
            notes.append({q.int64(0), q.text(1)});
        return notes;
    });
}

std::optional<qint64> insert_closeout_note(const Connection& project, qint64 closeout_id, const QString& text)
{
    return guarded(project, "insert_closeout_note", [&]() -> std::optional<qint64> {
        exec(project,
             QStringLiteral("INSERT INTO action_closeout_notes (closeout_id, "
                            "note_text) VALUES (?, ?)"),
             closeout_id, text);
        // Unlike the upsert above, this is a plain insert, so the connection's last rowid is the
        // new note's id as long as it is read straight away.
        return project.last_insert_rowid();
    });
}

bool update_closeout_note(const Connection& project, qint64 note_id, const QString& text)
{
    return guarded_write(project, "update_closeout_note", [&] {
        // The closeout link is not touched, so a note stays with its closeout when it is reworded.
        exec(project, QStringLiteral("UPDATE action_closeout_notes SET note_text = ? WHERE id = ?"), text, note_id);
    });
}

bool delete_closeout_note(const Connection& project, qint64 note_id)
{
    return guarded_write(project, "delete_closeout_note", [&] {
        // Removes the single note and leaves the ids of the remaining ones unchanged.
        exec(project, QStringLiteral("DELETE FROM action_closeout_notes WHERE id = ?"), note_id);
    });
}

} // namespace tolvane

/*
 * Edits the project record and its general notes, and keeps the project's client in step with the
 * main database. Both databases have a clients table; a client's two copies are paired by GUID,
 * while project_info.client_id holds the id from the main database. check_client_sync finds the
 * pair, links or adds the client where that is clear, and otherwise reports a mismatch or a taken
 * short name. update_main_from_project and create_main_client_from_project then carry the
 * project's details over to the main database.
 */
#include "project_page.h"

#include "core/db_guard.h"

#include <QUuid>

namespace tolvane {

namespace {

// Takes the row with the lowest rowid, so the answer stays the same from call to call even if the
// table holds several clients.
std::optional<qint64> first_project_client_id(const Connection& project)
{
    return scalar_int(project, QStringLiteral("SELECT id FROM clients ORDER BY rowid LIMIT 1"));
}

std::optional<qint64> main_client_with_guid(const Connection& main, const QString& guid)
{
    return scalar_int(main, QStringLiteral("SELECT id FROM clients WHERE guid = ?"), guid);
}

} // namespace

QList<ReviewType> get_review_types(const Connection& main)
{
    return guarded(main, "get_review_types", [&] {
        QList<ReviewType> types;
        Query q(main, QStringLiteral("SELECT id, review_type FROM review_types ORDER BY review_type"));
        while (q.next())
            types.append({q.int64(0), q.text(1)});
        return types;
    });
}

// Writes all eight columns at once, so info should start from what get_project_info gave: a field
// left unset is written too, not skipped. An UPDATE creates no row, so row 1 must already exist.
bool update_project_info(const Connection& project, const ProjectInfo& info)
{
    return guarded_write(project, "update_project_info", [&] {
        exec(project,
             QStringLiteral("UPDATE project_info SET client_id = ?, project_number = ?, project_name = ?, description = ?, "
                            "location = ?, facility = ?, review_type = ?, minutes_doc_number = ? WHERE id = 1"),
             info.client_id, info.project_number, info.project_name, info.description, info.location, info.facility,
             info.review_type, info.minutes_doc_number);
    });
}

bool set_project_client_id(const Connection& project, std::optional<qint64> client_id)
{
    return guarded_write(project, "set_project_client_id", [&] {
        exec(project, QStringLiteral("UPDATE project_info SET client_id = ? WHERE id = 1"), client_id);
    });
}

QList<GeneralNote> get_general_notes(const Connection& project)
{
    return guarded(project, "get_general_notes", [&] {
        QList<GeneralNote> notes;
        Query q(project, QStringLiteral("SELECT id, note_text FROM general_notes ORDER BY id"));
        while (q.next())
            notes.append({q.int64(0), q.opt_text(1)});
        return notes;
    });
}

std::optional<qint64> insert_general_note(const Connection& project, const QString& text)
{
    return guarded(project, "insert_general_note", [&]() -> std::optional<qint64> {
        exec(project, QStringLiteral("INSERT INTO general_notes (note_text) VALUES (?)"), text);
        return project.last_insert_rowid();
    });
}

bool update_general_note(const Connection& project, qint64 note_id, const QString& text)
{
    return guarded_write(project, "update_general_note", [&] {
        exec(project, QStringLiteral("UPDATE general_notes SET note_text = ? WHERE id = ?"), text, note_id);
    });
}

bool delete_general_note(const Connection& project, qint64 note_id)
{
    return guarded_write(project, "delete_general_note", [&] {
        exec(project, QStringLiteral("DELETE FROM general_notes WHERE id = ?"), note_id);
    });
}

QString new_client_guid()
{
    // main_client_with_guid compares GUIDs as plain text, so the form must stay the same
    // everywhere: the same GUID written with braces would not be found.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Logo and GUID are left out of the comparison: two records with the same six texts but different
// logos still match.
bool details_match(const ClientDetails& a, const ClientDetails& b)
{
    // std::optional compares a missing value as different from an empty text.
    return a.short_name == b.short_name && a.full_name == b.full_name && a.address == b.address
        && a.contact_person == b.contact_person && a.email == b.email && a.phone == b.phone;
}

std::optional<qint64> find_client_by_short_name(const Connection& main, const QString& short_name,
                                                std::optional<qint64> except_id)
{
    return guarded(main, "find_client_by_short_name", [&] {
        // IS NOT also works when except_id is missing. With 7 it skips row 7; with null it becomes
        // "id IS NOT NULL", which holds for every stored id, whereas <> would give null and find
        // nothing.
        return scalar_int(main, QStringLiteral("SELECT id FROM clients WHERE short_name = ? AND id IS NOT ? LIMIT 1"),
                          short_name, except_id);
    });
}

bool update_main_from_project(const Connection& main, qint64 main_client_id, const ClientDetails& project_details)
{
    return guarded(
        main, "update_main_from_project",
        [&] {
            const auto& d = project_details;
            // The GUID is left out of the SET list, so the main row stays paired with the
            // project's copy. The changed row count decides the result: an id without a row gives
            // false, although the SQL itself succeeds.
            return exec(main,
                        QStringLiteral("UPDATE clients SET short_name = ?, full_name = ?, address = ?, contact_person = ?, "
                                       "email = ?, phone = ?, logo = ? WHERE id = ?"),
                        d.short_name, d.full_name, d.address, d.contact_person, d.email, d.phone, d.logo,
                        main_client_id)
                > 0;
        },
        false);
}

std::optional<qint64> create_main_client_from_project(const Connection& main, const Connection& project,
                                                      const ClientDetails& project_details)
{
    return guarded(main, "create_main_client_from_project", [&]() -> std::optional<qint64> {
        const auto& d = project_details;
        // The GUID in project_details is not used. Both copies get this new one, which is how a
        // later check_client_sync pairs them.
        const QString guid = new_client_guid();
        // The main insert stays open until the project has taken the client, so that a failure on
        // either side leaves both databases as they were.
        Transaction main_transaction(main);
        exec(main,
             QStringLiteral("INSERT INTO clients (short_name, full_name, address, contact_person, email, phone, logo, "
                            "guid) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
             d.short_name, d.full_name, d.address, d.contact_person, d.email, d.phone, d.logo, guid);
        // Must be read before the project is written, since both the link and the project's copy
        // need this id.
        const qint64 new_id = main.last_insert_rowid();
        {
            Transaction project_transaction(project);
            exec(project, QStringLiteral("UPDATE project_info SET client_id = ? WHERE id = 1"), new_id);
            // The project's clients table is emptied, so the copy inserted next is its only row
            // and the one first_project_client_id will find.
            exec(project, QStringLiteral("DELETE FROM clients"));
            // The copy takes the main database's id as its own, so project_info.client_id names
            // the same client in both databases.
            exec(project,
                 QStringLiteral("INSERT INTO clients (id, short_name, full_name, address, contact_person, email, phone, "
                                "logo, guid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 new_id, d.short_name, d.full_name, d.address, d.contact_person, d.email, d.phone, d.logo, guid);
            project_transaction.commit();
        }
        main_transaction.commit();
        return new_id;
    });
}

// Tries the cases in a fixed order: no client in the project, no GUID yet, GUID unknown to the
// main database, equal details, differing details. It is more than a read, since it can write a
// GUID and a link to the project and a new client to the main database.
ClientSyncResult check_client_sync(std::optional<qint64> stored_client_id, const Connection& main,
                                   const Connection& project)
{
    // Passed to guarded as the fallback, so that an error shows up as Failed and not as a result
    // with the default status.
    ClientSyncResult failed;
    failed.status = ClientSyncResult::Status::Failed;
    return guarded(main, "check_client_sync", [&]() -> ClientSyncResult {
        const std::optional<qint64> project_client_id = first_project_client_id(project);
        if (!project_client_id) {
            // An older file may name its client by id alone: that client, not whichever one the
            // page happened to show, is the project's.
            ClientSyncResult none;
            // With 5 stored and a client 5 in the main database, the result carries 5. With
            // nothing stored, or no such client there, client_id keeps its default.
            if (stored_client_id
                && scalar_int(main, QStringLiteral("SELECT id FROM clients WHERE id = ?"), *stored_client_id))
                none.client_id = stored_client_id;
            return none;
        }
        std::optional<ClientDetails> project_details = get_client_details(project, *project_client_id);
        if (!project_details)
            return {};

        // Pairing needs a GUID, so a copy without one gets it here. The details are then read
        // again, because the steps below use the GUID from project_details.
        if (!project_details->guid || project_details->guid->isEmpty()) {
            exec(project, QStringLiteral("UPDATE clients SET guid = ? WHERE id = ?"), new_client_guid(),
                 *project_client_id);
            project_details = get_client_details(project, *project_client_id);
            if (!project_details || !project_details->guid)
                return {};
        }

        const std::optional<qint64> main_id = main_client_with_guid(main, *project_details->guid);
        if (!main_id) {
            // Short names are unique in the main database: a client of another GUID already has this
            // one, so the project keeps its own copy until the user settles the names.
            if (find_client_by_short_name(main, project_details->short_name)) {
                log_error(main, QStringLiteral("db_operations"), QStringLiteral("check_client_sync"),
                          QStringLiteral("Client short name already used in the main database: %1")
                              .arg(project_details->short_name));
                ClientSyncResult taken;
                taken.status = ClientSyncResult::Status::ShortNameTaken;
                taken.project_client = project_details;
                return taken;
            }
            const auto& d = *project_details;
            // The new row carries the project's GUID, so the next check finds it and goes on to
            // compare details instead of adding the client twice.
            exec(main,
                 QStringLiteral("INSERT INTO clients (short_name, full_name, address, contact_person, email, phone, "
                                "logo, guid) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 d.short_name, d.full_name, d.address, d.contact_person, d.email, d.phone, d.logo, d.guid);
            const qint64 new_id = main.last_insert_rowid();
            // Only the link changes here; the project's own clients row keeps its id, which may
            // differ from new_id. The two are paired by GUID, not by id.
            exec(project, QStringLiteral("UPDATE project_info SET client_id = ? WHERE id = 1"), new_id);
            ClientSyncResult added;
            added.client_id = new_id;
            return added;
        }

        const std::optional<ClientDetails> main_details = get_client_details(main, *main_id);
        if (!main_details)
            return {};
        if (details_match(*main_details, *project_details)) {
            // Both sides are optionals, so a missing stored id also counts as different. With
            // main_id 9, a stored 4 or none leads to a write, and a stored 9 leaves the project
            // untouched.
            if (stored_client_id != main_id)
                exec(project, QStringLiteral("UPDATE project_info SET client_id = ? WHERE id = 1"), *main_id);
            ClientSyncResult same;
            same.client_id = main_id;
            return same;
        }

        ClientSyncResult differs;
        differs.status = ClientSyncResult::Status::Mismatch;
        // Nothing is overwritten when details differ. The caller gets both versions, the main id
        // and the link stored so far, and has to settle which side counts.
        differs.mismatch = ClientMismatch{*main_id, *main_details, *project_details, stored_client_id};
        return differs;
    }, failed);
}

} // namespace tolvane

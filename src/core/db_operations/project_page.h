#pragma once

#include "core/db_operations/clients.h"
#include "core/db_operations/project.h"

#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

struct ReviewType
{
    qint64 id = 0;
    QString review_type;
};

struct GeneralNote
{
    qint64 id = 0;
    std::optional<QString> note_text;
};

// The project's client copy differs from the main database's client of the same GUID.
struct ClientMismatch
{
    qint64 main_id = 0;
    ClientDetails main_details;
    ClientDetails project_details;
    std::optional<qint64> stored_client_id; // project_info.client_id as it was
};

struct ClientSyncResult
{
    enum class Status {
        Ok,             // client_id is the main client the project uses, or null
        Mismatch,       // mismatch holds both records for the user to settle
        ShortNameTaken, // the project's client could not join the main database: project_client is kept
        Failed,         // the check itself failed: the project's client is to be left as it is
    };
    Status status = Status::Ok;
    std::optional<qint64> client_id;
    std::optional<ClientMismatch> mismatch;
    std::optional<ClientDetails> project_client;
};

// Review type library of the main database, ordered by text.
QList<ReviewType> get_review_types(const Connection& main);

// Writes row 1 of project_info: the client id and the seven texts.
bool update_project_info(const Connection& project, const ProjectInfo& info);
// Sets only project_info.client_id of row 1.
bool set_project_client_id(const Connection& project, std::optional<qint64> client_id);

QList<GeneralNote> get_general_notes(const Connection& project);
std::optional<qint64> insert_general_note(const Connection& project, const QString& text);
bool update_general_note(const Connection& project, qint64 note_id, const QString& text);
bool delete_general_note(const Connection& project, qint64 note_id);

// A new random (version 4) client GUID, 36 characters with hyphens.
QString new_client_guid();

// Short name, full name, address, contact person, email and phone equal; a missing value and an
// empty text differ. Logo and GUID are not compared.
bool details_match(const ClientDetails& a, const ClientDetails& b);

// The main client that uses `short_name`, other than `except_id`; null when there is none.
std::optional<qint64> find_client_by_short_name(const Connection& main, const QString& short_name,
                                                std::optional<qint64> except_id = std::nullopt);

// Gives the main client the project's six fields and logo. False when the main database refused
// (e.g. the short name belongs to another client); the client is then unchanged.
bool update_main_from_project(const Connection& main, qint64 main_client_id, const ClientDetails& project_details);

// Adds the project's client to the main database as a new client with a new GUID, points
// project_info.client_id at it and replaces the project's copy by it. All or nothing: when the main
// database refuses the client, neither database changes. Gives the new id.
std::optional<qint64> create_main_client_from_project(const Connection& main, const Connection& project,
                                                      const ClientDetails& project_details);

// Settles the project's client copy against the main database's client library (by GUID). Failures
// are logged into the main database and give Ok with no client.
ClientSyncResult check_client_sync(std::optional<qint64> stored_client_id, const Connection& main,
                                   const Connection& project);

} // namespace tolvane

/*
 * Reads client rows from the database behind the given connection and copies one client from the
 * main database into a project. The reads run inside guarded and fill plain structs from the
 * columns of a Query. The copy reuses the detail read on the main connection, then rewrites the
 * project's table in a transaction on the other connection.
 */
#include "clients.h"

#include "core/db_guard.h"

namespace tolvane {

QList<ClientSummary> get_clients(const Connection& connection)
{
    return guarded(connection, "get_clients", [&] {
        QList<ClientSummary> clients;
        Query q(connection, QStringLiteral("SELECT id, short_name FROM clients ORDER BY short_name"));
        while (q.next())
            clients.append({q.int64(0), q.text(1)});
        return clients;
    });
}

std::optional<ClientDetails> get_client_details(const Connection& connection, qint64 client_id)
{
    return guarded(connection, "get_client_details", [&]() -> std::optional<ClientDetails> {
        Query q(connection, QStringLiteral("SELECT id, short_name, full_name, address, contact_person, email, phone, "
                                           "logo, guid FROM clients WHERE id = ?"));
        q.bind_all(client_id);
        if (!q.next())
            return std::nullopt;
        // The struct is filled by position, so the SELECT list, these indexes and the field order
        // of ClientDetails have to change together.
        return ClientDetails{q.int64(0),      q.text(1),      q.opt_text(2), q.opt_text(3), q.opt_text(4),
                             q.opt_text(5),   q.opt_text(6),  q.opt_blob(7), q.opt_text(8)};
    });
}

std::optional<QByteArray> get_client_logo(const Connection& connection, qint64 client_id)
{
    return guarded(connection, "get_client_logo", [&]() -> std::optional<QByteArray> {
        Query q(connection, QStringLiteral("SELECT logo FROM clients WHERE id = ?"));
        q.bind_all(client_id);
        if (!q.next())
            return std::nullopt;
        // An empty result covers both a client that does not exist and one whose logo is NULL.
        return q.opt_blob(0);
    });
}

bool copy_client_to_project(qint64 client_id, const Connection& main, const Connection& project)
{
    return guarded_write(main, "copy_client_to_project", [&] {
        const auto details = get_client_details(main, client_id);
        // Leaving here, before the delete, is what keeps the project's present copy when the
        // client is not found.
        if (!details)
            return;
        // The project keeps exactly one client copy; replace it as one change.
        Transaction transaction(project);
        exec(project, QStringLiteral("DELETE FROM clients"));
        exec(project,
             QStringLiteral("INSERT INTO clients (id, short_name, full_name, address, contact_person, email, phone, "
                            "logo, guid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             details->id, details->short_name, details->full_name, details->address, details->contact_person,
             details->email, details->phone, details->logo, details->guid);
        transaction.commit();
    });
}

} // namespace tolvane

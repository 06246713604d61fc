#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

struct ClientSummary
{
    qint64 id = 0;
    QString short_name;
};

struct ClientDetails
{
    qint64 id = 0;
    QString short_name;
    std::optional<QString> full_name;
    std::optional<QString> address;
    std::optional<QString> contact_person;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QByteArray> logo;
    std::optional<QString> guid;
};

// Reads of the clients table of either database.
QList<ClientSummary> get_clients(const Connection& connection);
std::optional<ClientDetails> get_client_details(const Connection& connection, qint64 client_id);
std::optional<QByteArray> get_client_logo(const Connection& connection, qint64 client_id);

// Replaces the project's client copy with the main database's client (same id and guid).
// Changes nothing when the client does not exist; failures are logged into the main database.
bool copy_client_to_project(qint64 client_id, const Connection& main, const Connection& project);

} // namespace tolvane

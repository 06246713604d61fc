#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

// The reusable libraries of the main database as the Setup windows keep them: review types, deviation lists
// with their deviations, and the client library's writes. Reads give none when they failed (logged); writes
// tell whether they stored.

// What became of a text the user typed into a library.
enum class LibrarySaveResult { Stored, Duplicate, Failed };

struct LibraryInsert
{
    LibrarySaveResult result = LibrarySaveResult::Failed;
    std::optional<qint64> id;
};

struct LibraryReviewType
{
    qint64 id = 0;
    QString review_type;
};

struct LibraryDeviationList
{
    qint64 id = 0;
    QString name;
    std::optional<QString> review_type;
};

struct LibraryDeviation
{
    qint64 id = 0;
    qint64 list_id = 0;
    QString deviation_text;
};

struct LibraryClient
{
    qint64 id = 0;
    QString short_name;
    std::optional<QString> full_name;
    std::optional<QString> address;
    std::optional<QString> contact_person;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QByteArray> logo;
};

// The six text fields of a client as the window saves them.
struct ClientFields
{
    QString short_name;
    QString full_name;
    QString address;
    QString contact_person;
    QString email;
    QString phone;
};

// Review types in id order.
std::optional<QList<LibraryReviewType>> list_review_types(const Connection& main);
LibraryInsert insert_review_type(const Connection& main, const QString& text);
LibrarySaveResult update_review_type(const Connection& main, qint64 id, const QString& text);
bool delete_review_type(const Connection& main, qint64 id);

// Deviation lists in id order; a list's deviations by display order, then id.
std::optional<QList<LibraryDeviationList>> list_deviation_lists(const Connection& main);
std::optional<QList<LibraryDeviation>> list_library_deviations(const Connection& main, qint64 list_id);
LibraryInsert insert_deviation_list(const Connection& main, const QString& name, const QString& review_type);
LibrarySaveResult rename_deviation_list(const Connection& main, qint64 id, const QString& name);
bool set_deviation_list_review_type(const Connection& main, qint64 id, const QString& review_type);
bool delete_deviation_list(const Connection& main, qint64 id);
// A new list with the source's review type and a copy of its deviations in their order, as one change;
// nothing is stored when any part fails.
LibraryInsert clone_deviation_list(const Connection& main, qint64 source_id, const QString& name);
// Appends after the list's last deviation (order = largest + 1, 1 in an empty list).
std::optional<qint64> insert_library_deviation(const Connection& main, qint64 list_id, const QString& text);
bool update_library_deviation(const Connection& main, qint64 id, const QString& text);
bool delete_library_deviation(const Connection& main, qint64 id);
bool swap_library_deviations(const Connection& main, qint64 a, qint64 b);

// The client library in id order, logos included.
std::optional<QList<LibraryClient>> list_library_clients(const Connection& main);
// A new client with a new random GUID.
LibraryInsert insert_library_client(const Connection& main, const ClientFields& fields);
LibrarySaveResult update_library_client(const Connection& main, qint64 id, const ClientFields& fields);
bool set_library_client_logo(const Connection& main, qint64 id, const std::optional<QByteArray>& logo);
bool delete_library_client(const Connection& main, qint64 id);

} // namespace tolvane

/*
 * Reads and writes the reusable libraries of the main database: review types, deviation lists with
 * their deviations, and clients. Reads go through read_list(), which keeps a failed read apart
 * from an empty library. Writes that can clash with an existing text go through save_text() or
 * insert_text() and report Stored, Duplicate or Failed. The remaining writes use guarded_write()
 * for a plain bool, or guarded() where a new id is returned.
 */
#include "libraries.h"

#include "core/db_guard.h"
#include "core/db_operations/ordering.h"
#include "core/db_operations/project_page.h"

namespace tolvane {

namespace {

// Runs the body and turns the way it ends into a result: a normal return is Stored, an exception
// is recorded as the last error, logged and mapped to Duplicate or Failed. Exceptions derived from
// std::exception therefore do not reach the callers of the functions built on this.
template <class F> LibrarySaveResult save_text(const Connection& main, const char* function, F&& body)
{
    try {
        body();
        // Row counts are not looked at here. An update whose id matches no row raises nothing and
        // so counts as Stored; a body that needs a row to exist must throw by itself, as
        // clone_deviation_list() does.
        return LibrarySaveResult::Stored;
    } catch (const DbError& e) {
        set_last_db_error(error_text(e));
        log_error(main, QStringLiteral("db_operations"), QString::fromLatin1(function), error_text(e));
        // Only DbError can tell a constraint error from other failures, which is why it has a
        // handler of its own ahead of the general one. Each error that is_constraint() accepts is
        // reported as Duplicate.
        return e.is_constraint() ? LibrarySaveResult::Duplicate : LibrarySaveResult::Failed;
    } catch (const std::exception& e) {
        set_last_db_error(error_text(e));
        log_error(main, QStringLiteral("db_operations"), QString::fromLatin1(function), error_text(e));
        return LibrarySaveResult::Failed;
    }
}

// Builds on save_text() for inserts: the body returns the new row id, which the wrapping lambda
// stores in the result.
template <class F> LibraryInsert insert_text(const Connection& main, const char* function, F&& body)
{
    LibraryInsert insert;
    insert.result = save_text(main, function, [&] { insert.id = body(); });
    // Keeps the rule that an id is present only together with Stored, so callers may test either
    // one.
    if (insert.result != LibrarySaveResult::Stored)
        insert.id.reset();
    return insert;
}

// Gives a list, possibly empty, when the query ran, and nullopt when it failed. Callers can then
// tell "no entries" from "could not read".
template <class T, class F> std::optional<QList<T>> read_list(const Connection& main, const char* function, F&& body)
{
    // The body returns a plain QList; the lambda's declared return type wraps it in the optional,
    // so it agrees with the nullopt fallback passed as the last argument.
    return guarded(
        main, function, [&]() -> std::optional<QList<T>> { return body(); }, std::optional<QList<T>>());
}

} // namespace

std::optional<QList<LibraryReviewType>> list_review_types(const Connection& main)
{
    return read_list<LibraryReviewType>(main, "list_review_types", [&] {
        QList<LibraryReviewType> types;
        Query q(main, QStringLiteral("SELECT id, review_type FROM review_types ORDER BY id"));
        while (q.next())
            types.append({q.int64(0), q.text(1)});
        return types;
    });
}

LibraryInsert insert_review_type(const Connection& main, const QString& text)
{
    return insert_text(main, "insert_review_type", [&] {
        exec(main, QStringLiteral("INSERT INTO review_types (review_type) VALUES (?)"), text);
        // Reached only if the insert did not throw, so an older row id cannot be returned for a
        // failed insert.
        return main.last_insert_rowid();
    });
}

LibrarySaveResult update_review_type(const Connection& main, qint64 id, const QString& text)
{
    return save_text(main, "update_review_type", [&] {
        // A new text that breaks a constraint comes back as Duplicate, while an id that is gone
        // changes nothing and still gives Stored.
        exec(main, QStringLiteral("UPDATE review_types SET review_type = ? WHERE id = ?"), text, id);
    });
}

bool delete_review_type(const Connection& main, qint64 id)
{
    return guarded_write(main, "delete_review_type",
                         [&] { exec(main, QStringLiteral("DELETE FROM review_types WHERE id = ?"), id); });
}

std::optional<QList<LibraryDeviationList>> list_deviation_lists(const Connection& main)
{
    return read_list<LibraryDeviationList>(main, "list_deviation_lists", [&] {
        QList<LibraryDeviationList> lists;
        // The review type is read as text from the list's own row, not joined from review_types,
        // and may be absent.
        Query q(main, QStringLiteral("SELECT id, name, review_type FROM deviation_lists ORDER BY id"));
        while (q.next())
            lists.append({q.int64(0), q.text(1), q.opt_text(2)});
        return lists;
    });
}

std::optional<QList<LibraryDeviation>> list_library_deviations(const Connection& main, qint64 list_id)
{
    return read_list<LibraryDeviation>(main, "list_library_deviations", [&] {
        QList<LibraryDeviation> deviations;
        Query q(main,
                QStringLiteral("SELECT id, list_id, deviation_text FROM "
                               "deviations WHERE list_id = ? "
                               "ORDER BY display_order, id"));
        // Must be bound before the first next(), which starts the query.
        q.bind_all(list_id);
        while (q.next())
            deviations.append({q.int64(0), q.int64(1), q.text(2)});
        return deviations;
    });
}

LibraryInsert insert_deviation_list(const Connection& main, const QString& name, const QString& review_type)
{
    return insert_text(main, "insert_deviation_list", [&] {
        exec(main, QStringLiteral("INSERT INTO deviation_lists (name, review_type) VALUES (?, ?)"), name, review_type);
        return main.last_insert_rowid();
    });
}

LibrarySaveResult rename_deviation_list(const Connection& main, qint64 id, const QString& name)
{
    return save_text(main, "rename_deviation_list",
                     [&] { exec(main, QStringLiteral("UPDATE deviation_lists SET name = ? WHERE id = ?"), name, id); });
}

bool set_deviation_list_review_type(const Connection& main, qint64 id, const QString& review_type)
{
    // Returns a plain bool, so a constraint error here is not told apart from other failures.
    return guarded_write(main, "set_deviation_list_review_type", [&] {
        exec(main, QStringLiteral("UPDATE deviation_lists SET review_type = ? WHERE id = ?"), review_type, id);
    });
}

bool delete_deviation_list(const Connection& main, qint64 id)
{
    // The deviations go with the list through the key's cascade.
    return guarded_write(main, "delete_deviation_list",
                         [&] { exec(main, QStringLiteral("DELETE FROM deviation_lists WHERE id = ?"), id); });
}

LibraryInsert clone_deviation_list(const Connection& main, qint64 source_id, const QString& name)
{
    return insert_text(main, "clone_deviation_list", [&]() -> qint64 {
        // Leaving the lambda through an exception skips commit(), so the new list and its
        // deviations are stored together or not at all.
        Transaction transaction(main);
        // INSERT with SELECT copies the review type and checks the source in one statement: if
        // source_id matches no row, nothing is inserted and the count is 0.
        const int copied = exec(main,
                                QStringLiteral("INSERT INTO deviation_lists (name, review_type) "
                                               "SELECT ?, review_type FROM deviation_lists WHERE id = ?"),
                                name, source_id);
        // Without this check the code would go on with a row id left from some earlier insert and
        // attach the copies to it. The throw also leaves the transaction uncommitted and passes
        // its message to save_text().
        if (copied != 1)
            throw DbError(QStringLiteral("The deviation list to copy no longer exists."));
        // Must be read before the next statement, whose inserted deviations replace the last row
        // id.
        const qint64 id = main.last_insert_rowid();
        // display_order is copied unchanged, gaps included. The ORDER BY makes new ids rise in
        // list order, so ties keep their sequence: ids 4 and 9 that share order 1 are copied 4
        // first, then 9, and list the same way in the clone.
        exec(main,
             QStringLiteral("INSERT INTO deviations (list_id, deviation_text, display_order) "
                            "SELECT ?, deviation_text, display_order FROM deviations WHERE "
                            "list_id = ? "
                            "ORDER BY display_order, id"),
             id, source_id);
        transaction.commit();
        return id;
    });
}

std::optional<qint64> insert_library_deviation(const Connection& main, qint64 list_id, const QString& text)
{
    return guarded(main, "insert_library_deviation", [&]() -> std::optional<qint64> {
        // ?1 stands for list_id in both places, so it is bound once. The next order is found
        // inside the insert itself and counts within this list only: orders 1, 2 and 4 give 5.
        exec(main,
             QStringLiteral("INSERT INTO deviations (list_id, deviation_text, "
                            "display_order) VALUES (?1, ?2, "
                            "(SELECT COALESCE(MAX(display_order), 0) + 1 FROM "
                            "deviations WHERE list_id = ?1))"),
             list_id, text);
        return main.last_insert_rowid();
    });
}

bool update_library_deviation(const Connection& main, qint64 id, const QString& text)
{
    return guarded_write(main, "update_library_deviation", [&] {
        exec(main, QStringLiteral("UPDATE deviations SET deviation_text = ? WHERE id = ?"), text, id);
    });
}

bool delete_library_deviation(const Connection& main, qint64 id)
{
    return guarded_write(main, "delete_library_deviation",
                         [&] { exec(main, QStringLiteral("DELETE FROM deviations WHERE id = ?"), id); });
}

bool swap_library_deviations(const Connection& main, qint64 a, qint64 b)
{
    // The helper gets the two row ids and the table name; the list they belong to is not checked
    // here.
    return guarded_write(main, "swap_library_deviations",
                         [&] { swap_display_order(main, QStringLiteral("deviations"), a, b); });
}

std::optional<QList<LibraryClient>> list_library_clients(const Connection& main)
{
    return read_list<LibraryClient>(main, "list_library_clients", [&] {
        QList<LibraryClient> clients;
        // LibraryClient is filled by position, so this column order must stay in step with its
        // fields. Logos are loaded for the whole list, unlike the PDFs of drawings and documents.
        Query q(main,
                QStringLiteral("SELECT id, short_name, full_name, address, "
                               "contact_person, email, phone, logo "
                               "FROM clients ORDER BY id"));
        while (q.next())
            clients.append({q.int64(0), q.text(1), q.opt_text(2), q.opt_text(3), q.opt_text(4), q.opt_text(5),
                            q.opt_text(6), q.opt_blob(7)});
        return clients;
    });
}

LibraryInsert insert_library_client(const Connection& main, const ClientFields& f)
{
    return insert_text(main, "insert_library_client", [&] {
        // The logo is not part of the insert; set_library_client_logo() adds it afterwards, using
        // the id returned here.
        exec(main,
             QStringLiteral("INSERT INTO clients (short_name, full_name, address, "
                            "contact_person, email, phone, guid) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)"),
             f.short_name, f.full_name, f.address, f.contact_person, f.email, f.phone, new_client_guid());
        return main.last_insert_rowid();
    });
}

LibrarySaveResult update_library_client(const Connection& main, qint64 id, const ClientFields& f)
{
    return save_text(main, "update_library_client", [&] {
        // Leaves guid and logo out, so editing the texts keeps both the client's identity and its
        // picture.
        exec(main,
             QStringLiteral("UPDATE clients SET short_name = ?, full_name = ?, "
                            "address = ?, contact_person = ?, "
                            "email = ?, phone = ? WHERE id = ?"),
             f.short_name, f.full_name, f.address, f.contact_person, f.email, f.phone, id);
    });
}

bool set_library_client_logo(const Connection& main, qint64 id, const std::optional<QByteArray>& logo)
{
    // The logo is written separately from the texts, so saving the text fields need not carry the
    // image.
    return guarded_write(main, "set_library_client_logo",
                         [&] { exec(main, QStringLiteral("UPDATE clients SET logo = ? WHERE id = ?"), logo, id); });
}

bool delete_library_client(const Connection& main, qint64 id)
{
    return guarded_write(main, "delete_library_client",
                         [&] { exec(main, QStringLiteral("DELETE FROM clients WHERE id = ?"), id); });
}

} // namespace tolvane

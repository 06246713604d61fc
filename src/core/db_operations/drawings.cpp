/*
 * Keeps the drawings table: rows with a number, revision, title, PDF blob and a display_order that
 * sets their place in the list. The SQL runs in lambdas passed to guarded(), and reordering goes
 * through swap_display_order(), which takes the table by name. Listings skip the blob; it is read
 * and replaced by id, and get_drawing_ids_with_pdf() tells which rows have one.
 */
#include "drawings.h"

#include "allowed_fields.h"
#include "core/db_guard.h"
#include "ordering.h"

#include <QVariant>

namespace tolvane {

QList<DrawingSummary> get_drawings(const Connection& project)
{
    return guarded(project, "get_drawings", [&] {
        QList<DrawingSummary> drawings;
        // The id settles the order of drawings that share a display_order, so the list does not
        // change between calls.
        Query q(project, QStringLiteral("SELECT id, drawing_number, revision, title FROM drawings "
                                        "ORDER BY display_order, id"));
        while (q.next())
            drawings.append({q.int64(0), q.text(1), q.opt_text(2), q.opt_text(3)});
        return drawings;
    });
}

std::optional<qint64> insert_drawing(const Connection& project, const QString& drawing_number,
                                     const QString& revision, const QString& title,
                                     const std::optional<QByteArray>& pdf_data, std::optional<qint64> display_order)
{
    return guarded(project, "insert_drawing", [&]() -> std::optional<qint64> {
        // A given order is stored as it is, even if another drawing has it. Otherwise orders 1, 2
        // and 5 give 6, so gaps left by deletes are not filled; in an empty table MAX is NULL,
        // COALESCE makes it 0 and the result is 1.
        const qint64 order =
            display_order ? *display_order
                          : scalar_int(project, QStringLiteral("SELECT COALESCE(MAX(display_order), 0) + 1 FROM drawings"))
                                .value_or(1);
        exec(project,
             QStringLiteral("INSERT INTO drawings (drawing_number, revision, title, pdf_data, display_order) "
                            "VALUES (?, ?, ?, ?, ?)"),
             drawing_number, revision, title, pdf_data, order);
        return project.last_insert_rowid();
    });
}

bool update_drawing_field(const Connection& project, qint64 drawing_id, const QString& field, const QVariant& value)
{
    // Must come before the SQL is built, because the field name becomes part of the statement
    // text.
    require_allowed_field(ALLOWED_DRAWING_FIELDS, field);
    return guarded(project, "update_drawing_field", [&] {
        // The column name comes from the allowed set checked above; the value is bound.
        Query q(project, QStringLiteral("UPDATE drawings SET %1 = ? WHERE id = ?").arg(field));
        // A null value clears the column. display_order is bound as an integer because ORDER BY
        // and MAX rely on it being a number; the other fields are bound as text.
        // QVariant::toLongLong() gives 0 for text that is not a number.
        if (value.isNull())
            q.bind(1, nullptr);
        else if (field == QStringLiteral("display_order"))
            q.bind(1, value.toLongLong());
        else
            q.bind(1, value.toString());
        q.bind(2, drawing_id);
        q.run();
        // Refers to the latest statement on the connection, so no other write may come between
        // run() and this check.
        return project.changes() > 0;
    });
}

bool delete_drawing(const Connection& project, qint64 drawing_id)
{
    return guarded(project, "delete_drawing", [&] {
        exec(project, QStringLiteral("DELETE FROM drawings WHERE id = ?"), drawing_id);
        return true;
    });
}

bool clear_drawings(const Connection& project)
{
    return guarded(project, "clear_drawings", [&] {
        exec(project, QStringLiteral("DELETE FROM drawings"));
        return true;
    });
}

bool swap_drawing_order(const Connection& project, qint64 a, qint64 b)
{
    return guarded(project, "swap_drawing_order", [&] {
        swap_display_order(project, QStringLiteral("drawings"), a, b);
        // True means that no error was raised, not that two rows changed places.
        return true;
    });
}

std::optional<QByteArray> get_drawing_pdf(const Connection& project, qint64 drawing_id)
{
    return guarded(project, "get_drawing_pdf", [&]() -> std::optional<QByteArray> {
        Query q(project, QStringLiteral("SELECT pdf_data FROM drawings WHERE id = ?"));
        q.bind_all(drawing_id);
        if (!q.next())
            return std::nullopt;
        return q.opt_blob(0);
    });
}

QSet<qint64> get_drawing_ids_with_pdf(const Connection& project)
{
    return guarded(project, "get_drawing_ids_with_pdf", [&] {
        // In SQL, length(NULL) is NULL and fails the comparison, so rows without a PDF drop out,
        // as do blobs of zero length.
        QSet<qint64> ids;
        // length() of a blob is read from its header, not from the PDF itself.
        Query q(project, QStringLiteral("SELECT id FROM drawings WHERE length(pdf_data) > 0"));
        while (q.next())
            ids.insert(q.int64(0));
        return ids;
    });
}

bool update_drawing_pdf(const Connection& project, qint64 drawing_id, const QByteArray& pdf_data)
{
    return guarded(project, "update_drawing_pdf", [&] {
        return exec(project, QStringLiteral("UPDATE drawings SET pdf_data = ? WHERE id = ?"), pdf_data, drawing_id) > 0;
    });
}

} // namespace tolvane

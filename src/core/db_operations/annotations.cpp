/*
 * Stores mark-ups for three kinds of owner, each with its own pair of tables, and keeps them in
 * place when pages are turned. The owner kind selects the table names, and the guarded functions
 * resolve it before entering guarded, so an unknown kind is raised to the caller while database
 * failures are logged and answered with a neutral value. Reading annotations, applying a rotation,
 * and reading or storing a PDF also exist in unguarded form. Those let failures through, so they
 * can take part in a larger operation that has to stop on the first error.
 */
#include "annotations.h"

#include "core/db_guard.h"

#include <QPointF>

#include <cmath>
#include <variant>

namespace tolvane {

namespace {

// Names for one owner kind: the table of mark-ups, its column holding the owner's id, and the
// owners' own table, which has id and pdf_data.
struct OwnerTable
{
    QString annotations;
    QString owner_column;
    QString owners;
};

// The fixed owner table; names from here are put into statements, never text from outside.
OwnerTable owner_table(const QString& owner_kind)
{
    if (owner_kind == QStringLiteral("drawing"))
        return {QStringLiteral("drawing_annotations"), QStringLiteral("drawing_id"), QStringLiteral("drawings")};
    if (owner_kind == QStringLiteral("document"))
        return {QStringLiteral("document_annotations"), QStringLiteral("document_id"), QStringLiteral("documents")};
    if (owner_kind == QStringLiteral("attachment"))
        return {QStringLiteral("action_closeout_attachment_annotations"), QStringLiteral("attachment_id"),
                QStringLiteral("action_closeout_attachments")};
    throw UnknownOwnerKindError(owner_kind);
}

double normalised_degrees(double degrees)
{
    // fmod keeps the sign of its first argument: -90 stays -90 and becomes 270 below, while 450
    // gives 90.
    double d = std::fmod(degrees, 360.0);
    if (d < 0)
        d += 360.0;
    return d >= 360.0 ? 0.0 : d; // fmod of a tiny negative can round up to 360
}

// A point of a W x H page (as displayed) after the page turns clockwise by d (90, 180 or 270).
QPointF turned_point(double x, double y, int d, double w, double h)
{
    // On a 600 x 800 page, (100, 200) goes to (200, 500) for 90, (500, 600) for 180 and (600, 100)
    // for 270. This is clockwise with y pointing up. The default case stands for 180, as the
    // caller lets no other angle through.
    switch (d) {
    case 90:
        return {y, w - x};
    case 270:
        return {h - y, x};
    default:
        return {w - x, h - y};
    }
}

} // namespace

UnknownOwnerKindError::UnknownOwnerKindError(const QString& owner_kind)
    : std::invalid_argument(QStringLiteral("Unknown annotation owner kind: '%1'").arg(owner_kind).toStdString())
{
}

QList<AnnotationRecord> read_annotations(const Connection& project, const QString& owner_kind, qint64 owner_id)
{
    const OwnerTable t = owner_table(owner_kind);
    QList<AnnotationRecord> records;
    Query q(project, QStringLiteral("SELECT id, kind, page_index, x, y, text, colour, font_size, rotation, x2, y2, "
                                    "arrow FROM %1 WHERE %2 = ? ORDER BY id")
                         .arg(t.annotations, t.owner_column));
    q.bind_all(owner_id);
    // Keeps null apart from a real 0, which matters for font_size, x2 and y2. Rotation is the
    // exception: null reads as 0 there.
    const auto opt_real = [&q](int column) -> std::optional<double> {
        if (q.is_null(column))
            return std::nullopt;
        return q.real(column);
    };
    while (q.next()) {
        AnnotationRecord r;
        r.id = q.int64(0);
        r.kind = q.text(1);
        r.page_index = static_cast<int>(q.int64(2));
        r.x = q.real(3);
        r.y = q.real(4);
        r.text = q.opt_text(5);
        r.colour = q.opt_text(6);
        r.font_size = opt_real(7);
        r.rotation = opt_real(8).value_or(0.0);
        r.x2 = opt_real(9);
        r.y2 = opt_real(10);
        r.arrow = q.opt_text(11);
        records.append(r);
    }
    return records;
}

QList<AnnotationRecord> get_annotations(const Connection& project, const QString& owner_kind, qint64 owner_id)
{
    // Called only for its exception. Inside guarded, an UnknownOwnerKindError would be caught like
    // other standard exceptions and turned into an empty list.
    owner_table(owner_kind);
    return guarded(project, "get_annotations", [&] { return read_annotations(project, owner_kind, owner_id); });
}

std::optional<qint64> insert_annotation(const Connection& project, const QString& owner_kind, qint64 owner_id,
                                        const AnnotationRecord& r)
{
    const OwnerTable t = owner_table(owner_kind);
    return guarded(project, "insert_annotation", [&]() -> std::optional<qint64> {
        Query q(project, QStringLiteral("INSERT INTO %1 (%2, kind, page_index, x, y, text, colour, font_size, rotation, "
                                        "x2, y2, arrow) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                             .arg(t.annotations, t.owner_column));
        // Fills parameters 1 to 7. The rest are bound by number because Query has no overload for
        // an optional double, so a new column means renumbering them.
        q.bind_all(owner_id, r.kind, r.page_index, r.x, r.y, r.text, r.colour);
        const auto bind_real = [&q](int index, const std::optional<double>& value) {
            if (value)
                q.bind(index, *value);
            else
                q.bind(index, nullptr);
        };
        bind_real(8, r.font_size);
        q.bind(9, r.rotation);
        bind_real(10, r.x2);
        bind_real(11, r.y2);
        q.bind(12, r.arrow);
        q.run();
        // The rowid belongs to the connection, not to this query, so it must be read before
        // anything else inserts.
        return project.last_insert_rowid();
    });
}

bool update_annotation(const Connection& project, const QString& owner_kind, qint64 annotation_id,
                       const AnnotationChanges& changes)
{
    const OwnerTable t = owner_table(owner_kind);
    // Fixed column names, chosen by which fields are given; every value is bound.
    QStringList columns;
    // Runs parallel to columns: entry i of one belongs to entry i of the other. A field left as
    // nullopt adds to neither and keeps its stored value, so this function cannot set a column to
    // null.
    QList<std::variant<QString, double>> values;
    const auto add_text = [&](const char* column, const std::optional<QString>& value) {
        if (value) {
            columns << QString::fromLatin1(column);
            values << *value;
        }
    };
    const auto add_real = [&](const char* column, const std::optional<double>& value) {
        if (value) {
            columns << QString::fromLatin1(column);
            values << *value;
        }
    };
    add_text("text", changes.text);
    add_real("x", changes.x);
    add_real("y", changes.y);
    add_real("rotation", changes.rotation);
    add_text("colour", changes.colour);
    add_real("font_size", changes.font_size);
    add_real("x2", changes.x2);
    add_real("y2", changes.y2);
    add_text("arrow", changes.arrow);
    // Without this exit the SET list would be empty and the SQL invalid. It reports success
    // without checking that the annotation exists.
    if (columns.isEmpty())
        return true;
    return guarded(project, "update_annotation", [&] {
        QStringList assignments;
        for (const QString& column : columns)
            assignments << column + QStringLiteral(" = ?");
        Query q(project,
                QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(t.annotations, assignments.join(QStringLiteral(", "))));
        // With x and rotation given, the statement is "SET x = ?, rotation = ? WHERE id = ?": x
        // binds at 1, rotation at 2, and the id at index + 1, which is 3.
        int index = 0;
        for (const auto& value : values) {
            ++index;
            if (const auto* text = std::get_if<QString>(&value))
                q.bind(index, *text);
            else
                q.bind(index, std::get<double>(value));
        }
        q.bind(index + 1, annotation_id);
        q.run();
        // An id that matches no row gives false although nothing failed, so no new error text is
        // recorded. Deleting such an id gives true instead.
        return project.changes() > 0;
    });
}

bool delete_annotation(const Connection& project, const QString& owner_kind, qint64 annotation_id)
{
    const OwnerTable t = owner_table(owner_kind);
    return guarded(project, "delete_annotation", [&] {
        exec(project, QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(t.annotations), annotation_id);
        return true;
    });
}

// Opens no transaction itself, so a caller that needs all or nothing must hold one, as
// rotate_annotations does.
void apply_annotation_rotation(const Connection& project, const QString& owner_kind, qint64 owner_id, int degrees,
                               const QMap<int, QSizeF>& page_sizes)
{
    const OwnerTable t = owner_table(owner_kind);
    const int d = static_cast<int>(normalised_degrees(degrees));
    // -90 arrives here as 270 and is applied. A full turn or an angle such as 45 leaves every row
    // untouched.
    if (d != 90 && d != 180 && d != 270)
        return;
    struct Turned
    {
        qint64 id;
        QPointF start;
        std::optional<QPointF> end;
        double rotation;
    };
    // New positions are collected before the first UPDATE, because SQLite does not define whether
    // a running SELECT sees rows changed meanwhile on its own connection.
    QList<Turned> turned;
    {
        Query q(project, QStringLiteral("SELECT id, page_index, x, y, x2, y2, rotation FROM %1 WHERE %2 = ? ORDER BY id")
                             .arg(t.annotations, t.owner_column));
        q.bind_all(owner_id);
        while (q.next()) {
            // The sizes must be those from before the turn, as turned_point subtracts from the old
            // width and height. Mark-ups on a page without a size are left as they are.
            const auto size = page_sizes.constFind(static_cast<int>(q.int64(1)));
            if (size == page_sizes.cend())
                continue;
            const double w = size->width();
            const double h = size->height();
            // The mark-up turns with its page: a stored 300 plus 90 makes 390, saved as 30.
            Turned item{q.int64(0), turned_point(q.real(2), q.real(3), d, w, h), std::nullopt,
                        normalised_degrees((q.is_null(6) ? 0.0 : q.real(6)) + degrees)};
            // An end point needs both coordinates. With either one null the row is treated as a
            // single point, and its x2 and y2 are not written.
            if (!q.is_null(4) && !q.is_null(5))
                item.end = turned_point(q.real(4), q.real(5), d, w, h);
            turned.append(item);
        }
    }
    Query point(project, QStringLiteral("UPDATE %1 SET x = ?, y = ?, rotation = ? WHERE id = ?").arg(t.annotations));
    Query line(project,
               QStringLiteral("UPDATE %1 SET x = ?, y = ?, rotation = ?, x2 = ?, y2 = ? WHERE id = ?").arg(t.annotations));
    for (const Turned& item : turned) {
        Query& q = item.end ? line : point;
        // Both statements are prepared once and reused, and SQLite refuses new bindings on a
        // stepped statement until it is reset. Parameters 1 to 3 are common to both; the id is 4
        // for a point and 6 for a line.
        q.reset();
        q.bind_all(item.start.x(), item.start.y(), item.rotation);
        if (item.end)
            q.bind(4, item.end->x()).bind(5, item.end->y()).bind(6, item.id);
        else
            q.bind(4, item.id);
        q.run();
    }
}

bool rotate_annotations(const Connection& project, const QString& owner_kind, qint64 owner_id, int degrees,
                        const QMap<int, QSizeF>& page_sizes)
{
    owner_table(owner_kind);
    return guarded(project, "rotate_annotations", [&] {
        // One transaction: a failure half-way must not leave some mark-ups turned and others not.
        Transaction transaction(project);
        apply_annotation_rotation(project, owner_kind, owner_id, degrees, page_sizes);
        // Reached only when every update ran. An exception skips it, and the transaction's
        // destructor rolls back before guarded handles the error.
        transaction.commit();
        return true;
    });
}

std::optional<QByteArray> read_owner_pdf(const Connection& project, const QString& owner_kind, qint64 owner_id)
{
    const OwnerTable t = owner_table(owner_kind);
    Query q(project, QStringLiteral("SELECT pdf_data FROM %1 WHERE id = ?").arg(t.owners));
    q.bind_all(owner_id);
    // A missing owner gives nullopt; through get_owner_pdf, so does a caught failure.
    if (!q.next())
        return std::nullopt;
    return q.opt_blob(0);
}

std::optional<QByteArray> get_owner_pdf(const Connection& project, const QString& owner_kind, qint64 owner_id)
{
    owner_table(owner_kind);
    return guarded(project, "get_owner_pdf", [&] { return read_owner_pdf(project, owner_kind, owner_id); });
}

void store_owner_pdf(const Connection& project, const QString& owner_kind, qint64 owner_id, const QByteArray& pdf_data)
{
    const OwnerTable t = owner_table(owner_kind);
    // SQLite does not treat an UPDATE that matches no row as an error. Raising here makes a
    // missing owner count as a failed store, so update_owner_pdf logs it and returns false.
    if (exec(project, QStringLiteral("UPDATE %1 SET pdf_data = ? WHERE id = ?").arg(t.owners), pdf_data, owner_id) == 0)
        throw DbError(QStringLiteral("no %1 with id %2").arg(owner_kind).arg(owner_id));
}

bool update_owner_pdf(const Connection& project, const QString& owner_kind, qint64 owner_id, const QByteArray& pdf_data)
{
    owner_table(owner_kind);
    return guarded(project, "update_owner_pdf", [&] {
        store_owner_pdf(project, owner_kind, owner_id, pdf_data);
        return true;
    });
}

} // namespace tolvane

#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tolvane {

class Connection;

// The application's own mark-up on a stored PDF. Owner kinds: "drawing", "document", "attachment".
// Positions are PDF points on the page as displayed (a turned page in its turned size), origin at
// its bottom-left corner, y upwards.
struct AnnotationRecord
{
    qint64 id = 0;
    QString kind; // "text" or "line"; other kinds are kept but neither painted nor exported
    int page_index = 0;
    double x = 0;
    double y = 0;
    std::optional<QString> text;
    std::optional<QString> colour;  // "#RRGGBB"; none means red
    std::optional<double> font_size; // text size, or line width for lines
    double rotation = 0;            // degrees, clockwise as seen
    std::optional<double> x2;
    std::optional<double> y2;
    std::optional<QString> arrow; // "none", "end", "both"
};

// The fields update_annotation writes; a field left empty is left alone.
struct AnnotationChanges
{
    std::optional<QString> text;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> rotation;
    std::optional<QString> colour;
    std::optional<double> font_size;
    std::optional<double> x2;
    std::optional<double> y2;
    std::optional<QString> arrow;
};

// Raised, before any statement runs, for an owner kind outside the fixed table.
class UnknownOwnerKindError : public std::invalid_argument
{
public:
    explicit UnknownOwnerKindError(const QString& owner_kind);
};

// Every operation below raises UnknownOwnerKindError for a bad kind; other failures are logged to
// the project file and give the empty result. Writes say whether they stored.
QList<AnnotationRecord> get_annotations(const Connection& project, const QString& owner_kind, qint64 owner_id);
// Stores `record` (its id is ignored) for the owner; gives the new id.
std::optional<qint64> insert_annotation(const Connection& project, const QString& owner_kind, qint64 owner_id,
                                        const AnnotationRecord& record);
// With no field given nothing runs and the result is true. False when the annotation is missing.
bool update_annotation(const Connection& project, const QString& owner_kind, qint64 annotation_id,
                       const AnnotationChanges& changes);
bool delete_annotation(const Connection& project, const QString& owner_kind, qint64 annotation_id);

// Turns every annotation of the owner with its page by `degrees` (a signed multiple of 90; others
// change nothing), all in one transaction. `page_sizes` are the displayed page sizes before the
// turn, by page index; annotations on pages without a size stay as they are.
bool rotate_annotations(const Connection& project, const QString& owner_kind, qint64 owner_id, int degrees,
                        const QMap<int, QSizeF>& page_sizes);
// The same writes without a transaction of their own and raising on failure, for a caller that
// stores the turned PDF in the same transaction.
void apply_annotation_rotation(const Connection& project, const QString& owner_kind, qint64 owner_id, int degrees,
                               const QMap<int, QSizeF>& page_sizes);

std::optional<QByteArray> get_owner_pdf(const Connection& project, const QString& owner_kind, qint64 owner_id);
bool update_owner_pdf(const Connection& project, const QString& owner_kind, qint64 owner_id, const QByteArray& pdf_data);

// Variants that raise instead of logging, for jobs that must tell a failed read from an empty one
// or that write inside a transaction of their own.
QList<AnnotationRecord> read_annotations(const Connection& project, const QString& owner_kind, qint64 owner_id);
std::optional<QByteArray> read_owner_pdf(const Connection& project, const QString& owner_kind, qint64 owner_id);
void store_owner_pdf(const Connection& project, const QString& owner_kind, qint64 owner_id, const QByteArray& pdf_data);

} // namespace tolvane

#pragma once

#include "nodes.h" // DrawingSummary

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <optional>

namespace tolvane {

class Connection;

// Drawings: one sheet per row, listed by display_order, then id. Writes say whether they stored.
QList<DrawingSummary> get_drawings(const Connection& project);
// Without an order the drawing goes after the last one (1 for the first).
std::optional<qint64> insert_drawing(const Connection& project, const QString& drawing_number,
                                     const QString& revision, const QString& title,
                                     const std::optional<QByteArray>& pdf_data = std::nullopt,
                                     std::optional<qint64> display_order = std::nullopt);
// `field` must be one of ALLOWED_DRAWING_FIELDS; any other name raises before the store is touched.
// False when the write failed or the drawing does not exist.
bool update_drawing_field(const Connection& project, qint64 drawing_id, const QString& field, const QVariant& value);
// Annotations and node links go with the drawing.
bool delete_drawing(const Connection& project, qint64 drawing_id);
bool clear_drawings(const Connection& project);
// Swaps the display orders of two drawings in one commit; missing rows change nothing.
bool swap_drawing_order(const Connection& project, qint64 a, qint64 b);
std::optional<QByteArray> get_drawing_pdf(const Connection& project, qint64 drawing_id);
// The drawings that hold a PDF, found without reading the PDFs.
QSet<qint64> get_drawing_ids_with_pdf(const Connection& project);
// Replaces the PDF; the drawing keeps its number, revision, title and annotations.
bool update_drawing_pdf(const Connection& project, qint64 drawing_id, const QByteArray& pdf_data);

} // namespace tolvane

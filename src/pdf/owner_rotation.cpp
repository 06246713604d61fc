/*
 * Turns a stored PDF in memory first and opens the transaction only for the two writes, mark-ups
 * and new bytes, that must succeed together.
 */
#include "owner_rotation.h"

#include "core/connection.h"
#include "core/db_operations/annotations.h"
#include "pdf_utils.h"

#include <QMap>

namespace tolvane {

std::optional<QByteArray> rotate_owner_pdf(const Connection& project, const QString& owner_kind, qint64 owner_id,
                                           int degrees)
{
    const std::optional<QByteArray> stored = read_owner_pdf(project, owner_kind, owner_id);
    if (!stored)
        return std::nullopt;
    const QByteArray turned = rotate_pdf_data(*stored, degrees, project);
    QMap<int, QSizeF> sizes;
    // Measured before turning: a 600 by 800 page is passed on as such, although after 90 degrees
    // `turned` shows it as 800 by 600.
    const QList<QSizeF> page_sizes = pdf_page_sizes(*stored);
    for (int i = 0; i < page_sizes.size(); ++i)
        sizes.insert(i, page_sizes[i]);
    Transaction transaction(project);
    apply_annotation_rotation(project, owner_kind, owner_id, degrees, sizes);
    store_owner_pdf(project, owner_kind, owner_id, turned);
    transaction.commit();
    return turned;
}

} // namespace tolvane

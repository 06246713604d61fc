/*
 * Checks a column name against a fixed list by exact, case-sensitive comparison of UTF-8 bytes,
 * and raises InvalidFieldError when it is absent.
 */
#include "allowed_fields.h"

#include "core/connection.h"

namespace tolvane {

bool AllowedFields::contains(const QString& field) const
{
    const QByteArray name = field.toUtf8();
    // Unused slots are skipped, since an empty field name would otherwise match one and be
    // accepted.
    for (std::string_view allowed : fields)
        if (!allowed.empty() && allowed == std::string_view(name.constData(), static_cast<size_t>(name.size())))
            return true;
    return false;
}

void require_allowed_field(const AllowedFields& allowed, const QString& field)
{
    if (!allowed.contains(field))
        throw InvalidFieldError(QStringLiteral("Invalid %1 field: %2")
                                    .arg(QString::fromUtf8(allowed.noun.data(), static_cast<qsizetype>(allowed.noun.size())),
                                         field));
}

} // namespace tolvane

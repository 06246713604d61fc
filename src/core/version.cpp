/*
 * Turns dotted version texts into lists of numbers and orders them number by number, so that a
 * caller can tell whether a stored version lies behind a target.
 */
#include "version.h"

#include <stdexcept>

namespace tolvane {

std::optional<QList<qint64>> parse_version(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QList<qint64> numbers;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        // Eighteen digits, at most 999999999999999999, fit a qint64, so toLongLong below cannot
        // overflow. An empty part, as in "1..2" or "1.", is refused too.
        if (part.isEmpty() || part.size() > 18)
            return std::nullopt;
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        numbers << part.toLongLong();
    }
    return numbers;
}

int compare_versions(const QString& a, const QString& b)
{
    const auto va = parse_version(a);
    const auto vb = parse_version(b);
    if (!va || !vb)
        throw std::invalid_argument(
            QStringLiteral("Invalid version: %1").arg(!va ? a : b).toStdString());
    const qsizetype n = std::min(va->size(), vb->size());
    for (qsizetype i = 0; i < n; ++i)
        if (va->at(i) != vb->at(i))
            return va->at(i) < vb->at(i) ? -1 : 1;
    if (va->size() == vb->size())
        return 0;
    return va->size() < vb->size() ? -1 : 1;
}

bool needs_upgrade(const std::optional<QString>& current, const QString& target)
{
    if (!current)
        return true;
    // Unreadable text on either side counts as needing the upgrade; testing it here keeps
    // compare_versions from throwing.
    if (!parse_version(*current) || !parse_version(target))
        return true;
    return compare_versions(*current, target) < 0;
}

} // namespace tolvane

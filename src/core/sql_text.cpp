#include "sql_text.h"

#include <QChar>
#include <QStringList>

namespace tolvane {

namespace {

// The characters QChar::isSpace calls white space, as an SQL expression of their code points.
QString white_space_characters()
{
    QStringList codes;
    for (char32_t c = 0; c <= 0xFFFF; ++c)
        if (QChar::isSpace(c))
            codes << QString::number(c);
    return QStringLiteral("char(") + codes.join(QLatin1Char(',')) + QLatin1Char(')');
}

} // namespace

QString sql_has_text(const QString& column)
{
    static const QString spaces = white_space_characters();
    return QStringLiteral("TRIM(COALESCE(") + column + QStringLiteral(", ''), ") + spaces + QStringLiteral(") <> ''");
}

} // namespace tolvane

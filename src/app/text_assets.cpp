/*
 * Turns bundled text files into displayable strings and picks the licence folder entries worth a
 * text preview. Nothing is kept between calls, and a failed read comes back as ordinary text, so
 * callers need no error path.
 */
#include "app/text_assets.h"

#include "core/paths.h"

#include <QFile>

#include <array>

namespace tolvane {

QString load_text_asset(const QString& rel_path)
{
    QFile file(resource_path(rel_path));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("[Could not load %1]\n%2").arg(rel_path, file.errorString());
    return QString::fromUtf8(file.readAll());
}

bool is_license_text_file(const QString& file_name)
{
    static constexpr std::array<QLatin1StringView, 6> name_parts{
        QLatin1StringView("license"), QLatin1StringView("licence"), QLatin1StringView("copying"),
        QLatin1StringView("readme"),  QLatin1StringView("notice"),  QLatin1StringView("attribution")};
    static constexpr std::array<QLatin1StringView, 6> extensions{
        QLatin1StringView(".md"),     QLatin1StringView(".rst"),     QLatin1StringView(".txt"),
        QLatin1StringView(".notice"), QLatin1StringView(".licence"), QLatin1StringView(".license")};

    // Both tables are in lower case, so the name is lowered once here and "LICENSE-MIT" matches
    // "license".
    const QString lower = file_name.toLower();
    for (const QLatin1StringView part : name_parts)
        if (lower.contains(part))
            return true;
    const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) // no extension; a leading dot names a hidden file, not an extension
        return false;
    // The dot stays in the view: "Terms.TXT" gives ".txt" and matches, while "terms.txt.gz" gives
    // ".gz" and does not.
    const QStringView extension = QStringView(lower).mid(dot);
    for (const QLatin1StringView known : extensions)
        if (extension == known)
            return true;
    return false;
}

} // namespace tolvane

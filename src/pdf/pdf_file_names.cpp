/*
 * Turns arbitrary text into PDF file names that file systems accept. The base name is cleaned,
 * trimmed, cut by bytes and checked against device names; a counter and the extension come last.
 * The caller's batch set carries the issued names from one call to the next, so one set must serve
 * a whole run.
 */
#include "pdf_file_names.h"

namespace tolvane {

namespace {

QString trimmed_of_spaces_and_dots(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto strip = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
    while (start < end && strip(text[start]))
        ++start;
    while (end > start && strip(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Names Windows keeps for devices, with any extension: "CON.pdf" cannot be created there.
bool is_windows_device_name(const QString& base)
{
    // Only the part before the first dot counts, without trailing spaces: "con .tar" gives CON.
    QString stem = base.section(QLatin1Char('.'), 0, 0).toUpper();
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    static const QStringList fixed{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                   QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(stem))
        return true;
    if (stem.size() == 4 && (stem.startsWith(QStringLiteral("COM")) || stem.startsWith(QStringLiteral("LPT")))) {
        // The superscript digits one, two and three name ports on Windows as well. COM10 has five
        // characters and so passes.
        const QChar last = stem[3];
        return (last >= QLatin1Char('0') && last <= QLatin1Char('9')) || last == QChar(0x00B9) ||
               last == QChar(0x00B2) || last == QChar(0x00B3);
    }
    return false;
}

} // namespace

QString cut_to_utf8_bytes(const QString& text, int max_bytes)
{
    // One UTF-16 unit takes at most three bytes of UTF-8, so 66 units fit in 200 bytes without a
    // conversion to count them.
    if (text.size() * 3 <= max_bytes || text.toUtf8().size() <= max_bytes)
        return text;
    QString out;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString piece = text.mid(i, length);
        bytes += piece.toUtf8().size();
        if (bytes > max_bytes)
            break;
        out += piece;
        i += length;
    }
    return out;
}

QString safe_pdf_base_name(const QString& number)
{
    QString base = number;
    for (QChar& c : base) {
        if (QStringLiteral("<>:\"/\\|?*").contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    }
    // The second trim is needed because the cut can end the name on a space or dot.
    base = trimmed_of_spaces_and_dots(cut_to_utf8_bytes(trimmed_of_spaces_and_dots(base), MAX_PDF_BASE_NAME_BYTES));
    if (base.isEmpty())
        return QStringLiteral("export");
    if (is_windows_device_name(base))
        base.prepend(QLatin1Char('_'));
    return base;
}

QString unique_pdf_filename(const QString& number, QSet<QString>& batch)
{
    const QString base = safe_pdf_base_name(number);
    QString candidate = base + QStringLiteral(".pdf");
    // Compared in lower case, since some file systems treat names differing only in case as one
    // file: after "a1.pdf", the number "A1" gives "A1_1.pdf".
    for (int counter = 1; batch.contains(candidate.toLower()); ++counter)
        candidate = base + QLatin1Char('_') + QString::number(counter) + QStringLiteral(".pdf");
    batch.insert(candidate.toLower());
    return candidate;
}

} // namespace tolvane

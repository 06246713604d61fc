/*
 * Loads the whole file into memory, then keeps the trimmed lines in which the tokenizer finds
 * exactly one word; a file that fails to open, is too large or reads short gives nullopt before
 * any line is parsed.
 */
#include "word_list_file.h"

#include "spell_tokenizer.h"

#include <QFile>

namespace tolvane {

namespace {

// Far beyond any hand-kept list; a larger file is not one.
constexpr qint64 max_file_size = 4 * 1024 * 1024;

} // namespace

std::optional<QStringList> read_word_list_file(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    if (file.size() > max_file_size) {
        if (error)
            *error =
                QStringLiteral("%1: larger than %2 bytes, not a word list").arg(path, QString::number(max_file_size));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll() has no failure result of its own, so a short read shows only in the byte count.
    if (bytes.size() != file.size()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QStringList words;
    for (const QString& raw : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QList<SpellToken> tokens = tokenize_spelling(line);
        // The one token must span the line: "valve2" yields a token ending at 5 of 6 characters
        // and is dropped.
        if (tokens.size() == 1 && tokens.first().start == 0 && tokens.first().end == line.size())
            words << line;
    }
    return words;
}

} // namespace tolvane

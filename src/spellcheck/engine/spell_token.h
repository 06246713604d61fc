#pragma once

#include <QString>

namespace tolvane {

// One checkable word of a text: [start, end) are character (UTF-16 unit) indexes into that text.
struct SpellToken
{
    qsizetype start = 0;
    qsizetype end = 0;
    QString word;

    bool operator==(const SpellToken&) const = default;
};

} // namespace tolvane

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

inline constexpr const char* VERSION = "26.09.15";

// A version is a text of dot-separated whole numbers, compared number by number; leading zeros carry
// no meaning and a shorter list sorts below a longer one that starts the same.
std::optional<QList<qint64>> parse_version(const QString& text);
// Negative, zero or positive; raises std::invalid_argument when either text is not a version.
int compare_versions(const QString& a, const QString& b);
bool needs_upgrade(const std::optional<QString>& current, const QString& target);

} // namespace tolvane

#pragma once

#include <QString>

#include <optional>

namespace tolvane::test {

// Writes a project file in the oldest shape the upgrade steps know (recorded as 26.05.0, or with the
// given version, or with no version row at all), holding one row of study data in every table of
// that shape. `template_path`, when given, is recorded as the old minutes template setting.
void create_legacy_project(const QString& path, const std::optional<QString>& version,
                           const QString& template_path = QString());

} // namespace tolvane::test

#pragma once

#include <QString>

namespace tolvane {

// Reads an asset (path relative to the resource folder) as UTF-8 text. A file that cannot be read
// gives "[Could not load {rel_path}]", a line break and the reason, so the reader sees what is missing.
QString load_text_asset(const QString& rel_path);

// Whether a licence folder entry is worth previewing as text: by its name ("license", "copying",
// "readme", ...) or by its extension (".md", ".txt", ...), in any letter case.
bool is_license_text_file(const QString& file_name);

} // namespace tolvane

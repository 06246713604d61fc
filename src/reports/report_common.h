#pragma once

#include "docx/template_value.h"

#include <QSet>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;
struct ProjectInfo;

// The project's client as the reports print it: the full name, and the logo as an inline image of
// the given size, null when there is no client, no logo, or a logo that cannot be decoded (that
// one is logged into `log_to`, since a broken picture must not cost the user the whole report).
struct ReportClient
{
    QString name;
    std::optional<InlineImage> logo;
};
enum class LogoSide { Width, Height };
ReportClient report_client(const Connection& main, const ProjectInfo& info, LogoSide side, const Connection& log_to,
                           const QString& function);

// `base` + `extension`, or `base_1` + `extension`, `base_2` ... : the first name not yet in
// `batch` (compared without regard to case, as Windows file systems do). The name given is added
// to the batch. The same scheme as the PDF file names.
QString unique_name_in_batch(const QString& base, const QString& extension, QSet<QString>& batch);

// Deletes the folder `name` with everything in it, only when it is a direct child of `parent`:
// names that are not plain file names (separators, "." or "..") are refused, and a symbolic link
// is removed without touching what it points to. Gives an empty text on success, else why not.
QString remove_child_folder(const QString& parent, const QString& name);

// A text value of the project, empty when unset.
inline QString report_text(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

} // namespace tolvane

namespace tolvane {

// What the context of the report with this key provides (lists holding one sample record), for
// the template check; nullopt for an unknown key.
std::optional<TemplateValue::Map> report_context_shape(const QString& report_key);

} // namespace tolvane

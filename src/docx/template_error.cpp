/*
 * Joins message, tag and paragraph into one what() string, leaving out empty parts.
 */
#include "docx/template_error.h"

namespace tolvane {

TemplateError::TemplateError(const QString& message, const QString& tag, const QString& paragraph)
    : std::runtime_error([&] {
        // The base is built before the members, so this must read the parameters, not message_ or
        // tag_.
        QString text = message;
        if (!tag.isEmpty())
            text += QStringLiteral(": ") + tag;
        if (!paragraph.isEmpty())
            text += QStringLiteral(" in the paragraph \"") + paragraph + QLatin1Char('"');
        return text.toStdString();
    }())
    , message_(message)
    , tag_(tag)
    , paragraph_(paragraph)
{ }

} // namespace tolvane

#pragma once

#include <QString>

#include <stdexcept>

namespace tolvane {

// A fault of a template or of its rendering: what went wrong, the tag it
// concerns and the text of the paragraph the tag stands in, so that a user can
// find it in Word.
class TemplateError : public std::runtime_error
{
public:
    TemplateError(const QString& message, const QString& tag = QString(), const QString& paragraph = QString());

    QString message() const { return message_; }
    QString tag() const { return tag_; }
    QString paragraph() const { return paragraph_; }
    QString text() const { return QString::fromStdString(what()); }

private:
    QString message_;
    QString tag_;
    QString paragraph_;
};

} // namespace tolvane

#pragma once

#include "docx/template_value.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane {

// What the template check found: a tag reading a value the report does not
// provide, or a tag the engine cannot use.
struct TemplateFinding
{
    // A warning says what may make rendering slow or fail; the template renders as it is.
    enum class Kind { MissingField, SyntaxError, Warning };
    Kind kind = Kind::SyntaxError;
    QString tag; // the tag as written, "{{ projct_name }}"
    QString message; // for syntax errors, what is wrong
    QString paragraph; // the paragraph the tag stands in
};

// A Word template in the docxtpl conventions, parsed once and rendered any
// number of times.
//
// Tags: {{ expr }} and {{r expr }} (rich text), {% for %} / {% if %} / {% set
// %} inline, and the prefixed forms {%p %}, {%tr %}, {%tc %} and {%r %} that
// stand for their whole paragraph, table row, cell or run; {% cellbg expr %}
// and {% colspan expr %} act on their cell; {# comments #}. Tags that Word
// split over several runs are joined first; curly quotes inside tags are
// straightened. Values are XML-escaped; rich text and inline images are placed
// as runs of their own.
class DocxTemplate
{
public:
    // Caps against hostile or runaway templates.
    static constexpr int MAX_BLOCK_DEPTH = 32;
    static constexpr qint64 MAX_OUTPUT_BYTES = 512LL * 1024 * 1024;
    // The work one rendering may do: a step per loop pass and per kilobyte written, so that loops
    // nested over long lists or texts stop in seconds, naming their loop, rather than run for ever.
    static constexpr qint64 MAX_WORK = 4'000'000;
    // Loops nested this deep or deeper are reported by the check as a warning.
    static constexpr int WARN_LOOP_DEPTH = 4;

    // Raises TemplateError naming the first faulty tag and quoting its paragraph.
    static DocxTemplate parse(const QByteArray& docx);

    // The rendered document's bytes; raises TemplateError for a failing
    // expression or an output over the cap.
    QByteArray render(const TemplateValue::Map& context) const;
    // Renders into a temporary file beside `path` and renames it over `path` only
    // when complete. Raises TemplateError on a rendering fault and
    // std::runtime_error when the file cannot be written.
    void render_to_file(const TemplateValue::Map& context, const QString& path) const;

    // Every syntax error of the template, and, given the shape of the report's
    // context (lists hold one sample record), every tag reading a value the
    // context does not provide.
    static QList<TemplateFinding> check(const QByteArray& docx,
                                        const std::optional<TemplateValue::Map>& context_shape = std::nullopt);
    // "2 fields this report does not provide: {{ a }}, {{ b }}" and the syntax
    // errors, one per line; empty when nothing was found.
    static QString describe_findings(const QList<TemplateFinding>& findings);

    DocxTemplate(const DocxTemplate&) = default;
    DocxTemplate& operator=(const DocxTemplate&) = default;
    DocxTemplate(DocxTemplate&&) = default;
    DocxTemplate& operator=(DocxTemplate&&) = default;
    ~DocxTemplate();

    struct Compiled;

private:
    explicit DocxTemplate(std::shared_ptr<const Compiled> compiled);
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace tolvane

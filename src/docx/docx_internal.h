#pragma once

// The compiled form of a template, shared by the parser, the renderer and the
// check.

#include "docx/docx_package.h"
#include "docx/docx_template.h"
#include "docx/template_error.h"
#include "docx/template_expression.h"

#include <string>
#include <vector>

namespace tolvane::docx {

// One tag as written in the document.
struct TagInfo
{
    QString raw; // "{%tr for row in rows %}"
    QString paragraph; // the text of the paragraph it stands in
};

// A node of a compiled part: literal markup, or a tag's action over its
// children.
struct Node
{
    enum class Kind { Literal, Output, For, If, Set, DocPrId, CellEnd, CellFill, CellSpan };
    Kind kind = Kind::Literal;
    std::string text; // Literal: markup
    ExprPtr expr; // Output, Set, CellFill, CellSpan
    QString name; // Set: the target
    QStringList targets;
    std::vector<Node> body; // For
    std::vector<Node> else_body; // For (empty loop), If (else)
    std::vector<std::pair<ExprPtr, std::vector<Node>>> branches; // If: condition and body per if/elif
    int tag = -1;
    // Output in a run: the markup that ends the run before a rich value or an
    // image and the markup that opens it again after it (with the run's own
    // properties). Empty outside a run.
    std::string close_run;
    std::string reopen_run;
};

struct CompiledPart
{
    QString name;
    std::vector<Node> nodes;
    std::string w; // the prefix of the WordprocessingML namespace in this part ("w")
};

} // namespace tolvane::docx

namespace tolvane {

struct DocxTemplate::Compiled
{
    DocxPackage package;
    std::vector<docx::CompiledPart> parts;
    std::vector<docx::TagInfo> tags;
};

namespace docx {

// Parses every renderable part. With `errors` given, collects every fault and
// carries on without the faulty tag; otherwise raises the first.
std::shared_ptr<DocxTemplate::Compiled> compile(const QByteArray& docx, QList<TemplateFinding>* errors);

// Throws TemplateError for a node's tag.
[[noreturn]] void fail_at(const DocxTemplate::Compiled& t, int tag, const QString& message);
// A tag as messages quote it: a tag may hold a text of any length, so only its start.
QString quoted_tag(const QString& raw);

} // namespace docx
} // namespace tolvane

#pragma once

#include "docx/template_value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tolvane {

// One parsed expression of the template language (a Jinja subset): literals,
// names, attribute and index access, not/and/or, comparisons, in, is-tests, ~
// and arithmetic, conditional expressions and filters. Parse errors raise
// TemplateError with the message only; the caller adds the tag.
struct Expr
{
    enum class Kind { Literal, Name, Attr, Index, Not, Neg, Pos, Binary, And, Or, Compare, Test, Filter, List, Cond };
    Kind kind = Kind::Literal;
    TemplateValue literal;
    QString name; // name, attribute, operator, filter or test
    bool negated = false;
    std::vector<std::unique_ptr<Expr>> args;
};
using ExprPtr = std::unique_ptr<Expr>;

// Names visible to an expression, innermost first.
class TemplateScope
{
public:
    virtual ~TemplateScope() = default;
    // Null when the name is not defined.
    virtual const TemplateValue* find(const QString& name) const = 0;
};

ExprPtr parse_expression(const QString& text);
// "a, b in items": the loop targets and the iterated expression.
struct ForHead
{
    QStringList targets;
    ExprPtr iterable;
};
ForHead parse_for_head(const QString& text);
// "name = expr"
std::pair<QString, ExprPtr> parse_assignment(const QString& text);

TemplateValue evaluate(const Expr& expr, const TemplateScope& scope);

// For the template check: calls `visit` with every name path an expression
// reads (["row", "node"] for row.node); paths under a `default` filter or an
// `is defined` test are skipped, since a template writes those for values that
// may be absent.
void visit_name_paths(const Expr& expr, const std::function<void(const QStringList&)>& visit);

} // namespace tolvane

// The template check: every syntax error, and every tag that reads a value the
// report's context does not provide, found before a document is generated.
#include "docx/docx_internal.h"

#include <QSet>

namespace tolvane {

using docx::Node;

namespace {

// The shape of a value for the check: a sample value, or unknown (anything may
// be there).
struct Shape
{
    // An unknown shape silences the check: any path below it resolves, so nothing is reported that
    // the context cannot prove missing.
    bool known = false;
    TemplateValue sample;
};

// Walks the nodes of one part in document order and keeps a stack of name scopes, much as
// rendering would, but with shapes in place of values. Names are looked up from the innermost
// frame outwards and then in the context.
class Checker
{
public:
    Checker(const DocxTemplate::Compiled& t, const TemplateValue::Map& context, QList<TemplateFinding>& findings)
        : t_(t)
        , context_(context)
        , findings_(findings)
    { }

    void run(const std::vector<Node>& nodes)
    {
        for (const Node& n : nodes) {
            switch (n.kind) {
            case Node::Kind::Output:
            case Node::Kind::CellFill:
            case Node::Kind::CellSpan:
                reads(n, *n.expr);
                break;
            case Node::Kind::Set:
                reads(n, *n.expr);
                bind(n.name, shape_of(*n.expr));
                break;
            case Node::Kind::If:
                // Every branch is checked, whatever the sample values say, because another report
                // may take another branch. A name missing from an elif condition is reported under
                // the opening if tag, the one tag the node carries.
                for (const auto& [condition, body] : n.branches) {
                    reads(n, *condition);
                    run(body);
                }
                run(n.else_body);
                break;
            case Node::Kind::For: {
                // The iterable is read before the loop's frame exists, so a loop variable cannot
                // hide a missing name in its own loop head.
                reads(n, *n.expr);
                const Shape items = shape_of(*n.expr);
                Shape item;
                // The first element stands for all of them. An empty list gives no sample, and
                // with several targets the element would have to be unpacked, so in both cases the
                // targets stay unknown and their fields are not reported.
                if (items.known && items.sample.is_list() && !items.sample.to_list().isEmpty() && n.targets.size() == 1)
                    item = {true, items.sample.to_list().first()};
                frames_.emplace_back();
                for (const QString& target : n.targets)
                    frames_.back().insert(target, item);
                frames_.back().insert(QStringLiteral("loop"), Shape{});
                run(n.body);
                // The frame goes before the else body is checked, so the loop variables, loop
                // itself and anything set in the body are out of scope there.
                frames_.pop_back();
                run(n.else_body);
                break;
            }
            default:
                break;
            }
        }
    }

private:
    void bind(const QString& name, const Shape& shape)
    {
        // A set outside any loop has no frame yet, so a base frame is made that lasts for the rest
        // of the part. Inside a loop the name goes into the loop's frame and disappears with it.
        if (frames_.empty())
            frames_.emplace_back();
        frames_.back().insert(name, shape);
    }

    // The shape a name path leads to; nullopt when a step is missing.
    std::optional<Shape> resolve(const QStringList& path) const
    {
        Shape shape;
        bool found = false;
        for (auto it = frames_.rbegin(); it != frames_.rend() && !found; ++it)
            if (const auto f = it->constFind(path.first()); f != it->cend()) {
                shape = *f;
                found = true;
            }
        if (!found) {
            const auto f = context_.constFind(path.first());
            if (f == context_.cend())
                return std::nullopt;
            shape = {true, *f};
        }
        for (qsizetype i = 1; i < path.size(); ++i) {
            if (!shape.known || !shape.sample.is_map())
                return Shape{}; // beyond what the context describes: nothing to say
            const auto f = shape.sample.to_map().constFind(path[i]);
            if (f == shape.sample.to_map().cend())
                return std::nullopt;
            shape.sample = *f;
        }
        return shape;
    }

    Shape shape_of(const Expr& e) const
    {
        // Only plain paths such as a.b.c can be followed. The outermost node is the last step, c,
        // so names are prepended on the way down to a. Other expressions are unknown, and so is a
        // missing path: a loop over a missing list is reported once, not again for each field of
        // its items.
        if (e.kind != Expr::Kind::Name && e.kind != Expr::Kind::Attr)
            return {};
        QStringList path;
        const Expr* at = &e;
        while (at->kind == Expr::Kind::Attr) {
            path.prepend(at->name);
            at = at->args[0].get();
        }
        if (at->kind != Expr::Kind::Name)
            return {};
        path.prepend(at->name);
        return resolve(path).value_or(Shape{});
    }

    void reads(const Node& n, const Expr& e)
    {
        visit_name_paths(e, [&](const QStringList& path) {
            if (resolve(path))
                return;
            const docx::TagInfo& info = t_.tags[static_cast<size_t>(n.tag)];
            // One finding per tag text in a part, however often the tag occurs; a tag with two
            // missing names reports the first one.
            if (reported_.contains(info.raw))
                return;
            reported_.insert(info.raw);
            findings_.append({TemplateFinding::Kind::MissingField, info.raw,
                              QStringLiteral("The report does not provide ") + path.join(QLatin1Char('.')),
                              info.paragraph});
        });
    }

    const DocxTemplate::Compiled& t_;
    const TemplateValue::Map& context_;
    QList<TemplateFinding>& findings_;
    std::vector<QHash<QString, Shape>> frames_;
    QSet<QString> reported_;
};

// Loops nested WARN_LOOP_DEPTH deep multiply their passes: one warning at the loop that reaches the
// depth (the deeper ones inside it are the same warning).
void warn_deep_loops(const DocxTemplate::Compiled& t, const std::vector<Node>& nodes, int depth,
                     QList<TemplateFinding>& findings)
{
    for (const Node& n : nodes) {
        if (n.kind == Node::Kind::For) {
            // Only for loops add to the depth; an if passes it on unchanged, and a loop's else
            // body keeps the outer depth because it is not repeated. If the limit were 3, a loop
            // met at depth 2 would warn, and continue then skips everything inside it.
            if (depth + 1 == DocxTemplate::WARN_LOOP_DEPTH) {
                const docx::TagInfo& info = t.tags[static_cast<size_t>(n.tag)];
                findings.append({TemplateFinding::Kind::Warning, docx::quoted_tag(info.raw),
                                 QStringLiteral("Loops nested %1 deep multiply their passes and can take very long; "
                                                "rendering stops after %2 steps")
                                     .arg(DocxTemplate::WARN_LOOP_DEPTH)
                                     .arg(DocxTemplate::MAX_WORK),
                                 info.paragraph});
                continue;
            }
            warn_deep_loops(t, n.body, depth + 1, findings);
            warn_deep_loops(t, n.else_body, depth, findings);
        } else if (n.kind == Node::Kind::If) {
            for (const auto& branch : n.branches)
                warn_deep_loops(t, branch.second, depth, findings);
            warn_deep_loops(t, n.else_body, depth, findings);
        }
    }
}

} // namespace

QList<TemplateFinding> DocxTemplate::check(const QByteArray& docx,
                                           const std::optional<TemplateValue::Map>& context_shape)
{
    QList<TemplateFinding> findings;
    std::shared_ptr<Compiled> compiled;
    try {
        // Passing the list makes compile collect tag errors and go on, so the checks below still
        // run on the tags that parsed. What it throws instead concerns the whole file, and that
        // one finding is then the last.
        compiled = docx::compile(docx, &findings);
    } catch (const TemplateError& e) {
        findings.append({TemplateFinding::Kind::SyntaxError, e.tag(), e.message(), e.paragraph()});
        return findings;
    }
    if (context_shape) {
        for (const docx::CompiledPart& part : compiled->parts) {
            // A new checker for each part, so a name set in the body does not count as provided in
            // a header, and a tag missing in both is found in both.
            Checker checker(*compiled, *context_shape, findings);
            checker.run(part.nodes);
        }
    }
    for (const docx::CompiledPart& part : compiled->parts)
        warn_deep_loops(*compiled, part.nodes, 0, findings);
    return findings;
}

QString DocxTemplate::describe_findings(const QList<TemplateFinding>& findings)
{
    QStringList missing;
    QStringList lines;
    for (const TemplateFinding& f : findings) {
        if (f.kind == TemplateFinding::Kind::MissingField) {
            if (!missing.contains(f.tag))
                missing << f.tag;
        } else {
            lines << (f.tag.isEmpty() ? f.message : f.message + QStringLiteral(": ") + f.tag) +
                    (f.paragraph.isEmpty() ? QString() : QStringLiteral(" in \"") + f.paragraph + QLatin1Char('"'));
        }
    }
    // Missing fields share one line, placed before the others, for example "2 fields this report
    // does not provide:" and the two tags. The word and the tags go in with one arg call, so a
    // percent sign and digit in a tag is not taken for a place to fill.
    if (!missing.isEmpty())
        lines.prepend(QStringLiteral("%1 %2 this report does not provide: %3")
                          .arg(missing.size())
                          .arg(missing.size() == 1 ? QStringLiteral("field") : QStringLiteral("fields"),
                               missing.join(QLatin1Char(' '))));
    return lines.join(QLatin1Char('\n'));
}

} // namespace tolvane

// Parsing a template: join the tags Word split over runs, find every tag, and
// turn each renderable part into literal markup with tag nodes between,
// checking that every block can only produce well-formed XML.
#include "docx/docx_internal.h"

#include <pugixml.hpp>

#include <sstream>
#include <unordered_map>

namespace tolvane::docx {

namespace {

const char* const W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Characters of a paragraph or tag quoted in a message before it is cut and given three dots.
constexpr qsizetype PARAGRAPH_QUOTE = 200;

// Child order of w:tcPr in the schema, for placing shading and spans.
const std::vector<std::string> TCPR_ORDER{
    "cnfStyle",      "tcW",       "gridSpan", "hMerge",   "vMerge",  "tcBorders", "shd",     "noWrap",    "tcMar",
    "textDirection", "tcFitText", "vAlign",   "hideMark", "headers", "cellIns",   "cellDel", "cellMerge", "tcPrChange"};

std::string local_name(const char* name)
{
    const char* colon = std::strchr(name, ':');
    return colon ? std::string(colon + 1) : std::string(name);
}

// Walks a subtree in document order without recursion (hostile files can nest
// deeply). `enter` returns whether to descend; `leave` runs for every element
// that was descended into.
template <class Enter, class Leave> void walk(pugi::xml_node root, Enter&& enter, Leave&& leave)
{
    // The root itself is passed to neither callback. An element without children gets no leave
    // call even when enter returns true, so callers that write end tags must close such elements
    // in enter.
    pugi::xml_node node = root.first_child();
    while (node) {
        if (enter(node) && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbs from a last child until some ancestor has a next sibling, leaving each element on
        // the way. Reaching the root ends the walk.
        while (node && !node.next_sibling()) {
            node = node.parent();
            if (!node || node == root)
                return;
            leave(node);
        }
        node = node.next_sibling();
    }
}

void escape_text(std::string& out, const char* s)
{
    for (; *s; ++s) {
        switch (*s) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += *s;
        }
    }
}

// Line breaks and tabs are written as character references because an XML reader turns the plain
// characters in an attribute into spaces.
void escape_attribute(std::string& out, const char* s)
{
    for (; *s; ++s) {
        switch (*s) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            out += *s;
        }
    }
}

// Raw format adds no indentation, which would otherwise become whitespace in the document.
std::string print(pugi::xml_node node)
{
    std::ostringstream stream;
    node.print(stream, "", pugi::format_raw | pugi::format_no_declaration);
    return stream.str();
}

// Word replaces typed quotes with curly ones, which would break string literals in an expression.
// Each replacement is one character for one, so positions already computed in the text stay valid.
QString straighten(QString s)
{
    for (QChar& c : s) {
        const char16_t u = c.unicode();
        if (u == u'\u2018' || u == u'\u2019' || u == u'\u201A' || u == u'\u201B')
            c = QLatin1Char('\'');
        else if (u == u'\u201C' || u == u'\u201D' || u == u'\u201E' || u == u'\u201F')
            c = QLatin1Char('"');
    }
    return s;
}

enum class Prefix { None, P, Tr, Tc, R };

struct Segment
{
    QString text; // literal text, or the tag's body
    int tag = -1; // -1 for literal text
};

// A tag found in a text: its kind and where it acts.
struct FoundTag
{
    // Comment also serves for tags that must leave nothing behind: cell properties once they are
    // placed, and prefixed tags that were rejected.
    enum class Kind { Output, Statement, Comment } kind = Kind::Output;
    Prefix prefix = Prefix::None;
    QString body; // the expression or statement, trimmed
    QString keyword; // statements: the first word
    pugi::xml_node text_node;
};

// One item of the flat sequence between the XML tree and the node tree. Markup is cut wherever
// something depends on rendering, so a single literal may end in the middle of an element or an
// attribute.
struct Piece
{
    enum class Kind { Literal, Tag, DocPrId, CellEnd, CellFill, CellSpan } kind = Kind::Literal;
    std::string text;
    int tag = -1;
    QString path;
    // For an output tag inside a run: the markup that ends the text and run before the value, and
    // the markup that starts them again after it. Empty for other tags.
    std::string close_run, reopen_run;
};

Piece make_piece(Piece::Kind kind, std::string text = {}, int tag = -1, QString path = {})
{
    Piece piece;
    piece.kind = kind;
    piece.text = std::move(text);
    piece.tag = tag;
    piece.path = std::move(path);
    return piece;
}

// Compiles the parts one after another, each in three steps: find_tags records the tags and
// adjusts the tree, serialize flattens the tree into pieces, and build nests the pieces into
// nodes. Tag numbers index the shared tag list and keep rising from part to part, so a number
// identifies one tag in the whole template.
class Compiler
{
public:
    Compiler(DocxTemplate::Compiled& out, QList<TemplateFinding>* errors)
        : out_(out)
        , errors_(errors)
    { }

    CompiledPart compile_part(const QString& name, const QByteArray& data);

private:
    void error(int tag, const QString& message)
    {
        const TagInfo& info = out_.tags[static_cast<size_t>(tag)];
        error_at(info.raw, info.paragraph, message);
    }
    // Without a list the first error throws; with one it is recorded and this returns. Callers
    // must therefore leave a usable state behind and carry on after the call.
    void error_at(const QString& raw, const QString& paragraph, const QString& message)
    {
        if (!errors_)
            throw TemplateError(message, raw, paragraph);
        errors_->append({TemplateFinding::Kind::SyntaxError, raw, message, paragraph});
    }

    std::string qualified(const char* local) const { return w_ + ':' + local; }
    bool is(pugi::xml_node n, const char* local) const
    {
        return n.type() == pugi::node_element && std::strcmp(n.name(), qualified(local).c_str()) == 0;
    }
    // Starts at the parent and takes the nearest match, so a tag in a nested table acts on the
    // inner row or cell.
    pugi::xml_node enclosing(pugi::xml_node n, const char* local) const
    {
        for (n = n.parent(); n; n = n.parent())
            if (is(n, local))
                return n;
        return {};
    }
    // Holds element names only, no positions: texts in two neighbouring paragraphs have the same
    // path, while a text inside a table cell has a longer one.
    static QString path_of(pugi::xml_node n)
    {
        QString path;
        for (; n && n.type() == pugi::node_element; n = n.parent())
            path.prepend(QLatin1Char('/') + QString::fromUtf8(n.name()));
        return path;
    }

    void find_tags(pugi::xml_node root);
    void join_paragraph(const std::vector<pugi::xml_node>& texts);
    void classify(int tag, FoundTag& found);
    void place_cell_property(int tag, const FoundTag& found, bool span);
    std::vector<Piece> serialize(pugi::xml_document& doc);
    std::vector<Node> build(std::vector<Piece>& pieces);

    DocxTemplate::Compiled& out_;
    QList<TemplateFinding>* errors_;
    std::string w_ = "w";
    // This map and the two pointer maps below are keyed by pugixml's internal objects, so the
    // entries mean something only while the part's document exists.
    std::unordered_map<const void*, std::vector<Segment>> segments_; // by w:t
    std::unordered_map<int, FoundTag> found_;
    std::unordered_map<const void*, int> replaced_; // element -> prefixed tag
    std::unordered_map<const void*, std::pair<Piece::Kind, int>> dynamic_attrs_;
};

void Compiler::find_tags(pugi::xml_node root)
{
    std::vector<std::vector<pugi::xml_node>> paragraphs;
    // A paragraph can contain others, as in a text box, so the open ones form a stack and a text
    // belongs to the innermost. It holds indices because the outer list may move its elements as
    // it grows.
    std::vector<size_t> open;
    walk(
        root,
        [&](pugi::xml_node n) {
            if (is(n, "p")) {
                open.push_back(paragraphs.size());
                paragraphs.emplace_back();
            } else if (is(n, "t") && !open.empty()) {
                paragraphs[open.back()].push_back(n);
                return false;
            }
            return n.type() == pugi::node_element;
        },
        [&](pugi::xml_node n) {
            if (is(n, "p") && !open.empty())
                open.pop_back();
        });
    // Joining waits until the walk is over because it rewrites texts and can insert cell
    // properties into the tree being walked.
    for (const auto& texts : paragraphs)
        join_paragraph(texts);
}

// Moves every tag into the text where it starts, so that a tag Word split over
// runs (or interrupted with proofing marks) reads whole; then records each
// text's literal and tag segments.
void Compiler::join_paragraph(const std::vector<pugi::xml_node>& texts)
{
    QString full;
    // For each UTF-16 unit of the joined text, the index of the text element that holds it. Moving
    // a tag means rewriting these entries, not the string.
    std::vector<int> owner;
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString s = QString::fromUtf8(texts[i].text().get());
        full += s;
        owner.insert(owner.end(), static_cast<size_t>(s.size()), static_cast<int>(i));
    }
    if (!full.contains(QStringLiteral("{{")) && !full.contains(QStringLiteral("{%")) &&
        !full.contains(QStringLiteral("{#")))
        return;

    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (qsizetype i = 0; i + 1 < full.size(); ++i) {
        if (full[i] != QLatin1Char('{'))
            continue;
        const QChar kind = full[i + 1];
        const QString closer = kind == QLatin1Char('{') ? QStringLiteral("}}")
            : kind == QLatin1Char('%')                  ? QStringLiteral("%}")
            : kind == QLatin1Char('#')                  ? QStringLiteral("#}")
                                                        : QString();
        if (closer.isEmpty())
            continue;
        const qsizetype end = full.indexOf(closer, i + 2);
        if (end < 0) {
            // When errors are collected, the paragraph is given up as a whole and its text is
            // copied as it stands. Block tags earlier in it are not recorded either, so their
            // closing tags elsewhere can be reported too.
            error_at(full.mid(i, 40), full.left(PARAGRAPH_QUOTE), QStringLiteral("Unclosed tag"));
            return;
        }
        ranges.emplace_back(i, end + 2);
        // The whole tag goes to the text holding its first brace. With the texts "Hi {{na" and
        // "me}}!", the tag covers 3 to 11, so units 7 to 10 move to the first text and the second
        // keeps just the exclamation mark.
        for (qsizetype k = i; k < end + 2; ++k)
            owner[static_cast<size_t>(k)] = owner[static_cast<size_t>(i)];
        full.replace(i, end + 2 - i, straighten(full.mid(i, end + 2 - i)));
        // Together with the loop's own step this goes on right after the closer, so braces inside
        // a tag do not start another one.
        i = end + 1;
    }
    const QString paragraph = full.size() > PARAGRAPH_QUOTE ? full.left(PARAGRAPH_QUOTE) + QStringLiteral("...") : full;

    // Each text now holds a contiguous stretch of the paragraph.
    std::vector<std::pair<qsizetype, qsizetype>> stretch(texts.size(), {-1, -1});
    // Ranges are half open, and a text that lost all its characters stays at -1. In the example
    // above they become 0 to 11 and 11 to 12.
    for (qsizetype k = 0; k < full.size(); ++k) {
        auto& s = stretch[static_cast<size_t>(owner[static_cast<size_t>(k)])];
        if (s.first < 0)
            s.first = k;
        s.second = k + 1;
    }
    // Runs on across the texts: both texts and ranges are in paragraph order, and each range lies
    // wholly within the text where it starts.
    size_t next_range = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto [from, to] = stretch[i];
        pugi::xml_node t = texts[i];
        std::vector<Segment> segments;
        qsizetype at = from;
        while (from >= 0 && next_range < ranges.size() && ranges[next_range].first < to) {
            const auto [a, b] = ranges[next_range++];
            if (a > at)
                segments.push_back({full.mid(at, a - at)});
            const int tag = static_cast<int>(out_.tags.size());
            // The tag must be in the list before classify runs, which reads the raw text from
            // there and may report an error under this number.
            out_.tags.push_back({full.mid(a, b - a), paragraph});
            segments.push_back({QString(), tag});
            FoundTag found;
            found.text_node = t;
            classify(tag, found);
            // Stored after classify has filled in the kind, prefix and body, since the map keeps
            // its own copy.
            found_.emplace(tag, found);
            at = b;
        }
        if (from >= 0 && at < to)
            segments.push_back({full.mid(at, to - at)});
        const bool has_tag = std::any_of(segments.begin(), segments.end(), [](const Segment& s) { return s.tag >= 0; });
        if (!has_tag) {
            // Text that lost characters to a tag of an earlier run keeps only what is
            // left.
            const QString text = from >= 0 ? full.mid(from, to - from) : QString();
            if (text != QString::fromUtf8(t.text().get()))
                t.text().set(text.toUtf8().constData());
            continue;
        }
        // A piece of text next to a tag often begins or ends with a space, and Word drops such
        // spaces unless the text asks to preserve them.
        if (!t.attribute("xml:space"))
            t.append_attribute("xml:space") = "preserve";
        else
            t.attribute("xml:space").set_value("preserve");
        segments_[t.internal_object()] = std::move(segments);
    }
}

void Compiler::classify(int tag, FoundTag& found)
{
    const QString raw = out_.tags[static_cast<size_t>(tag)].raw;
    QString inner = raw.mid(2, raw.size() - 4);
    if (raw.startsWith(QStringLiteral("{#"))) {
        found.kind = FoundTag::Kind::Comment;
        return;
    }
    const bool statement = raw.startsWith(QStringLiteral("{%"));
    found.kind = statement ? FoundTag::Kind::Statement : FoundTag::Kind::Output;
    // "{%-" and "-%}" trim whitespace toward the neighbour in Jinja; in a
    // document the neighbour is markup, so the dashes are simply accepted.
    if (inner.startsWith(QLatin1Char('-')))
        inner.remove(0, 1);
    if (inner.endsWith(QLatin1Char('-')))
        inner.chop(1);
    static const std::vector<std::pair<QString, Prefix>> prefixes{{QStringLiteral("p"), Prefix::P},
                                                                  {QStringLiteral("tr"), Prefix::Tr},
                                                                  {QStringLiteral("tc"), Prefix::Tc},
                                                                  {QStringLiteral("r"), Prefix::R}};
    for (const auto& [word, prefix] : prefixes) {
        // The prefix must follow the opening braces directly and be followed by whitespace: "{%tr
        // for" has one, while "{{price}}" and "{% tr" do not.
        if (inner.startsWith(word) && inner.size() > word.size() && inner[word.size()].isSpace()) {
            // {{r x }} marks rich text; its value places itself, so it reads like {{
            // x }}.
            if (statement || prefix == Prefix::R) {
                found.prefix = statement ? prefix : Prefix::None;
                inner = inner.mid(word.size());
            }
            break;
        }
    }
    found.body = inner.trimmed();
    if (!statement)
        return;
    found.keyword = found.body.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (found.keyword == QStringLiteral("cellbg") || found.keyword == QStringLiteral("colspan")) {
        // Changes the tree now, before it is serialized. The body and keyword stay recorded
        // because build parses the expression from them again.
        place_cell_property(tag, found, found.keyword == QStringLiteral("colspan"));
        found.kind = FoundTag::Kind::Comment; // nothing stays in the text
        return;
    }
    if (found.prefix == Prefix::None)
        return;
    const char* local = found.prefix == Prefix::P ? "p"
        : found.prefix == Prefix::Tr              ? "tr"
        : found.prefix == Prefix::Tc              ? "tc"
                                                  : "r";
    const pugi::xml_node element = enclosing(found.text_node, local);
    if (!element) {
        error(tag,
              QStringLiteral("The tag is not inside a ") +
                  (found.prefix == Prefix::P        ? QStringLiteral("paragraph")
                       : found.prefix == Prefix::Tr ? QStringLiteral("table row")
                       : found.prefix == Prefix::Tc ? QStringLiteral("table cell")
                                                    : QStringLiteral("run")));
        found.kind = FoundTag::Kind::Comment;
        return;
    }
    // The tag will replace the whole element, a row for example, so an element can stand for one
    // tag only. The first one keeps it; a for and its endfor therefore need separate rows.
    const auto [it, fresh] = replaced_.emplace(element.internal_object(), tag);
    if (!fresh) {
        error(tag,
              QStringLiteral("Only one prefixed tag is allowed per element; the other is ") +
                  out_.tags[static_cast<size_t>(it->second)].raw);
        found.kind = FoundTag::Kind::Comment;
    }
}

// Shading or a span for the enclosing cell, placed in w:tcPr in schema order;
// the value is written when the cell is rendered.
void Compiler::place_cell_property(int tag, const FoundTag& found, bool span)
{
    pugi::xml_node tc = enclosing(found.text_node, "tc");
    if (!tc) {
        error(tag, QStringLiteral("The tag is not inside a table cell"));
        return;
    }
    pugi::xml_node tcpr = tc.child(qualified("tcPr").c_str());
    // Cell properties have to be the first child of a cell, so a new element goes in front of the
    // content.
    if (!tcpr)
        tcpr = tc.prepend_child(qualified("tcPr").c_str());
    const std::string local = span ? "gridSpan" : "shd";
    const std::string name = qualified(local.c_str());
    // An existing element of this kind gives way, whether it came from the template or from an
    // earlier tag in the same cell; the schema allows one.
    while (pugi::xml_node old = tcpr.child(name.c_str()))
        tcpr.remove_child(old);
    // A name that is not in the list ranks behind all known ones. With tcW and vAlign present, shd
    // has rank 6 and goes before vAlign at 11, while tcW at 1 stays in front.
    const auto rank = [&](const std::string& l) {
        const auto it = std::find(TCPR_ORDER.begin(), TCPR_ORDER.end(), l);
        return it - TCPR_ORDER.begin();
    };
    pugi::xml_node before;
    for (pugi::xml_node c = tcpr.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && rank(local_name(c.name())) > rank(local)) {
            before = c;
            break;
        }
    pugi::xml_node element = before ? tcpr.insert_child_before(name.c_str(), before) : tcpr.append_child(name.c_str());
    pugi::xml_attribute value;
    if (span) {
        value = element.append_attribute(qualified("val").c_str());
    } else {
        element.append_attribute(qualified("val").c_str()) = "clear";
        element.append_attribute(qualified("color").c_str()) = "auto";
        value = element.append_attribute(qualified("fill").c_str());
    }
    // Fills the attribute in the tree only; serialize puts a piece in place of this text once the
    // attribute is registered below.
    value = "auto";
    const QString expression = found.body.mid(found.keyword.size()).trimmed();
    try {
        Node node;
        // The result is thrown away; this parse is here to report a bad expression under its tag.
        // Only a good one is registered, and build relies on that, since it parses these
        // expressions outside its try block.
        node.expr = parse_expression(expression);
        dynamic_attrs_[value.internal_object()] = {span ? Piece::Kind::CellSpan : Piece::Kind::CellFill, tag};
    } catch (const TemplateError& e) {
        error(tag, e.message());
    }
}

std::vector<Piece> Compiler::serialize(pugi::xml_document& doc)
{
    std::vector<Piece> pieces;
    // The parse options drop the original declaration, so a new one is written first.
    std::string literal = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    const auto flush = [&] {
        if (!literal.empty()) {
            pieces.push_back(make_piece(Piece::Kind::Literal, std::move(literal)));
            literal.clear();
        }
    };
    // The first node gives the path that build compares, the second is the text element around the
    // tag. A prefixed tag has no second node because its element is gone from the output.
    const auto emit_tag = [&](int tag, pugi::xml_node at, pugi::xml_node text) {
        const FoundTag& found = found_.at(tag);
        if (found.kind == FoundTag::Kind::Comment)
            return;
        flush();
        Piece piece = make_piece(Piece::Kind::Tag, {}, tag, path_of(at));
        const pugi::xml_node run = text ? text.parent() : pugi::xml_node();
        // A value that brings its own runs cannot stand inside a text element. The strings let it
        // close the current run and start a new one with the same run properties, so the text
        // after it keeps its formatting.
        if (found.kind == FoundTag::Kind::Output && run && is(run, "r")) {
            const std::string t = text.name();
            piece.close_run = "</" + t + "></" + run.name() + ">";
            const pugi::xml_node rpr = run.child(qualified("rPr").c_str());
            piece.reopen_run = std::string("<") + run.name() + ">" + (rpr ? print(rpr) : std::string()) + "<" + t +
                " xml:space=\"preserve\">";
        }
        pieces.push_back(std::move(piece));
    };
    // Matches the element under any namespace prefix. Its id is left open because a drawing
    // repeated by a loop would otherwise repeat the id as well.
    const std::string docpr_suffix = ":docPr";
    walk(
        doc,
        [&](pugi::xml_node n) {
            switch (n.type()) {
            case pugi::node_pcdata:
                // The parser has already decoded entities, so the text must be escaped again.
                escape_text(literal, n.value());
                return false;
            case pugi::node_cdata:
                literal += "<![CDATA[";
                literal += n.value();
                literal += "]]>";
                return false;
            case pugi::node_element:
                break;
            default:
                return false; // comments, processing instructions and doctype are not
                              // kept
            }
            // The tag stands in for the element and everything in it, so other text or tags in the
            // same row or paragraph do not reach the output.
            if (const auto r = replaced_.find(n.internal_object()); r != replaced_.end()) {
                emit_tag(r->second, n, {});
                return false;
            }
            literal += '<';
            literal += n.name();
            const std::string name = n.name();
            const bool docpr = name.size() > docpr_suffix.size() &&
                name.compare(name.size() - docpr_suffix.size(), docpr_suffix.size(), docpr_suffix) == 0;
            for (pugi::xml_attribute a : n.attributes()) {
                literal += ' ';
                literal += a.name();
                literal += "=\"";
                const auto dyn = dynamic_attrs_.find(a.internal_object());
                // The literal before the piece ends with the opening quote and the next one begins
                // with the closing quote, so the piece supplies the bare value.
                if (dyn != dynamic_attrs_.end()) {
                    flush();
                    pieces.push_back(make_piece(dyn->second.first, {}, dyn->second.second));
                } else if (docpr && std::strcmp(a.name(), "id") == 0) {
                    flush();
                    pieces.push_back(make_piece(Piece::Kind::DocPrId));
                } else {
                    escape_attribute(literal, a.value());
                }
                literal += '"';
            }
            const auto seg = segments_.find(n.internal_object());
            if (seg != segments_.end()) {
                literal += '>';
                for (const Segment& s : seg->second) {
                    if (s.tag < 0)
                        escape_text(literal, s.text.toUtf8().constData());
                    else
                        emit_tag(s.tag, n, n);
                }
                literal += "</";
                literal += n.name();
                literal += '>';
                return false;
            }
            // There will be no leave call for this element, so it is closed here. An empty cell is
            // written with separate start and end tags to give its CellEnd piece a place between
            // them.
            if (!n.first_child()) {
                if (is(n, "tc")) {
                    literal += '>';
                    flush();
                    pieces.push_back(make_piece(Piece::Kind::CellEnd));
                    literal += "</";
                    literal += n.name();
                    literal += '>';
                } else {
                    literal += "/>";
                }
                return false;
            }
            literal += '>';
            return true;
        },
        [&](pugi::xml_node n) {
            if (is(n, "tc")) {
                // The piece comes after all of the cell's content and just before its end tag.
                flush();
                pieces.push_back(make_piece(Piece::Kind::CellEnd));
            }
            literal += "</";
            literal += n.name();
            literal += '>';
        });
    flush();
    return pieces;
}

std::vector<Node> Compiler::build(std::vector<Piece>& pieces)
{
    struct Frame
    {
        // Points into the vector that holds the block. This stays valid because new nodes go into
        // the block's own bodies until it is closed, and the vector around it does not grow
        // meanwhile.
        Node* node;
        int tag;
        QString path;
        // Rejects a second else or a late elif, and tells which body to return to when an inner
        // block closes.
        bool in_else = false;
    };
    std::vector<Node> root;
    std::vector<Frame> stack;
    std::vector<Node>* target = &root;

    const auto statement_body = [&](int tag) {
        const FoundTag& f = found_.at(tag);
        return f.body.mid(f.keyword.size()).trimmed();
    };
    const auto same_place = [&](const Frame& frame, const Piece& piece) {
        // With equal paths, the markup between two tags ends inside the same elements it began in,
        // even if it closes one paragraph and opens the next. It can then be left out or repeated
        // and the XML stays well formed.
        if (frame.path == piece.path)
            return true;
        error(piece.tag,
              QStringLiteral("The tag does not stand at the same level as ") +
                  out_.tags[static_cast<size_t>(frame.tag)].raw +
                  QStringLiteral(" (use the same prefix, in the same table or "
                                 "paragraph level)"));
        return false;
    };

    for (Piece& piece : pieces) {
        switch (piece.kind) {
        case Piece::Kind::Literal:
            if (!target->empty() && target->back().kind == Node::Kind::Literal)
                target->back().text += piece.text;
            else {
                Node n;
                n.text = std::move(piece.text);
                target->push_back(std::move(n));
            }
            continue;
        case Piece::Kind::DocPrId:
        case Piece::Kind::CellEnd: {
            Node n;
            n.kind = piece.kind == Piece::Kind::DocPrId ? Node::Kind::DocPrId : Node::Kind::CellEnd;
            target->push_back(std::move(n));
            continue;
        }
        case Piece::Kind::CellFill:
        case Piece::Kind::CellSpan: {
            Node n;
            n.kind = piece.kind == Piece::Kind::CellFill ? Node::Kind::CellFill : Node::Kind::CellSpan;
            n.tag = piece.tag;
            n.expr = parse_expression(statement_body(piece.tag)); // parsed once already, without fault
            target->push_back(std::move(n));
            continue;
        }
        case Piece::Kind::Tag:
            break;
        }
        const int tag = piece.tag;
        const FoundTag& found = found_.at(tag);
        // Parser errors carry no place, so they are caught below and reported under this tag. When
        // collecting, the tag is dropped; a for with a bad head opens no block, and its endfor is
        // then reported as well.
        try {
            if (found.kind == FoundTag::Kind::Output) {
                Node n;
                n.kind = Node::Kind::Output;
                n.tag = tag;
                n.expr = parse_expression(found.body);
                n.close_run = std::move(piece.close_run);
                n.reopen_run = std::move(piece.reopen_run);
                target->push_back(std::move(n));
                continue;
            }
            const QString& kw = found.keyword;
            if (kw == QStringLiteral("for") || kw == QStringLiteral("if")) {
                // Counts if and for blocks together.
                if (stack.size() >= static_cast<size_t>(DocxTemplate::MAX_BLOCK_DEPTH))
                    throw TemplateError(QStringLiteral("Blocks are nested too deeply"));
                Node n;
                n.tag = tag;
                if (kw == QStringLiteral("for")) {
                    ForHead head = parse_for_head(statement_body(tag));
                    n.kind = Node::Kind::For;
                    n.targets = head.targets;
                    n.expr = std::move(head.iterable);
                } else {
                    n.kind = Node::Kind::If;
                    n.branches.emplace_back(parse_expression(statement_body(tag)), std::vector<Node>());
                }
                target->push_back(std::move(n));
                // Taken after the push, since adding to the vector may have moved its nodes.
                Node* node = &target->back();
                stack.push_back({node, tag, piece.path});
                target = node->kind == Node::Kind::For ? &node->body : &node->branches.back().second;
            } else if (kw == QStringLiteral("elif") || kw == QStringLiteral("else")) {
                // An else fits both an if and a for, an elif only an if, and neither may follow an
                // else.
                if (stack.empty() || stack.back().in_else ||
                    (kw == QStringLiteral("elif") && stack.back().node->kind != Node::Kind::If))
                    throw TemplateError(QStringLiteral("The tag has no matching {% if %}") +
                                        (kw == QStringLiteral("else") ? QStringLiteral(" or {% for %}") : QString()));
                Frame& frame = stack.back();
                // The misplaced tag is dropped and the nodes after it stay in the branch before
                // it.
                if (!same_place(frame, piece))
                    continue;
                if (kw == QStringLiteral("elif")) {
                    frame.node->branches.emplace_back(parse_expression(statement_body(tag)), std::vector<Node>());
                    target = &frame.node->branches.back().second;
                } else {
                    frame.in_else = true;
                    target = &frame.node->else_body;
                }
            } else if (kw == QStringLiteral("endfor") || kw == QStringLiteral("endif")) {
                const Node::Kind kind = kw == QStringLiteral("endfor") ? Node::Kind::For : Node::Kind::If;
                if (stack.empty() || stack.back().node->kind != kind)
                    throw TemplateError(
                        QStringLiteral("The tag closes no open ") +
                        (kind == Node::Kind::For ? QStringLiteral("{% for %}") : QStringLiteral("{% if %}")));
                // The block is closed even when the level is wrong, so a misplaced end tag is not
                // reported a second time as a block left open.
                same_place(stack.back(), piece);
                stack.pop_back();
                if (stack.empty()) {
                    target = &root;
                } else {
                    Frame& up = stack.back();
                    // Goes back to the body that was being filled when the closed block began: the
                    // else body, the loop body or the latest branch.
                    target = up.in_else                    ? &up.node->else_body
                        : up.node->kind == Node::Kind::For ? &up.node->body
                                                           : &up.node->branches.back().second;
                }
            } else if (kw == QStringLiteral("set")) {
                auto [name, expr] = parse_assignment(statement_body(tag));
                Node n;
                n.kind = Node::Kind::Set;
                n.tag = tag;
                n.name = name;
                n.expr = std::move(expr);
                target->push_back(std::move(n));
            } else {
                throw TemplateError(QStringLiteral("Unknown tag"));
            }
        } catch (const TemplateError& e) {
            error(tag, e.message());
        }
    }
    // Blocks still open are reported from the innermost outwards.
    while (!stack.empty()) {
        error(stack.back().tag, QStringLiteral("The block is never closed"));
        stack.pop_back();
    }
    return root;
}

CompiledPart Compiler::compile_part(const QString& name, const QByteArray& data)
{
    // The keys are addresses in the previous part's document, which no longer exists; a new node
    // at the same address would be taken for an old one.
    segments_.clear();
    found_.clear();
    replaced_.clear();
    dynamic_attrs_.clear();

    pugi::xml_document doc;
    // Whitespace-only text is kept on purpose: by default pugixml drops it, and a run holding a
    // single space would lose it.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(data.constData(), static_cast<size_t>(data.size()), pugi::parse_default | pugi::parse_ws_pcdata,
                        pugi::encoding_utf8);
    // Throws even when errors are collected, because without a tree there are no tags to report
    // on.
    if (!parsed)
        throw TemplateError(QStringLiteral("The template's part %1 is not valid XML (%2)")
                                .arg(name, QString::fromUtf8(parsed.description())));
    w_ = "w";
    // Finds the prefix the root element binds to the WordprocessingML namespace, so a part that
    // declares xmlns:x is searched for x:p and x:t. Must come before find_tags, which builds its
    // names from it.
    for (pugi::xml_attribute a : doc.document_element().attributes()) {
        const std::string attr = a.name();
        if (attr.rfind("xmlns:", 0) == 0 && std::strcmp(a.value(), W_NS) == 0) {
            w_ = attr.substr(6);
            break;
        }
    }
    find_tags(doc);
    std::vector<Piece> pieces = serialize(doc);
    CompiledPart part;
    part.name = name;
    part.w = w_;
    part.nodes = build(pieces);
    return part;
}

bool renderable(const QString& name)
{
    static const QStringList fixed{QStringLiteral("word/document.xml"), QStringLiteral("word/footnotes.xml"),
                                   QStringLiteral("word/endnotes.xml")};
    if (fixed.contains(name))
        return true;
    for (const QString& kind : {QStringLiteral("word/header"), QStringLiteral("word/footer")}) {
        if (name.startsWith(kind) && name.endsWith(QStringLiteral(".xml"))) {
            // What is left between the kind and the extension: "12" for word/header12.xml. Nothing
            // left also counts as digits, so word/header.xml is rendered, while a name with
            // letters there is not.
            const QString middle = name.mid(kind.size(), name.size() - kind.size() - 4);
            bool digits = true;
            for (const QChar c : middle)
                digits = digits && c.isDigit();
            if (digits)
                return true;
        }
    }
    return false;
}

} // namespace

// With a list, tag errors are added to it and the result lacks the rejected tags; without one, the
// first error throws. A missing main document or a part that is not valid XML throws in both
// cases.
std::shared_ptr<DocxTemplate::Compiled> compile(const QByteArray& docx, QList<TemplateFinding>* errors)
{
    auto compiled = std::make_shared<DocxTemplate::Compiled>();
    compiled->package = DocxPackage::read(docx);
    if (!compiled->package.contains(QStringLiteral("word/document.xml")))
        throw TemplateError(QStringLiteral("The template is not a Word document (it has no word/document.xml)"));
    Compiler compiler(*compiled, errors);
    for (const DocxPackage::Part& part : compiled->package.parts()) {
        if (renderable(part.name)) {
            compiled->parts.push_back(compiler.compile_part(part.name, part.data));
        } else if (part.name.endsWith(QStringLiteral(".xml")) || part.name.endsWith(QStringLiteral(".rels"))) {
            // Parts we copy as they are must be sound too: a broken one would make every report
            // from this template a file Word has to repair.
            pugi::xml_document doc;
            // Parsed only to see whether it succeeds. No encoding is forced here, so pugixml
            // detects it, unlike in the rendered parts, which are read as UTF-8.
            const pugi::xml_parse_result parsed =
                doc.load_buffer(part.data.constData(), static_cast<size_t>(part.data.size()));
            if (!parsed)
                throw TemplateError(QStringLiteral("The template's part %1 is not valid XML (%2)")
                                        .arg(part.name, QString::fromUtf8(parsed.description())));
        }
    }
    return compiled;
}

// Does not return. A number outside the tag list gives an error with the message alone, without a
// tag or paragraph to point to.
void fail_at(const DocxTemplate::Compiled& t, int tag, const QString& message)
{
    if (tag < 0 || static_cast<size_t>(tag) >= t.tags.size())
        throw TemplateError(message);
    throw TemplateError(message, quoted_tag(t.tags[static_cast<size_t>(tag)].raw),
                        t.tags[static_cast<size_t>(tag)].paragraph);
}

QString quoted_tag(const QString& raw)
{
    return raw.size() > PARAGRAPH_QUOTE ? raw.left(PARAGRAPH_QUOTE) + QStringLiteral("...") : raw;
}

} // namespace tolvane::docx

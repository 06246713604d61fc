// Rendering a compiled template: walk each part's nodes once with the context,
// stream the markup into one buffer per part, then add the media, relationships
// and content types the values brought.
#include "docx/docx_internal.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>
#include <QFile>
#include <QTemporaryDir>

#include <pugixml.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tolvane {

using docx::Node;

namespace {

// Both follow from 914400 EMU to the inch: 914400 / 2.54 = 360000 per centimetre and 914400 / 96 =
// 9525 per pixel.
constexpr qint64 EMU_PER_CM = 360000;
constexpr qint64 EMU_PER_PIXEL = 9525; // at 96 dpi
const char* const IMAGE_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// The media of one rendering, shared by its parts: one file per distinct
// picture.
struct Media
{
    struct File
    {
        QString name; // "media/tv_image1.png" relative to word/
        QByteArray data;
        // Kept so that a repeated picture can be laid out without decoding it again.
        qint64 px_width = 0, px_height = 0;
    };
    // Maps the SHA-256 of the input bytes to an index in files. An index stays right when the
    // vector grows, where a pointer would not.
    QHash<QByteArray, int> by_hash;
    std::vector<File> files;
    // Tell add_content_types which extensions came into use.
    bool png = false, jpeg = false;

    // Keeps PNG and JPEG as they are; anything else Qt can read becomes PNG.
    const File& add(const QByteArray& data)
    {
        // Taken over the bytes as given, before any conversion: the same BMP passed twice is
        // converted once, while one picture in two encodings makes two files.
        const QByteArray hash = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
        if (const auto it = by_hash.constFind(hash); it != by_hash.cend())
            return files[static_cast<size_t>(*it)];
        // Decoded even when the bytes are kept as they are, to get the pixel size and to reject
        // data that cannot be read as a picture.
        QImage image = QImage::fromData(data);
        if (image.isNull())
            throw TemplateError(QStringLiteral("An image of the context cannot be read"));
        File file;
        file.px_width = image.width();
        file.px_height = image.height();
        QString ext;
        if (data.startsWith("\x89PNG\r\n\x1a\n")) {
            file.data = data;
            ext = QStringLiteral("png");
            png = true;
        } else if (data.startsWith("\xFF\xD8\xFF")) {
            file.data = data;
            ext = QStringLiteral("jpeg");
            jpeg = true;
        } else {
            QBuffer buffer(&file.data);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            ext = QStringLiteral("png");
            png = true;
        }
        // One count serves both extensions: a PNG followed by a JPEG gives tv_image1.png and
        // tv_image2.jpeg.
        file.name = QStringLiteral("media/tv_image%1.%2").arg(files.size() + 1).arg(ext);
        // Must come before push_back, as the size at this point is the index the file is about to
        // get.
        by_hash.insert(hash, static_cast<int>(files.size()));
        files.push_back(std::move(file));
        // The reference lasts until the next add, which may move the vector's elements;
        // image_markup is done with it by then.
        return files.back();
    }
};

// Resolves names for the evaluator, from the innermost loop frame outwards and then in the
// context. A loop variable thus hides a context value of the same name until its loop ends.
class Scope final : public TemplateScope
{
public:
    explicit Scope(const TemplateValue::Map& context)
        : context_(context)
    { }
    // The pointer leads into a frame or the context, so it holds only until that map is changed or
    // its frame popped.
    const TemplateValue* find(const QString& name) const override
    {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
            if (const auto f = it->constFind(name); f != it->cend())
                return &*f;
        if (const auto f = context_.constFind(name); f != context_.cend())
            return &*f;
        return nullptr;
    }
    void push() { frames_.emplace_back(); }
    void pop() { frames_.pop_back(); }
    TemplateValue::Map& top() { return frames_.back(); }
    // {% set %} at the top level writes into a frame of its own, above the
    // context.
    void set(const QString& name, const TemplateValue& value)
    {
        if (frames_.empty())
            frames_.emplace_back();
        // Inside a loop this is the loop's own frame, which is cleared on each pass: a value set
        // there is gone in the next pass and after the loop.
        frames_.back().insert(name, value);
    }

private:
    // Held by reference, so the context must outlive the scope.
    const TemplateValue::Map& context_;
    // Innermost last. The scope is not reset between parts, so the frame made by a top-level set
    // stays for the parts that follow.
    std::vector<TemplateValue::Map> frames_;
};

// Wants exactly six hex digits without a #, which the callers strip first: FFcc00 passes, FC0 does
// not.
bool valid_hex_colour(const QString& s)
{
    if (s.size() != 6)
        return false;
    for (const QChar c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7f)
            return false;
    return true;
}

// Turns the nodes of one part after another into markup. Text gathers in out_, from where move_out
// passes it on in blocks. One instance serves a whole rendering: scope, ids, media and work budget
// carry over from part to part, while render resets the buffers and the relationships.
class Renderer
{
public:
    Renderer(const DocxTemplate::Compiled& t, const TemplateValue::Map& context, Media& media, int& docpr)
        : t_(t)
        , scope_(context)
        , media_(media)
        , docpr_(docpr)
    { }

    // The part's markup: written to `sink` as it is finished when one is given (the bytes returned
    // are then empty), returned whole otherwise.
    QByteArray render(const docx::CompiledPart& part, QIODevice* sink = nullptr)
    {
        w_ = part.w;
        out_.clear();
        done_ = QByteArray();
        sink_ = sink;
        written_ = 0;
        // Relationship ids belong to one part, so the list starts empty. The numbering is not
        // reset here: set_first_relation has to be called before each render.
        relations_.clear();
        run(part.nodes);
        // Sends out the tail that check_size held back, so that written_ becomes the part's full
        // size.
        move_out(out_.size());
        // A fresh string gives the memory back, which clear would keep.
        out_ = std::string();
        sink_ = nullptr;
        earlier_output_ += written_;
        return std::move(done_);
    }
    // The size of the part rendered last.
    qint64 rendered_size() const { return written_; }
    // The image relationships this part gained: id and target.
    const std::vector<std::pair<QString, QString>>& relations() const { return relations_; }
    void set_first_relation(int n) { next_relation_ = n; }

private:
    void check_size()
    {
        // Counts what has left the working string as well as what is still in it, so moving blocks
        // out does not loosen the cap.
        if (written_ + static_cast<qint64>(out_.size()) > DocxTemplate::MAX_OUTPUT_BYTES)
            throw TemplateError(QStringLiteral("The document would be too large"));
        // Finished markup moves out of the working string, which keeps a tail for the checks that
        // look back (a cell's last paragraph).
        constexpr size_t keep = 4096;
        // At 4194305 bytes, one over the limit, 4190209 move out and 4096 stay. A cut may fall
        // inside a tag or a character, which does no harm because the blocks are joined again in
        // order.
        if (out_.size() > 4 * 1024 * 1024)
            move_out(out_.size() - keep);
    }

    // Moves the first `n` bytes of the working string to the sink or the finished bytes.
    void move_out(size_t n)
    {
        const auto size = static_cast<qint64>(n);
        if (sink_) {
            // A short write counts as a failure too, since the part would be cut off.
            if (sink_->write(out_.data(), size) != size)
                throw std::runtime_error(
                    QStringLiteral("Cannot write a temporary file: %1").arg(sink_->errorString()).toStdString());
        } else {
            done_.append(out_.data(), static_cast<qsizetype>(n));
        }
        written_ += size;
        out_.erase(0, n);
    }

    // evaluate is given no tag, so its error is caught here and raised again through fail_at with
    // the node's own. fail_at does not return, hence no value after it.
    TemplateValue eval(const Node& n)
    {
        try {
            return evaluate(*n.expr, scope_);
        } catch (const TemplateError& e) {
            docx::fail_at(t_, n.tag, e.message());
        }
    }

    // Walks the nodes in order and appends their markup to out_. Loops and conditions call it
    // again for their bodies, so the recursion is as deep as the template's nesting.
    void run(const std::vector<Node>& nodes)
    {
        for (const Node& n : nodes) {
            switch (n.kind) {
            case Node::Kind::Literal:
                out_ += n.text;
                check_size();
                break;
            case Node::Kind::Output:
                output(n, eval(n));
                break;
            case Node::Kind::For:
                loop(n);
                break;
            case Node::Kind::If: {
                bool done = false;
                // The first true branch wins. Later conditions are not evaluated, so an error in
                // one of them does not show.
                for (const auto& [condition, body] : n.branches) {
                    bool truth = false;
                    try {
                        truth = evaluate(*condition, scope_).truthy();
                    } catch (const TemplateError& e) {
                        docx::fail_at(t_, n.tag, e.message());
                    }
                    if (truth) {
                        run(body);
                        done = true;
                        break;
                    }
                }
                if (!done)
                    run(n.else_body);
                break;
            }
            case Node::Kind::Set:
                scope_.set(n.name, eval(n));
                break;
            case Node::Kind::DocPrId:
                // The counter also serves image_markup and runs on through the parts, so a drawing
                // repeated by a loop gets a new number on each pass.
                out_ += std::to_string(++docpr_);
                break;
            case Node::Kind::CellEnd:
                end_cell();
                break;
            case Node::Kind::CellFill: {
                // The value #ffcc00 becomes FFCC00; the word red or an empty text gives auto, so
                // the attribute never carries arbitrary text.
                QString fill = eval(n).display().trimmed();
                while (fill.startsWith(QLatin1Char('#')))
                    fill.remove(0, 1);
                out_ += valid_hex_colour(fill) ? fill.toUpper().toStdString() : std::string("auto");
                break;
            }
            case Node::Kind::CellSpan: {
                const TemplateValue v = eval(n);
                // Held between 1 and 63: the integer 0 gives 1, 100 gives 63, and a value that is
                // not an integer gives 1.
                const qint64 span = v.is_int() ? std::clamp<qint64>(v.to_int(), 1, 63) : 1;
                out_ += std::to_string(span);
                break;
            }
            }
        }
    }

    void loop(const Node& n)
    {
        // Evaluated once and before the loop's frame is pushed, so the expression sees the outer
        // names and not the loop's own.
        const TemplateValue items = eval(n);
        TemplateValue::List list;
        if (items.is_list()) {
            list = items.to_list();
        } else if (items.is_map()) {
            // Looping over a map yields its keys, not its values, sorted so that the output has a
            // fixed order.
            QStringList keys = items.to_map().keys();
            keys.sort();
            for (const QString& k : keys)
                list.append(k);
        } else if (items.is_string()) {
            for (const QChar c : items.to_string_ref())
                list.append(QString(c));
        } else if (!items.is_null()) {
            docx::fail_at(t_, n.tag, QStringLiteral("Cannot loop over a value that is not a list"));
        }
        // Null arrives here as an empty list as well. No frame has been pushed yet, so a set in
        // the else body lands in the surrounding frame and outlives this loop.
        if (list.isEmpty()) {
            run(n.else_body);
            return;
        }
        const qint64 length = list.size();
        const QString loop_name = QStringLiteral("loop");
        scope_.push();
        for (qint64 i = 0; i < length; ++i) {
            spend(n);
            // Fetched anew on each pass, because the push of a nested loop may have moved the
            // frames in memory.
            TemplateValue::Map& frame = scope_.top();
            frame.clear();
            const TemplateValue& item = list.at(i);
            if (n.targets.size() == 1) {
                frame.insert(n.targets.first(), item);
            } else {
                // Several targets unpack a list item by position. With targets a and b, an item
                // holding just 1 gives a = 1 and leaves b at the default value; an item that is no
                // list leaves both at the default, and surplus elements are ignored.
                for (qsizetype k = 0; k < n.targets.size(); ++k)
                    frame.insert(n.targets[k], item.is_list() ? item.to_list().value(k) : TemplateValue());
            }
            // Inserted after the targets, so it wins over a target that is itself named loop. For
            // the first of three items, index is 1, index0 0, revindex 3 and revindex0 2.
            frame.insert(loop_name,
                         TemplateValue::Map{{QStringLiteral("index"), i + 1},
                                            {QStringLiteral("index0"), i},
                                            {QStringLiteral("first"), i == 0},
                                            {QStringLiteral("last"), i == length - 1},
                                            {QStringLiteral("length"), length},
                                            {QStringLiteral("revindex"), length - i},
                                            {QStringLiteral("revindex0"), length - i - 1}});
            run(n.body);
        }
        scope_.pop();
    }

    // One step of the rendering's work budget: a loop pass, with the kilobytes written so far.
    void spend(const Node& loop)
    {
        // Ten passes with 2048000 bytes written make 10 + 2000 = 2010 steps. Passes count as well
        // as bytes because nested loops with an empty body write nothing and would never meet the
        // size cap.
        const qint64 output = earlier_output_ + written_ + static_cast<qint64>(out_.size());
        if (++passes_ + output / 1024 > DocxTemplate::MAX_WORK)
            docx::fail_at(t_, loop.tag,
                          QStringLiteral("The template does too much work: rendering stopped in this loop after %1 "
                                         "steps (loop passes and kilobytes written); loops nested over long lists or "
                                         "texts can run for ever")
                              .arg(DocxTemplate::MAX_WORK));
    }

    // A table cell must end with a paragraph; a block that removed its last one
    // leaves an empty one.
    void end_cell()
    {
        // Templates may be indented: whitespace between elements does not count.
        size_t end = out_.size();
        while (end > 0 && std::isspace(static_cast<unsigned char>(out_[end - 1])))
            --end;
        // Finds the last tag of the output, from its opening bracket to the last character that is
        // not whitespace. With no output left, end - 1 would wrap around, hence the test for 0.
        const size_t open = end == 0 ? std::string::npos : out_.rfind('<', end - 1);
        if (open != std::string::npos) {
            const std::string_view last(out_.data() + open, end - open);
            const std::string p_close = "</" + w_ + ":p>";
            const std::string p_open = "<" + w_ + ":p";
            // Two endings count as a paragraph: a closing w:p tag, or a w:p element that closes
            // itself, with or without attributes. The character after the name must be a space or
            // a slash, or an empty w:pPr would pass for a paragraph.
            if (last == p_close ||
                (last.substr(0, p_open.size()) == p_open && last.size() > p_open.size() &&
                 (last[p_open.size()] == ' ' || last[p_open.size()] == '/') && last.substr(last.size() - 2) == "/>"))
                return;
        }
        out_ += "<" + w_ + ":p/>";
    }

    void output(const Node& n, const TemplateValue& v)
    {
        // A run cannot hold another run, so the open one is ended, the value's own runs are
        // written, and it is opened again for what follows. Where the node has no markup for this,
        // rich text falls back to its plain display and an image writes nothing.
        if (v.is_rich_text() && !n.close_run.empty()) {
            out_ += n.close_run;
            for (const RichRun& run : v.to_rich_text().runs)
                rich_run_markup(run);
            out_ += n.reopen_run;
        } else if (v.is_image() && !n.close_run.empty()) {
            out_ += n.close_run;
            image_markup(n, v.to_image());
            out_ += n.reopen_run;
        } else if (!v.is_image()) {
            text(v.display());
        }
        check_size();
    }

    // Escaped text inside an open w:t: line breaks and tabs become their own
    // elements in the same run, characters XML forbids are dropped.
    void text(const QString& s)
    {
        // Going byte by byte works because the characters replaced are ASCII, and ASCII values do
        // not occur inside a multi-byte UTF-8 character.
        const QByteArray utf8 = s.toUtf8();
        const char* p = utf8.constData();
        const char* end = p + utf8.size();
        for (; p < end; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            switch (c) {
            case '&':
                out_ += "&amp;";
                break;
            case '<':
                out_ += "&lt;";
                break;
            case '>':
                out_ += "&gt;";
                break;
            case '\n':
                // A text of a, newline, b ends up as a text element with a, a break, and a new
                // text element with b. xml:space keeps blanks at the edges of the new piece, which
                // Word would otherwise trim.
                out_ += "</" + w_ + ":t><" + w_ + ":br/><" + w_ + ":t xml:space=\"preserve\">";
                break;
            case '\t':
                out_ += "</" + w_ + ":t><" + w_ + ":tab/><" + w_ + ":t xml:space=\"preserve\">";
                break;
            case 0xEF:
                // U+FFFE and U+FFFF are not characters in XML.
                if (end - p >= 3 && static_cast<unsigned char>(p[1]) == 0xBF &&
                    (static_cast<unsigned char>(p[2]) == 0xBE || static_cast<unsigned char>(p[2]) == 0xBF)) {
                    // Two here and one from the loop step over the three bytes, EF BF BE or EF BF
                    // BF. Other characters that begin with EF are copied as they are.
                    p += 2;
                    break;
                }
                out_ += *p;
                break;
            default:
                if (c >= 0x20 || c >= 0x80)
                    out_ += *p;
                // other control characters are dropped ('\r' included: "\r\n" is one
                // break)
            }
        }
    }

    // Appends one property element with its val attribute to out_. The value is escaped for its
    // place in double quotes, and control characters are left out, line breaks included.
    void attr(const char* name, const QString& value)
    {
        out_ += "<" + w_ + ":" + name + " " + w_ + ":val=\"";
        const QByteArray v = value.toUtf8();
        for (const char c : v) {
            if (c == '"')
                out_ += "&quot;";
            else if (c == '&')
                out_ += "&amp;";
            else if (c == '<')
                out_ += "&lt;";
            else if (static_cast<unsigned char>(c) >= 0x20)
                out_ += c;
        }
        out_ += "\"/>";
    }

    // One run with its properties in schema order (rStyle, rFonts, b, i, strike,
    // color, sz, szCs, highlight, u).
    void rich_run_markup(const RichRun& r)
    {
        static const QStringList highlights{
            QStringLiteral("black"),    QStringLiteral("blue"),       QStringLiteral("cyan"),
            QStringLiteral("green"),    QStringLiteral("magenta"),    QStringLiteral("red"),
            QStringLiteral("yellow"),   QStringLiteral("white"),      QStringLiteral("darkBlue"),
            QStringLiteral("darkCyan"), QStringLiteral("darkGreen"),  QStringLiteral("darkMagenta"),
            QStringLiteral("darkRed"),  QStringLiteral("darkYellow"), QStringLiteral("darkGray"),
            QStringLiteral("lightGray")};
        const std::string w = w_;
        out_ += "<" + w + ":r>";
        std::string props;
        // Sets the part's markup aside so that attr and the lines below write into an empty
        // string; if that is still empty at the end, no w:rPr is needed. check_size must not run
        // before the swap back, as it would move the wrong string out.
        std::swap(props, out_);
        if (r.style && !r.style->isEmpty())
            attr("rStyle", *r.style);
        if (r.font && !r.font->isEmpty()) {
            // One element carries the name three times, so this does not go through attr.
            // toHtmlEscaped covers the double quote as well as the markup characters.
            const QByteArray f = r.font->toHtmlEscaped().toUtf8();
            out_ += "<" + w + ":rFonts " + w + ":ascii=\"" + f.toStdString() + "\" " + w + ":hAnsi=\"" +
                f.toStdString() + "\" " + w + ":cs=\"" + f.toStdString() + "\"/>";
        }
        if (r.bold)
            out_ += "<" + w + ":b/>";
        if (r.italic)
            out_ += "<" + w + ":i/>";
        if (r.strike)
            out_ += "<" + w + ":strike/>";
        if (r.color) {
            QString c = *r.color;
            while (c.startsWith(QLatin1Char('#')))
                c.remove(0, 1);
            // An invalid colour leaves the property out, unlike a cell fill, which falls back to
            // auto.
            if (valid_hex_colour(c))
                attr("color", c.toUpper());
        }
        // Passed on unchanged, and w:sz counts half-points: 24 gives 12 pt. Complex scripts take
        // their size from szCs, so both are written or neither.
        if (r.size && *r.size > 0 && *r.size <= 3276) {
            attr("sz", QString::number(*r.size));
            attr("szCs", QString::number(*r.size));
        }
        // The format allows a fixed set of names here, so an unknown one is dropped.
        if (r.highlight && highlights.contains(*r.highlight))
            attr("highlight", *r.highlight);
        if (r.underline)
            attr("u", QStringLiteral("single"));
        std::swap(props, out_);
        if (!props.empty())
            out_ += "<" + w + ":rPr>" + props + "</" + w + ":rPr>";
        out_ += "<" + w + ":t xml:space=\"preserve\">";
        text(r.text);
        out_ += "</" + w + ":t></" + w + ":r>";
    }

    void image_markup(const Node& n, const InlineImage& image)
    {
        const Media::File* file = nullptr;
        try {
            file = &media_.add(image.data);
        } catch (const TemplateError& e) {
            docx::fail_at(t_, n.tag, e.message());
        }
        // The natural size, used when the image brings none: 200 x 100 pixels make 1905000 x
        // 952500 EMU.
        qint64 cx = file->px_width * EMU_PER_PIXEL;
        qint64 cy = file->px_height * EMU_PER_PIXEL;
        const double aspect = file->px_height > 0 ? double(file->px_width) / double(file->px_height) : 1.0;
        // Two given sizes are taken as they are, even if they distort the picture; with one, the
        // other follows from the aspect. A 200 x 100 picture with a height of 5 cm gets cy =
        // 1800000 and cx = 3600000.
        if (image.width_cm && image.height_cm) {
            cx = std::llround(*image.width_cm * EMU_PER_CM);
            cy = std::llround(*image.height_cm * EMU_PER_CM);
        } else if (image.height_cm) {
            cy = std::llround(*image.height_cm * EMU_PER_CM);
            cx = std::llround(double(cy) * aspect);
        } else if (image.width_cm) {
            cx = std::llround(*image.width_cm * EMU_PER_CM);
            cy = aspect > 0 ? std::llround(double(cx) / aspect) : cx;
        }
        // Keeps the extents positive: a size that comes to 0 or below gives 1.
        cx = std::clamp<qint64>(cx, 1, 27273042316LL);
        cy = std::clamp<qint64>(cy, 1, 27273042316LL);

        QString rel_id;
        // The media file is shared by the parts, but a relationship id is looked up within one
        // part, so each part that shows the picture needs its own. A picture used twice in this
        // part keeps one id.
        for (const auto& [id, target] : relations_)
            if (target == file->name)
                rel_id = id;
        if (rel_id.isEmpty()) {
            rel_id = QStringLiteral("rIdTvImg%1").arg(next_relation_++);
            relations_.emplace_back(rel_id, file->name);
        }
        const int id = ++docpr_;
        // Written twice, into wp:extent and a:ext, so that the space kept for the picture and the
        // picture itself agree.
        const std::string ext = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
        const std::string w = w_;
        // The prefixes wp, a, pic and r are declared on the elements themselves, so the markup
        // does not depend on what the part's root declares.
        out_ += "<" + w + ":r><" + w +
            ":drawing><wp:inline "
            "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
            "wordprocessingDrawing\" "
            "distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent " +
            ext + "/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"" + std::to_string(id) +
            "\" name=\"Picture " + std::to_string(id) +
            "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "noChangeAspect=\"1\"/>"
            "</wp:cNvGraphicFramePr><a:graphic "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
            "<a:graphicData "
            "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
            "<pic:pic "
            "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/"
            "picture\"><pic:nvPicPr>"
            "<pic:cNvPr id=\"" +
            std::to_string(id) + "\" name=\"" + QFileInfo(file->name).fileName().toStdString() +
            "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships\" r:embed=\"" +
            rel_id.toStdString() +
            "\"/><a:stretch><a:fillRect/></a:stretch></"
            "pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
            "<a:ext " +
            ext +
            "/></a:xfrm><a:prstGeom "
            "prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
            "</a:graphicData></a:graphic></wp:inline></" +
            w + ":drawing></" + w + ":r>";
    }

    const DocxTemplate::Compiled& t_;
    Scope scope_;
    Media& media_;
    int& docpr_;
    std::string w_;
    std::string out_;
    QByteArray done_;
    // Null means that finished markup is gathered in done_.
    QIODevice* sink_ = nullptr;
    qint64 written_ = 0;
    qint64 earlier_output_ = 0; // of the parts rendered before this one
    qint64 passes_ = 0;         // loop passes of the whole rendering
    std::vector<std::pair<QString, QString>> relations_;
    int next_relation_ = 1;
};

QString rels_name(const QString& part)
{
    // word/document.xml gives word/_rels/document.xml.rels. Without a slash the index is -1, the
    // folder part is empty and the result starts with _rels/.
    const int slash = static_cast<int>(part.lastIndexOf(QLatin1Char('/')));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

QByteArray save(const pugi::xml_document& doc)
{
    std::ostringstream stream;
    // format_raw adds no indentation or line breaks of its own.
    doc.save(stream, "", pugi::format_raw);
    return QByteArray::fromStdString(stream.str());
}

pugi::xml_document load(const QByteArray& data, const QString& name)
{
    pugi::xml_document doc;
    // parse_default drops the XML declaration, so it is asked for here; otherwise its standalone
    // attribute would be lost on saving.
    if (!doc.load_buffer(data.constData(), static_cast<size_t>(data.size()),
                         pugi::parse_default | pugi::parse_declaration))
        throw TemplateError(QStringLiteral("The template's part %1 is not valid XML").arg(name));
    return doc;
}

// Adds the image relationships to the part's relationship file (made when the
// part had none).
QByteArray add_relations(const std::optional<QByteArray>& existing, const QString& name,
                         const std::vector<std::pair<QString, QString>>& relations)
{
    pugi::xml_document doc;
    if (existing) {
        doc = load(*existing, name);
    } else {
        auto decl = doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        decl.append_attribute("standalone") = "yes";
        doc.append_child("Relationships").append_attribute("xmlns") =
            "http://schemas.openxmlformats.org/package/2006/relationships";
    }
    // Passes over the declaration to the root element. New entries go after the existing ones,
    // whose ids they must not repeat; first_free_relation sees to that.
    pugi::xml_node root = doc.document_element();
    for (const auto& [id, target] : relations) {
        pugi::xml_node r = root.append_child("Relationship");
        r.append_attribute("Id") = id.toUtf8().constData();
        r.append_attribute("Type") = IMAGE_REL;
        r.append_attribute("Target") = target.toUtf8().constData();
    }
    return save(doc);
}

// The first free number n for relationship ids "rIdTvImg{n}" in an existing
// relationship file.
int first_free_relation(const std::optional<QByteArray>& existing)
{
    if (!existing)
        return 1;
    // Scans the raw bytes and ends one above the highest number found, without filling gaps:
    // rIdTvImg2 and rIdTvImg7 give 8.
    int next = 1;
    const QByteArray prefix = "rIdTvImg";
    qsizetype at = 0;
    while ((at = existing->indexOf(prefix, at)) >= 0) {
        at += prefix.size();
        qsizetype end = at;
        while (end < existing->size() && std::isdigit(static_cast<unsigned char>(existing->at(end))))
            ++end;
        // A prefix without digits reads as 0 and gives 1, which changes nothing.
        next = std::max(next, existing->mid(at, end - at).toInt() + 1);
    }
    return next;
}

QByteArray add_content_types(const QByteArray& data, const Media& media)
{
    pugi::xml_document doc = load(data, QStringLiteral("[Content_Types].xml"));
    pugi::xml_node root = doc.document_element();
    // Adds a default type when the extension has none yet, since an extension may be listed just
    // once. Case is ignored, so an entry for PNG counts for png and keeps its type.
    const auto ensure = [&](const char* ext, const char* type) {
        for (pugi::xml_node d : root.children("Default"))
            if (QString::fromUtf8(d.attribute("Extension").value())
                    .compare(QString::fromLatin1(ext), Qt::CaseInsensitive) == 0)
                return;
        pugi::xml_node d = root.prepend_child("Default");
        d.append_attribute("Extension") = ext;
        d.append_attribute("ContentType") = type;
    };
    if (media.png)
        ensure("png", "image/png");
    if (media.jpeg)
        ensure("jpeg", "image/jpeg");
    return save(doc);
}

} // namespace

// The compiled form is shared and const: rendering reads it and works on a copy of its package.
DocxTemplate::DocxTemplate(std::shared_ptr<const Compiled> compiled)
    : compiled_(std::move(compiled))
{ }

DocxTemplate::~DocxTemplate() = default;

DocxTemplate DocxTemplate::parse(const QByteArray& docx)
{
    // Without a list for the errors, the first fault in the template is raised as an exception.
    return DocxTemplate(docx::compile(docx, nullptr));
}

namespace {

// The template's package with every part rendered. A part's markup goes into the package, or into
// the device `sink` gives for its index when that gives one (the package then keeps the template's
// own bytes for it, to be replaced when the archive is written).
DocxPackage render_package(const DocxTemplate::Compiled& t, const TemplateValue::Map& context,
                           const std::function<QIODevice*(int)>& sink)
{
    // Cheap, as Qt's containers share their data until one side changes it. The template's own
    // package stays as it was for the next rendering.
    DocxPackage package = t.package;
    Media media;
    int docpr = 0;
    // Keeps references to media and docpr, which live outside the loop so that pictures are shared
    // and ids run on across the parts.
    Renderer renderer(t, context, media, docpr);
    qint64 total = 0;
    for (int i = 0; i < static_cast<int>(t.parts.size()); ++i) {
        const docx::CompiledPart& part = t.parts[static_cast<size_t>(i)];
        const QString rels = rels_name(part.name);
        // Read before rendering, because its highest image id decides where the new ones start;
        // the same bytes are extended below.
        const std::optional<QByteArray> existing_rels = package.part(rels);
        renderer.set_first_relation(first_free_relation(existing_rels));
        QIODevice* device = sink ? sink(i) : nullptr;
        QByteArray xml = renderer.render(part, device);
        total += renderer.rendered_size();
        // The renderer caps one part at a time, this caps their sum. Pictures are not counted.
        if (total > DocxTemplate::MAX_OUTPUT_BYTES)
            throw TemplateError(QStringLiteral("The document would be too large"));
        if (!device)
            package.set_part(part.name, xml);
        if (!renderer.relations().empty())
            package.set_part(rels, add_relations(existing_rels, rels, renderer.relations()));
    }
    // Waits until the loop is done, as any part may bring pictures. The word/ in front matches the
    // relationship targets, which are relative to that folder.
    for (const Media::File& file : media.files)
        package.set_part(QStringLiteral("word/") + file.name, file.data);
    if (!media.files.empty()) {
        // Asked for only when there are pictures, so a template without this part can still render
        // text.
        const std::optional<QByteArray> types = package.part(QStringLiteral("[Content_Types].xml"));
        if (!types)
            throw TemplateError(QStringLiteral("The template has no [Content_Types].xml"));
        package.set_part(QStringLiteral("[Content_Types].xml"), add_content_types(*types, media));
    }
    return package;
}

} // namespace

QByteArray DocxTemplate::render(const TemplateValue::Map& context) const
{
    return render_package(*compiled_, context, nullptr).write();
}

void DocxTemplate::render_to_file(const TemplateValue::Map& context, const QString& path) const
{
    // The rendered parts go through temporary files rather than memory: a large study's document
    // part runs to a hundred megabytes and more.
    const Compiled& t = *compiled_;
    // Declared before files and so destroyed after them: the folder is removed once the files are
    // closed, on an exception as well.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error(
            QStringLiteral("Cannot create a temporary folder: %1").arg(scratch.errorString()).toStdString());
    std::vector<std::unique_ptr<QFile>> files;
    QList<DocxPackage::FilePart> from_files;
    const DocxPackage package = render_package(t, context, [&](int index) -> QIODevice* {
        // Named by index, because part names contain slashes.
        auto file = std::make_unique<QFile>(scratch.filePath(QString::number(index)));
        if (!file->open(QIODevice::WriteOnly))
            throw std::runtime_error(
                QStringLiteral("Cannot write a temporary file: %1").arg(file->errorString()).toStdString());
        from_files.append({t.parts[static_cast<size_t>(index)].name, file->fileName()});
        files.push_back(std::move(file));
        // Stays valid while the vector grows, which moves the unique_ptrs and not the files they
        // own.
        return files.back().get();
    });
    for (const auto& file : files) {
        // libzip opens these files by name in write_file, so what QFile still buffers must be
        // written out first. The flush is checked separately because close returns no result.
        if (!file->flush())
            throw std::runtime_error(
                QStringLiteral("Cannot write a temporary file: %1").arg(file->errorString()).toStdString());
        file->close();
    }
    package.write_file(path, from_files);
}

} // namespace tolvane

// The Word template engine: tags, expressions, blocks over paragraphs, rows,
// cells and runs, rich text, cell shading, images, errors and the template
// check, on documents built in code.
#include "cli_runner.h"
#include "docx/docx_package.h"
#include "docx/docx_template.h"
#include "docx/template_error.h"
#include "docx_test_support.h"
#include "test_main.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// One paragraph with one run holding the text, escaped as Word writes it.
QString para(const QString& text, const QString& run_props = QString())
{
    // Escaping lets a test pass plain text such as "a < b" without breaking the part. The space
    // attribute keeps leading and trailing blanks, and the run properties come first because a
    // run's w:rPr has to precede its content.
    return QStringLiteral("<w:p><w:r>") + run_props + QStringLiteral("<w:t xml:space=\"preserve\">") +
        text.toHtmlEscaped() + QStringLiteral("</w:t></w:r></w:p>");
}

// The properties are bare markup, wrapped in w:tcPr only when there are some. The text becomes one
// paragraph, since a cell has to contain at least one.
QString cell(const QString& text, const QString& props = QString())
{
    return QStringLiteral("<w:tc>") +
        (props.isEmpty() ? QString() : QStringLiteral("<w:tcPr>") + props + QStringLiteral("</w:tcPr>")) + para(text) +
        QStringLiteral("</w:tc>");
}

QString row(const QStringList& cells)
{
    return QStringLiteral("<w:tr>") + cells.join(QString()) + QStringLiteral("</w:tr>");
}

// The properties and grid stay empty but present, because the schema expects both before the first
// row.
QString table(const QStringList& rows)
{
    return QStringLiteral("<w:tbl><w:tblPr/><w:tblGrid/>") + rows.join(QString()) + QStringLiteral("</w:tbl>");
}

// Text that is not a JSON object logs a warning and gives an empty map, so a typing error in a
// test then shows up as missing values.
TemplateValue::Map context(const char* json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    if (!doc.isObject())
        qWarning("bad test JSON: %s", json);
    return TemplateValue::from_json(doc.object()).to_map();
}

// Takes a body through the full path: fixture, parse, render. Errors of either step leave as
// exceptions for the caller to catch.
QByteArray render(const QString& body, const TemplateValue::Map& values, const QMap<QString, QString>& extra = {})
{
    return DocxTemplate::parse(test::make_docx(body, extra)).render(values);
}

// A missing document part gives empty bytes, which load_xml() then reports as not well-formed.
QByteArray document_xml(const QByteArray& docx)
{
    return test::read_docx(docx).value(QStringLiteral("word/document.xml"));
}

// A plain red picture of the given pixel size. The format picks the encoder, so passing "BMP"
// gives BMP bytes in spite of the function's name.
QByteArray png_image(int w, int h, const char* format = "PNG")
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Used to check element order. A text node has no name and would appear as an empty string.
QStringList child_names(pugi::xml_node n)
{
    QStringList names;
    for (pugi::xml_node c : n.children())
        names << QString::fromUtf8(c.name());
    return names;
}

} // namespace

// Qt Test runs the private slots in order. A slot ending in _data fills the table for the slot
// named without that ending, which then runs once per row. A new test needs its declaration here
// to be run.
class TestDocxTemplate final : public QObject
{
    Q_OBJECT

private slots:
    void paragraph_text_data();
    void paragraph_text();
    void line_breaks_keep_the_run_properties();
    void tags_split_over_runs_are_joined();
    void table_rows_columns_and_shading();
    void run_blocks_and_nested_loops();
    void rich_text_runs();
    void images_in_body_and_header();
    void headers_footers_and_text_boxes();
    void errors_name_the_tag_and_paragraph_data();
    void errors_name_the_tag_and_paragraph();
    void parse_once_render_many();
    void template_check();
    void xml_parts_are_capped_data();
    void xml_parts_are_capped();
    void runaway_loops_stop_naming_their_loop_data();
    void runaway_loops_stop_naming_their_loop();
    void check_warns_of_deeply_nested_loops_data();
    void check_warns_of_deeply_nested_loops();
    void render_to_file_replaces_whole();
    void refuses_what_is_not_a_document();
};

// Each row holds body markup, the values as JSON and the expected text in the form of
// paragraph_texts(), where '|' separates paragraphs.
void TestDocxTemplate::paragraph_text_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");

    const auto p = [](const char* text) { return para(QString::fromUtf8(text)); };
    // The value has to be escaped when it is written into the XML. Raw, its "&" and "<" would
    // leave a part that cannot be parsed; escaped twice, the entities would show in the text.
    QTest::newRow("value escaped") << p("{{ name }}") << R"({"name": "A & B < C > D"})"
                                   << "A & B < C > D";
    // A lookup on a missing value gives another missing value instead of an error, so even
    // missing.deeper[2] ends as empty text.
    QTest::newRow("null and missing are empty")
        << p("[{{ none }}][{{ missing }}][{{ missing.deeper[2] }}]") << R"({"none": null})"
        << "[][][]";
    // A JSON escape takes exactly four hex digits, so this reads a, U+0001, b, U+000B, c, U+FFFF,
    // d. XML 1.0 does not allow the three odd characters, and dropping them leaves "abcd".
    QTest::newRow("forbidden characters dropped") << p("{{ t }}") << "{\"t\": \"a\\u0001b\\u000bc\\uffffd\"}"
                                                  << "abcd";
    QTest::newRow("tab") << p("{{ t }}") << R"({"t": "a\tb"})"
                         << "a\tb";
    // Arithmetic follows Python: "/" gives a float (3.5), "//" rounds down (3), and "%" takes the
    // sign of the divisor, so -7 % 3 is 2 where C++ would give -1. The last sum shows that floats
    // are written with enough digits to read back the same number.
    QTest::newRow("numbers") << p("{{ 1 + 2 * 3 }} {{ 7 / 2 }} {{ 7 // 2 }} {{ "
                                  "-7 % 3 }} {{ 2 ** 3 }} {{ 0.1 + 0.2 }}")
                             << "{}"
                             << "7 3.5 3 2 8 0.30000000000000004";
    // Division gives a float even when it comes out even, and a whole float keeps its ".0": 4 / 2
    // is written "2.0", not "2".
    QTest::newRow("whole float") << p("{{ 4 / 2 }} {{ n }}") << R"({"n": 2.5})"
                                 << "2.0 2.5";
    // "~" turns both sides into text first, and a true value is written "True" as in Python.
    QTest::newRow("concatenation") << p("{{ 'x' ~ n ~ flag }}") << R"({"n": 3, "flag": true})"
                                   << "x3True";
    // "and" and "or" return one of their operands, not a truth value: with a = 0 and b = "yes", "a
    // and b" is 0 and "a or b" is yes. An integer equals a float of the same value, so 3 == 3.0 is
    // True.
    QTest::newRow("logic and comparisons") << p("{{ not a }} {{ a and b }} {{ a or b }} {{ 3 > 2 and 'a' < 'b' }} "
                                                "{{ n == 3.0 }} {{ n != 3 }}")
                                           << R"({"a": 0, "b": "yes", "n": 3})"
                                           << "True 0 yes True True False";
    // "in" looks for an element in a list, a substring in a text and a key in a map.
    QTest::newRow("in") << p("{{ 'b' in items }} {{ 'z' not in items }} {{ 'ell' "
                             "in 'hello' }} {{ 'k' in m }}")
                        << R"({"items": ["a", "b"], "m": {"k": 1}})"
                        << "True True True True";
    // A negative index counts from the end, so [-1] is 30. Index 9 is past the end of the three
    // elements and gives empty text, which is why the expected string ends in a blank.
    QTest::newRow("access") << p("{{ m.list[1] }} {{ m['key'] }} {{ m.list[-1] }} {{ m.list[9] }}")
                            << R"({"m": {"list": [10, 20, 30], "key": "v"}})"
                            << "20 v 30 ";
    // Title case also lowers the rest of each word, so "wOrld" becomes "World". Replacing is
    // case-sensitive and leaves the capital O alone. Rounding without a number of digits still
    // gives a float, 3.0.
    QTest::newRow("filters") << p("{{ s|upper }} {{ s|lower }} {{ s|title }} {{ items|length }} {{ "
                                  "s|length }} "
                                  "{{ items|join(', ') }} {{ s|replace('o', '0') }} {{ x|round(2) }} "
                                  "{{ x|round }}")
                             << R"({"s": "hello wOrld", "items": ["a", "b", "c"], "x": 2.567})"
                             << "HELLO WORLD hello world Hello World 3 11 a, b, c hell0 wOrld 2.57 "
                                "3.0";
    // With one argument the default stands in for a missing value; the second argument true
    // extends it to empty ones. The "e" filter must not add a second escaping to the one done on
    // writing, so "<b>" comes out unchanged.
    QTest::newRow("default and e") << p("{{ missing|default('none') }} {{ "
                                        "empty|default('x', true) }} {{ s|e }}")
                                   << R"({"empty": "", "s": "<b>"})"
                                   << "none x <b>";
    QTest::newRow("conditional expression") << p("{{ 'yes' if flag else 'no' }}") << R"({"flag": false})"
                                            << "no";
    // An empty list and an empty text both count as false.
    QTest::newRow("truthiness") << p("{% if items %}full{% else %}empty{% endif "
                                     "%}{% if '' %}!{% endif %}")
                                << R"({"items": []})"
                                << "empty";
    // With n = 3 the first test fails and the second holds, so the else branch must not run as
    // well.
    QTest::newRow("inline elif") << p("{% if n > 5 %}big{% elif n > 1 %}mid{% else %}small{% endif %}") << R"({"n": 3})"
                                 << "mid";
    QTest::newRow("set") << p("{% set x = n * 2 %}{{ x }}") << R"({"n": 4})"
                         << "8";
    // loop.index starts at 1, and loop.length is 2 on both passes. Only the first pass writes the
    // comma, because loop.last is true on the second.
    QTest::newRow("inline loop and loop variables")
        << p("{% for i in items %}{{ loop.index }}{{ i }}{{ loop.length }}{% if "
             "not loop.last %},{% endif %}{% endfor %}")
        << R"({"items": ["a", "b"]})"
        << "1a2,2b2";
    // Each inner list is spread over k and v. A loop without passes runs its else branch, and
    // looping over none counts as such instead of raising an error.
    QTest::newRow("tuple unpacking and for-else") << p("{% for k, v in pairs %}{{ k }}={{ v }};{% endfor %}{% for x in "
                                                       "none %}x{% else %}none{% endfor %}")
                                                  << R"({"pairs": [["a", 1], ["b", 2]]})"
                                                  << "a=1;b=2;none";
    QTest::newRow("comment") << p("a{# a note #}b") << "{}"
                             << "ab";
    // The bytes are the UTF-8 forms of curly double and single quotes, which Word puts in while
    // one types. Inside a tag they have to delimit text like straight ones.
    QTest::newRow("curly quotes straightened")
        << p("{{ \xE2\x80\x9Cx\xE2\x80\x9D ~ \xE2\x80\x98y\xE2\x80\x99 }}") << "{}"
        << "xy";
    // There is no white space around these tags, so the row shows only that the dashes are
    // accepted as part of the delimiters.
    QTest::newRow("trim dashes accepted") << p("{%- if true -%}a{%- endif -%}") << "{}"
                                          << "a";

    // Paragraphs holding a {%p %} tag disappear with their tag, and only those between them
    // repeat. A leftover one would show as an extra empty entry between the bars.
    QTest::newRow("paragraph loop") << (p("before") + p("{%p for r in rows %}") + p("{{ r.name }}") +
                                        p("{%p endfor %}") + p("after"))
                                    << R"({"rows": [{"name": "one"}, {"name": "two"}]})"
                                    << "before|one|two|after";
    // Both tag paragraphs go away even without a single pass, leaving just "end".
    QTest::newRow("missing list is an empty loop")
        << (p("{%p for r in rows %}") + p("{{ r }}") + p("{%p endfor %}") + p("end")) << "{}"
        << "end";
    // The inner list is looked up anew for each node. N2 has no devices and adds only its name,
    // and loop.index starts over for N3, giving "- c 1" instead of "- c 3".
    QTest::newRow("nested paragraph loops")
        << (p("{%p for n in nodes %}") + p("{{ n.name }}") + p("{%p for d in n.devs %}") +
            p("- {{ d }} {{ loop.index }}") + p("{%p endfor %}") + p("{%p endfor %}"))
        << R"({"nodes": [{"name": "N1", "devs": ["a", "b"]}, {"name": "N2", "devs": []}, {"name": "N3", "devs": ["c"]}]})"
        << "N1|- a 1|- b 2|N2|N3|- c 1";
    QTest::newRow("paragraph if, elif and else") << (p("{%p if n == 1 %}") + p("one") + p("{%p elif n == 2 %}") +
                                                     p("two") + p("{%p else %}") + p("many") + p("{%p endif %}"))
                                                 << R"({"n": 2})"
                                                 << "two";
    // A {%p %} tag takes its whole paragraph with it, including the "x" and "y" around it.
    QTest::newRow("tag text in a prefixed paragraph is dropped")
        << (p("x {%p if true %} y") + p("kept") + p("{%p endif %}")) << "{}"
        << "kept";
}

void TestDocxTemplate::paragraph_text()
{
    QFETCH(QString, body);
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QByteArray out;
    // Catches what the engine throws so that the failing row reports the message instead of an
    // unexpected exception.
    try {
        out = render(body, context(json.toUtf8().constData()));
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    QCOMPARE(test::paragraph_texts(document_xml(out)), expected);
}

// A line break inside a value has to become w:br elements within the same run, so that the bold
// setting keeps applying to the later lines. The value has one "\n" and one "\r\n", and each
// counts as a single break.
void TestDocxTemplate::line_breaks_keep_the_run_properties()
{
    const QByteArray xml = document_xml(render(para(QStringLiteral("{{ t }}"), QStringLiteral("<w:rPr><w:b/></w:rPr>")),
                                               context(R"({"t": "one\ntwo\r\nthree"})")));
    pugi::xml_document doc;
    QVERIFY(test::load_xml(doc, xml));
    const pugi::xml_node run = doc.select_node("//w:r").node();
    QVERIFY(run.child("w:rPr").child("w:b"));
    // The exact order matters: properties first, then three texts with two breaks between them.
    QCOMPARE(child_names(run),
             (QStringList{QStringLiteral("w:rPr"), QStringLiteral("w:t"), QStringLiteral("w:br"), QStringLiteral("w:t"),
                          QStringLiteral("w:br"), QStringLiteral("w:t")}));
    QCOMPARE(test::paragraph_texts(xml), QStringLiteral("one\ntwo\nthree"));
    // One run in the whole document shows that the value was not spread over new runs.
    QCOMPARE(doc.select_nodes("//w:r").size(), size_t(1));
}

void TestDocxTemplate::tags_split_over_runs_are_joined()
{
    // Word's way: the tag spread over runs of different formatting with proofing
    // marks between.
    const QString body = QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">Name: {</w:t></w:r><w:proofErr "
                                        "w:type=\"spellStart\"/>"
                                        "<w:r><w:rPr><w:i/></w:rPr><w:t>{ na</w:t></w:r><w:r><w:t>me "
                                        "}</w:t></w:r><w:proofErr w:type=\"spellEnd\"/>"
                                        "<w:r><w:t xml:space=\"preserve\">} and { {</w:t></w:r></w:p>"
                                        "<w:p><w:r><w:t>{%p if</w:t></w:r><w:r><w:t xml:space=\"preserve\"> show "
                                        "%}</w:t></w:r></w:p>"
                                        "<w:p><w:r><w:t>shown</w:t></w:r></w:p><w:p><w:r><w:t>{%p endif "
                                        "%}</w:t></w:r></w:p>");
    // Joined, the first paragraph reads "Name: {{ name }} and { {". Even the opening and closing
    // braces are divided between runs. The last two braces have a blank between them, so they open
    // no tag and stay as text.
    const QByteArray xml = document_xml(render(body, context(R"({"name": "Ann", "show": true})")));
    QCOMPARE(test::paragraph_texts(xml), QStringLiteral("Name: Ann and { {|shown"));
}

void TestDocxTemplate::table_rows_columns_and_shading()
{
    // The rows holding {%tr %} tags and the cells holding {%tc %} tags are removed with their
    // tags. The row between the first pair repeats down the table, and the cell between the second
    // pair repeats across its row.
    const QString body = table({
        row({cell(QStringLiteral("Node")), cell(QStringLiteral("Severity"))}),
        row({cell(QStringLiteral("{%tr for r in rows %}"))}),
        row({cell(QStringLiteral("{{ r.node }}")),
             cell(QStringLiteral("{{ r.sev }}{% cellbg r.fill %}"),
                  QStringLiteral("<w:tcW w:w=\"100\"/><w:vAlign w:val=\"center\"/>"))}),
        row({cell(QStringLiteral("{%tr endfor %}"))}),
        row({cell(QStringLiteral("{%tc for c in cols %}")), cell(QStringLiteral("{{ c }}")),
             cell(QStringLiteral("{%tc endfor %}"))}),
    });
    // The three fill values cover the cases for shading: a proper colour with "#", a text that is
    // no colour, and null.
    const QByteArray xml = document_xml(render(
        body,
        context(
            R"({"rows": [{"node": "N1", "sev": "High", "fill": "#ff9800"}, {"node": "N2", "sev": "", "fill": "bad"},
                                    {"node": "N3", "sev": "Low", "fill": null}], "cols": ["a", "b", "c"]})")));
    pugi::xml_document doc;
    QVERIFY(test::load_xml(doc, xml));
    const pugi::xpath_node_set rows = doc.select_nodes("//w:tr");
    QCOMPARE(rows.size(), size_t(5)); // header, three rows, the column row
    // N2 has an empty severity, but its cell keeps its paragraph, hence the two bars after "N2".
    QCOMPARE(test::paragraph_texts(xml), QStringLiteral("Node|Severity|N1|High|N2||N3|Low|a|b|c"));
    QStringList fills;
    for (const pugi::xpath_node& shd : doc.select_nodes("//w:tcPr/w:shd"))
        fills << QString::fromUtf8(shd.node().attribute("w:fill").value());
    // The colour loses its "#" and is written in capitals. The unusable text and the null both end
    // as "auto". The header cells have no cellbg tag and so add nothing to this list.
    QCOMPARE(fills, (QStringList{QStringLiteral("FF9800"), QStringLiteral("auto"), QStringLiteral("auto")}));
    // Shading sits in schema order: after the width, before the vertical
    // alignment.
    const pugi::xml_node tcpr = doc.select_node("//w:tcPr[w:shd]").node();
    QCOMPARE(child_names(tcpr),
             (QStringList{QStringLiteral("w:tcW"), QStringLiteral("w:shd"), QStringLiteral("w:vAlign")}));
    // "clear" means no pattern, so just the fill colour shows.
    QCOMPARE(QString::fromUtf8(tcpr.child("w:shd").attribute("w:val").value()), QStringLiteral("clear"));
}

void TestDocxTemplate::run_blocks_and_nested_loops()
{
    // {%r %} runs, a {%tr %} loop inside a {%p %} loop, and a cell whose only
    // paragraph a block removed (a cell must keep a paragraph).
    const QString body = QStringLiteral("<w:p><w:r><w:t>A</w:t></w:r><w:r><w:t>{%r if b "
                                        "%}</w:t></w:r><w:r><w:t>B</w:t></w:r>"
                                        "<w:r><w:t>{%r endif %}</w:t></w:r><w:r><w:t>C</w:t></w:r></w:p>") +
        para(QStringLiteral("{%p for g in groups %}")) + para(QStringLiteral("Group {{ g.name }}")) +
        table({row({cell(QStringLiteral("{%tr for i in g.items %}"))}), row({cell(QStringLiteral("{{ i }}"))}),
               row({cell(QStringLiteral("{%tr endfor %}"))}),
               row({QStringLiteral("<w:tc>") + para(QStringLiteral("{%p if false %}")) + para(QStringLiteral("gone")) +
                    para(QStringLiteral("{%p endif %}")) + QStringLiteral("</w:tc>")})}) +
        para(QStringLiteral("{%p endfor %}"));
    // The value b is false, so the run holding "B" goes while its neighbours "A" and "C" stay in
    // one paragraph.
    const QByteArray xml = document_xml(render(
        body,
        context(R"({"b": false, "groups": [{"name": "1", "items": ["x", "y"]}, {"name": "2", "items": ["z"]}]})")));
    pugi::xml_document doc;
    QVERIFY(test::load_xml(doc, xml));
    // Each group gives its heading, one row per item and then an empty entry for the cell whose
    // block was removed. That empty entry makes the double bar after "y" and the single one at the
    // end.
    QCOMPARE(test::paragraph_texts(xml), QStringLiteral("AC|Group 1|x|y||Group 2|z|"));
    // The table lies between the {%p %} tags, so it is copied whole, once for each of the two
    // groups.
    QCOMPARE(doc.select_nodes("//w:tbl").size(), size_t(2));
    // Word treats a cell that does not end in a paragraph as damage, so the last child is checked
    // in each cell, including the emptied one.
    for (const pugi::xpath_node& tc : doc.select_nodes("//w:tc"))
        QCOMPARE(QString::fromUtf8(tc.node().last_child().name()), QStringLiteral("w:p"));
}

// A {{r %}-style rich value replaces its tag with runs of their own formatting, while the plain
// text before and after the tag stays in place.
void TestDocxTemplate::rich_text_runs()
{
    const QByteArray xml = document_xml(
        render(para(QStringLiteral("Severity: {{r rt }} done")),
               context(
                   R"({"rt": {"rich": [{"text": "High", "bold": true, "color": "#ffffff", "size": 8, "underline": true,
                                        "font": "Arial", "highlight": "yellow", "italic": true, "strike": true},
                                       {"text": "\n"}, {"text": "P: Major", "color": "not a colour"}]}})")));
    pugi::xml_document doc;
    QVERIFY(test::load_xml(doc, xml));
    // The middle piece holds just a line break, which comes back as "\n" between the two formatted
    // texts.
    QCOMPARE(test::paragraph_texts(xml), QStringLiteral("Severity: High\nP: Major done"));
    const pugi::xml_node rpr = doc.select_node("//w:r[w:t='High']/w:rPr").node();
    // The schema fixes the order of elements within w:rPr, so they have to come out in this
    // sequence whatever order the JSON gives them in.
    QCOMPARE(child_names(rpr),
             (QStringList{QStringLiteral("w:rFonts"), QStringLiteral("w:b"), QStringLiteral("w:i"),
                          QStringLiteral("w:strike"), QStringLiteral("w:color"), QStringLiteral("w:sz"),
                          QStringLiteral("w:szCs"), QStringLiteral("w:highlight"), QStringLiteral("w:u")}));
    QCOMPARE(QString::fromUtf8(rpr.child("w:color").attribute("w:val").value()), QStringLiteral("FFFFFF"));
    // Word stores font sizes in half points, so size 8 is written as 16.
    QCOMPARE(QString::fromUtf8(rpr.child("w:sz").attribute("w:val").value()), QStringLiteral("16"));
    // A malformed colour is left out rather than written into the document.
    QVERIFY(!doc.select_node("//w:r[w:t='P: Major']/w:rPr/w:color"));
    // Every run is a sibling in the paragraph: none is nested in another.
    QVERIFY(doc.select_nodes("//w:r//w:r").empty());
}

void TestDocxTemplate::images_in_body_and_header()
{
    TemplateValue::Map values;
    // The last two fields are the width and height in centimetres. One of them may be left open
    // and then follows from the picture's proportions.
    values.insert(QStringLiteral("logo"), InlineImage{png_image(200, 100), std::nullopt, 2.5});
    values.insert(QStringLiteral("bmp"), InlineImage{png_image(10, 10, "BMP"), 1.0, std::nullopt});
    // Two elements make the loop show the BMP twice, which is needed to see that repeated pictures
    // get distinct ids but share one stored file.
    values.insert(QStringLiteral("items"), TemplateValue::List{1, 2});
    const QString body = para(QStringLiteral("{{ logo }}")) + para(QStringLiteral("{%p for i in items %}")) +
        para(QStringLiteral("{{ bmp }}")) + para(QStringLiteral("{%p endfor %}"));
    // The header shows the same logo as the body, so one picture is used from two parts that each
    // have their own relationships.
    const QByteArray out = render(
        body, values, {{QStringLiteral("word/header1.xml"), test::header_part(para(QStringLiteral("{{ logo }}")))}});
    const QMap<QString, QByteArray> parts = test::read_docx(out);

    pugi::xml_document doc, header, rels, header_rels, types;
    QVERIFY(test::load_xml(doc, parts.value(QStringLiteral("word/document.xml"))));
    QVERIFY(test::load_xml(header, parts.value(QStringLiteral("word/header1.xml"))));
    QVERIFY(test::load_xml(rels, parts.value(QStringLiteral("word/_rels/document.xml.rels"))));
    QVERIFY(test::load_xml(header_rels, parts.value(QStringLiteral("word/_rels/header1.xml.rels"))));
    QVERIFY(test::load_xml(types, parts.value(QStringLiteral("[Content_Types].xml"))));

    // 2.5 cm high, the width from the picture's 2:1 ratio; 1 cm wide square.
    const pugi::xml_node extent = doc.select_node("//wp:inline/wp:extent").node();
    // Drawing sizes are in EMU, 360,000 to the centimetre: 2.5 cm gives 900,000, and twice that is
    // the width of 1,800,000.
    QCOMPARE(QString::fromUtf8(extent.attribute("cy").value()), QStringLiteral("900000"));
    QCOMPARE(QString::fromUtf8(extent.attribute("cx").value()), QStringLiteral("1800000"));
    // One logo and two passes of the loop with the BMP.
    QCOMPARE(doc.select_nodes("//wp:inline").size(), size_t(3));

    // Relationships in the part that shows the image; ids unique over the
    // document.
    QSet<QString> ids;
    // Relationship ids hold only within their own part, so an id found in the header is looked up
    // in the header's relationships. Targets are relative to the word folder, which is why the
    // prefix is put back before looking for the stored file. The search by local name works
    // whichever prefix the drawing uses.
    for (pugi::xml_document* part : {&doc, &header})
        for (const pugi::xpath_node& blip : part->select_nodes("//*[local-name()='blip']")) {
            const QString embed = QString::fromUtf8(blip.node().attribute("r:embed").value());
            pugi::xml_document& r = part == &doc ? rels : header_rels;
            const pugi::xml_node rel = r.document_element().find_child_by_attribute("Id", embed.toUtf8().constData());
            QVERIFY2(rel, qPrintable(embed));
            QVERIFY(parts.contains(QStringLiteral("word/") + QString::fromUtf8(rel.attribute("Target").value())));
        }
    // One set is shared by both parts, so a header that started its numbering again would be
    // caught here.
    for (pugi::xml_document* part : {&doc, &header})
        for (const pugi::xpath_node& pr : part->select_nodes("//wp:docPr")) {
            const QString id = QString::fromUtf8(pr.node().attribute("id").value());
            QVERIFY2(!ids.contains(id), qPrintable(id));
            ids.insert(id);
        }
    // Three pictures in the body and one in the header.
    QCOMPARE(ids.size(), 4);
    // The logo is stored once; the BMP became PNG; PNG has its content type.
    QStringList media;
    for (const QString& name : parts.keys())
        if (name.startsWith(QStringLiteral("word/media/")))
            media << name;
    // Four uses, two files: the logo is shared by body and header, the BMP by the two passes of
    // the loop.
    QCOMPARE(media.size(), 2);
    for (const QString& name : media) {
        QVERIFY(name.endsWith(QStringLiteral(".png")));
        // Checks the PNG signature in the bytes, since a BMP that was only renamed would pass the
        // check of the ending.
        QVERIFY(parts.value(name).startsWith("\x89PNG"));
    }
    QVERIFY(types.select_node("//Default[@Extension='png'][@ContentType='image/png']"));
}

void TestDocxTemplate::headers_footers_and_text_boxes()
{
    // Word stores a text box twice, as a modern drawing and as an older fallback, and a reader
    // picks one of them. Both %1 places receive the same paragraph, so a tag filled in one copy
    // only would be noticed.
    const QString box = QStringLiteral("<w:p><w:r><mc:AlternateContent><mc:Choice "
                                       "Requires=\"wps\"><w:drawing><w:txbxContent>%1</w:txbxContent>"
                                       "</w:drawing></"
                                       "mc:Choice><mc:Fallback><w:pict><v:textbox><w:txbxContent>%1</"
                                       "w:txbxContent></v:textbox></w:pict>"
                                       "</mc:Fallback></mc:AlternateContent></w:r></w:p>")
                            .arg(para(QStringLiteral("box {{ doc }}")));
    const QByteArray out =
        render(box, context(R"({"doc": "MIN-004", "page": "p"})"),
               {{QStringLiteral("word/header1.xml"), test::header_part(para(QStringLiteral("Doc {{ doc }}")))},
                {QStringLiteral("word/footer2.xml"), test::header_part(para(QStringLiteral("F {{ page }}")), true)}});
    const QMap<QString, QByteArray> parts = test::read_docx(out);
    // Two entries for the two copies, then the empty one of the paragraph around them, since
    // paragraph_texts() lists a holding paragraph after its contents.
    QCOMPARE(test::paragraph_texts(parts.value(QStringLiteral("word/document.xml"))),
             QStringLiteral("box MIN-004|box MIN-004|"));
    QCOMPARE(test::paragraph_texts(parts.value(QStringLiteral("word/header1.xml"))), QStringLiteral("Doc MIN-004"));
    QCOMPARE(test::paragraph_texts(parts.value(QStringLiteral("word/footer2.xml"))), QStringLiteral("F p"));
}

// The tag and paragraph columns hold the exact text expected, the message column only a fragment
// of it. An empty paragraph column means that it is not compared.
void TestDocxTemplate::errors_name_the_tag_and_paragraph_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown tag") << para(QStringLiteral("Rows {% endfro %} here")) << "{% endfro %}"
                                 << "Rows {% endfro %} here"
                                 << "Unknown tag";
    QTest::newRow("bad expression") << para(QStringLiteral("Total {{ a + }}")) << "{{ a + }}"
                                    << "Total {{ a + }}"
                                    << "Expected a value";
    QTest::newRow("unknown filter") << para(QStringLiteral("{{ a|shout }}")) << "{{ a|shout }}"
                                    << "{{ a|shout }}"
                                    << "Unknown filter 'shout'";
    // Without closing braces the reported tag runs from its opening braces to the end of the
    // paragraph.
    QTest::newRow("unclosed tag") << para(QStringLiteral("Name {{ name")) << "{{ name"
                                  << "Name {{ name"
                                  << "Unclosed tag";
    // The error is known only at the end of the document, yet it has to name the tag that opened
    // the block, where the user can act on it.
    QTest::newRow("block never closed") << (para(QStringLiteral("{%p for r in rows %}")) + para(QStringLiteral("x")))
                                        << "{%p for r in rows %}"
                                        << "{%p for r in rows %}"
                                        << "never closed";
    QTest::newRow("end without start") << para(QStringLiteral("a {% endif %}")) << "{% endif %}"
                                       << "a {% endif %}"
                                       << "closes no open";
    // A block opened by a paragraph tag cannot be closed by a tag inside running text. The error
    // points at the closing tag, and its message names the opening one.
    QTest::newRow("block ends at another level")
        << (para(QStringLiteral("{%p if x %}")) + para(QStringLiteral("x {% endif %}"))) << "{% endif %}"
        << "x {% endif %}"
        << "same level as {%p if x %}";
    // {%tr %} acts on the table row around it, and an ordinary paragraph has none.
    QTest::newRow("row tag outside a table") << para(QStringLiteral("{%tr for r in rows %}")) << "{%tr for r in rows %}"
                                             << "{%tr for r in rows %}"
                                             << "not inside a table row";
    // One block more than the limit allows. None of them is closed, so the expected message also
    // shows that the depth is noticed before the missing ends are.
    QString deep;
    for (int i = 0; i < DocxTemplate::MAX_BLOCK_DEPTH + 1; ++i)
        deep += QStringLiteral("{% if true %}");
    // A sum of 1,501 ones. Each " + 1" adds four characters, so the tag is 4 + 6,000 + 3 = 6,007
    // characters long. It serves both as the body and as the tag the error has to name.
    QString chain = QStringLiteral("{{ 1");
    for (int i = 0; i < 1500; ++i)
        chain += QStringLiteral(" + 1");
    chain += QStringLiteral(" }}");
    QTest::newRow("expression length cap") << para(chain) << chain << QString() << "Expression too long";
    QTest::newRow("nesting cap") << para(deep) << "{% if true %}" << QString() << "nested too deeply";
}

void TestDocxTemplate::errors_name_the_tag_and_paragraph()
{
    QFETCH(QString, body);
    QFETCH(QString, tag);
    QFETCH(QString, paragraph);
    QFETCH(QString, message);
    // Only parsing happens here, without any values, so these faults have to be found before a
    // report is rendered.
    try {
        DocxTemplate::parse(test::make_docx(body));
        QFAIL("no error");
    } catch (const TemplateError& e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.text()));
        QCOMPARE(e.tag(), tag);
        // The rows for the two limits leave this column empty because their paragraph is very
        // long.
        if (!paragraph.isEmpty())
            QCOMPARE(e.paragraph(), paragraph);
        QVERIFY(e.text().contains(tag));
    }
    // The check lists the same fault instead of raising it.
    const QList<TemplateFinding> findings = DocxTemplate::check(test::make_docx(body));
    // An empty list has to stop the test here, because first() on it is not allowed.
    QVERIFY(!findings.isEmpty());
    QCOMPARE(findings.first().kind, TemplateFinding::Kind::SyntaxError);
    QCOMPARE(findings.first().tag, tag);

    // Faults of rendering name their tag too.
    try {
        // The expression is valid, so parsing accepts it; the division by zero appears only once
        // the value is known. This part does not depend on the table and repeats for each row.
        render(para(QStringLiteral("Sum {{ 1 / zero }}")), context(R"({"zero": 0})"));
        QFAIL("no error");
    } catch (const TemplateError& e) {
        QCOMPARE(e.tag(), QStringLiteral("{{ 1 / zero }}"));
        QCOMPARE(e.paragraph(), QStringLiteral("Sum {{ 1 / zero }}"));
    }
}

void TestDocxTemplate::parse_once_render_many()
{
    // The template is const, so rendering may not leave values or pictures behind in it. The two
    // calls below use the same object to show that.
    const DocxTemplate t =
        DocxTemplate::parse(test::make_docx(para(QStringLiteral("{{ n }}")) + para(QStringLiteral("{{ img }}"))));
    TemplateValue::Map with_image = context(R"({"n": 1})");
    with_image.insert(QStringLiteral("img"), InlineImage{png_image(4, 4), 1.0, 1.0});
    const QByteArray first = t.render(with_image);
    const QByteArray second = t.render(context(R"({"n": 2})"));
    // A picture has no text and a missing value is empty, so the second paragraph reads the same
    // in both results. The checks on the parts below tell them apart.
    QCOMPARE(test::paragraph_texts(document_xml(first)), QStringLiteral("1|"));
    QCOMPARE(test::paragraph_texts(document_xml(second)), QStringLiteral("2|"));
    // The second rendering carries nothing of the first.
    const QMap<QString, QByteArray> parts = test::read_docx(second);
    // The name is the one the first rendering gave its picture, as the last check confirms.
    // Without that check, a change of naming would let this one pass for no reason.
    QVERIFY(!parts.contains(QStringLiteral("word/media/tv_image1.png")));
    QVERIFY(!parts.value(QStringLiteral("word/_rels/document.xml.rels")).contains("image"));
    QVERIFY(test::read_docx(first).contains(QStringLiteral("word/media/tv_image1.png")));
}

void TestDocxTemplate::template_check()
{
    // Holds names that must be reported next to names that must not: "projct_name" and "r.sevrity"
    // are misspelled, while "nickname" has a default, "loop" comes from the loop and "x" is set by
    // the template itself.
    const QString body = para(QStringLiteral("{{ project_name }} {{ projct_name }} {{ nickname|default('') }}")) +
        para(QStringLiteral("{%p for r in risk_register %}")) +
        para(QStringLiteral("{{ r.node }} {{ r.sevrity }} {{ loop.index }} {% "
                            "set x = r.node %}{{ x }}")) +
        para(QStringLiteral("{%p endfor %}")) + para(QStringLiteral("{{ projct_name }} {{ right_logo }}"));
    // The shape says which names a report provides. The values do not matter: right_logo is
    // present but empty and still counts as known. The single map in the list describes what the
    // loop variable r offers.
    TemplateValue::Map shape;
    shape.insert(QStringLiteral("project_name"), QString());
    shape.insert(QStringLiteral("right_logo"), TemplateValue());
    shape.insert(QStringLiteral("risk_register"),
                 TemplateValue::List{
                     TemplateValue::Map{{QStringLiteral("node"), QString()}, {QStringLiteral("severity"), QString()}}});
    const QList<TemplateFinding> findings = DocxTemplate::check(test::make_docx(body), shape);
    QStringList tags;
    for (const TemplateFinding& f : findings) {
        QCOMPARE(f.kind, TemplateFinding::Kind::MissingField);
        tags << f.tag;
    }
    // "projct_name" occurs twice in the body but is listed once, at its first place; the findings
    // follow the order of the document.
    QCOMPARE(tags, (QStringList{QStringLiteral("{{ projct_name }}"), QStringLiteral("{{ r.sevrity }}")}));
    QCOMPARE(DocxTemplate::describe_findings(findings),
             QStringLiteral("2 fields this report does not provide: {{ "
                            "projct_name }} {{ r.sevrity }}"));
    QVERIFY(DocxTemplate::check(test::make_docx(body)).isEmpty()); // without a shape: syntax only
    // No findings give no text, so a caller can tell from an empty string that there is nothing to
    // say.
    QCOMPARE(DocxTemplate::describe_findings({}), QString());
}

void TestDocxTemplate::xml_parts_are_capped_data()
{
    // The parts a template is parsed from: a document part of a few megabytes is normal; beyond
    // the cap a small archive could make us build gigabytes.
    QTest::addColumn<int>("document_mb");
    QTest::addColumn<int>("header_mb"); // each of two headers; 0: none
    QTest::addColumn<QString>("refused"); // the part named; empty: parses
    QTest::newRow("a 5 MB document part") << 5 << 0 << QString();
    QTest::newRow("a 9 MB document part") << 9 << 0 << u"word/document.xml"_s;
    // Document and first header pass at 7 MB each, so no single part is over its limit. The second
    // header brings the sum to about 21 MB, and it is the part named, which shows that the total
    // is capped too.
    QTest::newRow("three parts of 7 MB") << 7 << 7 << u"word/header2.xml"_s;
}

void TestDocxTemplate::xml_parts_are_capped()
{
    QFETCH(int, document_mb);
    QFETCH(int, header_mb);
    QFETCH(QString, refused);
    const QString paragraph = para(QStringLiteral("Paragraph {{ project_name }} with some words to fill the part"));
    // Whole paragraphs only: the integer division leaves the result slightly under the given size.
    // The text is plain ASCII, so its character count equals its size in bytes.
    const auto filled = [&](int mb) { return paragraph.repeated(mb * 1024 * 1024 / paragraph.size()); };
    QMap<QString, QString> extra;
    if (header_mb > 0) {
        extra.insert(QStringLiteral("word/header1.xml"), test::header_part(filled(header_mb)));
        extra.insert(QStringLiteral("word/header2.xml"), test::header_part(filled(header_mb)));
    }
    try {
        const DocxTemplate parsed = DocxTemplate::parse(test::make_docx(filled(document_mb), extra));
        // Reaching this line means the template was accepted, which is right only for rows that
        // name no refused part.
        QVERIFY2(refused.isEmpty(), "parsed");
    } catch (const TemplateError& e) {
        QVERIFY2(!refused.isEmpty(), qPrintable(e.text()));
        QVERIFY2(e.message().startsWith(QStringLiteral("The template is too large")), qPrintable(e.text()));
        // There is no tag to blame for a part that is too large, so the tag field carries the name
        // of the part instead.
        QCOMPARE(e.tag(), refused);
    }
}

void TestDocxTemplate::runaway_loops_stop_naming_their_loop_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("items"); // the length of the list "items"
    QTest::addColumn<QString>("stopped_in"); // the loop named; empty: renders
    QString nested;
    // Makes loops over a0 to a11, each going through the ten letters of a text, so no list has to
    // be supplied.
    for (int i = 0; i < 12; ++i)
        nested += QStringLiteral("{% for a") + QString::number(i) + QStringLiteral(" in \"abcdefghij\" %}");
    nested += QStringLiteral("{% endfor %}").repeated(12);
    // Ten passes on each of twelve levels make 10^12 innermost passes. They write nothing, so a
    // limit on the size of the output would not end this; the work itself has to be counted. The
    // innermost loop is the one named.
    QTest::newRow("twelve loops over a text, no output") << para(nested) << 0 << u"{% for a11 in \"abcdefghij\" %}"_s;
    // 3,000 times 3,000 is nine million passes from a list of modest length, too many although
    // each pass is cheap.
    QTest::newRow("a loop inside a loop over a long list, with output")
        << para(u"{% for a in items %}{% for b in items %}{{ a }}-{{ b }} {% endfor %}{% endfor %}"_s) << 3000
        << u"{% for b in items %}"_s;
    // Generous for a study: the minutes of the 28,800-consequence bench study take about 160,000 steps.
    QTest::newRow("a study's worth of rows") << para(u"{% for a in items %}{{ a }} {% endfor %}"_s) << 500000
                                             << QString();
}

void TestDocxTemplate::runaway_loops_stop_naming_their_loop()
{
    QFETCH(QString, body);
    QFETCH(int, items);
    QFETCH(QString, stopped_in);
    // The list holds 0 up to items - 1, so the last number is known for the check of the output
    // below.
    TemplateValue::List list;
    list.reserve(items);
    for (int i = 0; i < items; ++i)
        list.append(qint64(i));
    const TemplateValue::Map values{{QStringLiteral("items"), list}};
    try {
        const QByteArray docx = render(body, values);
        QVERIFY2(stopped_in.isEmpty(), "rendered");
        // The last number followed by its blank, "499999 " for the long row, shows that the loop
        // ran to its end and was not quietly cut short.
        QVERIFY(document_xml(docx).contains(QByteArray(QByteArray::number(items - 1) + ' ')));
    } catch (const TemplateError& e) {
        QVERIFY2(!stopped_in.isEmpty(), qPrintable(e.text()));
        QVERIFY2(e.message().startsWith(QStringLiteral("The template does too much work")), qPrintable(e.text()));
        // In nested loops the tag has to be that of the inner loop, where the passes pile up.
        QCOMPARE(e.tag(), stopped_in);
    }
}

void TestDocxTemplate::check_warns_of_deeply_nested_loops_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("warned"); // the loops a warning names
    // Opens one loop per name, each inside the one before, puts the inner text in the middle and
    // closes as many loops as it opened. Calls can be nested to place other blocks between loops.
    const auto loops = [](const QStringList& names, const QString& inner = QString()) -> QString {
        QString text;
        for (const QString& name : names)
            text += QStringLiteral("{% for ") + name + QStringLiteral(" in xs %}");
        return text + inner + QStringLiteral("{% endfor %}").repeated(names.size());
    };
    // The deepest nesting that stays without a warning; the next row adds one level.
    QTest::newRow("three deep") << para(loops({u"a"_s, u"b"_s, u"c"_s})) << QStringList{};
    QTest::newRow("four deep") << para(loops({u"a"_s, u"b"_s, u"c"_s, u"d"_s})) << QStringList{u"{% for d in xs %}"_s};
    // The warning names the fourth loop, where the limit is passed. The eight loops further in
    // must not add warnings of their own.
    QTest::newRow("twelve deep, warned once")
        << para(loops({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s, u"i"_s, u"j"_s, u"k"_s, u"l"_s}))
        << QStringList{u"{% for d in xs %}"_s};
    // Loops a, b, c and d are four deep, though the first is a paragraph block and an if lies
    // between b and c. The if itself adds no level, otherwise c would be named.
    QTest::newRow("through an if and paragraphs")
        << para(u"{%p for a in xs %}"_s) + para(loops({u"b"_s}, u"{% if b %}"_s + loops({u"c"_s, u"d"_s}) + u"{% endif %}"_s)) +
               para(u"{%p endfor %}"_s)
        << QStringList{u"{% for d in xs %}"_s};
    // Four loops in total but never more than two open at once, so depth is what counts and not
    // number.
    QTest::newRow("side by side") << para(loops({u"a"_s, u"b"_s}) + loops({u"c"_s, u"d"_s})) << QStringList{};
}

void TestDocxTemplate::check_warns_of_deeply_nested_loops()
{
    QFETCH(QString, body);
    QFETCH(QStringList, warned);
    const QByteArray docx = test::make_docx(body);
    QStringList tags;
    // No shape is given, so the unknown list "xs" is not reported and a finding of another kind
    // fails the test.
    for (const TemplateFinding& f : DocxTemplate::check(docx)) {
        QCOMPARE(f.kind, TemplateFinding::Kind::Warning);
        tags << f.tag;
    }
    QCOMPARE(tags, warned);
    // A warning leaves the template usable: the command says it on standard error and exits 0.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("t.docx")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(docx) == docx.size());
    // Closed before the command runs, so that buffered bytes have reached the file it is going to
    // read.
    file.close();
    const test::CliResult r = test::run_cli({QStringLiteral("check-template"), file.fileName()});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("No problems found.\n"));
    // Both directions are checked: the warning must appear for rows that expect one and stay away
    // for the others. It says "4 deep" for the twelve loops as well, in line with the loop that is
    // named.
    QCOMPARE(r.err.startsWith(QStringLiteral("Warning: Loops nested 4 deep")), !warned.isEmpty());
}

void TestDocxTemplate::render_to_file_replaces_whole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.docx"));
    // An existing file with known content makes it visible whether a failed rendering has touched
    // it.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const DocxTemplate t = DocxTemplate::parse(test::make_docx(para(QStringLiteral("{{ 1 / x }}"))));
    // Parsing went through above, so the failure comes while rendering, at a point where a
    // careless writer would already have emptied the file.
    QVERIFY_THROWS_EXCEPTION(TemplateError, t.render_to_file(context(R"({"x": 0})"), path));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(),
             QByteArray("old")); // a failed rendering leaves the file as it was
    kept.close();
    t.render_to_file(context(R"({"x": 2})"), path);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(test::paragraph_texts(document_xml(written.readAll())), QStringLiteral("0.5"));
    // No other file in the folder means that nothing temporary was left behind, neither by the
    // failed attempt nor by the successful one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.docx")});
    // The values are fine here and the folder does not exist, so this is an error of writing and
    // not one of the template.
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error,
        t.render_to_file(context(R"({"x": 2})"), dir.filePath(QStringLiteral("no/such/dir/out.docx"))));

    // A document part of several megabytes goes to the file in pieces, and comes out as rendering
    // in memory makes it.
    QJsonArray rows;
    // Each row has characters that need escaping and letters of two and three bytes in UTF-8, so
    // joining pieces wrongly would show. At roughly 119 bytes per paragraph, 80,000 of them give
    // about 9.5 million bytes, above the 8,388,608 asked for below.
    for (int i = 0; i < 80000; ++i)
        rows.append(QStringLiteral("row %1 <&> \u00e9\u4e2d with text enough to fill a document").arg(i));
    const TemplateValue::Map big = TemplateValue::from_json(QJsonObject{{QStringLiteral("rows"), rows}}).to_map();
    const DocxTemplate loop = DocxTemplate::parse(
        test::make_docx(para(QStringLiteral("{%p for r in rows %}")) + para(QStringLiteral("{{ r }}")) +
                        para(QStringLiteral("{%p endfor %}"))));
    const QByteArray in_memory = document_xml(loop.render(big));
    QVERIFY(in_memory.size() > 8 * 1024 * 1024); // more than one piece
    loop.render_to_file(big, path);
    QFile streamed(path);
    QVERIFY(streamed.open(QIODevice::ReadOnly));
    // Compares the document part and not the archives, whose packing may differ while the content
    // is the same.
    QCOMPARE(document_xml(streamed.readAll()), in_memory);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.docx")});
}

void TestDocxTemplate::refuses_what_is_not_a_document()
{
    // Neither stray bytes nor empty input may surface as an error of another type, since callers
    // handle TemplateError.
    QVERIFY_THROWS_EXCEPTION(TemplateError, DocxTemplate::parse(QByteArray("not a zip")));
    QVERIFY_THROWS_EXCEPTION(TemplateError, DocxTemplate::parse(QByteArray()));
    // This document is sound in spite of the variable's name. Reading it back shows that the
    // fixtures are real archives, so the refusal below is due to the XML inside.
    QByteArray broken = test::make_docx(para(QStringLiteral("x")));
    QMap<QString, QByteArray> parts = test::read_docx(broken);
    QVERIFY(!parts.isEmpty());
    // The w:t element is still open when w:r is closed. The archive around it is in order.
    QVERIFY_THROWS_EXCEPTION(
        TemplateError, DocxTemplate::parse(test::make_docx(QStringLiteral("<w:p><w:r><w:t>unclosed</w:r></w:p>"))));
    // A part copied as it is (relationships, styles) must be sound too, or every report made from
    // the template would need repair.
    for (const QString& name : {QStringLiteral("word/_rels/document.xml.rels"), QStringLiteral("word/styles.xml")}) {
        // The fixture is changed through the package class, which takes raw bytes for a part. The
        // relationships are replaced, while the styles part is new, as the fixture has none.
        DocxPackage package = DocxPackage::read(test::make_docx(para(QStringLiteral("x"))));
        package.set_part(name, "<Relationships <?x=\"1\">");
        const QByteArray docx = package.write();
        QVERIFY_THROWS_EXCEPTION(TemplateError, DocxTemplate::parse(docx));
        // The check has to report the damaged part as well, or a template would be called fine and
        // then fail to parse.
        QVERIFY(!DocxTemplate::check(docx).isEmpty());
    }
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included below, after the class.
TOLVANE_TEST_GUILESS_MAIN(TestDocxTemplate)
#include "test_docx_template.moc"

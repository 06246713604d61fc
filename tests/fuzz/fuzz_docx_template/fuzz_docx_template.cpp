// Users' own Word templates: parse, check and render whatever the bytes. The input is either a whole
// .docx (starting "PK") or the markup of word/document.xml, which the harness packs into a minimal
// document so that the fuzzer works on the template language rather than on deflate. Whatever the
// input, no crash, leak or undefined behaviour; a template that renders gives well-formed XML.
#include "docx/docx_package.h"
#include "docx/docx_template.h"
#include "docx/template_error.h"

#include <QBuffer>
#include <QImage>

#include <pugixml.hpp>

#include <cstdint>
#include <cstdlib>

using namespace tolvane;

namespace {

QByteArray tiny_png()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const TemplateValue::Map& context()
{
    static const TemplateValue::Map values = [] {
        RichText rich;
        rich.add(rich_run(QStringLiteral("High"), true, QStringLiteral("FFFFFF"), 16)).add_break();
        rich.add(rich_run(QStringLiteral("P: Major & <more>")));
        TemplateValue::List rows;
        for (int i = 0; i < 3; ++i)
            rows.append(TemplateValue::Map{
                {QStringLiteral("node"), QStringLiteral("Node %1").arg(i)},
                {QStringLiteral("severity"), i == 1 ? QString() : QStringLiteral("High")},
                {QStringLiteral("severity_rt"), rich},
                {QStringLiteral("severity_color"), i ? QStringLiteral("FF9800") : QStringLiteral("auto")},
                {QStringLiteral("items"), TemplateValue::List{1, 2.5, QStringLiteral("x\ny")}}});
        return TemplateValue::Map{{QStringLiteral("project_name"), QStringLiteral("Plant \"A\" & B\t<2>")},
                                  {QStringLiteral("n"), 3},
                                  {QStringLiteral("none"), TemplateValue()},
                                  {QStringLiteral("risk_register"), rows},
                                  {QStringLiteral("rt"), rich},
                                  {QStringLiteral("right_logo"), InlineImage{tiny_png(), std::nullopt, 2.5}}};
    }();
    return values;
}

QByteArray as_document(const QByteArray& markup)
{
    DocxPackage package;
    package.set_part(
        QStringLiteral("[Content_Types].xml"),
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    package.set_part(QStringLiteral("word/document.xml"), markup);
    return package.write();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray docx = input.startsWith("PK") ? input : as_document(input);
    (void)DocxTemplate::check(docx, context());
    QByteArray out;
    try {
        out = DocxTemplate::parse(docx).render(context());
    } catch (const TemplateError&) {
        return 0;
    }
    const DocxPackage rendered = DocxPackage::read(out);
    for (const DocxPackage::Part& part : rendered.parts()) {
        if (!part.name.endsWith(QStringLiteral(".xml")) && !part.name.endsWith(QStringLiteral(".rels")))
            continue;
        if (!part.name.startsWith(QStringLiteral("word/")) || part.name.startsWith(QStringLiteral("word/media/")))
            continue;
        pugi::xml_document doc;
        if (!doc.load_buffer(part.data.constData(), static_cast<size_t>(part.data.size())))
            std::abort(); // a rendered part must be well-formed
    }
    return 0;
}

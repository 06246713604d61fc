/*
 * Builds small .docx archives in memory and takes archives apart again, so that tests can compare
 * document text instead of raw bytes. Body and header markup is wrapped in fixed package parts,
 * collected in a map of part name to bytes, and written as a zip through libzip. Reading goes the
 * other way, from archive bytes to the same kind of map. A part from that map can then be parsed
 * with pugixml or flattened to one line of paragraph texts. Nothing is kept between calls.
 */
#include "docx_test_support.h"

#include <QtTest>

#include <zip.h>

#include <functional>
#include <sstream>

namespace tolvane::test {

namespace {

// Each piece starts with a space, so the whole can follow an element name directly. A prefix used
// in test markup has to be declared here.
const char* const NAMESPACES = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
                               R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                               R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
                               R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
                               R"( xmlns:v="urn:schemas-microsoft-com:vml")";

} // namespace

QString header_part(const QString& paragraphs, bool footer)
{
    const QString root = footer ? QStringLiteral("w:ftr") : QStringLiteral("w:hdr");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" "
                          "standalone=\"yes\"?>\n<") +
        root + QString::fromLatin1(NAMESPACES) + QLatin1Char('>') + paragraphs + QStringLiteral("</") + root +
        QLatin1Char('>');
}

// Body and extra parts go in as raw markup without escaping or checking, so a test can also build
// a document whose XML is malformed.
QByteArray make_docx(const QString& body, const QMap<QString, QString>& extra_parts)
{
    QString overrides;
    QString relations;
    int rel = 1;
    for (auto it = extra_parts.cbegin(); it != extra_parts.cend(); ++it) {
        const bool header = it.key().startsWith(QStringLiteral("word/header"));
        const bool footer = it.key().startsWith(QStringLiteral("word/footer"));
        // Other extra parts are still written to the archive below, but get no content type
        // override and no relationship.
        if (!header && !footer)
            continue;
        const QString kind = header ? QStringLiteral("header") : QStringLiteral("footer");
        overrides += QStringLiteral("<Override PartName=\"/%1\" ContentType=\"application/"
                                    "vnd.openxmlformats-officedocument.wordprocessingml.%2+xml\"/>")
                         .arg(it.key(), kind);
        // The first arg() fills %1, the second fills %2 and %3 together. Targets are relative to
        // the word folder, so mid(5) cuts "word/": "word/header1.xml" becomes "header1.xml". Ids
        // count up in key order: rIdH1, rIdH2.
        relations += QStringLiteral("<Relationship Id=\"rIdH%1\" "
                                    "Type=\"http://schemas.openxmlformats.org/"
                                    "officeDocument/2006/relationships/%2\" Target=\"%3\"/>")
                         .arg(rel++)
                         .arg(kind, it.key().mid(5));
    }
    // The map sorts by name, which puts "[Content_Types].xml" first in the archive, then
    // "_rels/.rels", then the parts under "word/".
    QMap<QString, QByteArray> parts;
    parts[QStringLiteral("[Content_Types].xml")] =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<Types "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "content-types\">"
                       "<Default Extension=\"rels\" "
                       "ContentType=\"application/"
                       "vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+"
                       "xml\"/>%1</Types>")
            .arg(overrides)
            .toUtf8();
    parts[QStringLiteral("_rels/.rels")] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                           "<Relationships "
                                           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                           "<Relationship Id=\"rId1\" "
                                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                           "relationships/"
                                           "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    parts[QStringLiteral("word/_rels/document.xml.rels")] =
        (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<Relationships "
                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                        "relationships\">") +
         relations + QStringLiteral("</Relationships>"))
            .toUtf8();
    parts[QStringLiteral("word/document.xml")] = (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" "
                                                                 "standalone=\"yes\"?>\n<w:document") +
                                                  QString::fromLatin1(NAMESPACES) + QStringLiteral("><w:body>") + body +
                                                  QStringLiteral("<w:sectPr/></w:body></w:document>"))
                                                     .toUtf8();
    // Runs after the fixed parts are set, so an extra part of the same name replaces the built
    // one.
    for (auto it = extra_parts.cbegin(); it != extra_parts.cend(); ++it)
        parts[it.key()] = it.value().toUtf8();

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The archive takes over the source when it opens and drops its reference on closing. This
    // extra reference keeps the buffer alive so the finished bytes can be read back.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        // The last argument 0 means libzip neither copies nor frees the bytes. They are read when
        // the archive is closed, so the map has to outlive zip_close().
        zip_source_t* data =
            zip_source_buffer(archive, it.value().constData(), static_cast<zip_uint64_t>(it.value().size()), 0);
        zip_file_add(archive, it.key().toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    zip_source_open(target);
    // The size is found by seeking to the end and asking for the position; the second seek goes
    // back to the start before reading.
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    zip_source_read(target, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(target);
    // Gives up the reference taken by zip_source_keep().
    zip_source_free(target);
    zip_error_fini(&error);
    return out;
}

QMap<QString, QByteArray> read_docx(const QByteArray& docx)
{
    QMap<QString, QByteArray> parts;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(docx.constData(), static_cast<zip_uint64_t>(docx.size()), 0, &error);
    // ZIP_CHECKCONS asks for stricter consistency checks on opening, so an archive with
    // contradictory headers is refused here.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        // A failed open leaves the source with the caller, so it is freed here. After a successful
        // open it belongs to the archive, and zip_discard() releases it.
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        return parts;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        parts.insert(QString::fromUtf8(st.name), data);
    }
    zip_discard(archive);
    zip_error_fini(&error);
    return parts;
}

bool load_xml(pugi::xml_document& doc, const QByteArray& xml)
{
    // By default pugixml drops text made only of white space. Keeping it matters for runs such as
    // a single space between two words.
    const pugi::xml_parse_result result =
        doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!result)
        qWarning("not well-formed: %s at %d", result.description(), int(result.offset));
    return bool(result);
}

QString paragraph_texts(const QByteArray& xml)
{
    pugi::xml_document doc;
    // The marker text makes a comparison fail with a readable reason instead of an empty string.
    if (!load_xml(doc, xml))
        return QStringLiteral("<not well-formed>");
    QStringList paragraphs;
    // A std::function, because the lambda has to call itself. A paragraph joins the list only
    // after its children were walked, so paragraphs of a text box come before the one holding
    // them: an otherwise empty paragraph around a box "b" gives "b|".
    std::function<void(pugi::xml_node, QString&)> collect = [&](pugi::xml_node n, QString& text) {
        for (pugi::xml_node c : n.children()) {
            const QString name = QString::fromUtf8(c.name());
            if (name == QStringLiteral("w:p")) {
                QString inner;
                collect(c, inner);
                paragraphs << inner;
            } else if (name == QStringLiteral("w:t")) {
                text += QString::fromUtf8(c.text().get());
            } else if (name == QStringLiteral("w:br")) {
                text += QLatin1Char('\n');
            } else if (name == QStringLiteral("w:tab")) {
                text += QLatin1Char('\t');
            } else {
                // Runs, tables, drawings and other wrappers add nothing themselves; their text
                // goes to the nearest enclosing paragraph.
                collect(c, text);
            }
        }
    };
    // Receives text found outside a paragraph, which is left out of the result.
    QString outside;
    collect(doc, outside);
    return paragraphs.join(QLatin1Char('|'));
}

} // namespace tolvane::test

#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <pugixml.hpp>

namespace tolvane::test {

// A minimal Word document around the given body markup (w:, r:, wp:, mc: and v:
// prefixes declared), written with libzip directly so that a fault of our
// package code cannot hide in its fixtures. `extra_parts` adds parts (headers,
// footers) by name; a header's relationship is added to the document's
// relationships when its name starts with "word/header" or "word/footer".
QByteArray make_docx(const QString& body, const QMap<QString, QString>& extra_parts = {});
// The header or footer part around paragraphs.
QString header_part(const QString& paragraphs, bool footer = false);
// The parts of a .docx, read with libzip; empty on a damaged archive.
QMap<QString, QByteArray> read_docx(const QByteArray& docx);
// Parses a part; fails the current test when it is not well-formed.
bool load_xml(pugi::xml_document& doc, const QByteArray& xml);
// The text of each paragraph in document order joined with '|': w:t texts, w:br
// as '\n', w:tab as
// '\t'. Paragraphs of text boxes follow the paragraph that holds them.
QString paragraph_texts(const QByteArray& xml);

} // namespace tolvane::test

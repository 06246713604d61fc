#pragma once

// Baking mark-up into pages of an open document; shared by the single-file bake and the merged
// export, which bakes into pages it has just copied.

#include "core/db_operations/annotations.h"

#include <QList>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace tolvane::pdf_internal {

// Objects one document's mark-up shares, made on first use.
struct MarkupFont
{
    QPDFObjectHandle font;
    QPDFObjectHandle opening; // the "q" in front of each marked page's content
};

// Draws `records` (all of this page) onto the page; gives whether anything was drawn and adds the
// number of characters written as "?" to `replaced`.
bool bake_page(QPDF& pdf, QPDFPageObjectHelper& page, const QList<const AnnotationRecord*>& records,
               MarkupFont& font, int& replaced);

// Bakes records into the document's pages by page index; records for pages it lacks are ignored.
bool bake_document(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& pages, const QList<AnnotationRecord>& records,
                   MarkupFont& font, int& replaced);

} // namespace tolvane::pdf_internal

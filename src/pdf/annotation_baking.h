#pragma once

#include "core/connection.h"
#include "core/db_operations/annotations.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tolvane {

struct BakedPdf
{
    QByteArray pdf;
    // Characters of labels that the PDF's standard font cannot show, written as "?".
    int replaced_characters = 0;
};

// Draws the annotation records into their pages as permanent content, where the overlay shows
// them: positions are taken in the page's displayed frame (turned and cropped pages included).
// Labels use the standard Helvetica font with the Windows Latin (WinAnsi) character set. An empty
// list, or one whose records fall on no page, gives the input bytes unchanged. Failures are logged
// to `log_to` (unit "pdf_export") and raised as PdfError.
BakedPdf bake_annotations(const QByteArray& pdf, const QList<AnnotationRecord>& records,
                          const Connection& log_to = Connection());
QByteArray flatten_annotations_to_pdf(const QByteArray& pdf, const QList<AnnotationRecord>& records,
                                      const Connection& log_to = Connection());

// A label's text in the font's encoding, ( ) and \ escaped for a PDF string; characters outside it
// become "?" and are counted in `replaced`.
QByteArray encode_win_ansi(const QString& text, int* replaced = nullptr);

} // namespace tolvane

#pragma once

#include "docx/template_value.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

namespace tolvane {

class Connection;
struct ProjectInfo;
struct ReviewDetailEntry;

// The minutes' context: project and client values, revisions, nodes, general notes, the team and
// each session's attendance, drawings, documents, actions, the top severities and per node its
// drawings, notes and review worksheet (Appendix A). Raises when the project information is
// missing.
TemplateValue::Map minutes_context(const Connection& project, const Connection& main, const QDate& today);
// What that context provides, lists holding one sample record, for the template check.
TemplateValue::Map minutes_context_shape();
TemplateValue review_detail_value(const ReviewDetailEntry& entry);

// "{minutes document number}.docx", or "Minutes.docx" without a number; sanitised.
QString minutes_file_name(const ProjectInfo& info);

struct MinutesOptions
{
    bool drawings = true;
    bool documents = true;
};

struct MinutesResult
{
    QString path;         // the document written
    QString folder;       // the bundle folder "minutes" it was written into
    QStringList notes;    // one line per PDF export asked for
    QStringList failures; // those notes that leave a PDF asked for missing or incomplete
};

// Renders the minutes into the folder "minutes" of `folder` (beside a locked file of the same
// name when there is one), then writes the drawings as one PDF and each document as its own PDF,
// mark-ups baked in, when asked. A failed PDF export does not fail the minutes: it is noted, and
// listed in the failures. Raises TemplateError or std::runtime_error on any other failure.
MinutesResult generate_minutes_report(const Connection& project, const Connection& main, const QString& folder,
                                      const QByteArray& template_bytes, const MinutesOptions& options);

// What one PDF export beside the minutes says: its one-line note, and whether PDFs asked for are
// missing (the export failed, or left some out).
struct MinutesPdfNote
{
    QString text;
    bool failed = false;
};
MinutesPdfNote export_minutes_drawings(const Connection& project, const QString& bundle);
MinutesPdfNote export_minutes_documents(const Connection& project, const QString& bundle);

} // namespace tolvane

#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

class Connection;
struct Session;

// One report of the Reports page: its key, its name, the default template file under
// "reports/templates", the project setting holding its output folder, and its command-line name.
struct ReportKind
{
    QString key;
    QString name;
    QString template_file;
    QString output_key;
    QString cli_name;
};

const QList<ReportKind>& report_kinds();
// By key ("risk_rank") or command-line name ("risk-ranking").
std::optional<ReportKind> find_report_kind(const QString& name);

// The project's embedded template of the report, else the default file; nullopt when neither exists.
std::optional<QByteArray> report_template_bytes(const Connection& project, const ReportKind& kind);

// "05 March 2026": the day as two digits, the English month name, the year (C locale whatever the
// user's locale).
QString report_date_text(const QDate& date);
// No sessions: empty; one: its date; several: the first and last non-empty dates as text, " - ".
QString session_date_range(const QList<Session>& sessions);

// A file name built from user text: the characters Windows forbids (/ \ : * ? " < > | and control
// characters) become "_", runs of dots become one, leading and trailing dots and spaces go, a
// reserved device name (CON, NUL, COM1, ...) gets "_" before it, and what is left empty becomes
// `fallback`. The name stays within MAX_REPORT_NAME_BYTES bytes of UTF-8, so that a report's suffixes
// ("-Risk Ranking", a time stamp, ".docx") and a temporary name beside it fit the common limit of
// 255 bytes.
inline constexpr int MAX_REPORT_NAME_BYTES = 150;
QString sanitize_file_name(const QString& name, const QString& fallback);

// Whether a file is held open by another program (saving over it would fail). Tests replace the
// probe, since whoever runs them may open any file.
bool is_file_locked(const QString& path);
void set_file_locked_probe(std::function<bool(const QString&)> probe); // an empty probe restores the real one

// Where a document named `file_name` goes in `folder`: the name itself, or, when that file exists
// and is locked, the name with "_" and the time (20260305_143012) before the extension.
QString output_path_beside_locked(const QString& folder, const QString& file_name,
                                  const QDateTime& now = QDateTime::currentDateTime());

} // namespace tolvane

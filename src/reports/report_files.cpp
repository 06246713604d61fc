/*
 * Defines the kinds of report and settles where their templates come from and how their dates and
 * output files are named. A kind found by name leads to its template bytes, either from the
 * project or from the default file. On the output side, sanitize_file_name makes user text usable
 * as a file name, and output_path_beside_locked picks a path that avoids a locked document. The
 * lock test can be swapped through one process-wide probe, which is the only state that can change
 * here.
 */
#include "reports/report_files.h"

#include "core/db_operations/project.h"
#include "core/db_operations/sessions.h"
#include "core/paths.h"
#include "pdf/pdf_file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>

namespace tolvane {

namespace {

// Holds the replacement probe shared by is_file_locked and set_file_locked_probe. It starts empty,
// which means the real test runs. Access is not synchronised, so set it before other threads ask.
std::function<bool(const QString&)>& locked_probe()
{
    static std::function<bool(const QString&)> probe;
    return probe;
}

} // namespace

const QList<ReportKind>& report_kinds()
{
    // The entries are filled by position, so their order must follow the fields of ReportKind. The
    // list is built on the first call and the reference stays valid afterwards.
    static const QList<ReportKind> kinds{
        {QStringLiteral("att_form"), QStringLiteral("Attendance Form"), QStringLiteral("attendanceform.docx"),
         QStringLiteral("att_form_output"), QStringLiteral("attendance-form")},
        {QStringLiteral("att_list"), QStringLiteral("Attendance List"), QStringLiteral("attendancelist.docx"),
         QStringLiteral("att_list_output"), QStringLiteral("attendance-list")},
        {QStringLiteral("minutes"), QStringLiteral("Minutes"), QStringLiteral("minutes.docx"),
         QStringLiteral("minutes_output"), QStringLiteral("minutes")},
        {QStringLiteral("act_list"), QStringLiteral("Action List"), QStringLiteral("actionlist.docx"),
         QStringLiteral("act_list_output"), QStringLiteral("action-list")},
        {QStringLiteral("clo_list"), QStringLiteral("Closeout sheets"), QStringLiteral("closeoutsheet.docx"),
         QStringLiteral("clo_list_output"), QStringLiteral("closeouts")},
        {QStringLiteral("risk_rank"), QStringLiteral("Risk Ranking"), QStringLiteral("riskranking.docx"),
         QStringLiteral("risk_rank_output"), QStringLiteral("risk-ranking")},
    };
    return kinds;
}

std::optional<ReportKind> find_report_kind(const QString& name)
{
    // The comparison is exact, including case, and the caller gets a copy of the entry.
    for (const ReportKind& kind : report_kinds())
        if (kind.key == name || kind.cli_name == name)
            return kind;
    return std::nullopt;
}

std::optional<QByteArray> report_template_bytes(const Connection& project, const ReportKind& kind)
{
    // An embedded template returns at once, so the default file is not opened. A default file that
    // exists but cannot be read also gives nullopt.
    if (const std::optional<ReportTemplate> embedded = get_report_template(project, kind.key))
        return embedded->data;
    QFile file(data_path(QStringLiteral("reports/templates/") + kind.template_file));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString report_date_text(const QDate& date)
{
    return QLocale::c().toString(date, QStringLiteral("dd MMMM yyyy"));
}

QString session_date_range(const QList<Session>& sessions)
{
    if (sessions.isEmpty())
        return QString();
    if (sessions.size() == 1)
        return sessions.first().date.value_or(QString());
    QStringList dates;
    for (const Session& s : sessions)
        if (s.date && !s.date->isEmpty())
            dates << *s.date;
    if (dates.isEmpty())
        return QString();
    // The sort is by text, which is also the order in time only for dates written year first with
    // padded zeros: "2026-03-05" and "2026-03-02" give "2026-03-02 - 2026-03-05". When only one of
    // several sessions has a date, that date appears on both ends.
    dates.sort();
    return dates.first() + QStringLiteral(" - ") + dates.last();
}

// The order of steps matters: characters are replaced first, then the length is cut, then the ends
// are trimmed, and the device name test sees the trimmed result. For example, " a/b..c. " becomes
// "a_b.c".
QString sanitize_file_name(const QString& name, const QString& fallback)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c))
            out += QLatin1Char('_');
        else if (c == QLatin1Char('.') && out.endsWith(QLatin1Char('.')))
            continue; // no ".." anywhere
        else
            out += c;
    }
    // Cutting comes before trimming because the cut may leave a dot or space at the new end.
    out = cut_to_utf8_bytes(out, MAX_REPORT_NAME_BYTES);
    while (!out.isEmpty() && (out.front() == QLatin1Char('.') || out.front().isSpace()))
        out.remove(0, 1);
    while (!out.isEmpty() && (out.back() == QLatin1Char('.') || out.back().isSpace()))
        out.chop(1);
    if (out.isEmpty())
        return fallback;
    static const QStringList reserved{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    // Windows reserves a device name even with an extension, so only the part before the first dot
    // is compared, in upper case: "con.txt" becomes "_con.txt".
    const QString stem = out.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    // The length test comes first, which keeps stem[3] in range. "com3" matches, while "COM0" and
    // "COM10" do not.
    const bool numbered = stem.size() == 4 &&
        (stem.startsWith(QStringLiteral("COM")) || stem.startsWith(QStringLiteral("LPT"))) &&
        stem[3] >= QLatin1Char('1') && stem[3] <= QLatin1Char('9');
    if (reserved.contains(stem) || numbered)
        out.prepend(QLatin1Char('_'));
    return out;
}

bool is_file_locked(const QString& path)
{
    if (locked_probe())
        return locked_probe()(path);
    // Opening for reading and writing would create a missing file, so existence has to be tested
    // first.
    if (!QFileInfo::exists(path))
        return false;
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        return false;
    // Only a refusal of access means another program holds it; other failures surface when saving.
    return file.error() == QFileDevice::OpenError && (errno == EACCES || errno == EPERM || errno == EBUSY);
}

void set_file_locked_probe(std::function<bool(const QString&)> probe)
{
    locked_probe() = std::move(probe);
}

QString output_path_beside_locked(const QString& folder, const QString& file_name, const QDateTime& now)
{
    const QString path = QDir(folder).filePath(file_name);
    // Existence is tested first, so a replaced probe is not asked about a missing file.
    if (!QFileInfo::exists(path) || !is_file_locked(path))
        return path;
    const QFileInfo info(file_name);
    // The suffix is what follows the last dot, kept with its dot so that its size can be taken off
    // the name: "a.b.docx" splits into "a.b" and ".docx", giving "a.b_20260305_143012.docx".
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = info.suffix().isEmpty() ? file_name : file_name.left(file_name.size() - suffix.size());
    return QDir(folder).filePath(base + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + suffix);
}

} // namespace tolvane

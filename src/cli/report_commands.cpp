#include "report_commands.h"

#include "core/connection.h"
#include "core/db_operations/project.h"
#include "core/db_setup.h"
#include "core/paths.h"
#include "core/version.h"
#include "docx/docx_template.h"
#include "docx/template_error.h"
#include "reports/report_files.h"
#include "reports/risk_ranking_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolvane::cli {

namespace {

// Larger templates and contexts than this are refused before they are read.
constexpr qint64 MAX_INPUT_BYTES = 256LL * 1024 * 1024;

const char* const REPORT_USAGE =
    "Usage:\n"
    "  tolvane-cli render TEMPLATE.docx CONTEXT.json --out OUT.docx\n"
    "  tolvane-cli check-template TEMPLATE.docx [--report KIND] [--json]\n"
    "  tolvane-cli report KIND STUDY.db --out DIR\n"
    "KIND: minutes, attendance-list, attendance-form, action-list, closeouts, risk-ranking (or the report\n"
    "keys att_list, att_form, act_list, clo_list, risk_rank)\n";

int usage(QTextStream& err)
{
    err << REPORT_USAGE;
    return 2;
}

// Options of the form "--name value" and flags; false on anything unknown or a missing value.
bool split(const QStringList& arguments, const QStringList& value_options, const QStringList& flags,
           QStringList& positional, QMap<QString, QString>& values, QSet<QString>& set)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (value_options.contains(a)) {
            if (i + 1 >= arguments.size() || values.contains(a))
                return false;
            values.insert(a, arguments[++i]);
        } else if (flags.contains(a)) {
            set.insert(a);
        } else if (a.startsWith(QLatin1Char('-'))) {
            return false;
        } else {
            positional << a;
        }
    }
    return true;
}

bool read_file(const QString& path, QByteArray& bytes, QTextStream& err)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "Cannot read " << path << ": " << file.errorString() << "\n";
        return false;
    }
    if (file.size() > MAX_INPUT_BYTES) {
        err << "Cannot read " << path << ": the file is larger than " << MAX_INPUT_BYTES / (1024 * 1024) << " MB\n";
        return false;
    }
    bytes = file.readAll();
    return true;
}

// The shape of a report's context for the template check; nullopt for reports not built yet.
std::optional<TemplateValue::Map> context_shape(const ReportKind& kind)
{
    if (kind.key == QStringLiteral("risk_rank"))
        return risk_ranking_context_shape();
    return std::nullopt;
}

} // namespace

int command_render(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;
    if (!split(arguments, {QStringLiteral("--out")}, {}, positional, values, flags) || positional.size() != 2 ||
        !values.contains(QStringLiteral("--out")))
        return usage(err);
    QByteArray docx, json;
    if (!read_file(positional[0], docx, err) || !read_file(positional[1], json, err))
        return 1;
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse_error);
    if (!doc.isObject()) {
        err << "Cannot read " << positional[1] << ": "
            << (parse_error.error == QJsonParseError::NoError ? QStringLiteral("the context is not a JSON object")
                                                              : parse_error.errorString())
            << "\n";
        return 1;
    }
    const QString target = values.value(QStringLiteral("--out"));
    try {
        // Image paths in the context are read relative to the context file.
        const TemplateValue context = TemplateValue::from_json(doc.object(), QFileInfo(positional[1]).absolutePath());
        DocxTemplate::parse(docx).render_to_file(context.to_map(), target);
    } catch (const std::exception& e) {
        err << "Cannot render " << positional[0] << ": " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    out << target << "\n";
    return 0;
}

int command_check_template(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;
    if (!split(arguments, {QStringLiteral("--report")}, {QStringLiteral("--json")}, positional, values, flags) ||
        positional.size() != 1)
        return usage(err);
    std::optional<TemplateValue::Map> shape;
    if (values.contains(QStringLiteral("--report"))) {
        const std::optional<ReportKind> kind = find_report_kind(values.value(QStringLiteral("--report")));
        if (!kind) {
            err << "Unknown report: " << values.value(QStringLiteral("--report")) << "\n";
            return 2;
        }
        shape = context_shape(*kind);
        if (!shape) {
            err << "The " << kind->name << " report is not available yet; only the syntax is checked.\n";
        }
    }
    QByteArray docx;
    if (!read_file(positional[0], docx, err))
        return 1;
    const QList<TemplateFinding> findings = DocxTemplate::check(docx, shape);
    if (flags.contains(QStringLiteral("--json"))) {
        QJsonArray list;
        for (const TemplateFinding& f : findings)
            list.append(QJsonObject{{QStringLiteral("kind"),
                                     f.kind == TemplateFinding::Kind::MissingField ? QStringLiteral("missing_field")
                                                                                   : QStringLiteral("syntax_error")},
                                    {QStringLiteral("tag"), f.tag},
                                    {QStringLiteral("message"), f.message},
                                    {QStringLiteral("paragraph"), f.paragraph}});
        out << QJsonDocument(list).toJson(QJsonDocument::Indented);
    } else if (findings.isEmpty()) {
        out << "No problems found.\n";
    } else {
        out << DocxTemplate::describe_findings(findings) << "\n";
    }
    return findings.isEmpty() ? 0 : 1;
}

int command_report(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;
    if (!split(arguments, {QStringLiteral("--out")}, {}, positional, values, flags) || positional.size() != 2 ||
        !values.contains(QStringLiteral("--out")))
        return usage(err);
    const std::optional<ReportKind> kind = find_report_kind(positional[0]);
    if (!kind) {
        err << "Unknown report: " << positional[0] << "\n";
        return 2;
    }
    if (kind->key != QStringLiteral("risk_rank")) {
        err << "The " << kind->name << " report is not available yet.\n";
        return 1;
    }
    const QString study = positional[1];
    const QString folder = values.value(QStringLiteral("--out"));
    if (!QFileInfo(study).isFile()) {
        err << "File not found: " << study << "\n";
        return 1;
    }
    try {
        // Read-only: a report never changes the study; the client's name and logo come from the
        // main database, as in the program.
        Connection project = Connection::open(study, Connection::OpenMode::ReadOnly);
        if (!project.has_table(QStringLiteral("project_info")))
            throw std::runtime_error("not a project file");
        const Connection main = QFileInfo::exists(main_db_path())
            ? Connection::open(main_db_path(), Connection::OpenMode::ReadOnly)
            : Connection();
        const std::optional<QByteArray> bytes = report_template_bytes(project, *kind);
        if (!bytes)
            throw std::runtime_error("no template is embedded in the study and the default template is missing");
        if (!QDir().mkpath(folder))
            throw std::runtime_error(QStringLiteral("cannot create the folder %1").arg(folder).toStdString());
        out << generate_risk_ranking_report(project, main, folder, *bytes) << "\n";
    } catch (const std::exception& e) {
        err << "Cannot generate the " << kind->name << " report from " << study << ": " << QString::fromUtf8(e.what())
            << "\n";
        return 1;
    }
    return 0;
}

} // namespace tolvane::cli

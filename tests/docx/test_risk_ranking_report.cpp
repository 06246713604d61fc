// The Risk Ranking report and the value rules reports share: file names from user text, the date,
// the session range, the locked-file rule; the report from a study through the default template and
// through tolvane-cli.
#include "cli/cli_commands.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/risk_register.h"
#include "docx/docx_package.h"
#include "docx/docx_template.h"
#include "docx_test_support.h"
#include "reports/report_files.h"
#include "reports/risk_ranking_report.h"
#include "test_main.h"
#include "test_support.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace tolvane;

namespace {

// Reads the template from the source tree at run time. If the file can't be opened, a warning is
// logged and the result is an empty byte array, which default_template_passes_the_check tests for
// before using it.
QByteArray default_template()
{
    QFile file(test::source_dir() + QStringLiteral("/reports/templates/riskranking.docx"));
    if (!file.open(QIODevice::ReadOnly))
        qWarning("the default template is not built");
    return file.readAll();
}

// Encodes a plain image to PNG in memory, so no image file has to exist on disk. At 300 by 150
// pixels it is twice as wide as it is high.
QByteArray logo_png()
{
    QImage image(300, 150, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a session in which only the date matters. A null pointer leaves the date as a new Session
// has it, while "" sets it to an empty string, so tests can cover both ways of having no date.
Session session(const char* date)
{
    Session s;
    if (date)
        s.date = QString::fromLatin1(date);
    return s;
}

// Runs the command line inside the test process and returns its exit code. When output is given it
// is overwritten with the normal text followed by the error text, so a caller can search both
// without knowing which stream a message went to.
int run_cli(const QStringList& arguments, QString* output = nullptr)
{
    QString out_text, err_text;
    QTextStream out(&out_text), err(&err_text);
    const int code = cli::run(arguments, out, err);
    // QTextStream buffers what is written, so both strings may be incomplete until they are
    // flushed.
    out.flush();
    err.flush();
    if (output)
        *output = out_text + err_text;
    return code;
}

} // namespace

// QtTest runs the private slots in declaration order and feeds a slot from the one of the same
// name ending in _data. Tests build their own inputs; what they share is process-wide state,
// namely the locked-file probe and the default locale.
class TestRiskRankingReport final : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after a test function even when it failed. A failing QCOMPARE returns at
    // once and would skip a reset at the end of the test, leaving a process-wide probe that refers
    // to local variables no longer alive. An empty function brings back the real probe.
    void cleanup() { set_file_locked_probe({}); }
    void file_names_from_user_text_data();
    void file_names_from_user_text();
    void report_file_name_data();
    void report_file_name();
    void date_and_session_range();
    void locked_file_gets_a_timestamped_name();
    void report_from_a_study();
    void default_template_passes_the_check();
    void command_line();
};

void TestRiskRankingReport::file_names_from_user_text_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "MIN-004"
                           << "MIN-004";
    QTest::newRow("separators") << "MIN/004\\A"
                                << "MIN_004_A";
    QTest::newRow("forbidden characters") << "a:b*c?d\"e<f>g|h"
                                          << "a_b_c_d_e_f_g_h";
    // Slashes become underscores, a run of dots shrinks to one and the leading dot goes, so the
    // result holds no path separator and no parent directory step.
    QTest::newRow("no climbing out") << "../../etc/passwd"
                                     << "_._etc_passwd";
    QTest::newRow("dot runs") << "v1...2"
                              << "v1.2";
    QTest::newRow("trailing dots and spaces") << " Report. "
                                              << "Report";
    QTest::newRow("control characters") << "a\tb\nc"
                                        << "a_b_c";
    QTest::newRow("reserved device name") << "CON"
                                          << "_CON";
    // Windows reserves device names whatever their case and even with an extension, so the
    // underscore has to go in front of the whole name.
    QTest::newRow("reserved with extension") << "nul.txt"
                                             << "_nul.txt";
    QTest::newRow("numbered device") << "com1"
                                     << "_com1";
    // Only single-digit COM names are reserved, so a longer number must pass unchanged.
    QTest::newRow("not a device") << "COM10"
                                  << "COM10";
    QTest::newRow("empty") << ""
                           << "fallback";
    // Trimming the dots leaves nothing, so this ends like an empty name.
    QTest::newRow("only dots") << ".."
                               << "fallback";
    // Cut by UTF-8 bytes, never inside a character.
    QTest::newRow("long Latin") << QString(200, QLatin1Char('a')) << QString(150, QLatin1Char('a'));
    // This character takes 3 bytes in UTF-8, so the 150-byte limit leaves 50 of the 90.
    QTest::newRow("long CJK") << QString(90, QChar(0x8B70)) << QString(50, QChar(0x8B70));
    // 74 Greek letters of 2 bytes make 148, and the emoji needs 4 more, giving 152. It is dropped
    // whole: keeping one half of its surrogate pair would leave an invalid string.
    QTest::newRow("long Greek with a final pair") << QString(74, QChar(0x03A9)) + QStringLiteral("\U0001F600")
                                                  << QString(74, QChar(0x03A9));
}

void TestRiskRankingReport::file_names_from_user_text()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(sanitize_file_name(name, QStringLiteral("fallback")), expected);
}

void TestRiskRankingReport::report_file_name_data()
{
    QTest::addColumn<QVariant>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("number") << QVariant(QStringLiteral("MIN-004")) << "MIN-004-Risk Ranking.docx";
    // An invalid QVariant stands for a project with no number set; the next row has a number of
    // blanks only. Both must give the name without a prefix or a stray hyphen.
    QTest::newRow("none") << QVariant() << "Risk Ranking.docx";
    QTest::newRow("blank") << QVariant(QStringLiteral("  ")) << "Risk Ranking.docx";
    QTest::newRow("unsafe") << QVariant(QStringLiteral("../MIN:4")) << "_MIN_4-Risk Ranking.docx";
}

void TestRiskRankingReport::report_file_name()
{
    QFETCH(QVariant, number);
    QFETCH(QString, expected);
    ProjectInfo info;
    // Assigning only for a valid value keeps the field untouched in the "none" row, which a
    // conversion to an empty string would not.
    if (number.isValid())
        info.minutes_doc_number = number.toString();
    QCOMPARE(risk_ranking_file_name(info), expected);
}

void TestRiskRankingReport::date_and_session_range()
{
    // With a German default locale, a date formatted through the default would show the German
    // month name. The expected English text proves that the report does not depend on the
    // machine's settings.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(report_date_text(QDate(2026, 3, 5)), QStringLiteral("05 March 2026"));
    // The default locale applies to the whole process, so it is set to C before other tests run.
    QLocale::setDefault(QLocale::c());

    QCOMPARE(session_date_range({}), QString());
    QCOMPARE(session_date_range({session(nullptr)}), QString());
    QCOMPARE(session_date_range({session("2026-12-01")}), QStringLiteral("2026-12-01"));
    // The dates come out of order and mixed with missing and empty ones. The range runs from the
    // earliest to the latest; an empty date taken as text would sort first and spoil the start.
    QCOMPARE(session_date_range({session("2026-12-03"), session(nullptr), session("2026-12-01"), session("")}),
             QStringLiteral("2026-12-01 - 2026-12-03"));
    QCOMPARE(session_date_range({session(nullptr), session("")}), QString());
}

void TestRiskRankingReport::locked_file_gets_a_timestamped_name()
{
    QTemporaryDir dir;
    // A fixed time makes the suffix predictable: 5 March 2026, 14:30:12 becomes _20260305_143012.
    const QDateTime now(QDate(2026, 3, 5), QTime(14, 30, 12));
    const QString plain = dir.filePath(QStringLiteral("MIN-004-Risk Ranking.docx"));
    QStringList probed;
    // Claims that whatever path it is asked about is locked, and records the path so the test can
    // check later when the probe was consulted.
    set_file_locked_probe([&](const QString& path) {
        probed << path;
        return true;
    });
    // Not there yet: the plain name, whatever the probe would say.
    QCOMPARE(output_path_beside_locked(dir.path(), QStringLiteral("MIN-004-Risk Ranking.docx"), now), plain);
    // Creates an empty file under the plain name, since the lock question only arises for a file
    // that exists.
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(output_path_beside_locked(dir.path(), QStringLiteral("MIN-004-Risk Ranking.docx"), now),
             dir.filePath(QStringLiteral("MIN-004-Risk Ranking_20260305_143012.docx")));
    // One entry after two calls: the first call found no file and did not ask, and the second
    // asked about the plain name but not about the timestamped one.
    QCOMPARE(probed, QStringList{plain});
    // An existing file that is not locked keeps the plain name, so a new report replaces the old
    // one instead of piling up copies.
    set_file_locked_probe([](const QString&) { return false; });
    QCOMPARE(output_path_beside_locked(dir.path(), QStringLiteral("MIN-004-Risk Ranking.docx"), now), plain);
    set_file_locked_probe({});
    QVERIFY(!is_file_locked(plain)); // the real probe: a file this process may write
}

void TestRiskRankingReport::report_from_a_study()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    // Two databases are involved: the client with its logo is stored in the main one, and the
    // study refers to it by id. The report therefore needs both connections.
    Connection project = Connection::open(test::make_small_study(env, QStringLiteral("study.db")));
    // A client with a logo, the document number, one rated consequence and a deviation without causes.
    exec(main,
         QStringLiteral("INSERT INTO clients (short_name, full_name, logo, guid) VALUES ('ACME', 'Acme & Sons', ?, "
                        "'8f14e45f-ceea-467f-a0e6-000000000001')"),
         logo_png());
    const qint64 client = *scalar_int(main, QStringLiteral("SELECT id FROM clients WHERE short_name = 'ACME'"));
    ProjectInfo info = *get_project_info(project);
    info.client_id = client;
    info.minutes_doc_number = QStringLiteral("MIN-004");
    // Angle brackets here and the ampersand in the client name are special in XML. Inserted
    // unescaped, they would break the document or lose text.
    info.project_name = QStringLiteral("Gas Plant <Train 2>");
    QVERIFY(update_project_info(project, info));
    const qint64 node = get_nodes(project).value(0).id;
    const qint64 deviation = get_node_deviations(project, node).value(0).id;
    const qint64 cause = get_causes_for_deviation(project, deviation).value(0).id;
    const qint64 list = *get_project_risk_ranking_list_id(project);
    // Finds the id of a level by its first value within the project's risk ranking list, or 0 if
    // no level has that label. The final return is cast to qint64 because both returns of the
    // lambda must have the same type.
    const auto level = [&](const char* table, const char* label) {
        for (const RiskLevel& l : get_risk_levels(project, QString::fromLatin1(table), list))
            if (l.value(0) == QLatin1String(label))
                return l.id;
        return qint64(0);
    };
    const qint64 rated = *insert_consequence(project, cause, QStringLiteral("Overpressure"));
    insert_consequence(project, cause, QStringLiteral("Unrated"));
    // A severity needs both a consequence level and a likelihood. Major with Likely gives Severe
    // in this list, which the row and colour checks below rely on.
    QVERIFY(set_consequence_category_rating(project, rated, get_risk_criteria_categories(project, list).constFirst().id,
                                            level(RISK_CONSEQUENCE_LEVELS, "Major")));
    QVERIFY(update_consequence_likelihood_after(project, rated, level(RISK_LIKELIHOOD_LEVELS, "Likely")));
    // With no cause beneath it, this deviation must still get a row, with cause, consequence and
    // severity empty.
    insert_node_deviation(project, node, QStringLiteral("No flow"));

    QTemporaryDir out;
    const QString path = generate_risk_ranking_report(project, main, out.path(), default_template());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("MIN-004-Risk Ranking.docx"));

    // The lambda is called on the spot, so the file is closed again before the parts are examined.
    const QMap<QString, QByteArray> parts = test::read_docx([&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    // The nodes used below are handles into these documents, so the documents must outlive them.
    pugi::xml_document doc, header;
    QVERIFY(test::load_xml(doc, parts.value(QStringLiteral("word/document.xml"))));
    QVERIFY(test::load_xml(header, parts.value(QStringLiteral("word/header1.xml"))));
    // The register table: a repeated header row, then one row per register entry, the same rows in
    // the same order as the preview's full register.
    const pugi::xml_node table = doc.select_node("//w:tbl[.//w:tblHeader]").node();
    QVERIFY(table);
    QStringList rows;
    QStringList fills;
    for (pugi::xml_node tr : table.children("w:tr")) {
        if (tr.select_node("w:trPr/w:tblHeader"))
            continue;
        QStringList cells;
        // A cell is printed back to XML so that the same text helper can be used for one cell as
        // for a whole part.
        for (pugi::xml_node tc : tr.children("w:tc"))
            cells << test::paragraph_texts(QByteArray::fromStdString([&] {
                std::ostringstream s;
                tc.print(s);
                return s.str();
            }()));
        // The first column is left out because it is not among the five register fields compared
        // below.
        rows << cells.mid(1).join(QLatin1Char('|'));
        // The severity is in the last column, so its shading carries the risk colour.
        fills << QString::fromUtf8(tr.select_node("w:tc[last()]/w:tcPr/w:shd").node().attribute("w:fill").value());
    }
    QStringList expected;
    for (const RiskSummaryEntry& e : full_risk_register(build_risk_register(project)))
        expected << QStringList{e.node, e.deviation, e.cause, e.consequence, e.severity}.join(QLatin1Char('|'));
    QCOMPARE(rows, expected);
    // The comparison above only shows that report and register agree. These literal rows also
    // catch an error that both would share.
    QCOMPARE(rows,
             (QStringList{QStringLiteral("Node 1|High flow|Control valve fails open|Overpressure|Severe"),
                          QStringLiteral("Node 1|High flow|Control valve fails open|Unrated|"),
                          QStringLiteral("Node 1|No flow|||")}));
    QCOMPARE(fills, (QStringList{QStringLiteral("F44336"), QStringLiteral("auto"), QStringLiteral("auto")}));
    // The severity in the contrast colour of its fill (white on red).
    QCOMPARE(QString::fromUtf8(doc.select_node("//w:r[w:t='Severe']/w:rPr/w:color").node().attribute("w:val").value()),
             QStringLiteral("FFFFFF"));
    // Project values escaped, the client and the document number in the header with the logo
    // 2.5 cm high.
    QVERIFY(test::paragraph_texts(parts.value(QStringLiteral("word/document.xml")))
                .contains(QStringLiteral("Gas Plant <Train 2>")));
    const QString header_text = test::paragraph_texts(parts.value(QStringLiteral("word/header1.xml")));
    QVERIFY2(header_text.contains(QStringLiteral("Acme & Sons")) && header_text.contains(QStringLiteral("MIN-004")),
             qPrintable(header_text));
    // Word measures drawings in EMU, 360000 to the centimetre, so 2.5 cm is 900000.
    QCOMPARE(QString::fromUtf8(header.select_node("//wp:extent").node().attribute("cy").value()),
             QStringLiteral("900000"));
    // A header has its own relationships part; without it the logo reference in the header could
    // not be resolved.
    QVERIFY(parts.contains(QStringLiteral("word/_rels/header1.xml.rels")));
}

void TestRiskRankingReport::default_template_passes_the_check()
{
    const QByteArray bytes = default_template();
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(DocxTemplate::describe_findings(DocxTemplate::check(bytes, risk_ranking_context_shape())), QString());
    // A misspelt field is found.
    // Read with our package reader: the build zips templates with data descriptors, which libzip's
    // strict consistency check (used on our own output) does not accept.
    QByteArray body = *DocxPackage::read(bytes).part(QStringLiteral("word/document.xml"));
    // The replacement works on raw XML, so it takes effect only where the tag stands unbroken in
    // the text.
    body.replace("{{ project_name }}", "{{ projct_name }}");
    body.replace("{{ row.cause }}", "{{ row.caus }}");
    // Adding 8, the length of the opening body tag, moves past it. The cut ends before the last
    // section properties, so just the content goes into the new document.
    const int start = body.indexOf("<w:body>") + 8;
    const int end = body.lastIndexOf("<w:sectPr>");
    const QByteArray misspelt = test::make_docx(QString::fromUtf8(body.mid(start, end - start)));
    // Both misspelt fields appear in one message, and the correctly spelt fields still in the body
    // are not reported.
    QCOMPARE(DocxTemplate::describe_findings(DocxTemplate::check(misspelt, risk_ranking_context_shape())),
             QStringLiteral("2 fields this report does not provide: {{ projct_name }} {{ row.caus }}"));
}

void TestRiskRankingReport::command_line()
{
    test::TempEnvironment env;
    QTemporaryDir dir;
    const QString study = test::make_small_study(env, QStringLiteral("study.db"));

    // report: the default template when the study embeds none of its own is replaced by ours.
    {
        // The inner scope ends this connection before the command line opens the same study by its
        // path.
        Connection project = Connection::open(study);
        QVERIFY(set_report_template(project, QStringLiteral("risk_rank"), QStringLiteral("riskranking.docx"),
                                    default_template()));
    }
    QString text;
    QCOMPARE(
        run_cli({QStringLiteral("report"), QStringLiteral("risk-ranking"), study, QStringLiteral("--out"), dir.path()},
                &text),
        0);
    // No document number was set for this study, so the name has no prefix.
    QVERIFY2(QFileInfo::exists(dir.filePath(QStringLiteral("Risk Ranking.docx"))), qPrintable(text));
    // Exit codes differ by kind of failure: this report name gives 1, while an unknown name or a
    // missing --out gives 2, as the next two checks show.
    QCOMPARE(run_cli({QStringLiteral("report"), QStringLiteral("minutes"), study, QStringLiteral("--out"), dir.path()}),
             1);
    QCOMPARE(
        run_cli({QStringLiteral("report"), QStringLiteral("nonsense"), study, QStringLiteral("--out"), dir.path()}), 2);
    QCOMPARE(run_cli({QStringLiteral("report"), QStringLiteral("risk-ranking"), study}), 2);

    // render: a JSON context with rich text and an image read beside the context file.
    QFile logo(dir.filePath(QStringLiteral("logo.png")));
    QVERIFY(logo.open(QIODevice::WriteOnly));
    logo.write(logo_png());
    // Closing writes out buffered data; the command reads the file by its path and could otherwise
    // find it incomplete. The same holds for the template and the context below.
    logo.close();
    const QString template_path = dir.filePath(QStringLiteral("t.docx"));
    QFile t(template_path);
    QVERIFY(t.open(QIODevice::WriteOnly));
    // Covers three kinds of value: plain text, rich text through the tag with r, and an image
    // alone in its own paragraph.
    t.write(test::make_docx(QStringLiteral("<w:p><w:r><w:t>{{ title }} {{r rt }}</w:t></w:r></w:p>"
                                           "<w:p><w:r><w:t>{{ logo }}</w:t></w:r></w:p>")));
    t.close();
    const QString context_path = dir.filePath(QStringLiteral("context.json"));
    QFile context(context_path);
    QVERIFY(context.open(QIODevice::WriteOnly));
    context.write(R"({"title": "T", "rt": {"rich": [{"text": "red", "color": "FF0000", "bold": true}]},
                      "logo": {"image": "logo.png", "height_cm": 2.5}})");
    context.close();
    const QString rendered = dir.filePath(QStringLiteral("r.docx"));
    QCOMPARE(run_cli({QStringLiteral("render"), template_path, context_path, QStringLiteral("--out"), rendered}, &text),
             0);
    QFile r(rendered);
    QVERIFY2(r.open(QIODevice::ReadOnly), qPrintable(text));
    const QMap<QString, QByteArray> parts = test::read_docx(r.readAll());
    // The image contributes no text, so the second paragraph is empty and only the separator
    // follows the first.
    QCOMPARE(test::paragraph_texts(parts.value(QStringLiteral("word/document.xml"))), QStringLiteral("T red|"));
    QVERIFY(parts.value(QStringLiteral("word/document.xml")).contains("<w:color w:val=\"FF0000\"/>"));
    QVERIFY(parts.contains(QStringLiteral("word/media/tv_image1.png")));

    // check-template: clean gives 0; a misspelt field with --report gives 1 and names it.
    QCOMPARE(run_cli({QStringLiteral("check-template"), template_path}, &text), 0);
    // The same template passes without a report to compare against. Measured against the risk
    // ranking fields, its three tags are unknown, so the result changes from 0 to 1.
    QCOMPARE(run_cli({QStringLiteral("check-template"), template_path, QStringLiteral("--report"),
                      QStringLiteral("risk_rank")},
                     &text),
             1);
    QVERIFY2(text.contains(QStringLiteral("3 fields this report does not provide: {{ title }} {{r rt }} {{ logo }}")),
             qPrintable(text));
    // The template is valid and only the context file is absent, which counts as a failure with 1,
    // not as wrong usage with 2.
    QCOMPARE(run_cli({QStringLiteral("render"), template_path, QStringLiteral("missing.json"), QStringLiteral("--out"),
                      rendered}),
             1);
}

// No GUI application is created; painting an image in memory and saving it as PNG does not need
// one. The moc file is included below because a class with Q_OBJECT is defined in this source
// file.
TOLVANE_TEST_GUILESS_MAIN(TestRiskRankingReport)
#include "test_risk_ranking_report.moc"

// The Reports page: the Risk Ranking preview and report, template import with the check's findings,
// opening the embedded template under a safe name, output folders and the locked-file rule.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/risk_register.h"
#include "page_fixture.h"
#include "reports/report_files.h"
#include "test_main.h"
#include "views/reports_manager.h"
#include "widgets/styles.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <zip.h>

using namespace tolvane;
using message_box::Kind;

namespace {

// A one-paragraph template: the register in a table-free loop plus the given extra text.
QByteArray template_with(const QString& extra)
{
    // QString::arg replaces only a percent sign followed by digits, so "%1" takes the extra text
    // while the "{%p" loop tags pass through untouched. The escaping keeps characters such as "&"
    // or "<" in the extra text from breaking the XML.
    const QString document =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
                       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                       "<w:p><w:r><w:t>%1</w:t></w:r></w:p>"
                       "<w:p><w:r><w:t>{%p for r in risk_register %}</w:t></w:r></w:p>"
                       "<w:p><w:r><w:t>{{ r.node }}|{{ r.severity }}</w:t></w:r></w:p>"
                       "<w:p><w:r><w:t>{%p endfor %}</w:t></w:r></w:p></w:body></w:document>")
            .arg(extra.toHtmlEscaped());
    const QByteArray types = "<?xml version=\"1.0\"?><Types "
                             "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    // zip_source_buffer is given 0 as its last argument, so libzip neither copies nor frees the
    // bytes and reads them only in zip_close. Both byte arrays are therefore named locals that
    // outlive that call, not temporaries.
    const QByteArray body = document.toUtf8();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The archive takes over one reference to the source and drops it in zip_close. This extra
    // reference keeps the finished bytes readable afterwards and is paired with zip_source_free
    // below.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_file_add(archive, "[Content_Types].xml", zip_source_buffer(archive, types.constData(), types.size(), 0), 0);
    zip_file_add(archive, "word/document.xml", zip_source_buffer(archive, body.constData(), body.size(), 0), 0);
    zip_close(archive);
    // The buffer now holds the finished archive. Seeking to the end and asking for the position
    // gives its size, and the second seek goes back to the start so that the read covers all of
    // it.
    zip_source_open(target);
    zip_source_seek(target, 0, SEEK_END);
    QByteArray out(static_cast<qsizetype>(zip_source_tell(target)), Qt::Uninitialized);
    zip_source_seek(target, 0, SEEK_SET);
    zip_source_read(target, out.data(), static_cast<zip_uint64_t>(out.size()));
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return out;
}

QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    // Returns the full path, or an empty string when the file cannot be opened. The QFile is
    // local, so it is flushed and closed by the time the caller uses the path.
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return file.fileName();
}

// Fixture shared by the tests: it builds a study on disk, opens it in the application, shows the
// page and replaces the desktop opener and folder chooser with lambdas. Tests drive the page
// through the helper methods, which click the real buttons, and then look at the recorded paths,
// the message hook, the database or the output folder.
struct ReportsPage
{
    test::AppFixture fx;
    QTemporaryDir dir;
    // Paths handed to the desktop opener, in call order. Nothing is launched, so a test can check
    // exactly what would have been opened.
    QStringList opened;
    // Read by the chooser lambda at the moment it is called, so it can be changed before each
    // click on the browse button.
    QString chosen_folder;
    // Found among the application's children and not owned here.
    ReportsManager* manager = nullptr;

    ReportsPage()
    {
        ReportsManager::set_desktop_opener([this](const QString& path) { opened << path; });
        ReportsManager::set_folder_chooser([this](QWidget*, const QString&, const QString&) { return chosen_folder; });
        const QString study = test::make_small_study(fx.env, QStringLiteral("study.db"));
        {
            // One consequence rated Severe after safeguards, one unrated.
            Connection project = Connection::open(study);
            const qint64 node = get_nodes(project).value(0).id;
            const qint64 cause =
                get_causes_for_deviation(project, get_node_deviations(project, node).value(0).id).value(0).id;
            // The fixture's main database has no seed data: a one-cell matrix of the project's own.
            const qint64 list = ensure_project_risk_ranking_list(project).value_or(0);
            const QString cons = QString::fromLatin1(RISK_CONSEQUENCE_LEVELS);
            const qint64 major =
                *insert_risk_level(project, cons, list, {{QStringLiteral("label"), QStringLiteral("Major")}});
            const qint64 likely = *insert_risk_level(project, QString::fromLatin1(RISK_LIKELIHOOD_LEVELS), list,
                                                     {{QStringLiteral("label"), QStringLiteral("Likely")}});
            const qint64 severe = *insert_risk_level(project, QString::fromLatin1(RISK_SEVERITY_LEVELS), list,
                                                     {{QStringLiteral("label"), QStringLiteral("Severe")},
                                                      {QStringLiteral("color"), QStringLiteral("#F44336")}});
            // The cell ties Major and Likely to Severe. The first consequence below is rated Major
            // with an after-safeguards likelihood of Likely, so this cell is what makes its
            // severity come out as Severe.
            set_risk_matrix_cell(project, major, likely, severe);
            const QList<RiskCategory> categories = get_risk_criteria_categories(project, list);
            // Takes the list's first category when there is one and adds "People" only when there
            // is none, so the rating below has a category to attach to in both cases.
            const qint64 category = categories.isEmpty()
                ? insert_risk_criteria_category(project, list, QStringLiteral("People"), QStringLiteral("P"))
                      .value_or(0)
                : categories.constFirst().id;
            const qint64 rated = *insert_consequence(project, cause, QStringLiteral("Overpressure"));
            insert_consequence(project, cause, QStringLiteral("Noise"));
            set_consequence_category_rating(project, rated, category, major);
            update_consequence_likelihood_after(project, rated, likely);
            // The page must start without an embedded template, because one test expects the open
            // button to be disabled and generating to be refused until a template is imported.
            exec(project, QStringLiteral("DELETE FROM report_templates"));
        }
        // The setup connection went out of scope with the block above, so the application opens
        // the study after all setup writes are done.
        fx.open(study);
        fx.show_page(9);
        manager = fx.app->findChild<ReportsManager*>();
        if (!manager)
            qWarning("no reports manager");
    }
    ~ReportsPage()
    {
        // The opener and chooser lambdas capture this fixture, and the hooks outlive it. They are
        // cleared here, before the members are destroyed, and the lock probe is cleared too so
        // that a test which sets it does not affect the next one.
        ReportsManager::set_desktop_opener({});
        ReportsManager::set_folder_chooser({});
        set_file_locked_probe({});
    }
    // Searches all descendants of the application window by object name and gives null when no
    // child has both that name and type T.
    template <class T> T* find(const QString& name) const { return fx.app->findChild<T*>(name); }
    void import(const QByteArray& bytes, const QString& name)
    {
        // The answer for the file dialog is set before the click, because click() runs the
        // connected slots before it returns.
        fx.hook.answer_file(write_file(dir, name, bytes));
        find<QToolButton>(QStringLiteral("risk_ranking_import_template"))->click();
    }
    void choose_output(const QString& folder)
    {
        chosen_folder = folder;
        find<QToolButton>(QStringLiteral("risk_ranking_browse"))->click();
    }
    void generate() { find<QToolButton>(QStringLiteral("risk_ranking_generate"))->click(); }
};

} // namespace

// Each test builds its own ReportsPage, so the tests share no project, template or recorded path
// and can run singly or in any order.
class TestReportsPage final : public QObject
{
    Q_OBJECT

private slots:
    void preview_lists_the_register();
    void preview_and_revision_table_layout_data();
    void preview_and_revision_table_layout();
    void headings_of_a_tab_line_up();
    void generate_needs_a_template_and_a_folder();
    void import_reports_the_check_and_generate_writes_the_report();
    void open_template_uses_a_safe_name();
    void locked_report_is_saved_beside_it();
};

void TestReportsPage::preview_lists_the_register()
{
    ReportsPage page;
    QTableWidget* table = page.manager->risk_preview();
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(r, c)->text();
        rows << cells.join(QLatin1Char('|'));
    }
    // The expected rows come from the register of the same open project, joined in the column
    // order of the preview. That catches missing, extra or reordered rows, while the literal first
    // row below catches a mistake that both sides would share.
    QStringList expected;
    for (const RiskSummaryEntry& e : full_risk_register(build_risk_register(page.fx.app->project_db)))
        expected << QStringList{e.node, e.deviation, e.cause, e.consequence, e.severity}.join(QLatin1Char('|'));
    QCOMPARE(rows, expected);
    QCOMPARE(rows.first(), QStringLiteral("Node 1|High flow|Control valve fails open|Overpressure|Severe"));
    QCOMPARE(table->item(0, 4)->background().color(), QColor(QStringLiteral("#F44336")));
    QCOMPARE(table->item(0, 4)->foreground().color(), QColor(Qt::white));
    // NoBrush is the style of an item whose background was never set, so this row must have no
    // fill at all, not a white one.
    QCOMPARE(table->item(1, 4)->background().style(), Qt::NoBrush);
}

// Qt Test calls this first and then runs the layout test once per row, with the row's name in the
// output.
void TestReportsPage::preview_and_revision_table_layout_data()
{
    QTest::addColumn<int>("width"); // of the main window
    QTest::newRow("1280 wide") << 1280;
    QTest::newRow("1920 wide") << 1920;
    QTest::newRow("narrow window") << 900;
}

void TestReportsPage::preview_and_revision_table_layout()
{
    QFETCH(int, width);
    ReportsPage page;
    page.fx.app->showNormal();
    page.fx.app->resize(width, 800);
    auto* tabs = page.find<QTabWidget>(QStringLiteral("reports_tabs"));
    // The table lives on the second tab. Its column widths are settled only once that tab is
    // shown, hence the wait for visibility and the event processing before measuring.
    tabs->setCurrentIndex(1);
    QTableWidget* revisions = page.manager->revisions_table();
    QTRY_VERIFY(revisions->isVisible());
    QCoreApplication::processEvents();
    // "Revision" is 80 pixels; the other visible columns stretch and keep at least 120.
    QCOMPARE(revisions->columnWidth(1), 80);
    // Columns 2 to 8 are the seven stretching ones; column 0 is left out of the width checks.
    for (int column = 2; column <= 8; ++column)
        QVERIFY2(revisions->columnWidth(column) >= 120, qPrintable(QString::number(column)));
    // Wide enough, they fill the table.
    int used = 0;
    for (int column = 1; column <= 8; ++column)
        used += revisions->columnWidth(column);
    // The minimum total is 80 + 7 * 120 = 920 pixels. With a viewport narrower than that the
    // columns cannot fit, so the fill check is skipped; from 920 upwards their sum must match the
    // viewport to within one pixel.
    if (80 + 7 * 120 <= revisions->viewport()->width())
        QVERIFY2(std::abs(used - revisions->viewport()->width()) <= 1,
                 qPrintable(QStringLiteral("%1 of %2").arg(used).arg(revisions->viewport()->width())));

    // The preview has the shared table look and says its severity is the After one.
    QTableWidget* preview = page.manager->risk_preview();
    QCOMPARE(preview->styleSheet(), TABLE_STYLE);
    QCOMPARE(preview->horizontalHeaderItem(4)->text(), QStringLiteral("Severity (After)"));
}

void TestReportsPage::headings_of_a_tab_line_up()
{
    ReportsPage page;
    page.fx.app->showNormal();
    page.fx.app->resize(1280, 800);
    auto* tabs = page.find<QTabWidget>(QStringLiteral("reports_tabs"));
    for (int index = 0; index < tabs->count(); ++index) {
        tabs->setCurrentIndex(index);
        QWidget* tab = tabs->currentWidget();
        QTRY_VERIFY(tab->isVisible());
        QCoreApplication::processEvents();
        QList<int> tops;
        // All three headings must exist on every tab; a missing one fails with its own text as the
        // message.
        for (const char* heading : {"Template", "Output", "Generate"}) {
            QLabel* found = nullptr;
            for (QLabel* label : tab->findChildren<QLabel*>())
                if (label->text() == QLatin1String(heading))
                    found = label;
            QVERIFY2(found, heading);
            // Where the heading's text is drawn, in the tab's coordinates.
            const QRect text = QStyle::alignedRect(found->layoutDirection(), found->alignment(),
                                                   found->fontMetrics().size(0, found->text()), found->contentsRect());
            tops << found->mapTo(tab, text.topLeft()).y();
        }
        QVERIFY2(tops.at(0) == tops.at(1) && tops.at(1) == tops.at(2),
                 qPrintable(tabs->tabText(index) +
                            QStringLiteral(": %1 %2 %3").arg(tops.at(0)).arg(tops.at(1)).arg(tops.at(2))));
    }
}

void TestReportsPage::generate_needs_a_template_and_a_folder()
{
    ReportsPage page;
    QVERIFY(!page.find<QToolButton>(QStringLiteral("risk_ranking_open_template"))->isEnabled());
    page.generate();
    QVERIFY(page.fx.hook.has_shown(Kind::Warning, QStringLiteral("Invalid Template")));
    page.import(template_with(QStringLiteral("{{ project_name }}")), QStringLiteral("t.docx"));
    QVERIFY(page.find<QToolButton>(QStringLiteral("risk_ranking_open_template"))->isEnabled());
    // This subfolder of the temporary directory is never created, so the chosen path is well
    // formed but does not exist.
    page.choose_output(page.dir.filePath(QStringLiteral("gone")));
    page.generate();
    // The earlier template warning is still in the hook's list, so the newest entry is the one to
    // check.
    QCOMPARE(page.fx.hook.shown_of(Kind::Warning).last().title, QStringLiteral("Invalid Output"));
    QCOMPARE(page.fx.hook.shown_of(Kind::Warning).last().text,
             QStringLiteral("Please select a valid output directory."));
    page.find<QToolButton>(QStringLiteral("risk_ranking_open_folder"))->click();
    QCOMPARE(page.fx.hook.shown_of(Kind::Warning).last().title, QStringLiteral("Output Folder Not Found"));
    // Neither refused action may reach the desktop opener.
    QVERIFY(page.opened.isEmpty());
}

void TestReportsPage::import_reports_the_check_and_generate_writes_the_report()
{
    ReportsPage page;
    // The field name is misspelled on purpose. The import must still succeed and count one unknown
    // field, which also shows that the loop's node and severity fields are accepted.
    page.import(template_with(QStringLiteral("{{ projct_name }}")), QStringLiteral("mine.docx"));
    const auto info = page.fx.hook.shown_of(Kind::Information).last();
    QCOMPARE(info.title, QStringLiteral("Template Imported"));
    QCOMPARE(info.text,
             QStringLiteral("Template 'mine.docx' has been embedded in the project.\n\n"
                            "1 field this report does not provide: {{ projct_name }}"));
    // The project stores the template under "risk_rank", while the page's widgets use the prefix
    // "risk_ranking".
    QCOMPARE(get_report_template(page.fx.app->project_db, QStringLiteral("risk_rank"))->filename,
             QStringLiteral("mine.docx"));

    QTemporaryDir out;
    page.choose_output(out.path());
    // Choosing a folder stores it in the project at once, before anything is generated.
    QCOMPARE(get_setting(page.fx.app->project_db, QStringLiteral("risk_rank_output")),
             std::optional<QString>(out.path()));
    page.generate();
    QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("Risk Ranking.docx"))));
    QDialog* dialog = nullptr;
    // The assignment sits inside the macro so that the lookup is repeated until the dialog appears
    // or the wait times out. generate() has already returned here, so the dialog must not block
    // its caller.
    QTRY_VERIFY((dialog = page.fx.app->findChild<QDialog*>(QStringLiteral("success_dialog"))) != nullptr);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Success"));
    QVERIFY(dialog->findChild<QLabel*>()->text() == QStringLiteral("Risk Ranking report generated: Risk Ranking.docx"));
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Open report"))
            b->click();
    QCOMPARE(page.opened, QStringList{out.filePath(QStringLiteral("Risk Ranking.docx"))});
    dialog->close();
}

void TestReportsPage::open_template_uses_a_safe_name()
{
    ReportsPage page;
    // The name is written straight to the database, past the import button, so it can hold a
    // parent-folder step and a colon. The opened copy must be called "_x_evil.docx": no separator
    // or colon left, and the extension added.
    QVERIFY(set_report_template(page.fx.app->project_db, QStringLiteral("risk_rank"), QStringLiteral("../x:evil"),
                                template_with(QString())));
    // The template was stored behind the page's back, so the page has to reload before its open
    // button is enabled; click() does nothing on a disabled button.
    page.manager->load_reports();
    page.find<QToolButton>(QStringLiteral("risk_ranking_open_template"))->click();
    QCOMPARE(page.opened.size(), 1);
    const QFileInfo opened(page.opened.first());
    QCOMPARE(opened.fileName(), QStringLiteral("_x_evil.docx"));
    QVERIFY(opened.exists());
    QVERIFY(opened.absolutePath() != QDir::tempPath()); // a folder of its own
}

void TestReportsPage::locked_report_is_saved_beside_it()
{
    ReportsPage page;
    page.import(template_with(QString()), QStringLiteral("t.docx"));
    QTemporaryDir out;
    page.choose_output(out.path());
    QFile existing(out.filePath(QStringLiteral("Risk Ranking.docx")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // Recognisable bytes, so that the check at the end can tell the old file from a newly written
    // report.
    existing.write("open in Word");
    existing.close();
    // Reports every path as locked, which exercises the rule without holding a real lock on any
    // platform.
    set_file_locked_probe([](const QString&) { return true; });
    page.generate();
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 2);
    QFile kept(out.filePath(QStringLiteral("Risk Ranking.docx")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("open in Word"));
    // The underscore in the pattern leaves out the original "Risk Ranking.docx", so only the copy
    // with a time stamp is counted.
    const QStringList names = QDir(out.path()).entryList({QStringLiteral("Risk Ranking_*.docx")}, QDir::Files);
    QCOMPARE(names.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^Risk Ranking_\\d{8}_\\d{6}\\.docx$")).match(names.first()).hasMatch());
}

// The test class is declared in a .cpp file, so the generated .moc file must be included after it
// for the Q_OBJECT code to be built.
TOLVANE_TEST_MAIN(TestReportsPage)
#include "test_reports_page.moc"

// The annotated export dialog and its run: choosing entities and destination, progress, and the
// summary of what was written; the written PDFs are checked with poppler.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "pdf/annotated_export.h"
#include "pdf_fixtures.h"
#include "pdf_test_support.h"
#include "test_main.h"
#include "test_support.h"
#include "views/documents_manager.h"
#include "views/drawings_manager.h"
#include "widgets/message_box.h"
#include "widgets/pdf/pdf_export_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <memory>

using namespace tolvane;
using message_box::Kind;

namespace {

// A project with numbered drawings, plus the hook that answers and records message boxes for as
// long as the fixture lives. Members are destroyed in reverse order, so the connection goes before
// the environment that holds its file.
struct Fixture
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    Connection project;
    QList<qint64> ids;

    // Drawings numbered `numbers`; a number starting with "-" has no PDF.
    explicit Fixture(const QStringList& numbers)
    {
        project = env.new_project(QStringLiteral("study.db"));
        for (const QString& number : numbers) {
            // The leading "-" is a marker and is stripped: "-P-2" is stored as "P-2" without a
            // PDF. An empty number has no marker, so that drawing does get a PDF.
            const bool without = number.startsWith(QLatin1Char('-'));
            // A failed insert is recorded as id 0 rather than skipped, which keeps `ids` lined up
            // with `numbers`.
            ids << insert_drawing(project, without ? number.mid(1) : number, QStringLiteral("A"),
                                  QStringLiteral("Title"),
                                  without ? std::nullopt : std::optional<QByteArray>(fixtures::numbered_pdf(1)))
                       .value_or(0);
        }
    }
    // Creates the folder and returns its full path. mkpath() also succeeds when the folder exists,
    // so a test may ask for the same name twice.
    QString folder(const QString& name) const
    {
        QDir(env.root()).mkpath(name);
        return env.path(name);
    }
    // Adds a text annotation, leaving the page index at the record's default. The tests find it
    // again in an export in two ways, as extracted text and as red pixels. QVERIFY returns from
    // this helper alone; a failed insert marks the test as failed but does not stop the caller.
    void label(qint64 drawing, const QString& text) const
    {
        AnnotationRecord r;
        r.kind = QStringLiteral("text");
        r.x = 72;
        r.y = 400;
        r.text = text;
        r.font_size = 24;
        QVERIFY(insert_annotation(project, QStringLiteral("drawing"), drawing, r));
    }
};

} // namespace

// The first tests work on the dialog itself: ticks, modes, destinations and acceptance. The next
// ones skip it and call run_pdf_export_job or export_annotated_pdfs with ids and a path, then read
// the files back. The last two go through ReviewApp and its pages. Message boxes are caught by the
// hook, so summaries are checked as data and no box waits for a user.
class TestPdfExportDialog final : public QObject
{
    Q_OBJECT

private slots:
    void lists_every_entity_checked();
    void header_checks_all_then_none();
    void export_needs_an_existing_destination_data();
    void export_needs_an_existing_destination();
    void modes_keep_their_own_destination();
    void export_with_nothing_checked_stays_open();
    void separate_export_names_files_and_lists_skips();
    void merged_export_bakes_mark_up();
    void summary_counts_replaced_characters();
    void progress_never_passes_the_end();
    void progress_window_cannot_close_while_running();
    void export_from_the_drawings_page();
    void imported_sets_export_with_their_mark_up();
};

void TestPdfExportDialog::lists_every_entity_checked()
{
    Fixture f({QStringLiteral("P-1"), QStringLiteral("-P-2")});
    PdfExportDialog dialog(f.project, drawings_export_config());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Drawings"));
    QCOMPARE(dialog.table()->rowCount(), 2);
    QCOMPARE(dialog.table()->columnCount(), 4);
    QCOMPARE(dialog.table()->horizontalHeaderItem(1)->text(), QStringLiteral("Drawing Number"));
    // A drawing without a PDF is still listed and ticked; it is reported as skipped only when the
    // export runs.
    QCOMPARE(dialog.table()->item(1, 1)->text(), QStringLiteral("P-2"));
    // Also fixes the order: the ids come back in the order the drawings were inserted.
    QCOMPARE(dialog.selected_ids(), f.ids);
    QCOMPARE(dialog.header()->check_state(), Qt::Checked);
    QVERIFY(dialog.separate_button()->isChecked());
    QVERIFY(dialog.include_annotations());
    QCOMPARE(dialog.output_mode(), QStringLiteral("separate"));
}

void TestPdfExportDialog::header_checks_all_then_none()
{
    Fixture f({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    PdfExportDialog dialog(f.project, drawings_export_config());
    // The header needs a real layout before section positions can be clicked, so the test waits
    // until the window is exposed.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // One of three rows unticked puts the header in its partial state. The first click from there
    // ticks everything; it does not clear.
    dialog.table()->item(1, 0)->setCheckState(Qt::Unchecked);
    QCOMPARE(dialog.header()->check_state(), Qt::PartiallyChecked);
    // A point 10 pixels into the check column and halfway down, in viewport coordinates, because a
    // header view receives its mouse events on its viewport.
    const QPoint first_section(dialog.header()->sectionViewportPosition(0) + 10, dialog.header()->height() / 2);
    QTest::mouseClick(dialog.header()->viewport(), Qt::LeftButton, {}, first_section);
    QCOMPARE(dialog.selected_ids(), f.ids);
    QCOMPARE(dialog.header()->check_state(), Qt::Checked);
    QTest::mouseClick(dialog.header()->viewport(), Qt::LeftButton, {}, first_section);
    QVERIFY(dialog.selected_ids().isEmpty());
    QCOMPARE(dialog.header()->check_state(), Qt::Unchecked);
}

// Separate mode needs an existing folder. Merged mode needs only the folder around the file to
// exist: "out/all.pdf" is accepted although no such file has been written, while "missing/all.pdf"
// is refused.
void TestPdfExportDialog::export_needs_an_existing_destination_data()
{
    QTest::addColumn<bool>("merged");
    QTest::addColumn<QString>("relative"); // to the test folder; "<none>" for an empty field
    QTest::addColumn<bool>("enabled");
    QTest::newRow("separate, empty") << false << QStringLiteral("<none>") << false;
    QTest::newRow("separate, missing folder") << false << QStringLiteral("missing") << false;
    QTest::newRow("separate, folder") << false << QStringLiteral("out") << true;
    QTest::newRow("merged, file in folder") << true << QStringLiteral("out/all.pdf") << true;
    QTest::newRow("merged, file in missing folder") << true << QStringLiteral("missing/all.pdf") << false;
    QTest::newRow("merged, blank") << true << QStringLiteral("   ") << false;
}

void TestPdfExportDialog::export_needs_an_existing_destination()
{
    QFETCH(bool, merged);
    QFETCH(QString, relative);
    QFETCH(bool, enabled);
    Fixture f({QStringLiteral("A")});
    // Only "out" is created, which is what makes the "missing" rows refer to a folder that is not
    // there.
    f.folder(QStringLiteral("out"));
    PdfExportDialog dialog(f.project, drawings_export_config());
    // The mode is chosen before the text is set, because the modes keep separate destinations and
    // a path typed first would stay with separate mode.
    if (merged)
        dialog.merged_button()->setChecked(true);
    const QString text = relative == QStringLiteral("<none>") ? QString()
        : relative.trimmed().isEmpty()                        ? relative
                                                              : f.env.path(relative);
    dialog.path_edit()->setText(text);
    QCOMPARE(dialog.export_button()->isEnabled(), enabled);
}

// Switches separate, merged, separate, merged. The first switch must show an empty field instead
// of the folder, and the later ones must bring back what was entered for that mode.
void TestPdfExportDialog::modes_keep_their_own_destination()
{
    Fixture f({QStringLiteral("A")});
    PdfExportDialog dialog(f.project, drawings_export_config());
    const QString folder = f.folder(QStringLiteral("out"));
    dialog.path_edit()->setText(folder);
    dialog.merged_button()->setChecked(true);
    QCOMPARE(dialog.path_label()->text(), QStringLiteral("Output file:"));
    QCOMPARE(dialog.path_edit()->placeholderText(), QStringLiteral("Select a destination PDF file"));
    QVERIFY(dialog.path_edit()->text().isEmpty());
    // Browse in merged mode offers a save dialog starting at the table's name.
    f.hook.answer_file(folder + QStringLiteral("/merged.pdf"));
    dialog.browse();
    // value(0) gives a default entry if no dialog was shown, so the comparison fails cleanly where
    // first() would need a non-empty list.
    QCOMPARE(f.hook.shown_of(Kind::SaveFile).value(0).title, QStringLiteral("Save Merged PDF"));
    QCOMPARE(f.hook.shown_of(Kind::SaveFile).value(0).directory, QStringLiteral("drawings.pdf"));
    QCOMPARE(dialog.output_path(), folder + QStringLiteral("/merged.pdf"));
    dialog.separate_button()->setChecked(true);
    QCOMPARE(dialog.path_label()->text(), QStringLiteral("Output folder:"));
    QCOMPARE(dialog.output_path(), folder);
    dialog.merged_button()->setChecked(true);
    QCOMPARE(dialog.output_path(), folder + QStringLiteral("/merged.pdf"));
    QCOMPARE(dialog.output_mode(), QStringLiteral("merged"));
}

void TestPdfExportDialog::export_with_nothing_checked_stays_open()
{
    Fixture f({QStringLiteral("A")});
    PdfExportDialog dialog(f.project, drawings_export_config());
    dialog.path_edit()->setText(f.folder(QStringLiteral("out")));
    dialog.set_all_checked(false);
    dialog.try_accept();
    // Rejected is also the result a QDialog starts with, so this shows that the dialog was not
    // accepted; the message checked next shows that the attempt was refused for want of a
    // selection.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(f.hook.shown_of(Kind::Information).value(0).title, QStringLiteral("Export Drawings"));
    QCOMPARE(f.hook.shown_of(Kind::Information).value(0).text,
             QStringLiteral("Select at least one drawing to export."));
    // The same dialog is used again, so the refusal must leave it able to accept once something is
    // ticked.
    dialog.set_all_checked(true);
    dialog.try_accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// Four drawings cover the naming rules: a plain number, one that differs only in case, one without
// a PDF and one without a number. Three files are written and the fourth drawing is named in the
// summary.
void TestPdfExportDialog::separate_export_names_files_and_lists_skips()
{
    Fixture f({QStringLiteral("P-1"), QStringLiteral("p-1"), QStringLiteral("-NOPDF"), QString()});
    const QString out = f.folder(QStringLiteral("out"));
    QStatusBar status;
    // No parent window is passed, and a status bar made by the test receives the final message.
    const PdfExportResult result = run_pdf_export_job(nullptr, &status, f.project, drawings_export_config(), f.ids,
                                                      PdfExportMode::Separate, out, true);
    QCOMPARE(result.written, 3);
    QStringList files = QDir(out).entryList(QDir::Files);
    files.sort();
    const QString unnamed = QStringLiteral("drawing_%1.pdf").arg(f.ids.last());
    // "p-1" gets the suffix "_1" because it equals "P-1" when case is ignored, and the two would
    // overwrite each other on a file system that ignores case. The drawing with no number is named
    // after its id.
    QStringList expected{QStringLiteral("P-1.pdf"), QStringLiteral("p-1_1.pdf"), unnamed};
    // Both lists are sorted by the same rule, since the directory listing may order upper and
    // lower case differently.
    expected.sort();
    QCOMPARE(files, expected);
    const message_box::Shown shown = f.hook.shown().last();
    // A skipped drawing turns the summary into a warning even though the other files were written.
    QCOMPARE(shown.kind, Kind::Warning);
    QCOMPARE(shown.title, QStringLiteral("Export Completed With Issues"));
    QCOMPARE(shown.text, QStringLiteral("Exported 3 drawing(s).\n\nSkipped (no PDF): NOPDF"));
    QCOMPARE(status.currentMessage(), QStringLiteral("Exported 3 drawing(s)"));
}

void TestPdfExportDialog::merged_export_bakes_mark_up()
{
    Fixture f({QStringLiteral("A"), QStringLiteral("B")});
    // Only the second drawing is labelled, so the page the ink lands on shows whether mark-up
    // stays with its own drawing.
    f.label(f.ids[1], QStringLiteral("RELIEF VALVE"));
    const QString out = f.folder(QStringLiteral("out"));
    QStatusBar status;
    // The destination has no extension; the file is read back as "set.pdf", so the export has to
    // add it.
    const PdfExportResult result = run_pdf_export_job(nullptr, &status, f.project, drawings_export_config(), f.ids,
                                                      PdfExportMode::Merged, out + QStringLiteral("/set"), true);
    QCOMPARE(result.written, 2);
    const QByteArray merged = test::read_file(out + QStringLiteral("/set.pdf"));
    QVERIFY(test::qpdf_check(merged));
    const QString text = test::pdf_text(merged);
    QVERIFY2(text.contains(QStringLiteral("RELIEF VALVE")), qPrintable(text));
    // The label is red ink on page 2 only.
    QCOMPARE(test::find_pixels(test::render_page(merged, 1), test::is_red).count, 0);
    // render_page() counts pages from 1, so page 2 is ids[1]. A lower bound is used for the ink
    // because the exact number of pixels depends on rendering.
    QVERIFY(test::find_pixels(test::render_page(merged, 2), test::is_red).count > 50);
    QCOMPARE(f.hook.shown().last().title, QStringLiteral("Export Successful"));
    QCOMPARE(f.hook.shown().last().text, QStringLiteral("Exported 2 drawing(s)."));

    // Without the mark-up the same export carries no label.
    const PdfExportResult plain = run_pdf_export_job(nullptr, &status, f.project, drawings_export_config(), f.ids,
                                                     PdfExportMode::Merged, out + QStringLiteral("/plain.pdf"), false);
    QCOMPARE(plain.written, 2);
    // Extracted text would reveal the label even if it were drawn invisibly, so its absence here
    // shows that the mark-up was left out altogether.
    QVERIFY(!test::pdf_text(test::read_file(out + QStringLiteral("/plain.pdf"))).contains(QStringLiteral("RELIEF")));
}

void TestPdfExportDialog::summary_counts_replaced_characters()
{
    Fixture f({QStringLiteral("A")});
    // Two Ω characters around ordinary text: occurrences are counted, not distinct characters, so
    // the total is 2.
    f.label(f.ids[0], QStringLiteral("Ω valve Ω"));
    QStatusBar status;
    const PdfExportResult result = run_pdf_export_job(nullptr, &status, f.project, drawings_export_config(), f.ids,
                                                      PdfExportMode::Separate, f.folder(QStringLiteral("out")), true);
    QCOMPARE(result.written, 1);
    QCOMPARE(result.replaced_characters, 2);
    QVERIFY(f.hook.shown().last().text.startsWith(QStringLiteral("Exported 1 drawing(s).")));
    QVERIFY(f.hook.shown().last().text.contains(QStringLiteral("2 character(s)")));
}

// Runs both modes over a set where the middle drawing has no PDF, since a skipped item is where a
// count could fall short of its total or run past it.
void TestPdfExportDialog::progress_never_passes_the_end()
{
    Fixture f({QStringLiteral("A"), QStringLiteral("-B"), QStringLiteral("C")});
    for (const PdfExportMode mode : {PdfExportMode::Separate, PdfExportMode::Merged}) {
        QList<QPair<int, int>> steps;
        // Separate mode takes a folder, merged mode a file path.
        const QString destination =
            mode == PdfExportMode::Separate ? f.folder(QStringLiteral("out")) : f.env.path(QStringLiteral("all.pdf"));
        export_annotated_pdfs(f.project, drawings_export_config(), f.ids, mode, destination, true,
                              [&steps](int done, int total) {
                                  steps.append({done, total});
                              });
        QVERIFY(!steps.isEmpty());
        for (int i = 0; i < steps.size(); ++i) {
            QVERIFY(steps[i].first <= steps[i].second);
            // The done count must rise by exactly one per call, starting at 1, with no gaps or
            // repeats. The total is not fixed by the test; the last step just has to reach it.
            QCOMPARE(steps[i].first, i + 1);
        }
        QCOMPARE(steps.last().first, steps.last().second);
    }
    PdfExportProgressDialog progress(QStringLiteral("Export Drawings"), QStringLiteral("drawing"));
    // The bar clamps what it is given: 7 of 3 shows as 3, and -1 of 3 shows as 0.
    progress.set_progress(7, 3);
    QCOMPARE(progress.bar()->value(), progress.bar()->maximum());
    QCOMPARE(progress.bar()->maximum(), 3);
    progress.set_progress(-1, 3);
    QCOMPARE(progress.bar()->value(), 0);
}

// While running, the dialog must refuse both ways out, since closing it would hide an export that
// is still writing. After set_running(false) the same close() succeeds.
void TestPdfExportDialog::progress_window_cannot_close_while_running()
{
    PdfExportProgressDialog progress(QStringLiteral("Export Drawings"), QStringLiteral("drawing"));
    progress.set_running(true);
    progress.show();
    QVERIFY(QTest::qWaitForWindowExposed(&progress));
    QVERIFY(!progress.close());
    QVERIFY(progress.isVisible());
    // Escape reaches a dialog as a reject rather than as a request to close the window, so it
    // needs its own check.
    QTest::keyClick(&progress, Qt::Key_Escape);
    QVERIFY(progress.isVisible());
    progress.set_running(false);
    QVERIFY(progress.close());
    QVERIFY(!progress.isVisible());
}

void TestPdfExportDialog::export_from_the_drawings_page()
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    QString path;
    {
        // The block ends the setup connection before the app opens the same file.
        Connection project = env.new_project(QStringLiteral("study.db"), &path);
        insert_drawing(project, QStringLiteral("PID-1"), QString(), QString(), fixtures::numbered_pdf(1));
        project.close();
    }
    QDir(env.root()).mkpath(QStringLiteral("out"));
    const QString out = env.path(QStringLiteral("out"));
    ReviewApp app;
    app.show();
    app._open_recent_file(path);
    app.show_view(4);
    // Stands in for the user: it fills in the destination and returns whether the export should go
    // ahead. If the dialog did not accept the folder, the button would be disabled, false returned
    // and no file written. It has to be installed before the click that opens the dialog.
    set_pdf_export_dialog_handler([&out](PdfExportDialog& dialog) {
        dialog.path_edit()->setText(out);
        return dialog.export_button()->isEnabled();
    });
    app.drawings_manager->export_button()->click();
    // Removed straight after use because the handler holds a reference to the local `out` and
    // would otherwise outlive it.
    set_pdf_export_dialog_handler({});
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/PID-1.pdf")));
    QCOMPARE(hook.shown().last().title, QStringLiteral("Export Successful"));
    QCOMPARE(app.statusBar()->currentMessage(), QStringLiteral("Exported 1 drawing(s)"));
}

// A 3-page drawing set and a 12-page document imported through the pages, marked up, exported one
// file each and merged.
void TestPdfExportDialog::imported_sets_export_with_their_mark_up()
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    QString path;
    // Only the path is needed, so the connection is closed at once and the app can open the file
    // itself.
    env.new_project(QStringLiteral("study.db"), &path).close();
    const QString set = env.path(QStringLiteral("Plant.pdf"));
    const QString procedure = env.path(QStringLiteral("Procedure.pdf"));
    QVERIFY(test::write_file(set, fixtures::numbered_pdf(3, "[0 0 2384 1684]")));
    QVERIFY(test::write_file(procedure, fixtures::numbered_pdf(12)));
    ReviewApp app;
    app.show();
    app._open_recent_file(path);
    app.show_view(4);
    // The two pages import differently: the 3-page file becomes three drawings, one per page,
    // while the 12-page file stays a single document.
    QVERIFY(app.drawings_manager->store_imported_file(set, test::read_file(set), QString()));
    app.show_view(5);
    QVERIFY(app.documents_manager->store_imported_file(procedure, test::read_file(procedure), QString()));
    const Connection db = app.project_db;
    const QList<DrawingSummary> drawings = get_drawings(db);
    QCOMPARE(drawings.size(), 3);
    const qint64 document = get_documents(db).value(0).id;

    AnnotationRecord label;
    label.kind = QStringLiteral("text");
    label.x = 200;
    label.y = 300;
    label.font_size = 30;
    label.text = QStringLiteral("SECOND SHEET NOTE");
    QVERIFY(insert_annotation(db, QStringLiteral("drawing"), drawings[1].id, label));
    // The record is reused for the document. Page indexes count from 0, so 11 is the last of the
    // 12 pages.
    label.page_index = 11;
    label.text = QStringLiteral("LAST PAGE NOTE");
    QVERIFY(insert_annotation(db, QStringLiteral("document"), document, label));

    const QString out = env.path(QStringLiteral("out"));
    QDir().mkpath(out);
    QStatusBar status;
    QCOMPARE(run_pdf_export_job(nullptr, &status, db, drawings_export_config(),
                                {drawings[0].id, drawings[1].id, drawings[2].id}, PdfExportMode::Separate, out, true)
                 .written,
             3);
    // The drawings take the file's name and their page number, so drawings[1] is exported as
    // "Plant - 02.pdf".
    const QByteArray second = test::read_file(out + QStringLiteral("/Plant - 02.pdf"));
    QVERIFY(test::pdf_text(second).contains(QStringLiteral("SECOND SHEET NOTE")));
    QVERIFY(test::find_pixels(test::render_page(second), test::is_red).count > 50);
    // Both labels contain "NOTE", so one search on the neighbouring sheet would catch either of
    // them in the wrong place.
    QVERIFY(!test::pdf_text(test::read_file(out + QStringLiteral("/Plant - 01.pdf"))).contains(QStringLiteral("NOTE")));

    QCOMPARE(run_pdf_export_job(nullptr, &status, db, documents_export_config(), {document}, PdfExportMode::Merged,
                                out + QStringLiteral("/documents.pdf"), true)
                 .written,
             1);
    const QByteArray merged = test::read_file(out + QStringLiteral("/documents.pdf"));
    QCOMPARE(test::page_facts(merged).size(), 12);
    // Page 11 is checked as well as page 12 because reading the index 11 as a page number would
    // put the label one page early.
    QCOMPARE(test::find_pixels(test::render_page(merged, 11), test::is_red).count, 0);
    QVERIFY(test::find_pixels(test::render_page(merged, 12), test::is_red).count > 50);
    QVERIFY(test::pdf_text(merged).contains(QStringLiteral("LAST PAGE NOTE")));
}

// The moc output is included after the class because Q_OBJECT is used in a source file rather than
// a header.
TOLVANE_TEST_MAIN(TestPdfExportDialog)
#include "test_pdf_export_dialog.moc"

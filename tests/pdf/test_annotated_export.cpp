// Exporting drawings, documents and attachments with their mark-up: one file each or one merged
// file, the names, the summary, and files that survive a failed write.
#include "core/connection.h"
#include "core/db_operations.h"
#include "pdf/annotated_export.h"
#include "pdf/file_output.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"
#include "pdf_test_support.h"
#include "test_main.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

using namespace tolvane;
using namespace tolvane::fixtures;

namespace {

// Each label sits at the same place, since the tests look for its text and not its position.
// `page` counts from 0.
AnnotationRecord tag(const QString& text, int page = 0)
{
    AnnotationRecord r;
    r.kind = QStringLiteral("text");
    r.page_index = page;
    r.x = 40;
    r.y = 40;
    r.text = text;
    return r;
}

// Sorted with capitals before small letters, as the expected lists below are: "P-1.pdf",
// "drawing_…", "p-1_1.pdf". Hidden files are not listed.
QStringList file_names(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class TestAnnotatedExport final : public QObject
{
    Q_OBJECT

private slots:
    void separate_files();
    void merged_file();
    void merging_more_files_than_may_be_open();
    void refusals_and_failures();
    void summary_messages_data();
    void summary_messages();
    void failed_write_keeps_the_old_file();
};

void TestAnnotatedExport::separate_files()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 upper = *insert_drawing(project, QStringLiteral("P-1"), {}, {}, numbered_pdf(1));
    // Differs from the first drawing only in letter case. The two names count as the same, so this
    // one is written as "p-1_1.pdf".
    const qint64 lower = *insert_drawing(project, QStringLiteral("p-1"), {}, {}, numbered_pdf(1));
    // With no name to use, the file is called after the id, as "drawing_" and the number.
    const qint64 unnamed = *insert_drawing(project, QString(), {}, {}, numbered_pdf(1));
    const qint64 typed = *insert_drawing(project, QStringLiteral("No PDF"), {}, {});
    // The check mark has no equivalent in the label font. It is written as "?" and counted once in
    // replaced_characters.
    insert_annotation(project, QStringLiteral("drawing"), upper, tag(QStringLiteral("UPPER TAG \u2713")));
    insert_annotation(project, QStringLiteral("drawing"), lower, tag(QStringLiteral("LOWER TAG")));
    QTemporaryDir out;
    // A file left from earlier does not make a name taken: it is replaced, and only names given
    // out in the same export get a suffix.
    QVERIFY(test::write_file(out.filePath(QStringLiteral("P-1.pdf")), "old content"));

    const PdfExportResult result = export_annotated_pdfs(project, drawings_export_config(), {upper, lower, unnamed, typed, 99},
                                                         PdfExportMode::Separate, out.path(), true);
    // Of the five ids three have a PDF. The drawing without one and the unknown id 99 are skipped
    // and are not errors; the first is listed by name, the second by id.
    QCOMPARE(result.written, 3);
    QCOMPARE(result.skipped, (QStringList{QStringLiteral("No PDF"), QStringLiteral("id 99")}));
    QVERIFY(result.errors.isEmpty());
    QCOMPARE(result.replaced_characters, 1);
    QCOMPARE(file_names(out.path()), (QStringList{QStringLiteral("P-1.pdf"), QStringLiteral("drawing_%1.pdf").arg(unnamed),
                                                  QStringLiteral("p-1_1.pdf")}));
    const QByteArray first = test::read_file(out.filePath(QStringLiteral("P-1.pdf")));
    QVERIFY(test::qpdf_check(first));
    QVERIFY(test::pdf_text(first).contains(QStringLiteral("UPPER TAG ?")));
    QVERIFY(test::pdf_text(test::read_file(out.filePath(QStringLiteral("p-1_1.pdf")))).contains(QStringLiteral("LOWER TAG")));
    // Without mark-up each file is the stored PDF as it is.
    QTemporaryDir plain;
    QCOMPARE(export_annotated_pdfs(project, drawings_export_config(), {upper}, PdfExportMode::Separate, plain.path(), false)
                 .written,
             1);
    // Compared byte for byte, which relies on numbered_pdf(1) building the same bytes on each
    // call.
    QCOMPARE(test::read_file(plain.filePath(QStringLiteral("P-1.pdf"))), numbered_pdf(1));
}

void TestAnnotatedExport::merged_file()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 three = *insert_document(project, QStringLiteral("Procedure"), {}, {}, numbered_pdf(3));
    // One unreadable document must not stop the merge: it becomes an error and the others are
    // still written.
    const qint64 broken = *insert_document(project, QStringLiteral("Broken"), {}, {}, QByteArray("not a PDF at all"));
    const qint64 one = *insert_document(project, QStringLiteral("Data sheet"), {}, {}, numbered_pdf(1, "[0 0 300 200]"));
    insert_annotation(project, QStringLiteral("document"), three, tag(QStringLiteral("THIRD PAGE NOTE"), 2));
    // The document has three pages, so index 7 does not exist. The mark-up is left out without an
    // error; the single error expected below is that of the broken document.
    insert_annotation(project, QStringLiteral("document"), three, tag(QStringLiteral("NOWHERE"), 7));
    insert_annotation(project, QStringLiteral("document"), one, tag(QStringLiteral("SHEET NOTE")));
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("all documents"));
    // The ids are passed in another order than the one they were inserted in, and the merged pages
    // must follow the order passed.
    const PdfExportResult result = export_annotated_pdfs(project, documents_export_config(), {one, broken, three},
                                                         PdfExportMode::Merged, target, true);
    // Counts documents, not pages.
    QCOMPARE(result.written, 2);
    QCOMPARE(result.errors.size(), 1);
    // Only the start is compared, as the wording after it depends on the reason the reading
    // failed.
    QVERIFY2(result.errors[0].startsWith(QStringLiteral("document id %1: not a readable PDF").arg(broken)),
             qPrintable(result.errors[0]));
    QCOMPARE(result.files, QStringList{target + QStringLiteral(".pdf")});
    const QByteArray merged = test::read_file(target + QStringLiteral(".pdf"));
    QString report;
    QVERIFY2(test::qpdf_check(merged, &report), qPrintable(report));
    const QList<QByteArray> pages = split_pdf_pages(merged);
    // One page of "Data sheet" and three of "Procedure". The note on page index 2 of the latter
    // therefore lands on merged index 1 + 2 = 3.
    QCOMPARE(pages.size(), 4);
    QVERIFY(test::pdf_text(pages[0]).contains(QStringLiteral("SHEET NOTE")));
    // The data sheet is the only one made 300 by 200, so the size shows that it comes first and
    // kept its own page box.
    QCOMPARE(pdf_page_sizes(pages[0]), QList<QSizeF>{QSizeF(300, 200)});
    QVERIFY(test::pdf_text(pages[1]).contains(QStringLiteral("Page 1")));
    QVERIFY(!test::pdf_text(pages[1]).contains(QStringLiteral("NOTE")));
    QVERIFY(test::pdf_text(pages[3]).contains(QStringLiteral("THIRD PAGE NOTE")));
    QVERIFY(!test::pdf_text(merged).contains(QStringLiteral("NOWHERE")));
    // The failure went to the project's error log.
    QCOMPARE(scalar_text(project, QStringLiteral("SELECT unit || '/' || function FROM errorlogs ORDER BY rowid DESC")),
             std::optional<QString>(QStringLiteral("pdf_export_dialog/run_pdf_export")));

    // An extension in any letter case is kept.
    const QString upper = out.filePath(QStringLiteral("Docs.PDF"));
    QCOMPARE(export_annotated_pdfs(project, documents_export_config(), {three}, PdfExportMode::Merged, upper, false).written, 1);
    QCOMPARE(file_names(out.path()), (QStringList{QStringLiteral("Docs.PDF"), QStringLiteral("all documents.pdf")}));
}

void TestAnnotatedExport::merging_more_files_than_may_be_open()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    QList<qint64> ids;
    {
        // One transaction for all 300 inserts, as each would otherwise be committed to the file on
        // its own. It ends before the annotation is added.
        Transaction transaction(project);
        for (int i = 0; i < 300; ++i)
            ids << *insert_drawing(project, QStringLiteral("D-%1").arg(i), {}, {}, numbered_pdf(1));
        transaction.commit();
    }
    // Placed on the last drawing, so finding its text shows that mark-up is still applied at the
    // end of the run.
    insert_annotation(project, QStringLiteral("drawing"), ids.last(), tag(QStringLiteral("LAST SHEET")));
    // Fewer open files allowed than there are drawings.
    rlimit previous{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &previous) == 0);
    rlimit lowered = previous;
    // Only the soft limit goes down, so the process can raise it again without special rights.
    // With 250 allowed, an export that kept all 300 sources open at once would fail.
    lowered.rlim_cur = 250;
    QVERIFY(setrlimit(RLIMIT_NOFILE, &lowered) == 0);
    QTemporaryDir out;
    const PdfExportResult result = export_annotated_pdfs(project, drawings_export_config(), ids, PdfExportMode::Merged,
                                                         out.filePath(QStringLiteral("all.pdf")), true);
    // Put back before the results are checked: a failed check returns at once and would leave the
    // low limit to the following tests and to the programs they start.
    QVERIFY(setrlimit(RLIMIT_NOFILE, &previous) == 0);
    QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.value(0)));
    QCOMPARE(result.written, 300);
    const QByteArray merged = test::read_file(out.filePath(QStringLiteral("all.pdf")));
    QVERIFY(test::qpdf_check(merged));
    QCOMPARE(check_pdf(merged), 300);
    QVERIFY(test::pdf_text(merged).contains(QStringLiteral("LAST SHEET")));
}

void TestAnnotatedExport::refusals_and_failures()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 drawing = *insert_drawing(project, QStringLiteral("D-1"), {}, {}, numbered_pdf(1));
    const qint64 typed = *insert_drawing(project, QStringLiteral("D-2"), {}, {});
    QTemporaryDir out;
    const QString missing = out.filePath(QStringLiteral("missing"));

    // A missing output folder is reported in `failure`, apart from the per-drawing errors, and
    // stops the export before anything is written.
    PdfExportResult r = export_annotated_pdfs(project, drawings_export_config(), {drawing}, PdfExportMode::Separate, missing, true);
    QCOMPARE(r.failure, QStringLiteral("The output folder does not exist:\n%1").arg(missing));
    QCOMPARE(r.written, 0);
    r = export_annotated_pdfs(project, drawings_export_config(), {drawing}, PdfExportMode::Merged,
                              missing + QStringLiteral("/merged.pdf"), true);
    QCOMPARE(r.failure, QStringLiteral("The output folder does not exist:\n%1").arg(missing));
    // The refused exports must not have created the folder themselves.
    QVERIFY(!QFileInfo::exists(missing));

    // Nothing with a PDF: no folder check, only the skip.
    r = export_annotated_pdfs(project, drawings_export_config(), {typed}, PdfExportMode::Separate, missing, true);
    QVERIFY(r.failure.isEmpty());
    // The same missing folder is no failure here, because no drawing is left to write.
    QCOMPARE(r.skipped, QStringList{QStringLiteral("D-2")});

    // A merged file that cannot be written: the old file stays.
    const QString target = out.filePath(QStringLiteral("merged.pdf"));
    // A folder at the target path makes the write fail whatever rights the test runs with, which
    // taking away write permission would not do for root.
    QVERIFY(QDir().mkpath(target)); // a folder in the way
    r = export_annotated_pdfs(project, drawings_export_config(), {drawing}, PdfExportMode::Merged, target, true);
    QVERIFY2(r.failure.startsWith(QStringLiteral("Failed to write merged PDF: ")), qPrintable(r.failure));
    QCOMPARE(r.written, 0);
    // The failed write must not have removed or replaced what stood at the path.
    QVERIFY(QFileInfo(target).isDir());
}

// Each row gives the fields of a result and the message expected for them, so the wording is
// tested without running an export.
void TestAnnotatedExport::summary_messages_data()
{
    QTest::addColumn<int>("written");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<int>("replaced");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::newRow("all written") << 3 << QStringList() << QStringList() << 0 << false << "Export Successful"
                                 << "Exported 3 drawing(s)." << "Exported 3 drawing(s)";
    // Blocks are parted by an empty line. Skipped names share one line, joined with commas, while
    // errors get a line each.
    QTest::newRow("with issues") << 2 << QStringList{QStringLiteral("D-3"), QStringLiteral("id 7")}
                                 << QStringList{QStringLiteral("D-4: disk full")} << 0 << true
                                 << "Export Completed With Issues"
                                 << "Exported 2 drawing(s).\n\nSkipped (no PDF): D-3, id 7\n\nErrors:\nD-4: disk full"
                                 << "Exported 2 drawing(s)";
    // With nothing written the title changes to a failure and the status text is empty.
    QTest::newRow("nothing written") << 0 << QStringList() << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 0
                                     << true << "Export Failed" << "No drawings were exported.\n\nErrors:\na\nb" << "";
    // Replaced characters add a paragraph but do not turn the message into a warning.
    QTest::newRow("characters replaced")
        << 1 << QStringList() << QStringList() << 2 << false << "Export Successful"
        << "Exported 1 drawing(s).\n\n2 character(s) of labels have no equivalent in the PDF font and were written as \"?\"."
        << "Exported 1 drawing(s)";
}

void TestAnnotatedExport::summary_messages()
{
    QFETCH(int, written);
    QFETCH(QStringList, skipped);
    QFETCH(QStringList, errors);
    QFETCH(int, replaced);
    QFETCH(bool, warning);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, status);
    PdfExportResult result;
    result.written = written;
    result.skipped = skipped;
    result.errors = errors;
    result.replaced_characters = replaced;
    const PdfExportMessage message = pdf_export_message(result, drawings_export_config());
    QCOMPARE(message.warning, warning);
    QCOMPARE(message.title, title);
    QCOMPARE(message.text, text);
    QCOMPARE(message.status, status);
    // Set on top of the counts of every row: a failure of the whole export decides the title, even
    // when the result also says that drawings were written.
    result.failure = QStringLiteral("Failed to write merged PDF: disk full");
    QCOMPARE(pdf_export_message(result, drawings_export_config()).title, QStringLiteral("Export Error"));
}

void TestAnnotatedExport::failed_write_keeps_the_old_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.pdf"));
    write_file_atomically(path, QByteArray("first version"));
    QCOMPARE(test::read_file(path), QByteArray("first version"));
    // The writer stops halfway by throwing. The exception has to reach the caller, and the half
    // text must not show up under the real name.
    QVERIFY_THROWS_EXCEPTION(PdfError, write_file_atomically(path, [](QIODevice& device) {
                                 device.write("half of a new ver");
                                 throw PdfError(QStringLiteral("interrupted"));
                             }));
    QCOMPARE(test::read_file(path), QByteArray("first version"));
    // The list must hold the one name only, so no partly written file is left beside it.
    QCOMPARE(file_names(dir.path()), QStringList{QStringLiteral("out.pdf")});
    // The interrupted attempt must not block the next write to the same path.
    write_file_atomically(path, QByteArray("second version"));
    QCOMPARE(test::read_file(path), QByteArray("second version"));
}

TOLVANE_TEST_GUILESS_MAIN(TestAnnotatedExport)
#include "test_annotated_export.moc"

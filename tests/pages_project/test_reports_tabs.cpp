// The Reports page's Attendance, Minutes, Action List and Closeouts tabs driven through the main
// window: the tri-state header, the revision history, and generation with its messages, its
// progress dialog, its folder question and its guard against a second click.
#include "core/connection.h"
#include "core/db_operations.h"
#include "page_fixture.h"
#include "reports/closeout_report.h"
#include "test_main.h"
#include "views/reports_manager.h"
#include "widgets/check_box_header.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace tolvane;
using message_box::Kind;

namespace {

// Reads a whole template file below the test source folder. If the file can't be opened, a warning
// names it and the read from the closed file gives an empty byte array, so the fixture still
// stores that template, with no content.
QByteArray default_template(const char* file)
{
    QFile f(test::source_dir() + QStringLiteral("/reports/templates/") + QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        qWarning("the default template %s is not built", file);
    return f.readAll();
}

// Prepares a study on disk, opens it in the main window and shows the page under test. Members are
// destroyed in reverse order, so the temporary output folder goes before the application does. The
// destructor body runs ahead of both and clears what the tests leave behind.
struct TabsPage
{
    test::AppFixture fx;
    QTemporaryDir out;
    QStringList opened;
    ReportsManager* manager = nullptr;
    // Ids of the created actions in creation order, so index 0 belongs to the action whose
    // closeout number is CO-1.
    QList<qint64> actions;

    explicit TabsPage(int action_count)
    {
        // The opener is static and captures this fixture, so it records paths here and must be
        // cleared before the fixture dies.
        ReportsManager::set_desktop_opener([this](const QString& path) { opened << path; });
        const QString study = test::make_small_study(fx.env, QStringLiteral("study.db"));
        {
            // The block ends this connection's scope before the window opens the same study file
            // below.
            Connection project = Connection::open(study);
            const qint64 cause = scalar_int(project, QStringLiteral("SELECT id FROM causes")).value_or(0);
            for (int i = 0; i < action_count; ++i) {
                const qint64 id = insert_action_for_cause(project, cause, QStringLiteral("Action %1").arg(i + 1)).value_or(0);
                actions << id;
                CloseoutValues values;
                // Numbers start at 1: with two actions the sheets are CO-1 and CO-2. The closeout
                // tests rely on these names for both the folders and the documents.
                values.doc_number = QStringLiteral("CO-%1").arg(i + 1);
                upsert_action_closeout(project, id, values);
            }
            // Templates are put into the study before it is opened, one under each report key, so
            // generation has them from the start.
            for (const auto& [key, file] : {std::pair{"minutes", "minutes.docx"}, {"att_list", "attendancelist.docx"},
                                            {"act_list", "actionlist.docx"}, {"clo_list", "closeoutsheet.docx"}})
                set_report_template(project, QString::fromLatin1(key), QString::fromLatin1(file), default_template(file));
            // The four reports share one output root. The tests then find the minutes in its
            // "minutes" subfolder and the closeout sheets under "closeout", while the action list
            // lies directly in the root.
            for (const char* key : {"minutes_output", "att_list_output", "act_list_output", "clo_list_output"})
                set_setting(project, QString::fromLatin1(key), out.path());
        }
        fx.open(study);
        fx.show_page(9);
        manager = fx.app->findChild<ReportsManager*>();
    }
    ~TabsPage()
    {
        // Both handlers are static and may hold references to this fixture or to a test's local
        // variables. Left in place, they would be called in a later test with dead references.
        ReportsManager::set_desktop_opener({});
        ReportsManager::set_folder_question({});
        // Result dialogs are still there when a generate call returns, which is how dialog_text
        // can read them. findChildren returns a finished list, so deleting a dialog doesn't
        // disturb the loop.
        for (const char* name : {"success_dialog", "problems_dialog"})
            for (QDialog* dialog : fx.app->findChildren<QDialog*>(QString::fromLatin1(name)))
                delete dialog;
    }
    // The name must belong to an existing button, as the result is used directly. A disabled
    // button ignores click(), so a test that expects output also depends on the button being
    // enabled.
    void click(const char* name) { fx.app->findChild<QToolButton*>(QString::fromLatin1(name))->click(); }
    QString success_text() const { return dialog_text("success"); }
    QString problems_text() const { return dialog_text("problems"); }
    // Builds two object names from one word: "success" gives success_dialog for the window and
    // success_text for its label. The last match in the list is read. With no dialog the result is
    // a null string, which lets a test check that none was shown.
    QString dialog_text(const char* kind) const
    {
        const QString name = QString::fromLatin1(kind);
        const QList<QDialog*> dialogs = fx.app->findChildren<QDialog*>(name + QStringLiteral("_dialog"));
        if (dialogs.isEmpty())
            return QString();
        return dialogs.last()->findChild<QLabel*>(name + QStringLiteral("_text"))->text();
    }
    // Column 0 carries the check boxes. Changing the item in code, with no mouse click, is enough
    // for the header to follow.
    void set_checked(QTableWidget* table, int row, bool on)
    {
        table->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
};

} // namespace

// Each test builds its own TabsPage, so no study, output folder or dialog is shared between them.
// A test starts generation through the manager or a button, then compares the dialog text and the
// files on disk.
class TestReportsTabs final : public QObject
{
    Q_OBJECT

private slots:
    void header_follows_the_rows();
    void action_list_of_checked_actions();
    void revisions_are_added_and_moved();
    void attendance_of_selected_sessions();
    void minutes_with_notes();
    void minutes_with_a_missing_pdf_is_no_success();
    void closeouts_data();
    void closeouts();
    void closeouts_folder_question_and_no_reentry();
    void derived_numbers_are_one_undo_step();
};

// Walks the header through its three states with three rows: all checked at first, partly checked
// after one is cleared, unchecked after all are. A click on the unchecked header must then check
// every row again.
void TestReportsTabs::header_follows_the_rows()
{
    TabsPage page(3);
    QTableWidget* table = page.manager->action_table();
    CheckBoxHeader* header = page.manager->action_header();
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(header->state(), Qt::Checked);
    page.set_checked(table, 1, false);
    QCOMPARE(header->state(), Qt::PartiallyChecked);
    page.set_checked(table, 0, false);
    page.set_checked(table, 2, false);
    QCOMPARE(header->state(), Qt::Unchecked);
    // The click goes to the viewport, where a header view receives its mouse events, at the middle
    // of section 0, the check box column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2));
    QCOMPARE(header->state(), Qt::Checked);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(table->item(row, 0)->checkState(), Qt::Checked);
    // The closeout table keeps its own header.
    QCOMPARE(page.manager->closeout_header()->state(), Qt::Checked);
}

void TestReportsTabs::action_list_of_checked_actions()
{
    TabsPage page(3);
    QTableWidget* table = page.manager->action_table();
    for (int row = 0; row < 3; ++row)
        page.set_checked(table, row, false);
    // With no row checked the run ends in a warning, which the fixture's hook records. The second
    // run has only row 1 checked and must write the document.
    page.manager->generate_action_list();
    QCOMPARE(page.fx.hook.shown_of(Kind::Warning).last().text, QStringLiteral("No actions selected."));
    page.set_checked(table, 1, true);
    page.manager->generate_action_list();
    QCOMPARE(page.success_text(), QStringLiteral("Action List generated: Action_List_.docx"));
    QVERIFY(QFile::exists(page.out.filePath(QStringLiteral("Action_List_.docx"))));
}

// The table ends in a blank row: no stored revisions means one row, and typing into that row
// stores a revision and appends the next blank one.
void TestReportsTabs::revisions_are_added_and_moved()
{
    TabsPage page(0);
    QTableWidget* table = page.manager->revisions_table();
    QCOMPARE(table->rowCount(), 1);
    // Only the description in column 2 is typed, so the first stored revision has an empty
    // revision text. The two later rows get only column 1.
    test::type_into_cell(table, 0, 2, QStringLiteral("Issued for review"));
    QCOMPARE(table->rowCount(), 2);
    test::type_into_cell(table, 1, 1, QStringLiteral("B"));
    test::type_into_cell(table, 2, 1, QStringLiteral("C"));
    QList<MinutesRevision> revs = get_minutes_revs(page.fx.app->project_db);
    QCOMPARE(revs.size(), 3);
    QCOMPARE(revs[0].revision, QString());
    QCOMPARE(revs[0].description, QStringLiteral("Issued for review"));
    // Order values start at 0 and have no gaps. All three must be set, because the optionals are
    // dereferenced without a check.
    QCOMPARE((QList<qint64>{*revs[0].rev_order, *revs[1].rev_order, *revs[2].rev_order}), (QList<qint64>{0, 1, 2}));
    page.manager->load_minutes_revisions();
    table->setCurrentCell(1, 1);
    table->setFocus();
    // Ctrl+Up swaps row 1 with the row above it: empty, B, C becomes B, empty, C, with the blank
    // row still last. The current row moves along from 1 to 0, so a repeated key would act on the
    // same revision.
    QTest::keyClick(table, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(test::column_texts(table, 1), (QStringList{QStringLiteral("B"), QString(), QStringLiteral("C"), QString()}));
    QCOMPARE(table->currentRow(), 0);
}

void TestReportsTabs::attendance_of_selected_sessions()
{
    TabsPage page(0);
    insert_session(page.fx.app->project_db, QStringLiteral("2026-12-01"), QString(), QString(), QString());
    // The session was inserted behind the page's back, so the page has to be loaded again before
    // its table shows both sessions.
    page.manager->load_reports();
    page.manager->attendance_type()->setCurrentIndex(1);
    QTableWidget* sessions = page.manager->sessions_table();
    QCOMPARE(sessions->rowCount(), 2);
    QToolButton* generate = page.fx.app->findChild<QToolButton*>(QStringLiteral("attendance_generate"));
    // In this mode the button depends on the selection: disabled while no session is selected,
    // enabled once rows are.
    QVERIFY(!generate->isEnabled());
    sessions->selectAll();
    QVERIFY(generate->isEnabled());
    generate->click();
    // Both files carry the same date, so the second name gets the suffix _1 and doesn't overwrite
    // the first.
    QCOMPARE(page.success_text(), QStringLiteral("Attendance List(s) generated:\nAttendance_List_2026_12_01.docx\n"
                                                 "Attendance_List_2026_12_01_1.docx"));
}

// A study without PDFs still counts as a success. The message says for drawings and documents
// alike that there was nothing to export.
void TestReportsTabs::minutes_with_notes()
{
    TabsPage page(1);
    page.click("minutes_generate");
    QCOMPARE(page.success_text(), QStringLiteral("Minutes generated: Minutes.docx\n\n"
                                                 "Drawings: none exported (no drawing PDFs).\n"
                                                 "Documents: none exported (no document PDFs)."));
    QVERIFY(QFile::exists(page.out.filePath(QStringLiteral("minutes/Minutes.docx"))));
}

void TestReportsTabs::minutes_with_a_missing_pdf_is_no_success()
{
    TabsPage page(1);
    // A file where the documents' folder must go: the minutes are written, the documents cannot be.
    QVERIFY(QDir().mkpath(page.out.filePath(QStringLiteral("minutes"))));
    QFile blocker(page.out.filePath(QStringLiteral("minutes/documents")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    page.click("minutes_generate");
    // One failed export moves the whole message from the success dialog to the problems dialog,
    // though the minutes document itself is written.
    QCOMPARE(page.success_text(), QString());
    const QString text = page.problems_text();
    // The start and the end are compared separately because the text between them holds a folder
    // path that differs from run to run.
    QVERIFY2(text.startsWith(QStringLiteral("Minutes generated: Minutes.docx\n\nDrawings: none exported (no drawing PDFs).\n"
                                            "Documents: export failed (cannot create the folder ")),
             qPrintable(text));
    QVERIFY(text.endsWith(QStringLiteral("\n\nNot complete: the PDFs named above are missing or incomplete.")));
    QCOMPARE(page.fx.app->findChild<QDialog*>(QStringLiteral("problems_dialog"))->windowTitle(),
             QStringLiteral("Generated with Problems"));
    QVERIFY(QFile::exists(page.out.filePath(QStringLiteral("minutes/Minutes.docx"))));
}

// The two rows sit on either side of a limit that governs two things. Five sheets run without a
// progress dialog and are listed by name; six show the dialog and are only counted.
void TestReportsTabs::closeouts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("progress");
    QTest::newRow("five") << 5 << false;
    QTest::newRow("six") << 6 << true;
}

void TestReportsTabs::closeouts()
{
    QFETCH(int, count);
    QFETCH(bool, progress);
    TabsPage page(count);
    bool progress_seen = false;
    // The folder question is asked while the run is under way: a look at what is on screen then.
    for (int i = 1; i <= count; ++i)
        QDir().mkpath(page.out.filePath(QStringLiteral("closeout/CO-%1").arg(i)));
    // The existing folders make the run stop to ask, and this handler answers in place of a real
    // dialog. The locals it captures by reference outlive the call below.
    ReportsManager::set_folder_question([&](QWidget*, const QString&) {
        progress_seen = page.fx.app->findChild<QProgressDialog*>(QStringLiteral("closeout_progress")) != nullptr;
        return FolderAnswer{false, true};
    });
    page.manager->generate_closeout_list();
    QCOMPARE(progress_seen, progress);
    // The progress dialog must be gone by the time the call returns, not merely hidden.
    QVERIFY(!page.fx.app->findChild<QProgressDialog*>(QStringLiteral("closeout_progress")));
    const QString text = page.success_text();
    if (progress)
        QCOMPARE(text, QStringLiteral("Closeout sheet(s) generated (6 files)."));
    else
        QCOMPARE(text, QStringLiteral("Closeout sheet(s) generated (5 files):\nCO-1.docx\nCO-2.docx\nCO-3.docx\n"
                                      "CO-4.docx\nCO-5.docx"));
}

// Generation fills in missing closeout numbers from the minutes number. All six writes must form a
// single undo step, even though events are processed between the sheets.
void TestReportsTabs::derived_numbers_are_one_undo_step()
{
    TabsPage page(6); // enough sheets for the progress dialog, which lets the event loop turn
    Connection& project = page.fx.app->project_db;
    exec(project, QStringLiteral("UPDATE action_closeouts SET doc_number = NULL"));
    exec(project, QStringLiteral("UPDATE project_info SET minutes_doc_number = 'MIN-7'"));
    // Lets work queued by the two updates finish, so that it isn't mixed into the snapshot or into
    // the generation step.
    QCoreApplication::processEvents();
    const QString before = test::study_rows(project);
    ReportsManager::set_folder_question([](QWidget*, const QString&) { return FolderAnswer{false, true}; });
    page.manager->generate_closeout_list();
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT count(*) FROM action_closeouts WHERE doc_number LIKE 'MIN-7%'")),
             std::optional<qint64>(6));
    QAction* undo = page.fx.app->findChild<QAction*>(QStringLiteral("action_undo"));
    QCOMPARE(undo->text(), QStringLiteral("Undo Generate Closeouts"));
    undo->trigger();
    // One undo must bring back the rows exactly as they were in the snapshot. The action then
    // offers an earlier step, which shows that generation left no second step of its own.
    QCOMPARE(test::study_rows(project), before);
    QCOMPARE(undo->text(), QStringLiteral("Undo Edit Closeout"));
}

// Only CO-1 has a folder beforehand, so of the two sheets just one leads to a question. The
// handler uses that pause to start two more runs from inside the first.
void TestReportsTabs::closeouts_folder_question_and_no_reentry()
{
    TabsPage page(2);
    QVERIFY(QDir().mkpath(page.out.filePath(QStringLiteral("closeout/CO-1"))));
    QFile old(page.out.filePath(QStringLiteral("closeout/CO-1/old.txt")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    int asked = 0;
    bool busy_inside = false;
    ReportsManager::set_folder_question([&](QWidget*, const QString& name) {
        ++asked;
        busy_inside = page.manager->is_generating();
        // A second click while the first run waits here does nothing.
        page.manager->generate_closeout_list();
        page.manager->generate_minutes();
        // The first value is true for CO-1, and old.txt is expected to be gone afterwards.
        return FolderAnswer{name == QStringLiteral("CO-1"), false};
    });
    page.manager->generate_closeout_list();
    // A nested closeout run that got through would ask again and raise this count. A nested
    // minutes run would leave Minutes.docx, which the last check rules out.
    QCOMPARE(asked, 1);
    QVERIFY(busy_inside);
    // The busy flag must be released at the end, or no later generation could start.
    QVERIFY(!page.manager->is_generating());
    QVERIFY(!old.exists());
    QCOMPARE(page.fx.app->findChildren<QDialog*>(QStringLiteral("success_dialog")).size(), 1);
    QVERIFY(!QFile::exists(page.out.filePath(QStringLiteral("minutes/Minutes.docx"))));
}

TOLVANE_TEST_MAIN(TestReportsTabs)
#include "test_reports_tabs.moc"

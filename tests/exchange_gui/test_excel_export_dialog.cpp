// The Excel export dialog: its choices and rules, a run with progress that cannot be interrupted,
// and the messages of its outcomes.
#include "core/connection.h"
#include "core/db_operations.h"
#include "dialogs/excel_export_dialog.h"
#include "test_main.h"
#include "test_support.h"
#include "widgets/message_box.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;

// Runs the dialog against a real study database. One template study is built for the whole class,
// and each test works on its own copy in a fresh temporary folder, so settings, drawings or logos
// written by one test never reach the next. Widgets are reached by object name, which makes those
// names part of what the tests depend on.
class ExcelExportDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void default_file_name_data();
    void default_file_name();
    void starts_with_everything_chosen();
    void pdf_choice_follows_its_section();
    void export_needs_a_section_and_a_folder();
    void export_runs_to_the_end_uninterrupted();
    void failed_save_keeps_the_dialog_open();
    void skipped_pdf_is_an_issue();
    void unreadable_logo_is_marked_as_a_warning();

private:
    // Never returns null: a missing widget or one of another type ends the program through qFatal,
    // so callers use the result unchecked. QVERIFY would not do here, since it leaves the function
    // with a plain return and this one has to return a value.
    template <class T>
    T* find(ExcelExportDialog& dialog, const QString& name)
    {
        T* widget = dialog.findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    std::unique_ptr<ExcelExportDialog> make_dialog();

    // Lives for the whole class and supplies the main database to every dialog.
    std::unique_ptr<test::TempEnvironment> env_;
    // Holds the study copy and whatever a test exports; replaced for each test.
    std::unique_ptr<QTemporaryDir> out_;
    QString template_path_;
    QString study_path_;
    // Connection to the study copy. Tests use it to prepare data and to read back the settings the
    // dialog stored, and the dialog is given the same connection.
    Connection project_;
};

void ExcelExportDialogTest::initTestCase()
{
    env_ = std::make_unique<test::TempEnvironment>();
    // The study is built only once; init() then needs just a file copy for each test.
    template_path_ = test::make_small_study(*env_, QStringLiteral("template.db"));
}

// Qt Test calls this before every test function and before every data row, so the
// default_file_name rows do not see each other's updates.
void ExcelExportDialogTest::init()
{
    out_ = std::make_unique<QTemporaryDir>();
    study_path_ = out_->filePath(QStringLiteral("study.db"));
    QVERIFY(QFile::copy(template_path_, study_path_));
    // QFile::copy carries the source's permissions over, so write access is set explicitly before
    // the database is opened for changes.
    QFile::setPermissions(study_path_, QFile::ReadOwner | QFile::WriteOwner);
    project_ = Connection::open(study_path_);
}

// The connection is closed before the folder is removed, because Windows refuses to delete a file
// that is still open.
void ExcelExportDialogTest::cleanup()
{
    project_.close();
    out_.reset();
}

std::unique_ptr<ExcelExportDialog> ExcelExportDialogTest::make_dialog()
{
    auto dialog = std::make_unique<ExcelExportDialog>(env_->main_db(), project_, study_path_);
    // Replaces the opener with one that only reports success, so an export with "open after"
    // ticked starts no other program. A test that needs the path sets its own opener afterwards.
    dialog->set_file_opener([](const QString&) { return true; });
    return dialog;
}

// Each row gives the project number, the project name and the file name expected from them. Number
// and name are joined by an underscore, and a part that is blank after trimming drops out together
// with its underscore.
void ExcelExportDialogTest::default_file_name_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("number and name") << QStringLiteral("P-100") << QStringLiteral("Gas Plant")
                                     << QStringLiteral("P-100_Gas Plant.xlsx");
    QTest::newRow("neither") << QString() << QString() << QStringLiteral("Tolvane_Export.xlsx");
    QTest::newRow("name only, trimmed") << QStringLiteral("  ") << QStringLiteral(" Unit 5 ")
                                        << QStringLiteral("Unit 5.xlsx");
    // Each forbidden character becomes one underscore: "A/B" gives "A_B", "C:D?" gives "C_D_", and
    // the joining underscore makes "A_B_C_D_.xlsx".
    QTest::newRow("unsafe characters") << QStringLiteral("A/B") << QStringLiteral("C:D?") << QStringLiteral("A_B_C_D_.xlsx");
    // A name of dots alone is no usable file name, so the fallback applies as if both fields were
    // empty.
    QTest::newRow("dots and spaces only") << QStringLiteral("..") << QString() << QStringLiteral("Tolvane_Export.xlsx");
}

void ExcelExportDialogTest::default_file_name()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, file);
    // The values go into the project's own row because default_file_name() takes only the
    // connection. Null strings are bound as they are, which covers empty columns too.
    exec(project_, QStringLiteral("UPDATE project_info SET project_number = ?, project_name = ? WHERE id = 1"), number,
         name);
    QCOMPARE(ExcelExportDialog::default_file_name(project_), file);
}

void ExcelExportDialogTest::starts_with_everything_chosen()
{
    // Must come before make_dialog(), as the suggested path is expected to hold these values as
    // soon as the dialog exists.
    exec(project_, QStringLiteral("UPDATE project_info SET project_number = 'P-100', project_name = 'Gas Plant' WHERE id = 1"));
    auto dialog = make_dialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Export to Excel"));
    QVERIFY(dialog->minimumWidth() >= 460);
    // The check boxes are named by prefix and section key, so a section added to the display order
    // is covered here without a change to the test.
    for (const QString& key : excel_display_order())
        QVERIFY(find<QCheckBox>(*dialog, QStringLiteral("section_") + key)->isChecked());
    // Only some sections offer PDFs. Their boxes start unticked but enabled, since every section
    // starts ticked.
    for (const QString& key : excel_pdf_sections()) {
        QCheckBox* pdf = find<QCheckBox>(*dialog, QStringLiteral("pdf_") + key);
        QVERIFY(!pdf->isChecked());
        QVERIFY(pdf->isEnabled());
    }
    // The field shows native separators, so the expected path is converted too; otherwise the
    // comparison would fail on Windows.
    QCOMPARE(find<QLineEdit>(*dialog, QStringLiteral("excel_path_edit"))->text(),
             QDir::toNativeSeparators(out_->filePath(QStringLiteral("P-100_Gas Plant.xlsx"))));
    QVERIFY(find<QCheckBox>(*dialog, QStringLiteral("open_after_check"))->isChecked());
    QCOMPARE(find<QLabel>(*dialog, QStringLiteral("status_label"))->text(), QStringLiteral("Ready."));
    QCOMPARE(find<QLabel>(*dialog, QStringLiteral("pdf_hint"))->text(),
             QStringLiteral("PDF subfolders (Drawings, Documents, Closeout Attachments) are created next to the Excel file."));
    QVERIFY(find<QPushButton>(*dialog, QStringLiteral("export_button"))->isEnabled());

    // The stored choices of an earlier export come back.
    set_setting(project_, QStringLiteral("excel_export_path"), out_->filePath(QStringLiteral("earlier.xlsx")));
    set_setting(project_, QStringLiteral("excel_export_open_after"), QStringLiteral("0"));
    // A second dialog is built after the settings are written, because the check is about what a
    // new dialog starts with.
    auto again = make_dialog();
    QCOMPARE(find<QLineEdit>(*again, QStringLiteral("excel_path_edit"))->text(),
             QDir::toNativeSeparators(out_->filePath(QStringLiteral("earlier.xlsx"))));
    QVERIFY(!find<QCheckBox>(*again, QStringLiteral("open_after_check"))->isChecked());
}

void ExcelExportDialogTest::pdf_choice_follows_its_section()
{
    auto dialog = make_dialog();
    QCheckBox* section = find<QCheckBox>(*dialog, QStringLiteral("section_documents"));
    QCheckBox* pdf = find<QCheckBox>(*dialog, QStringLiteral("pdf_documents"));
    pdf->setChecked(true);
    section->setChecked(false);
    QVERIFY(!pdf->isChecked());
    QVERIFY(!pdf->isEnabled());
    section->setChecked(true);
    // Ticking the section again only makes the PDF box available; the earlier tick is not brought
    // back.
    QVERIFY(!pdf->isChecked());
    QVERIFY(pdf->isEnabled());
}

void ExcelExportDialogTest::export_needs_a_section_and_a_folder()
{
    auto dialog = make_dialog();
    QPushButton* export_button = find<QPushButton>(*dialog, QStringLiteral("export_button"));
    QLineEdit* path = find<QLineEdit>(*dialog, QStringLiteral("excel_path_edit"));
    for (const QString& key : excel_display_order())
        find<QCheckBox>(*dialog, QStringLiteral("section_") + key)->setChecked(false);
    QVERIFY(!export_button->isEnabled());
    // One section is enough to enable the button. It stays ticked for the rest of the test, so the
    // path alone decides the checks that follow.
    find<QCheckBox>(*dialog, QStringLiteral("section_nodes"))->setChecked(true);
    QVERIFY(export_button->isEnabled());
    // The folder "missing" does not exist, which is enough to disable the button.
    path->setText(out_->filePath(QStringLiteral("missing/book.xlsx")));
    QVERIFY(!export_button->isEnabled());
    path->setText(QStringLiteral("   "));
    QVERIFY(!export_button->isEnabled());
    // A name without an extension is accepted. The test of a full run shows that ".xlsx" is added
    // to it.
    path->setText(out_->filePath(QStringLiteral("book")));
    QVERIFY(export_button->isEnabled());
}

void ExcelExportDialogTest::export_runs_to_the_end_uninterrupted()
{
    // The drawings D-0 to D-4 come without a PDF, so the run has five extra steps and five names
    // to report as skipped.
    for (int i = 0; i < 5; ++i)
        insert_drawing(project_, QStringLiteral("D-%1").arg(i), QString(), QString());
    // Records the message boxes of the run so their title and text can be checked at the end. It
    // has to exist before the export starts.
    message_box::TestHook hook;
    auto dialog = make_dialog();
    QString opened;
    dialog->set_file_opener([&opened](const QString& path) {
        opened = path;
        return true;
    });
    find<QLineEdit>(*dialog, QStringLiteral("excel_path_edit"))->setText(out_->filePath(QStringLiteral("book")));
    find<QCheckBox>(*dialog, QStringLiteral("pdf_drawings"))->setChecked(true);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    QList<int> values;
    // Collects the result of every progress step; once false it stays false, so a single step with
    // an enabled button or a hidden dialog fails the test after the run.
    bool stayed = true;
    // The observer is called from inside the running export, which is the only moment the busy
    // state can be seen and the ways out can be tried.
    dialog->set_progress_observer([&](int value) {
        values << value;
        stayed = stayed && dialog->busy() && !find<QPushButton>(*dialog, QStringLiteral("cancel_button"))->isEnabled() &&
                 !find<QPushButton>(*dialog, QStringLiteral("export_button"))->isEnabled();
        // Every way out is refused while the export runs.
        dialog->reject();
        dialog->close();
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        stayed = stayed && dialog->isVisible();
    });
    // The checks below follow without waiting, so they rely on the click returning only after the
    // export has finished.
    QTest::mouseClick(find<QPushButton>(*dialog, QStringLiteral("export_button")), Qt::LeftButton);

    QVERIFY(stayed);
    QCOMPARE(values.size(), 10 + 5); // ten sheets, five drawings
    for (qsizetype i = 0; i < values.size(); ++i) {
        QVERIFY(values[i] >= 0 && values[i] <= 100);
        // Progress may stand still but never go back. The first value has no predecessor, so i ==
        // 0 is let through before values[i - 1] is read.
        QVERIFY(i == 0 || values[i] >= values[i - 1]);
    }
    QCOMPARE(values.last(), 100);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
    const QString written = out_->filePath(QStringLiteral("book.xlsx"));
    QVERIFY(QFileInfo(written).isFile());
    // The opener gets the path with its extension, although "book" was typed; the stored setting
    // below holds the same full path.
    QCOMPARE(opened, written);
    QCOMPARE(get_setting(project_, QStringLiteral("excel_export_path")), std::optional<QString>(written));
    QCOMPARE(get_setting(project_, QStringLiteral("excel_export_open_after")), std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(find<QLabel>(*dialog, QStringLiteral("status_label"))->text(), QStringLiteral("Export complete."));
    // The drawings have no PDF: each is reported, and the export still completes.
    const QList<message_box::Shown> warnings = hook.shown_of(message_box::Kind::Warning);
    // Five skipped drawings lead to one message that lists them all, not to five messages.
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Export Completed With Issues"));
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Workbook saved to:\n") + QDir::toNativeSeparators(written)));
    QVERIFY(warnings.first().text.endsWith(QStringLiteral("\n\nPDFs written: 0\n\nSkipped (no PDF): D-0, D-1, D-2, D-3, D-4")));
}

void ExcelExportDialogTest::failed_save_keeps_the_dialog_open()
{
    message_box::TestHook hook;
    auto dialog = make_dialog();
    const QString target = out_->filePath(QStringLiteral("locked.xlsx"));
    // A folder takes the place of the target file. Its parent exists, so the export button stays
    // enabled and the failure comes only when the workbook is saved.
    QVERIFY(QDir().mkpath(target)); // cannot be replaced, as a file open in another program
    find<QLineEdit>(*dialog, QStringLiteral("excel_path_edit"))->setText(target);
    dialog->show();
    QTest::mouseClick(find<QPushButton>(*dialog, QStringLiteral("export_button")), Qt::LeftButton);
    // After a failure the dialog has to be usable again: still visible, no longer busy, both
    // buttons enabled and the progress back at 0, so the user can retry.
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->busy());
    QVERIFY(find<QPushButton>(*dialog, QStringLiteral("export_button"))->isEnabled());
    QVERIFY(find<QPushButton>(*dialog, QStringLiteral("cancel_button"))->isEnabled());
    QCOMPARE(find<QProgressBar>(*dialog, QStringLiteral("progress_bar"))->value(), 0);
    QCOMPARE(find<QLabel>(*dialog, QStringLiteral("status_label"))->text(), QStringLiteral("Export failed."));
    QVERIFY(hook.has_shown(message_box::Kind::Critical, QStringLiteral("Export Failed")));
    QCOMPARE(hook.shown_of(message_box::Kind::Critical).first().text,
             QStringLiteral("Could not write the workbook because it is open in another program.\n\n"
                            "Close it in Excel and try again."));
    // The path is remembered only after a successful export, and the fresh study copy has none
    // stored from before.
    QVERIFY(!get_setting(project_, QStringLiteral("excel_export_path")));
}

void ExcelExportDialogTest::skipped_pdf_is_an_issue()
{
    insert_drawing(project_, QStringLiteral("D-9"), QString(), QString());
    message_box::TestHook hook;
    auto dialog = make_dialog();
    // Unticked so that the last check can tell a stored choice from the default: "0" must be saved
    // even though the export ends with issues.
    find<QCheckBox>(*dialog, QStringLiteral("open_after_check"))->setChecked(false);
    find<QLineEdit>(*dialog, QStringLiteral("excel_path_edit"))->setText(out_->filePath(QStringLiteral("book.xlsx")));
    find<QCheckBox>(*dialog, QStringLiteral("pdf_drawings"))->setChecked(true);
    dialog->show();
    QTest::mouseClick(find<QPushButton>(*dialog, QStringLiteral("export_button")), Qt::LeftButton);
    const QList<message_box::Shown> warnings = hook.shown_of(message_box::Kind::Warning);
    // One drawing without a PDF is enough to turn the closing message into a warning.
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Export Completed With Issues"));
    QVERIFY(warnings.first().text.endsWith(QStringLiteral("PDFs written: 0\n\nSkipped (no PDF): D-9")));
    QCOMPARE(get_setting(project_, QStringLiteral("excel_export_open_after")), std::optional<QString>(QStringLiteral("0")));
}

void ExcelExportDialogTest::unreadable_logo_is_marked_as_a_warning()
{
    // Without a client row the UPDATE below would change nothing and no logo would be read, so the
    // test first makes sure there is one.
    QVERIFY(scalar_int(project_, QStringLiteral("SELECT COUNT(*) FROM clients")).value_or(0) > 0);
    // There is no WHERE clause, so every client gets the bad logo, whichever one the study uses.
    exec(project_, QStringLiteral("UPDATE clients SET logo = ?"), QByteArray("not an image"));
    message_box::TestHook hook;
    auto dialog = make_dialog();
    find<QCheckBox>(*dialog, QStringLiteral("open_after_check"))->setChecked(false);
    find<QLineEdit>(*dialog, QStringLiteral("excel_path_edit"))->setText(out_->filePath(QStringLiteral("book.xlsx")));
    dialog->show();
    QTest::mouseClick(find<QPushButton>(*dialog, QStringLiteral("export_button")), Qt::LeftButton);
    const QList<message_box::Shown> warnings = hook.shown_of(message_box::Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Export Completed With Issues"));
    // Checks the text only up to the colon and leaves the reason after it open. On failure the
    // whole message is printed.
    QVERIFY2(warnings.first().text.contains(QStringLiteral("Errors:\nWarning: Client logo could not be read: ")),
             qPrintable(warnings.first().text));
}

// The .moc file is included after this because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object code would be missing at link time.
TOLVANE_TEST_MAIN(ExcelExportDialogTest)
#include "test_excel_export_dialog.moc"

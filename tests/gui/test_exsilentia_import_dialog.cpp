// File > Import > ExSilentia...: loading a workbook, the check, the import with its questions and
// refusals, the stored column letters, and the menu entry of the main window.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "dialogs/exsilentia_import_dialog.h"
#include "exchange/workbook_import.h"
#include "test_main.h"
#include "test_support.h"
#include "widgets/message_box.h"
#include "xlsx_builder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using namespace tolvane;
using message_box::Kind;
using test::ImportRow;

namespace {

// Builds one workbook row from field names and values. A field left out has no entry at all, which
// differs from an entry with empty text.
ImportRow row(std::initializer_list<std::pair<const char*, QString>> values)
{
    ImportRow r;
    for (const auto& [key, value] : values)
        r.insert(QString::fromLatin1(key), value);
    return r;
}

// The first row is complete, but its recommendation is number 2 with no number 1 before it, so the
// import has to fill one gap. The second row's recommendation has no number and must be reported.
// With the header on row 9 the data starts on row 10, which makes the second one "Row 11" in the
// check. Only the first row has risk values, so they yield one likelihood level, one consequence
// level and one category.
QList<ImportRow> rows()
{
    return {row({{"node_name", QStringLiteral("Node 1")},
                 {"deviation", QStringLiteral("1: High Flow")},
                 {"cause", QStringLiteral("Valve fails open")},
                 {"cause_likelihood", QStringLiteral("2")},
                 {"consequence", QStringLiteral("Overpressure")},
                 {"consequence_category", QStringLiteral("P")},
                 {"consequence_severity", QStringLiteral("3")},
                 {"risk_before", QStringLiteral("H")},
                 {"safeguard", QStringLiteral("PSV")},
                 {"recommendation", QStringLiteral("2: Add an alarm")},
                 {"assigned_to", QStringLiteral("Ann")}}),
            row({{"node_name", QStringLiteral("Node 1")},
                 {"deviation", QStringLiteral("1: High Flow")},
                 {"recommendation", QStringLiteral("No number here")}})};
}

// Every row of the tables an import writes to.
QString snapshot(const Connection& c)
{
    QStringList out;
    for (const char* table : {"participants", "actions", "nodes", "node_deviations", "causes", "consequences", "safeguards",
                              "review_notes", "cause_actions", "action_closeouts", "consequence_category_ratings",
                              "risk_ranking_lists", "risk_likelihood_levels", "risk_consequence_levels",
                              "risk_severity_levels", "risk_criteria_categories", "risk_matrix_cells"}) {
        Query q(c, QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.column_count(); ++i)
                cells << (q.is_null(i) ? QStringLiteral("NULL") : q.text(i));
            out << QLatin1String(table) + u':' + cells.join(u'|');
        }
    }
    return out.join(u'\n');
}

// What most tests here start from: a project, the main database and a saved workbook. Members are
// destroyed in reverse order, so both connections are gone before the hook and the temporary
// environment that holds their files.
struct Fixture
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    Connection project;
    Connection main;
    QString book;

    // With default_matrix the project gets its own copy of the main database's "Default Risk
    // Matrix", so an import is checked against existing levels. Without it the project has no risk
    // ranking, and an import first asks to create one from the workbook.
    explicit Fixture(bool default_matrix = false)
    {
        project = env.new_project(QStringLiteral("p.db"));
        main = env.main_db();
        if (default_matrix)
            for (const RiskRankingList& list : get_risk_ranking_lists(main))
                if (list.name == QStringLiteral("Default Risk Matrix"))
                    copy_risk_ranking_to_project(list.id, main, project);
        book = env.path(QStringLiteral("export.xlsx"));
        test::study_workbook(rows()).save(book);
    }
};

// A missing widget ends the run with its name, where a null pointer would crash the caller without
// a hint. QVERIFY is no option here, because it returns without a value and this function must
// return one.
template <class T>
T* find(const QWidget& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QLatin1StringView(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

QString status(const QWidget& dialog)
{
    return find<QLabel>(dialog, "status_label")->text();
}

} // namespace

// Apart from the menu test, the dialog is never shown or run modally: the tests click its buttons,
// emit its signals or call browse(), load_file() and run_import() directly, then read its widgets,
// its result() and the boxes kept by the hook. Answers are queued before the step that asks. Where
// nothing may be written, a snapshot of the project taken before the step is compared with one
// taken after it.
class TestExSilentiaImportDialog final : public QObject
{
    Q_OBJECT

private slots:
    void layout_and_loading();
    void unreadable_file_changes_nothing();
    void check_then_import_agree();
    void declining_the_new_risk_ranking_writes_nothing();
    void mismatch_is_refused();
    void failure_rolls_back();
    void letters_and_header_row_are_stored();
    void copying_a_default_risk_ranking();
    void menu_entry_opens_the_dialog();
};

void TestExSilentiaImportDialog::layout_and_loading()
{
    Fixture f;
    ExSilentiaImportDialog dialog(f.project, f.main);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Import ExSilentia Data"));
    QCOMPARE(dialog.minimumWidth(), 560);
    QCOMPARE(status(dialog), QStringLiteral("Select a file to begin."));
    QVERIFY(!find<QPushButton>(dialog, "import_button")->isEnabled());
    QVERIFY(!find<QPushButton>(dialog, "check_button")->isEnabled());
    // The project has no stored letters yet, so the fields show their defaults.
    QCOMPARE(find<QLineEdit>(dialog, "column_cause")->text(), QStringLiteral("T"));
    QCOMPARE(find<QLineEdit>(dialog, "column_due_date")->text(), QStringLiteral("AM"));
    QCOMPARE(find<QSpinBox>(dialog, "header_row")->value(), 9);
    // "Custom" always takes the first place, so a ranking from the main database is found at an
    // index above 0.
    QCOMPARE(find<QComboBox>(dialog, "risk_ranking_combo")->itemText(0), QStringLiteral("Custom"));
    QVERIFY(find<QComboBox>(dialog, "risk_ranking_combo")->findText(QStringLiteral("Default Risk Matrix")) > 0);

    f.hook.answer_file(f.book);
    dialog.browse();
    const QList<message_box::Shown> files = f.hook.shown_of(Kind::OpenFile);
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0].title, QStringLiteral("Select ExSilentia Export File"));
    QCOMPARE(files[0].text, QStringLiteral("Excel Files (*.xlsx *.xlsm);;All Files (*)"));
    QCOMPARE(find<QLineEdit>(dialog, "source_path")->text(), f.book);
    auto* sheets = find<QComboBox>(dialog, "sheet_combo");
    // The workbook has a cover sheet besides the data, and the dialog has to pick the data sheet
    // by itself.
    QCOMPARE(sheets->count(), 2);
    QCOMPARE(sheets->currentText(), QStringLiteral("HAZOP Export")); // not the cover sheet
    QVERIFY(find<QPushButton>(dialog, "import_button")->isEnabled());
    QVERIFY(find<QPushButton>(dialog, "import_button")->isDefault());
    QCOMPARE(status(dialog), QStringLiteral("Loaded 2 sheet(s). Adjust settings and click Import."));
}

void TestExSilentiaImportDialog::unreadable_file_changes_nothing()
{
    Fixture f;
    const QString text_file = f.env.path(QStringLiteral("notes.xlsx"));
    QFile file(text_file);
    // The name ends in .xlsx but the content is plain text, so the refusal has to come from
    // reading the file and not from its extension.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a workbook");
    // Closing flushes the text to disk before the dialog reads it.
    file.close();
    ExSilentiaImportDialog dialog(f.project, f.main);
    // A good workbook goes in first, so that there is a loaded state which the failed load could
    // damage.
    QVERIFY(dialog.load_file(f.book));
    QVERIFY(!dialog.load_file(text_file));
    const QList<message_box::Shown> errors = f.hook.shown_of(Kind::Critical);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].title, QStringLiteral("File Error"));
    QCOMPARE(errors[0].text, QStringLiteral("Could not open file:\nThe file is not an Excel workbook (.xlsx or .xlsm)."));
    // The workbook loaded before stays.
    QCOMPARE(find<QLineEdit>(dialog, "source_path")->text(), f.book);
    QCOMPARE(find<QComboBox>(dialog, "sheet_combo")->count(), 2);
}

void TestExSilentiaImportDialog::check_then_import_agree()
{
    Fixture f;
    ExSilentiaImportDialog dialog(f.project, f.main);
    QVERIFY(dialog.load_file(f.book));
    const QString before = snapshot(f.project);
    QTest::mouseClick(find<QPushButton>(dialog, "check_button"), Qt::LeftButton);
    // The check goes through the whole workbook but must leave the project's rows as they were.
    QCOMPARE(snapshot(f.project), before);
    const QList<message_box::Shown> infos = f.hook.shown_of(Kind::Information);
    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos[0].title, QStringLiteral("Import Check"));
    const QString check = infos[0].text;
    // One real recommendation, number 2, plus one placeholder for the missing number 1.
    QVERIFY2(check.contains(QStringLiteral("  Recommendations:   1 (1 gap placeholder inserted)")), qPrintable(check));
    QVERIFY2(check.contains(QStringLiteral("  Row 11: recommendation without a number")), qPrintable(check));
    QVERIFY2(check.contains(QStringLiteral("the import would first ask to create it")), qPrintable(check));

    // Drops the check's box, so that the counts below cover the import alone.
    f.hook.clear_shown();
    f.hook.answer_question(true);
    QTest::mouseClick(find<QPushButton>(dialog, "import_button"), Qt::LeftButton);
    const QList<message_box::Shown> questions = f.hook.shown_of(Kind::Question);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions[0].title, QStringLiteral("Create Risk Ranking"));
    QCOMPARE(questions[0].text, QStringLiteral("This project has no risk ranking configured yet.\n\nA new one will be created from "
                                               "this file:\n  1 likelihood level(s)\n  1 consequence level(s)\n  1 category\n\n"
                                               "Continue?"));
    const QList<message_box::Shown> done = f.hook.shown_of(Kind::Information);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done[0].title, QStringLiteral("Import Complete"));
    QVERIFY(done[0].text.startsWith(QStringLiteral("Import complete!\n\n  Participants:      1\n")));
    // What the check listed is what was written.
    for (const QString& line : done[0].text.split(u'\n').mid(2))
        QVERIFY2(check.contains(line), qPrintable(line));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(status(dialog), QStringLiteral("Import complete."));
    QCOMPARE(find<QProgressBar>(dialog, "progress_bar")->value(), 100);
    // Recommendation 2 and the placeholder for number 1 make two actions; the recommendation
    // without a number adds none.
    QCOMPARE(test::count_rows(f.project, QStringLiteral("actions")), 2);
    QCOMPARE(test::count_rows(f.project, QStringLiteral("causes")), 1);
    // The single cell comes from the first row, which pairs likelihood 2 with severity 3 at risk
    // H.
    QCOMPARE(test::count_rows(f.project, QStringLiteral("risk_matrix_cells")), 1);
}

void TestExSilentiaImportDialog::declining_the_new_risk_ranking_writes_nothing()
{
    Fixture f;
    ExSilentiaImportDialog dialog(f.project, f.main);
    QVERIFY(dialog.load_file(f.book));
    const QString before = snapshot(f.project);
    f.hook.answer_question(false);
    dialog.run_import();
    QVERIFY(f.hook.has_shown(Kind::Question, QStringLiteral("Create Risk Ranking")));
    QCOMPARE(status(dialog), QStringLiteral("Import cancelled."));
    QCOMPARE(snapshot(f.project), before);
    // The dialog stays usable after a refusal, so the import can be started again.
    QVERIFY(find<QPushButton>(dialog, "import_button")->isEnabled());
    // Rejected is also the value a QDialog starts with, so this shows that the dialog was not
    // accepted, not that it was closed.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestExSilentiaImportDialog::mismatch_is_refused()
{
    Fixture f(true);
    // Overwrites the fixture's workbook before the dialog loads it. Likelihood 9 lies outside the
    // five levels of the copied matrix, and the import must refuse it instead of adding a level.
    test::study_workbook({row({{"node_name", QStringLiteral("N")}, {"cause_likelihood", QStringLiteral("9")}})}).save(f.book);
    ExSilentiaImportDialog dialog(f.project, f.main);
    QVERIFY(dialog.load_file(f.book));
    const QString before = snapshot(f.project);
    dialog.run_import();
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings[0].title, QStringLiteral("Risk Ranking Mismatch"));
    QVERIFY(warnings[0].text.contains(QStringLiteral("\u2022 Likelihood level 9 is referenced by the import, but the project's "
                                                     "risk ranking only defines 5.")));
    QCOMPARE(status(dialog), QStringLiteral("Import blocked \u2014 risk ranking mismatch."));
    QCOMPARE(snapshot(f.project), before);
}

void TestExSilentiaImportDialog::failure_rolls_back()
{
    Fixture f;
    ExSilentiaImportDialog dialog(f.project, f.main);
    QVERIFY(dialog.load_file(f.book));
    // A TEMP trigger belongs to this connection and is not stored in the project file, so the
    // dialog has to import through the same connection to meet it. RAISE(ABORT) undoes only the
    // failing statement and leaves the transaction open. Rows written earlier, such as the new
    // risk ranking, therefore disappear only if the import rolls back itself.
    exec(f.project, QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON consequences BEGIN "
                                   "SELECT RAISE(ABORT, 'disk full'); END"));
    const QString before = snapshot(f.project);
    // The project has no risk ranking, so the import must get a yes before it reaches the insert
    // that fails.
    f.hook.answer_question(true);
    dialog.run_import();
    const QList<message_box::Shown> errors = f.hook.shown_of(Kind::Critical);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].title, QStringLiteral("Import Failed"));
    QVERIFY2(errors[0].text.startsWith(QStringLiteral("An error occurred. All changes have been rolled back.\n\n")),
             qPrintable(errors[0].text));
    QVERIFY(errors[0].text.contains(QStringLiteral("disk full")));
    QCOMPARE(status(dialog), QStringLiteral("Import failed \u2014 changes rolled back."));
    // The bar goes back to 0, so that a failed run does not look partly done.
    QCOMPARE(find<QProgressBar>(dialog, "progress_bar")->value(), 0);
    QVERIFY(find<QPushButton>(dialog, "import_button")->isEnabled());
    QCOMPARE(snapshot(f.project), before);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestExSilentiaImportDialog::letters_and_header_row_are_stored()
{
    Fixture f;
    {
        // The block destroys the first dialog, so the values read below come from the project's
        // settings and not from live widgets.
        ExSilentiaImportDialog dialog(f.project, f.main);
        QLineEdit* cause = find<QLineEdit>(dialog, "column_cause");
        cause->setText(QStringLiteral(" ab "));
        // setText() and clear() do not emit editingFinished, so the test emits it as leaving the
        // field would. The letters are stored without the surrounding spaces and in the case they
        // were typed: " ab " becomes "ab".
        emit cause->editingFinished();
        QLineEdit* due = find<QLineEdit>(dialog, "column_due_date");
        due->clear();
        emit due->editingFinished();
        // No signal by hand is needed here, since setValue() emits valueChanged itself when the
        // number changes.
        find<QSpinBox>(dialog, "header_row")->setValue(12);
    }
    QCOMPARE(get_setting(f.project, QStringLiteral("exsil_col_cause")), std::optional<QString>(QStringLiteral("ab")));
    QCOMPARE(get_setting(f.project, QStringLiteral("exsil_header_row")), std::optional<QString>(QStringLiteral("12")));
    ExSilentiaImportDialog reopened(f.project, f.main);
    QCOMPARE(find<QLineEdit>(reopened, "column_cause")->text(), QStringLiteral("ab"));
    QCOMPARE(find<QLineEdit>(reopened, "column_due_date")->text(), QStringLiteral("AM")); // a cleared field shows its default
    QCOMPARE(find<QSpinBox>(reopened, "header_row")->value(), 12);
}

void TestExSilentiaImportDialog::copying_a_default_risk_ranking()
{
    Fixture f;
    ExSilentiaImportDialog dialog(f.project, f.main);
    auto* combo = find<QComboBox>(dialog, "risk_ranking_combo");
    const int matrix = combo->findText(QStringLiteral("Default Risk Matrix"));
    combo->setCurrentIndex(matrix);
    // setCurrentIndex() does not emit activated, which QComboBox keeps for a choice made by the
    // user, so the test emits it to start the copy.
    emit combo->activated(matrix);
    QVERIFY(f.hook.shown_of(Kind::Question).isEmpty()); // nothing to replace yet
    QCOMPARE(status(dialog), QStringLiteral("Risk ranking copied from 'Default Risk Matrix'."));
    // The box falls back to "Custom" after a copy; its entries act as commands and do not show
    // which ranking is in use.
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(test::count_rows(f.project, QStringLiteral("risk_likelihood_levels")), 5);

    // With levels in place the copy asks first; No keeps them.
    exec(f.project, QStringLiteral("UPDATE risk_likelihood_levels SET label = 'Mine' WHERE display_order = 1"));
    combo->setCurrentIndex(matrix);
    f.hook.answer_question(false);
    emit combo->activated(matrix);
    const QList<message_box::Shown> questions = f.hook.shown_of(Kind::Question);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions[0].title, QStringLiteral("Replace Risk Ranking"));
    QCOMPARE(questions[0].text, QStringLiteral("This project already has risk ranking details.\n\nReplace them with 'Default Risk "
                                               "Matrix'?\n\nThis cannot be undone."));
    QCOMPARE(scalar_int(f.project, QStringLiteral("SELECT COUNT(*) FROM risk_likelihood_levels WHERE label = 'Mine'")),
             std::optional<qint64>(1));
    // Declining also puts the box back to "Custom", as a finished copy does.
    QCOMPARE(combo->currentIndex(), 0);
}

void TestExSilentiaImportDialog::menu_entry_opens_the_dialog()
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    const QString study = test::make_small_study(env, QStringLiteral("study.db"));
    ReviewApp app;
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    auto* action = app.findChild<QAction*>(QStringLiteral("action_import_exsilentia"));
    // Without an open project there is nothing to import into, so the entry starts disabled and
    // opening the study enables it.
    QVERIFY(!action->isEnabled());
    app._open_recent_file(study);
    QVERIFY(action->isEnabled());
    QString seen;
    // This has to be scheduled before the trigger, because trigger() does not return while the
    // modal dialog is open. The timer fires inside the dialog's own event loop, notes the title
    // and rejects the dialog, which lets trigger() return. If the active modal widget is of
    // another type, "seen" stays empty and the comparison below cannot succeed.
    QTimer::singleShot(0, &app, [&] {
        if (auto* dialog = qobject_cast<ExSilentiaImportDialog*>(QApplication::activeModalWidget())) {
            seen = dialog->windowTitle();
            dialog->reject();
        }
    });
    action->trigger();
    QCOMPARE(seen, QStringLiteral("Import ExSilentia Data"));
    app.close();
}

TOLVANE_TEST_MAIN(TestExSilentiaImportDialog)
#include "test_exsilentia_import_dialog.moc"

// A write the file refuses is never shown as done: the page says so and shows what the file holds.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "test_main.h"
#include "test_support.h"
#include "views/nodes_manager.h"
#include "views/project_manager.h"
#include "views/review_manager.h"
#include "widgets/message_box.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tolvane;
using message_box::Kind;

namespace {

using Action = std::function<void(ReviewApp&, message_box::TestHook&)>;
using Check = std::function<void(ReviewApp&)>;

// Counts the rows whose first cell holds text. item() gives null for a cell that was not set, so
// such a row counts as blank, like one with empty text: three rows with text in the first cell of
// just one give 1.
int stored_rows(const QTableWidget* table)
{
    int rows = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && !table->item(row, 0)->text().isEmpty())
            ++rows;
    return rows;
}

// Searches beneath the nodes page, so a table of the same name elsewhere in the window is not
// picked up. findChild gives null when nothing matches, and stored_rows would then dereference it.
QTableWidget* nodes_deviations(ReviewApp& app)
{
    return app.nodes_manager->page()->findChild<QTableWidget*>(QStringLiteral("deviations_table"));
}

} // namespace

// Test data columns go through Qt's meta-type system, so both function types are declared to it.
// The macro has to stand outside a namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Check)

class TestRefusedWrites final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two slots by the _data suffix: this one fills the table, and the other
    // then runs once per row.
    void page_reports_refusal_data();
    void page_reports_refusal();
};

void TestRefusedWrites::page_reports_refusal_data()
{
    QTest::addColumn<int>("page");
    // Split at the space and put into the trigger's SQL, so it must be one event word and one
    // table name.
    QTest::addColumn<QString>("refused"); // "EVENT table"
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message"); // the start of the message's text
    // Empty skips the status bar check, as in the worksheet row.
    QTest::addColumn<QString>("success_status");
    QTest::addColumn<Check>("unchanged");

    QTest::newRow("node details") << 6 << "UPDATE nodes" << Action([](ReviewApp& app, message_box::TestHook&) {
        auto* name = app.findChild<QLineEdit*>(QStringLiteral("node_name_edit"));
        name->setText(QStringLiteral("Renamed"));
        app.nodes_manager->save_node_details();
    }) << int(Kind::Critical) << "Failed to save node details: " << "Node details saved" << Check([](ReviewApp& app) {
        QCOMPARE(app.nodes_manager->page()->findChild<QComboBox*>(QStringLiteral("node_selector"))->currentText(), QStringLiteral("Node 1"));
    });
    // The answer is in place before the call, so the confirmation cannot hold up the run.
    // Afterwards both the node and its one deviation must still be on the page.
    QTest::newRow("node delete") << 6 << "DELETE nodes" << Action([](ReviewApp& app, message_box::TestHook& hook) {
        hook.answer_question(true);
        app.nodes_manager->delete_node();
    }) << int(Kind::Critical) << "Failed to delete node: " << "Node deleted" << Check([](ReviewApp& app) {
        QCOMPARE(app.nodes_manager->page()->findChild<QComboBox*>(QStringLiteral("node_selector"))->count(), 1);
        QCOMPARE(stored_rows(nodes_deviations(app)), 1);
    });
    QTest::newRow("clear deviations") << 6 << "DELETE node_deviations" << Action([](ReviewApp& app, message_box::TestHook& hook) {
        hook.answer_question(true);
        app.nodes_manager->clear_all_deviations();
    }) << int(Kind::Critical) << "Failed to clear all deviations: " << "All deviations cleared" << Check([](ReviewApp& app) {
        QCOMPARE(stored_rows(nodes_deviations(app)), 1);
    });
    QTest::newRow("deviations from a list") << 6 << "INSERT node_deviations" << Action([](ReviewApp& app, message_box::TestHook&) {
        // The list chooser is a dialog of its own: take its first list.
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->accept();
        });
        // The chooser runs its own event loop inside this call, and the timer fires in there. It
        // therefore has to be queued first; queued afterwards, it would not run until the dialog
        // was gone.
        app.nodes_manager->add_from_default_deviations();
    }) << int(Kind::Critical) << "Failed to add deviations from default list: " << "Added 0 deviation(s) from list"
                                      << Check([](ReviewApp& app) { QCOMPARE(stored_rows(nodes_deviations(app)), 1); });
    QTest::newRow("worksheet delete") << 7 << "DELETE causes" << Action([](ReviewApp& app, message_box::TestHook&) {
        QTableWidget* deviations = app.review_manager->table(ReviewManager::Sheet::Deviations);
        // Making the first deviation current is what brings its causes into the next table.
        deviations->setCurrentCell(0, 1);
        QTableWidget* causes = app.review_manager->table(ReviewManager::Sheet::Causes);
        // Keeps handling events until the row appears or the wait runs out. A failure here returns
        // from the lambda alone.
        QTRY_COMPARE(stored_rows(causes), 1);
        // The first column's text is the id that delete_cause takes besides the row.
        app.review_manager->delete_cause(0, causes->item(0, 0)->text().toLongLong());
    }) << int(Kind::Warning) << "The change was not saved to the project file: " << "" << Check([](ReviewApp& app) {
        QCOMPARE(stored_rows(app.review_manager->table(ReviewManager::Sheet::Causes)), 1);
    });
    QTest::newRow("project information") << 1 << "UPDATE project_info" << Action([](ReviewApp& app, message_box::TestHook&) {
        auto* name = app.findChild<QLineEdit*>(QStringLiteral("project_name_edit"));
        name->setText(QStringLiteral("Renamed"));
        app.project_manager->save_project_info();
    }) << int(Kind::Warning) << "The change was not saved to the project file: " << "Project information saved"
                                   << Check([](ReviewApp&) {});
}

void TestRefusedWrites::page_reports_refusal()
{
    QFETCH(int, page);
    QFETCH(QString, refused);
    QFETCH(Action, action);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(QString, success_status);
    QFETCH(Check, unchanged);

    test::TempEnvironment env;
    const QString study = test::make_small_study(env, QStringLiteral("study.db"));
    message_box::TestHook hook;
    auto app = std::make_unique<ReviewApp>();
    app->resize(1280, 800);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    app->_open_recent_file(study);
    app->show_view(page);
    // Drops whatever was shown while the study opened, so the count of one below covers the action
    // alone.
    hook.clear_shown();

    const QStringList parts = refused.split(QLatin1Char(' '));
    // A temporary trigger exists only on the connection that creates it and is not written to the
    // study, so it must be made on the window's own connection. Made after the page is shown, it
    // leaves the opening steps alone. For "UPDATE nodes" it aborts the first updated row and
    // undoes that statement; a statement that matches no row would not be refused.
    exec(app->project_db,
         QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
             .arg(parts.at(0), parts.at(1)));
    app->statusBar()->clearMessage();
    action(*app, hook);
    // A failed check inside the action ends only the lambda, so the failure has to be picked up
    // here.
    if (QTest::currentTestFailed())
        return;

    const QList<message_box::Shown> shown = hook.shown_of(static_cast<Kind>(kind));
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().text.startsWith(message), qPrintable(shown.first().text));
    // The trigger's own text must reach the user, which also proves that the error came from this
    // refusal and not from another fault.
    QVERIFY2(shown.first().text.contains(QStringLiteral("refused by test")), qPrintable(shown.first().text));
    if (!success_status.isEmpty())
        QVERIFY(app->statusBar()->currentMessage() != success_status);
    unchanged(*app);
    app.reset();
}

TOLVANE_TEST_MAIN(TestRefusedWrites)
#include "test_refused_writes.moc"

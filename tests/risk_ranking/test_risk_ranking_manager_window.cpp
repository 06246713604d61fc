// Setup > Risk Ranking: the list table beside the editor, its name limit, Clone List, delete and
// reorder, and the menu entry that opens it.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "dialogs/risk_ranking_manager_window.h"
#include "test_main.h"
#include "test_support.h"
#include "widgets/message_box.h"
#include "widgets/risk_ranking/risk_ranking_editor.h"

#include <QAction>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

using namespace tolvane;
using message_box::Kind;

namespace {

// Both the typed name in list_names and the clone name in clone_list are checked against this
// exact text, so the two ways of naming a list must warn in the same words.
const QString TOO_LONG = QStringLiteral("List Name must be <=100 characters.");

// Reads the names from the database, not from the window, in the order get_risk_ranking_lists
// returns them. The reorder test compares the whole list, so that order is part of what is
// checked.
QStringList stored_list_names(const Connection& db)
{
    QStringList names;
    for (const RiskRankingList& list : get_risk_ranking_lists(db))
        names << list.name;
    return names;
}

// A cell without an item reads as an empty string, just like an item without text. The checks on
// the blank row's id cell rely on this and hold in either case.
QString cell_text(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Opens the in-place editor of the name cell and types as a user would, so the window's own
// handling of an edited cell runs. A failed check in here leaves only this helper; the calling
// test goes on to its own comparisons.
void type_into(QTableWidget* table, int row, const QString& text)
{
    const QModelIndex index = table->model()->index(row, RiskRankingManagerWindow::NAME_COLUMN);
    table->setCurrentCell(row, RiskRankingManagerWindow::NAME_COLUMN);
    table->edit(index);
    auto* line = qobject_cast<QLineEdit*>(table->indexWidget(index));
    QVERIFY2(line, "no text editor opened");
    // The first key replaces the selected text. Without this, 100 characters typed behind "Site
    // Matrix" would make a name of 111.
    line->selectAll();
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
}

} // namespace

class TestRiskRankingManagerWindow final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window_shows_the_lists_and_the_first_one();
    void list_names_data();
    void list_names();
    void clone_list_data();
    void clone_list();
    void delete_and_reorder();
    void setup_menu_opens_a_window_each_time();

private:
    std::unique_ptr<test::TempEnvironment> env_;
    // Records the message boxes and supplies the answers to questions, so no test waits for a
    // click.
    std::unique_ptr<message_box::TestHook> hook_;
    Connection db_;
};

// Runs before each test function and each data row. It leaves "Default Risk Matrix" at row 0,
// "Site Matrix" at row 1 and the window's blank row at 2; the row numbers in the tests depend on
// that.
void TestRiskRankingManagerWindow::init()
{
    env_ = std::make_unique<test::TempEnvironment>();
    hook_ = std::make_unique<message_box::TestHook>();
    db_ = env_->main_db();
    // A new main database holds the shipped "Default Risk Matrix"; one more list beside it.
    QCOMPARE(stored_list_names(db_), QStringList{QStringLiteral("Default Risk Matrix")});
    QVERIFY(insert_risk_ranking_list(db_, QStringLiteral("Site Matrix")));
}

void TestRiskRankingManagerWindow::cleanup()
{
    hook_.reset();
    // An empty connection replaces the test's own handle on the database before the environment
    // that provided it goes away.
    db_ = Connection();
    env_.reset();
}

void TestRiskRankingManagerWindow::window_shows_the_lists_and_the_first_one()
{
    RiskRankingManagerWindow window(db_);
    QCOMPARE(window.windowTitle(), QStringLiteral("Risk Ranking Management"));
    QCOMPARE(window.size(), QSize(1100, 700));
    QVERIFY(window.isWindow());
    QVERIFY(!window.isModal());
    QTableWidget* table = window.list_table();
    // Two stored lists and the blank row.
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(cell_text(table, 0, 1), QStringLiteral("Default Risk Matrix"));
    QCOMPARE(cell_text(table, 2, 0), QString()); // the blank row
    const QList<RiskRankingList> lists = get_risk_ranking_lists(db_);
    QCOMPARE(window.editor()->list_id(), std::optional<qint64>(lists.first().id));

    // Moving the current cell is what switches the editor: row 1 brings the id of the second
    // stored list, while the blank row stands for no list and leaves the editor without an id.
    table->setCurrentCell(1, 1);
    QCOMPARE(window.editor()->list_id(), std::optional<qint64>(lists.at(1).id));
    table->setCurrentCell(2, 1);
    QCOMPARE(window.editor()->list_id(), std::nullopt);
}

// The limit is tested on both sides, 100 as the last accepted length and 101 as the first refused,
// once for the insert through the blank row and once for the rename of a stored list.
void TestRiskRankingManagerWindow::list_names_data()
{
    QTest::addColumn<int>("row"); // 1: the stored "Site Matrix", 2: the blank row
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("new list, 100 characters") << 2 << 100 << true;
    QTest::newRow("new list, 101 characters") << 2 << 101 << false;
    QTest::newRow("rename, 100 characters") << 1 << 100 << true;
    QTest::newRow("rename, 101 characters") << 1 << 101 << false;
}

void TestRiskRankingManagerWindow::list_names()
{
    QFETCH(int, row);
    QFETCH(int, length);
    QFETCH(bool, accepted);
    RiskRankingManagerWindow window(db_);
    window.show();
    // The name is typed into a real editor widget, so the window is shown and exposed first.
    // clone_list calls the window directly and needs neither.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTableWidget* table = window.list_table();
    const QString before = cell_text(table, row, 1);
    const QStringList names_before = stored_list_names(db_);
    // Length 100 gives 99 times "n" and one "N", so the comparison with the stored name also
    // covers the last permitted character and its case.
    const QString name = QString(length - 1, QLatin1Char('n')) + QLatin1Char('N');

    type_into(table, row, name);

    // A refused name must leave no trace: one warning, the same names in the database, and the old
    // text back in the cell. The checks after this block assume a stored name, hence the return.
    if (!accepted) {
        QCOMPARE(hook_->shown().size(), 1);
        QCOMPARE(hook_->shown().first().kind, Kind::Warning);
        QCOMPARE(hook_->shown().first().title, QStringLiteral("Error"));
        QCOMPARE(hook_->shown().first().text, TOO_LONG);
        QCOMPARE(stored_list_names(db_), names_before);
        QCOMPARE(cell_text(table, row, 1), before);
        return;
    }
    QCOMPARE(hook_->shown().size(), 0);
    const QList<RiskRankingList> lists = get_risk_ranking_lists(db_);
    QCOMPARE(lists.size(), row == 2 ? 3 : 2);
    // The row serves as index into the stored lists too, because the table shows them in stored
    // order. A new list takes over row 2, which was the blank row until then.
    QCOMPARE(lists.at(row).name, name);
    QCOMPARE(cell_text(table, row, 1), name);
    QCOMPARE(cell_text(table, row, 0), QString::number(lists.at(row).id));
    if (row == 2) {
        // A new list starts with the three default categories, and a new blank row follows it.
        QCOMPARE(get_risk_criteria_categories(db_, lists.last().id).size(), 3);
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(cell_text(table, 3, 0), QString());
    }
}

// An empty "created" means that no list may appear, an empty "warning" that no warning may.
// Cancelling and answering with blanks both end silently; only the overlong name is reported.
void TestRiskRankingManagerWindow::clone_list_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("answer"); // "=" keeps the proposal
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("warning");

    QTest::newRow("proposal taken") << 0 << true << QStringLiteral("=") << QStringLiteral("Copy of Default Risk Matrix")
                                    << QString();
    QTest::newRow("own name") << 1 << true << QStringLiteral("  Plant B  ") << QStringLiteral("Plant B") << QString();
    QTest::newRow("cancelled") << 0 << false << QString() << QString() << QString();
    QTest::newRow("empty answer") << 0 << true << QStringLiteral("   ") << QString() << QString();
    QTest::newRow("101 characters") << 0 << true << QString(101, QLatin1Char('x')) << QString() << TOO_LONG;
    QTest::newRow("blank row: nothing to clone") << 2 << true << QStringLiteral("=") << QString() << QString();
}

void TestRiskRankingManagerWindow::clone_list()
{
    QFETCH(int, row);
    QFETCH(bool, answered);
    QFETCH(QString, answer);
    QFETCH(QString, created);
    QFETCH(QString, warning);
    RiskRankingManagerWindow window(db_);
    QList<QStringList> asked;
    // Stands in for the name dialog and notes what it was asked. No value means the user
    // cancelled, which differs from an accepted but blank answer.
    window.set_name_prompt([&](QWidget*, const QString& title, const QString& label, const QString& proposal) {
        asked.append({title, label, proposal});
        return answered ? std::optional<QString>(answer == QLatin1String("=") ? proposal : answer) : std::nullopt;
    });
    const QList<RiskRankingList> before = get_risk_ranking_lists(db_);

    window.clone_list(row);

    // With two stored lists, rows 0 and 1 must ask exactly once; row 2 has no source list, so the
    // prompt may not appear at all.
    if (row < before.size()) {
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first(), (QStringList{QStringLiteral("Clone Risk Ranking List"), QStringLiteral("New List Name:"),
                                             QStringLiteral("Copy of ") + before.at(row).name}));
    } else {
        QCOMPARE(asked.size(), 0);
    }
    QCOMPARE(hook_->shown_of(Kind::Warning).size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QCOMPARE(hook_->shown_of(Kind::Warning).first().text, warning);
    const QList<RiskRankingList> after = get_risk_ranking_lists(db_);
    if (created.isEmpty()) {
        QCOMPARE(after.size(), before.size());
        return;
    }
    // The clone is placed last, selected, and a deep copy of its source.
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(after.last().name, created);
    QCOMPARE(cell_text(window.list_table(), before.size(), 1), created);
    QCOMPARE(window.list_table()->currentRow(), before.size());
    QCOMPARE(window.editor()->list_id(), std::optional<qint64>(after.last().id));
    const QString consequences = QString::fromLatin1(RISK_CONSEQUENCE_LEVELS);
    // Equal numbers of consequence levels and of matrix cells show that the contents came along
    // with the name.
    QCOMPARE(get_risk_levels(db_, consequences, after.last().id).size(),
             get_risk_levels(db_, consequences, before.at(row).id).size());
    QCOMPARE(get_risk_matrix(db_, after.last().id).size(), get_risk_matrix(db_, before.at(row).id).size());
}

// One continuous scenario: each step starts from the order and selection the step before it left.
// After the move the default list is current at row 1, so that is the list the Delete key removes.
void TestRiskRankingManagerWindow::delete_and_reorder()
{
    RiskRankingManagerWindow window(db_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTableWidget* table = window.list_table();

    // Ctrl+Down moves the first list below the second and keeps it selected.
    table->setCurrentCell(0, 1);
    QTest::keyClick(table, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(stored_list_names(db_), (QStringList{QStringLiteral("Site Matrix"), QStringLiteral("Default Risk Matrix")}));
    QCOMPARE(table->currentRow(), 1);
    QCOMPARE(cell_text(table, 1, 1), QStringLiteral("Default Risk Matrix"));
    // Never past the blank row.
    QTest::keyClick(table, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(stored_list_names(db_), (QStringList{QStringLiteral("Site Matrix"), QStringLiteral("Default Risk Matrix")}));

    // The answer is set before the key press, since the question is raised and answered while the
    // key is handled. Declining keeps both lists.
    hook_->answer_question(false);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(stored_list_names(db_).size(), 2);
    hook_->answer_question(true);
    QTest::keyClick(table, Qt::Key_Delete);
    const QList<message_box::Shown> questions = hook_->shown_of(Kind::Question);
    QCOMPARE(questions.size(), 2);
    QCOMPARE(questions.last().title, QStringLiteral("Confirm Delete"));
    QCOMPARE(questions.last().text,
             QStringLiteral("Delete risk ranking list 'Default Risk Matrix' and everything defined in it?"));
    QCOMPARE(stored_list_names(db_), QStringList{QStringLiteral("Site Matrix")});
    // The count covers the whole table, so the deleted list's cells must be gone; the remaining
    // "Site Matrix" has none of its own.
    QCOMPARE(test::count_rows(db_, QStringLiteral("risk_matrix_cells")), 0);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(window.editor()->list_id(), std::optional<qint64>(get_risk_ranking_lists(db_).first().id));
}

void TestRiskRankingManagerWindow::setup_menu_opens_a_window_each_time()
{
    ReviewApp app;
    QVERIFY(!app.startup_failed());
    auto* action = app.findChild<QAction*>(QStringLiteral("action_risk_ranking"));
    QVERIFY(action);
    QVERIFY(action->isEnabled());

    action->trigger();
    // The second trigger must open another window, not bring the first one forward.
    action->trigger();

    const QList<RiskRankingManagerWindow*> windows = app.findChildren<RiskRankingManagerWindow*>();
    QCOMPARE(windows.size(), 2);
    for (RiskRankingManagerWindow* window : windows) {
        QVERIFY(window->isVisible());
        QVERIFY(window->isWindow());
        QVERIFY(!window->isModal());
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(window->list_table()->rowCount(), 3);
    }
    windows.first()->close();
    // Closing a window with WA_DeleteOnClose schedules its deletion for the event loop, so the
    // count is polled until it drops from 2 to 1.
    QTRY_COMPARE(app.findChildren<RiskRankingManagerWindow*>().size(), 1);
}

TOLVANE_TEST_MAIN(TestRiskRankingManagerWindow)
#include "test_risk_ranking_manager_window.moc"

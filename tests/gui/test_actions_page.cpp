// The Actions page: the register typed into a table, with people and statuses chosen in combos.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "test_main.h"
#include "test_support.h"
#include "views/actions_manager.h"
#include "widgets/message_box.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>

#include <memory>

using namespace tolvane;
using message_box::Kind;

namespace {

// Members are destroyed in reverse order, so the app goes first, then the message hook, then the
// temporary environment. After open(), actions holds the ids in the order of insertion, so
// actions[2] is A3, shown in table row 2.
struct Fixture
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    std::unique_ptr<ReviewApp> app;
    QList<qint64> actions;
    qint64 second_ann = 0;

    // Five actions; the first answers the study's cause, the second is owned by the second of two
    // participants named Ann, the third has a closeout with a note and a
    // marked-up attachment.
    void open()
    {
        const QString study = test::make_small_study(env, QStringLiteral("study.db"));
        {
            // The study is filled over a connection of its own, closed at the end of this block,
            // before the app opens the same file.
            Connection c = Connection::open(study);
            second_ann = insert_participant(c, QStringLiteral("Ann"), {}, {}, {}, {}).value_or(0);
            const qint64 cause = scalar_int(c, QStringLiteral("SELECT id FROM causes")).value_or(0);
            actions << insert_action_for_cause(c, cause, QStringLiteral("A1")).value_or(0);
            // A1 is already in the list, so the loop adds A2 to A5 and actions[i] is the id of
            // A(i+1).
            for (int i = 2; i <= 5; ++i)
                actions << insert_action(c, QStringLiteral("A%1").arg(i)).value_or(0);
            update_action_responsible(c, actions[1], second_ann);
            // A3 gets one closeout, one note, one attachment and one annotation.
            // delete_renumbers() counts these: 1 in each table while A3 exists, 0 once it is
            // deleted.
            const qint64 closeout = upsert_action_closeout(c, actions[2], {}).value_or(0);
            insert_closeout_note(c, closeout, QStringLiteral("Checked"));
            const qint64 attachment =
                insert_closeout_attachment(c, closeout, QStringLiteral("DOC-3"), {}, {}, QByteArray("%PDF-1.4"))
                    .value_or(0);
            AnnotationRecord mark;
            mark.kind = QStringLiteral("text");
            mark.text = QStringLiteral("Checked here");
            insert_annotation(c, QStringLiteral("attachment"), attachment, mark);
            c.close();
        }
        app = std::make_unique<ReviewApp>();
        app->resize(1280, 800);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->_open_recent_file(study);
        app->show_view(8);
        // Message boxes recorded so far are dropped, so a test sees only those raised by its own
        // steps.
        hook.clear_shown();
    }
    QTableWidget* table() const { return app->actions_manager->table(); }
    // The result is null when the cell holds no widget or one that is not a combo box.
    QComboBox* combo(int row, int column) const { return qobject_cast<QComboBox*>(table()->cellWidget(row, column)); }
    QStringList register_rows() const
    {
        // The rows are read from the database, not from the table, so they show what was stored.
        // An action without a number would appear as "-1 text" and match no expected row.
        QStringList rows;
        for (const RegisterAction& a : get_all_actions(app->project_db))
            rows << QStringLiteral("%1 %2").arg(a.action_num.value_or(-1)).arg(a.action_text);
        return rows;
    }
};

} // namespace

// Each test slot builds its own Fixture, so an edit or a deletion in one test cannot be seen by
// another.
class TestActionsPage final : public QObject
{
    Q_OBJECT

private slots:
    void shows_the_register();
    void edits_are_stored();
    void delete_renumbers_data();
    void delete_renumbers();
};

void TestActionsPage::shows_the_register()
{
    Fixture f;
    f.open();
    QTableWidget* table = f.table();
    // Five stored actions and one blank row at the end, where a new action is typed.
    QCOMPARE(table->rowCount(), 6);
    QVERIFY(table->isColumnHidden(0));
    QCOMPARE(table->verticalHeaderItem(0)->text(), QStringLiteral("1"));
    // The blank row has a header item, but without a number, as it stands for no record yet.
    QCOMPARE(table->verticalHeaderItem(5)->text(), QString());
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("A1"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Node 1 - High flow"));
    QVERIFY(!(table->item(0, 2)->flags() & Qt::ItemIsEditable));
    // Of two namesakes, the stored one is shown.
    QCOMPARE(f.combo(1, 3)->currentData().toLongLong(), f.second_ann);
    // Entry 0 stands for nobody, so the second Ann sits at 2. A lookup by name alone could stop at
    // her namesake.
    QCOMPARE(f.combo(1, 3)->currentIndex(), 2);
    QCOMPARE(f.combo(0, 3)->currentIndex(), 0);
    QCOMPARE(f.combo(0, 5)->currentText(), QStringLiteral("Open"));
    QCOMPARE(f.combo(5, 5)->currentText(), QStringLiteral("Open"));
    // Loading asked nothing.
    QVERIFY(f.hook.shown().isEmpty());
}

void TestActionsPage::edits_are_stored()
{
    Fixture f;
    f.open();
    QTableWidget* table = f.table();
    // Changing a combo or an item from code emits the same change signals as a user's edit, so the
    // page can store it. The status is looked up by its text, which keeps the test independent of
    // the order of the entries.
    f.combo(0, 5)->setCurrentIndex(f.combo(0, 5)->findText(QStringLiteral("Closed")));
    // Entry 0 takes the second Ann off A2, which must be stored as null and not as an id of 0.
    f.combo(1, 3)->setCurrentIndex(0);
    table->item(2, 4)->setText(QStringLiteral("2027-01-31"));
    table->item(3, 1)->setText(QStringLiteral("A4 revised"));
    // Choices on the blank row store nothing.
    f.combo(5, 3)->setCurrentIndex(1);
    table->item(5, 4)->setText(QStringLiteral("ignored"));
    QCOMPARE(get_all_actions(f.app->project_db).size(), 5);

    // Text in the action column is what turns the blank row into a record.
    table->item(5, 1)->setText(QStringLiteral("New from the register"));
    QVERIFY(f.hook.shown().isEmpty());
    const QList<RegisterAction> stored = get_all_actions(f.app->project_db);
    QCOMPARE(stored.size(), 6);
    QCOMPARE(stored.at(0).status_text, std::optional<QString>(QStringLiteral("Closed")));
    // The page's own status map is keyed by action id and must agree with the database after the
    // edit.
    QCOMPARE(f.app->actions_manager->action_status_map().value(f.actions[0]), *stored.at(0).status_id);
    QCOMPARE(stored.at(1).responsible_id, std::nullopt);
    QCOMPARE(stored.at(2).due_date, std::optional<QString>(QStringLiteral("2027-01-31")));
    QCOMPARE(stored.at(3).action_text, QStringLiteral("A4 revised"));
    QCOMPARE(stored.at(5).action_num, std::optional<qint64>(6));
    QCOMPARE(stored.at(5).status_text, std::optional<QString>(QStringLiteral("Open")));
    // The "ignored" typed into the blank row earlier did not find its way into the new record.
    QCOMPARE(stored.at(5).due_date, std::nullopt);
    // Six actions and a fresh blank row, which replaces the one just used up.
    QCOMPARE(table->rowCount(), 7);
    QCOMPARE(table->verticalHeaderItem(5)->text(), QStringLiteral("6"));
    // The new blank row must have its status combo as well, or the next action could not be
    // entered like this one.
    QVERIFY(f.combo(6, 5));
}

void TestActionsPage::delete_renumbers_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("expected");
    const QStringList all = QStringLiteral("1 A1,2 A2,3 A3,4 A4,5 A5").split(QLatin1Char(','));
    // With A3 gone the numbers close up: A4 goes from 4 to 3 and A5 from 5 to 4.
    QTest::newRow("yes") << true << false << QStringLiteral("1 A1,2 A2,3 A4,4 A5").split(QLatin1Char(','));
    QTest::newRow("no") << false << false << all;
    // The question is answered with yes, but the database refuses, so the register must stay as it
    // was.
    QTest::newRow("refused") << true << true << all;
}

void TestActionsPage::delete_renumbers()
{
    QFETCH(bool, yes);
    QFETCH(bool, refused);
    QFETCH(QStringList, expected);
    Fixture f;
    f.open();
    // The trigger fires on updates of actions, such as renumbering, and not on the DELETE itself.
    // Finding all five rows unchanged afterwards shows that the deletion was undone together with
    // the failed renumbering. A TEMP trigger exists only on the connection that made it, hence the
    // app's own.
    if (refused)
        exec(f.app->project_db,
             QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON actions BEGIN "
                            "SELECT RAISE(ABORT, 'refused by test'); END"));
    // Nothing is asked on the blank row.
    f.table()->setCurrentCell(5, 1);
    f.app->actions_manager->delete_action();
    QVERIFY(f.hook.shown().isEmpty());

    // Row 2 is A3: it has the closeout, and two actions after it that need new numbers.
    f.table()->setCurrentCell(2, 1);
    // The answer is set beforehand, because the question is asked and answered inside
    // delete_action().
    f.hook.answer_question(yes);
    f.app->actions_manager->delete_action();
    const QList<message_box::Shown> questions = f.hook.shown_of(Kind::Question);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions.first().title, QStringLiteral("Confirm Delete"));
    QCOMPARE(questions.first().text, QStringLiteral("Are you sure you want to delete 'A3'?"));
    QCOMPARE(f.register_rows(), expected);
    // The table follows the database: 4 + 1 rows after a deletion, 5 + 1 when nothing was deleted.
    QCOMPARE(f.table()->rowCount(), expected.size() + 1);
    QCOMPARE(f.table()->verticalHeaderItem(expected.size() - 1)->text(), QString::number(expected.size()));
    // The deleted action's closeout goes with it: record, notes, attachments and their mark-up.
    for (const char* table : {"action_closeouts", "action_closeout_notes", "action_closeout_attachments",
                              "action_closeout_attachment_annotations"})
        QCOMPARE(test::count_rows(f.app->project_db, QString::fromLatin1(table)), expected.size() == 4 ? 0 : 1);
    // Answering no is not a failure, so a warning is expected only in the refused case.
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), refused ? 1 : 0);
    if (refused)
        QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to delete action: ")));
}

TOLVANE_TEST_MAIN(TestActionsPage)
#include "test_actions_page.moc"

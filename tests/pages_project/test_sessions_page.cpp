// The Sessions page driven through the main window: sessions typed into the blank row, the
// attendance rule for new sessions and late participants, attendance edits and deleting sessions.
#include "core/db_operations.h"
#include "page_fixture.h"
#include "test_main.h"
#include "views/sessions_manager.h"

#include <QComboBox>
#include <QTableWidget>
#include <QtTest>

using namespace tolvane;
using message_box::Kind;

namespace {

// Indexes passed to show_page. They have to match the order of the pages in the main window.
constexpr int SESSIONS_PAGE = 3;
constexpr int PARTICIPANTS_PAGE = 2;

// Creates a project with the given participants, opens it in the main window and shows the
// sessions page. The two table pointers are borrowed from that page and are valid only as long as
// the application in fx.
struct SessionsPage
{
    test::AppFixture fx;
    QTableWidget* sessions = nullptr;
    QTableWidget* attendance = nullptr;

    explicit SessionsPage(const QStringList& people)
    {
        const QString path = fx.make_project(QStringLiteral("sessions.db"));
        Connection project = Connection::open(path);
        // People are inserted before the window opens and before any session exists, so each
        // session a test types in meets a complete list.
        for (const QString& name : people)
            insert_participant(project, name, {}, {}, {}, {});
        // Closed explicitly, so that the window is the one to hold the file from here on.
        project.close();
        fx.open(path);
        fx.show_page(SESSIONS_PAGE);
        sessions = fx.app->sessions_page->findChild<QTableWidget*>(QStringLiteral("sessions_table"));
        attendance = fx.app->sessions_page->findChild<QTableWidget*>(QStringLiteral("attendance_table"));
    }

    // Gives the window's own project connection, so the tests query the same database session that
    // the page writes through.
    Connection db() const { return fx.app->project_db; }

    // "name:status/mode/participation" per attendance row as shown.
    QString shown_attendance() const
    {
        // Skips the hidden id in column 0. Two people give, for example, "Ann:Present/In
        // Person/Full time Bob:Present/In Person/Full time". The four texts go into one arg call,
        // so a percent sign in a name is not taken for a placeholder.
        QStringList rows;
        for (int row = 0; row < attendance->rowCount(); ++row)
            rows << QStringLiteral("%1:%2/%3/%4")
                        .arg(test::cell_text(attendance, row, 1), test::cell_text(attendance, row, 2),
                             test::cell_text(attendance, row, 3), test::cell_text(attendance, row, 4));
        return rows.join(QLatin1Char(' '));
    }

    // Picks an option as a user would: open the cell's combo box, select by text, confirm with
    // Return. The option must exist, since findText gives -1 otherwise and that clears the
    // selection. A failed QVERIFY leaves only this helper, not the calling test.
    void choose(int row, int column, const QString& option)
    {
        auto* combo = qobject_cast<QComboBox*>(test::open_cell_editor_at(attendance, row, column));
        QVERIFY(combo);
        combo->setCurrentIndex(combo->findText(option));
        QTest::keyClick(combo, Qt::Key_Return);
    }
};

} // namespace

// Each test opens its own project through SessionsPage, types into the tables and compares what is
// shown with what is stored.
class TestSessionsPage final : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void new_session_marks_everyone_present_data();
    void new_session_marks_everyone_present();
    void attendance_rows_match_session_rows();
    void late_participant_is_absent_then_marked_present();
    void blank_row_empties_attendance();
    void delete_second_session();
};

// Without sessions the upper table holds just its blank entry row, and the attendance table has
// none. The id columns exist in both tables but are hidden, so visible data starts at column 1.
void TestSessionsPage::layout()
{
    SessionsPage page({});
    QStringList headers;
    for (int c = 0; c < page.sessions->columnCount(); ++c)
        headers << page.sessions->horizontalHeaderItem(c)->text();
    QCOMPARE(headers.join(QLatin1Char('|')), QStringLiteral("ID|Date|Start Time|End Time|Venue"));
    headers.clear();
    for (int c = 0; c < page.attendance->columnCount(); ++c)
        headers << page.attendance->horizontalHeaderItem(c)->text();
    QCOMPARE(headers.join(QLatin1Char('|')), QStringLiteral("Participant ID|Participant|Status|Mode|Participation"));
    QVERIFY(page.sessions->isColumnHidden(0));
    QVERIFY(page.attendance->isColumnHidden(0));
    QCOMPARE(page.sessions->rowCount(), 1);
    QCOMPARE(page.attendance->rowCount(), 0);
}

// The last column is the number of sessions expected in the database. With no participants a
// session is still stored, but without attendance rows. Typing only spaces must not create a
// session at all.
void TestSessionsPage::new_session_marks_everyone_present_data()
{
    QTest::addColumn<QStringList>("people");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("sessions");
    QTest::newRow("three participants")
        << QStringList({QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy")}) << "12 May" << 1;
    QTest::newRow("nobody yet") << QStringList() << "12 May" << 1;
    QTest::newRow("spaces only") << QStringList({QStringLiteral("Ann")}) << "   " << 0;
}

void TestSessionsPage::new_session_marks_everyone_present()
{
    QFETCH(QStringList, people);
    QFETCH(QString, typed);
    QFETCH(int, sessions);
    SessionsPage page(people);
    test::type_into_cell(page.sessions, 0, 1, typed);
    const QList<Session> stored = get_sessions(page.db());
    QCOMPARE(stored.size(), sessions);
    // One row more than the stored sessions, for the blank entry row: 2 after a date was typed,
    // still 1 after spaces.
    QCOMPARE(page.sessions->rowCount(), sessions + 1);
    // Ends here for the rejected input, because the checks below read the first stored session.
    if (sessions == 0) {
        QCOMPARE(test::count_rows(page.db(), QStringLiteral("session_attendance")), 0);
        return;
    }
    QCOMPARE(stored.first().date, std::optional<QString>(typed));
    QCOMPARE(stored.first().venue, std::optional<QString>(QString())); // typed cells only, the rest empty
    // One attendance row for each participant, so three people and one session give 3 and an empty
    // list gives 0.
    QCOMPARE(test::count_rows(page.db(), QStringLiteral("session_attendance")), people.size());
    // After the insert the hidden id cell must hold the new database id, which ties the row to its
    // session.
    QCOMPARE(test::cell_text(page.sessions, 0, 0), QString::number(stored.first().id));

    // Enter moved on to the start time of the same session, whose attendance is shown.
    QCOMPARE(page.sessions->currentRow(), 0);
    QCOMPARE(page.sessions->currentColumn(), 2);
    QStringList expected;
    for (const QString& name : people)
        expected << name + QStringLiteral(":Present/In Person/Full time");
    QCOMPARE(page.shown_attendance(), expected.join(QLatin1Char(' ')));
}

void TestSessionsPage::attendance_rows_match_session_rows()
{
    SessionsPage page({QStringLiteral("Ann"), QStringLiteral("Bob")});
    test::type_into_cell(page.sessions, 0, 1, QStringLiteral("12 May"));
    page.sessions->setCurrentCell(0, 1);
    // Retries until both rows are there or the time limit runs out, so the heights aren't read
    // from a table still being filled.
    QTRY_COMPARE(page.attendance->rowCount(), 2);
    for (int row = 0; row < 2; ++row)
        QCOMPARE(page.attendance->rowHeight(row), page.sessions->rowHeight(0));
}

// Joining after a session was created means absent by default, whereas people known at that time
// start as present. An edit must then change one session and leave the other alone.
void TestSessionsPage::late_participant_is_absent_then_marked_present()
{
    SessionsPage page({QStringLiteral("Ann")});
    test::type_into_cell(page.sessions, 0, 1, QStringLiteral("1 May"));
    // A venue alone is enough to create the second session. It goes into row 1, the blank row left
    // after the first one.
    test::type_into_cell(page.sessions, 1, 4, QStringLiteral("Room 2"));
    QCOMPARE(get_sessions(page.db()).size(), 2);

    // Dee joins on the participants page after both sessions exist.
    page.fx.show_page(PARTICIPANTS_PAGE);
    auto* people = page.fx.app->participants_page->findChild<QTableWidget*>(QStringLiteral("participants_table"));
    // Row 1 is the blank row below Ann, so this adds a participant.
    test::type_into_cell(people, 1, 1, QStringLiteral("Dee"));
    page.fx.show_page(SESSIONS_PAGE);

    // Coming back to the page puts the current cell on the date of the first session, so its
    // attendance is what the next check sees.
    QCOMPARE(page.sessions->currentRow(), 0);
    QCOMPARE(page.sessions->currentColumn(), 1);
    QCOMPARE(page.shown_attendance(), QStringLiteral("Ann:Present/In Person/Full time Dee:Absent/In Person/Full time"));
    page.sessions->setCurrentCell(1, 4);
    QCOMPARE(page.shown_attendance(), QStringLiteral("Ann:Present/In Person/Full time Dee:Absent/In Person/Full time"));

    // Marked present and online in the second session; stored at once and kept across visits.
    page.choose(1, 2, QStringLiteral("Present"));
    // Enter in a combo cell opened the next combo cell of the row.
    QCOMPARE(page.attendance->currentColumn(), 3);
    page.choose(1, 3, QStringLiteral("Online"));
    // Leaving the page and returning shows whether the edits were stored or only displayed.
    page.fx.show_page(PARTICIPANTS_PAGE);
    page.fx.show_page(SESSIONS_PAGE);
    page.sessions->setCurrentCell(1, 1);
    QCOMPARE(page.shown_attendance(), QStringLiteral("Ann:Present/In Person/Full time Dee:Present/Online/Full time"));
    // The first session must still have Dee as absent, since the edits were made while the second
    // was current.
    page.sessions->setCurrentCell(0, 1);
    QCOMPARE(page.shown_attendance(), QStringLiteral("Ann:Present/In Person/Full time Dee:Absent/In Person/Full time"));

    // An empty stored value shows as the column's default.
    exec(page.db(), QStringLiteral("UPDATE session_attendance SET mode = '' WHERE session_id = ?"),
         get_sessions(page.db()).first().id);
    page.sessions->setCurrentCell(0, 2);
    QCOMPARE(page.shown_attendance(), QStringLiteral("Ann:Present/In Person/Full time Dee:Absent/In Person/Full time"));
}

// Attendance belongs to the current session row. Row 1 is the blank row with no session behind it,
// so the table empties, and going back to row 0 fills it again whichever column is chosen.
void TestSessionsPage::blank_row_empties_attendance()
{
    SessionsPage page({QStringLiteral("Ann"), QStringLiteral("Bob")});
    test::type_into_cell(page.sessions, 0, 1, QStringLiteral("1 May"));
    QCOMPARE(page.attendance->rowCount(), 2);
    page.sessions->setCurrentCell(1, 1);
    QCOMPARE(page.attendance->rowCount(), 0);
    page.sessions->setCurrentCell(0, 3);
    QCOMPARE(page.attendance->rowCount(), 2);
}

void TestSessionsPage::delete_second_session()
{
    SessionsPage page({QStringLiteral("Ann")});
    test::type_into_cell(page.sessions, 0, 1, QStringLiteral("1 May"));
    test::type_into_cell(page.sessions, 1, 1, QStringLiteral("2 May"));
    test::type_into_cell(page.sessions, 2, 1, QStringLiteral("3 May"));
    // Taken before the delete, because afterwards index 1 is the session of 3 May.
    const qint64 second = get_sessions(page.db()).at(1).id;

    // Row 3 is the blank row below three sessions. Delete there gives only an information message.
    page.sessions->setCurrentCell(3, 1);
    QTest::keyClick(page.sessions, Qt::Key_Delete);
    QCOMPARE(page.fx.hook.shown_of(Kind::Information).last().text, QStringLiteral("Cannot delete the new session row."));

    page.sessions->setCurrentCell(1, 2);
    // The reply is set before the key press, because the question is asked and answered during it.
    // A refusal must leave all three sessions.
    page.fx.hook.answer_question(false);
    QTest::keyClick(page.sessions, Qt::Key_Delete);
    QCOMPARE(page.fx.hook.shown_of(Kind::Question).last().title, QStringLiteral("Confirm Delete"));
    QCOMPARE(page.fx.hook.shown_of(Kind::Question).last().text, QStringLiteral("Are you sure you want to delete session 2?"));
    QCOMPARE(get_sessions(page.db()).size(), 3);

    page.fx.hook.answer_question(true);
    QTest::keyClick(page.sessions, Qt::Key_Delete);
    QCOMPARE(test::column_texts(page.sessions, 1),
             QStringList({QStringLiteral("1 May"), QStringLiteral("3 May"), QString()}));
    QCOMPARE(get_sessions(page.db()).size(), 2);
    // Deleting a session must take its attendance rows with it; none may stay behind under the old
    // id.
    QCOMPARE(scalar_int(page.db(), QStringLiteral("SELECT COUNT(*) FROM session_attendance WHERE session_id = ?"), second),
             std::optional<qint64>(0));
    // No session's attendance is shown after the delete, although two sessions remain.
    QCOMPARE(page.attendance->rowCount(), 0);
}

TOLVANE_TEST_MAIN(TestSessionsPage)
#include "test_sessions_page.moc"

// The study session: what makes one undo step (one turn of the event loop, or an explicit step), and
// which writes never become steps.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/error_log.h"
#include "core/study_session.h"
#include "test_main.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tolvane;

namespace {

void turn_event_loop()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QString cause_text(const Connection& c)
{
    return scalar_text(c,
                       QStringLiteral(
                           "SELECT group_concat(cause_text, '|') FROM (SELECT cause_text FROM causes ORDER BY id)"))
        .value_or(QString());
}

struct Fixture
{
    test::TempEnvironment env;
    Connection c;
    Fixture() { c = Connection::open(test::make_small_study(env, QStringLiteral("study.db"))); }
};

} // namespace

class TestStudySession final : public QObject
{
    Q_OBJECT

private slots:
    void one_turn_is_one_step();
    void explicit_step_spans_turns();
    void transaction_open_across_turns_is_one_step();
    void job_steps_join_unless_the_user_steps_in();
    void logs_and_settings_are_not_steps();
    void undo_in_the_same_turn_takes_back_that_write();
    void clear_and_end();
};

void TestStudySession::one_turn_is_one_step()
{
    Fixture f;
    StudySession session(f.c);
    QSignalSpy changed(&session, &StudySession::history_changed);
    QVERIFY(insert_cause(f.c, 1, QStringLiteral("A")));
    QVERIFY(insert_cause(f.c, 1, QStringLiteral("B")));
    turn_event_loop();
    QVERIFY(changed.count() >= 1);
    QVERIFY(insert_cause(f.c, 1, QStringLiteral("C")));
    turn_event_loop();
    QCOMPARE(session.journal()->undo_count(), 2);
    QCOMPARE(session.undo_name(), QStringLiteral("Add Cause"));
    QVERIFY(session.undo().done);
    QCOMPARE(cause_text(f.c), QStringLiteral("Control valve fails open|A|B"));
    QVERIFY(session.undo().done);
    QCOMPARE(cause_text(f.c), QStringLiteral("Control valve fails open"));
    QVERIFY(session.redo().done);
    QCOMPARE(cause_text(f.c), QStringLiteral("Control valve fails open|A|B"));
    // Undo and redo write, but make no steps of their own.
    turn_event_loop();
    QCOMPARE(session.journal()->undo_count(), 1);
    QCOMPARE(session.journal()->redo_count(), 1);
}

void TestStudySession::explicit_step_spans_turns()
{
    Fixture f;
    StudySession session(f.c);
    QVERIFY(insert_cause(f.c, 1, QStringLiteral("before")));
    session.begin_step(QStringLiteral("Import PDFs"));
    QVERIFY(insert_cause(f.c, 1, QStringLiteral("one")));
    turn_event_loop();
    {
        StudySession::StepScope nested(&session, QStringLiteral("ignored inner name"));
        QVERIFY(insert_cause(f.c, 1, QStringLiteral("two")));
    }
    turn_event_loop();
    QVERIFY(!session.undo().done); // not while the step is being written
    QCOMPARE(session.journal()->undo_count(), 1);
    session.end_step();
    turn_event_loop();
    QCOMPARE(session.journal()->undo_count(), 2);
    QCOMPARE(session.undo_name(), QStringLiteral("Import PDFs"));
    QVERIFY(session.undo().done);
    QCOMPARE(cause_text(f.c), QStringLiteral("Control valve fails open|before"));
    QCOMPARE(session.undo_name(), QStringLiteral("Add Cause"));
}

void TestStudySession::transaction_open_across_turns_is_one_step()
{
    Fixture f;
    StudySession session(f.c);
    {
        Transaction transaction(f.c);
        exec(f.c, QStringLiteral("INSERT INTO nodes (name) VALUES ('N2')"));
        turn_event_loop(); // a progress row repainting in the middle of the job
        exec(f.c, QStringLiteral("INSERT INTO nodes (name) VALUES ('N3')"));
        turn_event_loop();
        transaction.commit();
    }
    turn_event_loop();
    QCOMPARE(session.journal()->undo_count(), 1);
    QVERIFY(session.undo().done);
    QCOMPARE(test::count_rows(f.c, QStringLiteral("nodes")), 1);
}

void TestStudySession::job_steps_join_unless_the_user_steps_in()
{
    Fixture f;
    StudySession session(f.c);
    auto store = [&](const char* number) {
        session.begin_step();
        QVERIFY(insert_drawing(f.c, QString::fromLatin1(number), QString(), QString(), QByteArray("%PDF-1.4")));
        session.end_step();
        turn_event_loop();
    };
    auto drawings = [&] {
        return scalar_text(f.c, QStringLiteral("SELECT group_concat(drawing_number, '|') FROM drawings"))
            .value_or(QString());
    };
    session.begin_joined_steps(QStringLiteral("Import PDFs"));
    store("A");
    store("B");
    QVERIFY(insert_cause(f.c, 1, QStringLiteral("typed while importing")));
    turn_event_loop();
    store("C");
    store("D");
    session.end_joined_steps();
    store("E"); // after the job
    QCOMPARE(session.journal()->undo_count(), 4);
    QCOMPARE(session.undo_name(), QStringLiteral("Add Drawing"));
    QVERIFY(session.undo().done);
    QCOMPARE(session.undo_name(), QStringLiteral("Import PDFs"));
    QVERIFY(session.undo().done);
    QCOMPARE(drawings(), QStringLiteral("A|B"));
    QCOMPARE(session.undo_name(), QStringLiteral("Add Cause"));
    QVERIFY(session.undo().done);
    QVERIFY(session.undo().done);
    QCOMPARE(drawings(), QString());
    QVERIFY(!session.can_undo());
    QVERIFY(session.redo().done);
    QCOMPARE(drawings(), QStringLiteral("A|B"));
}

void TestStudySession::logs_and_settings_are_not_steps()
{
    Fixture f;
    StudySession session(f.c);
    log_error(f.c, QStringLiteral("unit"), QStringLiteral("function"), QStringLiteral("message"));
    QVERIFY(set_setting(f.c, QStringLiteral("minutes_output"), QStringLiteral("/tmp/out")));
    turn_event_loop();
    QVERIFY(!session.can_undo());
    QCOMPARE(session.journal()->undo_count(), 0);
}

void TestStudySession::undo_in_the_same_turn_takes_back_that_write()
{
    Fixture f;
    StudySession session(f.c);
    QVERIFY(insert_cause(f.c, 1, QStringLiteral("A")));
    turn_event_loop();
    QVERIFY(delete_cause(f.c, 1));
    QVERIFY(session.can_undo());
    const UndoOutcome outcome = session.undo();
    QVERIFY(outcome.done);
    QCOMPARE(outcome.step.name, QStringLiteral("Delete Cause"));
    QCOMPARE(cause_text(f.c), QStringLiteral("Control valve fails open|A"));
    turn_event_loop();
    QCOMPARE(session.journal()->undo_count(), 1);
    QCOMPARE(session.redo_name(), QStringLiteral("Delete Cause"));
}

void TestStudySession::clear_and_end()
{
    Fixture f;
    {
        StudySession session(f.c);
        QVERIFY(insert_cause(f.c, 1, QStringLiteral("A")));
        turn_event_loop();
        QVERIFY(insert_cause(f.c, 1, QStringLiteral("B")));
        session.clear_history();
        turn_event_loop();
        QVERIFY(!session.can_undo());
        QVERIFY(!session.can_redo());
    }
    {
        // Recording stopped and started again: nothing in between is a step.
        StudySession session(f.c);
        QVERIFY(insert_cause(f.c, 1, QStringLiteral("A2")));
        turn_event_loop();
        session.set_recording(false);
        QVERIFY(!session.can_undo());
        QCOMPARE(scalar_int(f.c, QStringLiteral("SELECT count(*) FROM temp.sqlite_master WHERE name LIKE 'tolvane%'")),
                 std::optional<qint64>(0));
        QVERIFY(insert_cause(f.c, 1, QStringLiteral("B2")));
        turn_event_loop();
        session.set_recording(true);
        QVERIFY(!session.can_undo());
        QVERIFY(insert_cause(f.c, 1, QStringLiteral("C2")));
        turn_event_loop();
        QVERIFY(session.undo().done);
        QVERIFY(!session.can_undo());
        QVERIFY(cause_text(f.c).endsWith(QStringLiteral("|A2|B2")));
    }
    // The connection outlives the session and writes as any other.
    QVERIFY(insert_cause(f.c, 1, QStringLiteral("C")));
    turn_event_loop();
    QCOMPARE(scalar_int(f.c, QStringLiteral("SELECT count(*) FROM temp.sqlite_master WHERE name LIKE 'tolvane%'")),
             std::optional<qint64>(0));

    // A session on a connection that closes first ends quietly.
    auto session = std::make_unique<StudySession>(f.c);
    QVERIFY(insert_cause(f.c, 1, QStringLiteral("D")));
    f.c.close();
    turn_event_loop();
    QVERIFY(!session->can_redo());
    session.reset();
}

TOLVANE_TEST_GUILESS_MAIN(TestStudySession)
#include "test_study_session.moc"

// The data operations behind the project, participants and sessions pages: client matching and the
// client writes that must change nothing when refused, notes, participants, sessions and the
// attendance rule.
#include "core/connection.h"
#include "core/db_operations.h"
#include "test_main.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QtTest>

using namespace tolvane;

namespace {

// Both the short name and the phone can be chosen; the full name follows from the short name, so
// "Acme" gives "Acme Ltd". The GUID is the same for every result, so a test that stores a second
// client has to set another one.
ClientDetails client(const QString& short_name, const std::optional<QString>& phone = QStringLiteral("123"))
{
    ClientDetails d;
    d.short_name = short_name;
    d.full_name = short_name + QStringLiteral(" Ltd");
    d.address = QStringLiteral("1 Quay Road");
    d.contact_person = QStringLiteral("Ann Smith");
    d.email = QStringLiteral("ann@example.com");
    d.phone = phone;
    d.logo = QByteArray("logo");
    d.guid = QStringLiteral("guid-1");
    return d;
}

// Leaves the id to the database and returns it. The row id is read from the same connection right
// after the insert, before another insert can replace it.
qint64 add_main_client(const Connection& main, const ClientDetails& d)
{
    exec(main,
         QStringLiteral("INSERT INTO clients (short_name, full_name, address, contact_person, email, phone, logo, guid) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
         d.short_name, d.full_name, d.address, d.contact_person, d.email, d.phone, d.logo, d.guid);
    return main.last_insert_rowid();
}

// Counts the logged errors of one function. A query without a result gives -1, so it cannot be
// taken for "no errors logged".
qint64 error_rows(const Connection& c, const QString& function)
{
    return scalar_int(c, QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE function = ?"), function).value_or(-1);
}

// Puts the attendance of a session into one line that can be compared, such as "Ann:Present/In
// Person/Full time Bob:-/-/-". A dash stands for a null value. The values may contain spaces
// themselves, so the line is meant for comparing and counting, not for splitting.
QString attendance_of(const Connection& project, qint64 session)
{
    QStringList rows;
    for (const AttendanceRecord& r : get_attendance_for_session(project, session))
        rows << QStringLiteral("%1:%2/%3/%4")
                    .arg(r.name.value_or(QString()), r.status.value_or(QStringLiteral("-")),
                         r.mode.value_or(QStringLiteral("-")), r.participation.value_or(QStringLiteral("-")));
    return rows.join(QLatin1Char(' '));
}

} // namespace

class TestProjectData final : public QObject
{
    Q_OBJECT

private slots:
    void details_match_data();
    void details_match();
    void new_guid_form();
    void refused_client_writes_change_nothing();
    void general_notes();
    void field_names_outside_allow_lists_data();
    void field_names_outside_allow_lists();
    void attendance_rule();
    void deleting_participants();
    void review_types_in_text_order();
};

void TestProjectData::details_match_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<std::optional<QString>>("value");
    QTest::addColumn<bool>("match");
    // The empty field name selects none of the branches in the test, so both sides stay equal.
    QTest::newRow("identical") << QString() << std::optional<QString>() << true;
    // The logo and the GUID do not count as details: a difference in either still gives a match.
    QTest::newRow("logo differs") << "logo" << std::optional<QString>(QStringLiteral("other")) << true;
    QTest::newRow("guid differs") << "guid" << std::optional<QString>(QStringLiteral("guid-2")) << true;
    // The first client has no phone (null) and the second one an empty phone. These are different
    // values here, although both would look empty on screen.
    QTest::newRow("phone empty vs null") << "phone" << std::optional<QString>(QString()) << false;
    QTest::newRow("address differs") << "address" << std::optional<QString>(QStringLiteral("2 Quay Road")) << false;
    QTest::newRow("email letter case") << "email" << std::optional<QString>(QStringLiteral("Ann@example.com")) << false;
    QTest::newRow("short name differs") << "short_name" << std::optional<QString>(QStringLiteral("Other")) << false;
}

void TestProjectData::details_match()
{
    QFETCH(QString, field);
    QFETCH(std::optional<QString>, value);
    QFETCH(bool, match);
    const ClientDetails a = client(QStringLiteral("Acme"), std::nullopt);
    ClientDetails b = a;
    if (field == QLatin1String("logo"))
        b.logo = value->toUtf8();
    else if (field == QLatin1String("guid"))
        b.guid = value;
    else if (field == QLatin1String("phone"))
        b.phone = value;
    else if (field == QLatin1String("address"))
        b.address = value;
    else if (field == QLatin1String("email"))
        b.email = value;
    else if (field == QLatin1String("short_name"))
        b.short_name = *value;
    // The qualification is needed: inside this class the plain name finds the test slot, which
    // hides the free function.
    QCOMPARE(tolvane::details_match(a, b), match);
    // Compared in both directions, so that the result cannot depend on which side is the main
    // client.
    QCOMPARE(tolvane::details_match(b, a), match);
}

void TestProjectData::new_guid_form()
{
    const QString a = new_client_guid();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                 .match(a)
                 .hasMatch(),
             qPrintable(a));
    // A fixed but well-formed GUID would pass the pattern above, so a second call has to give
    // another value.
    QVERIFY(a != new_client_guid());
}

void TestProjectData::refused_client_writes_change_nothing()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    Connection main = env.main_db();
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 acme = add_main_client(main, client(QStringLiteral("Acme")));
    ClientDetails other = client(QStringLiteral("Other"));
    // client() gives all its clients the same GUID, so the second one needs its own to be told
    // apart from Acme.
    other.guid = QStringLiteral("guid-2");
    const qint64 other_id = add_main_client(main, other);
    // The copy keeps the id it has in the main database, which is why it can be read from the
    // project with `other_id` below.
    copy_client_to_project(other_id, main, project);
    exec(project, QStringLiteral("UPDATE project_info SET client_id = ? WHERE id = 1"), other_id);

    // The project renamed its copy to a short name another main client has.
    ClientDetails renamed = *get_client_details(project, other_id);
    renamed.short_name = QStringLiteral("Acme");
    QVERIFY(!update_main_from_project(main, other_id, renamed));
    QCOMPARE(get_client_details(main, other_id)->short_name, QStringLiteral("Other"));
    QCOMPARE(find_client_by_short_name(main, QStringLiteral("Acme")), std::optional<qint64>(acme));
    // The third argument leaves one client out of the search. Acme is the only one with this name,
    // so without it nothing is found; a client can thus be checked against all the others but
    // itself.
    QCOMPARE(find_client_by_short_name(main, QStringLiteral("Acme"), acme), std::optional<qint64>());

    // The short name is still taken, so no id comes back. The checks that follow cover both
    // databases: no third client in main, and the project still pointing to its old copy with the
    // old GUID.
    QCOMPARE(create_main_client_from_project(main, project, renamed), std::optional<qint64>());
    QCOMPARE(test::count_rows(main, QStringLiteral("clients")), 2);
    QCOMPARE(get_project_info(project)->client_id, std::optional<qint64>(other_id));
    QCOMPARE(get_client_details(project, other_id)->guid, std::optional<QString>(QStringLiteral("guid-2")));
    // Only the refused creation is looked up here, and it is logged in the main database, not in
    // the project.
    QCOMPARE(error_rows(main, QStringLiteral("create_main_client_from_project")), 1);

    // Accepted: the new client exists in both databases under one new id and GUID.
    renamed.short_name = QStringLiteral("Renamed");
    QVERIFY(update_main_from_project(main, other_id, renamed));
    QCOMPARE(get_client_details(main, other_id)->short_name, QStringLiteral("Renamed"));
    renamed.short_name = QStringLiteral("Brand New");
    const std::optional<qint64> created = create_main_client_from_project(main, project, renamed);
    QVERIFY(created);
    const ClientDetails in_main = *get_client_details(main, *created);
    const ClientDetails in_project = *get_client_details(project, *created);
    QCOMPARE(in_main.short_name, QStringLiteral("Brand New"));
    // `renamed` still carries "guid-2" from the copy it was read from. The new client must get a
    // GUID of its own, or it would be confused with the client it was made from.
    QVERIFY(in_main.guid && *in_main.guid != QStringLiteral("guid-2"));
    QCOMPARE(in_project.guid, in_main.guid);
    QVERIFY(tolvane::details_match(in_main, in_project));
    // details_match ignores the logo, so the logo is compared separately.
    QCOMPARE(in_project.logo, renamed.logo);
    // The new copy takes the place of the old one: a project holds one client, even after its id
    // has changed.
    QCOMPARE(test::count_rows(project, QStringLiteral("clients")), 1);
    QCOMPARE(get_project_info(project)->client_id, created);
}

void TestProjectData::general_notes()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 first = *insert_general_note(project, QStringLiteral("Pump P-101 seal"));
    const qint64 second = *insert_general_note(project, QStringLiteral("Valve"));
    // A null QString is passed on purpose, to see that it ends up in the database as an empty
    // text.
    update_general_note(project, first, QString());
    delete_general_note(project, second);
    const QList<GeneralNote> notes = get_general_notes(project);
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().id, first);
    // An emptied note stays, as an empty text rather than a missing one.
    QCOMPARE(notes.first().note_text, std::optional<QString>(QString()));
}

void TestProjectData::field_names_outside_allow_lists_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::newRow("participant id") << "participant" << "id" << "Invalid participant field: id";
    // The field name carries SQL of its own. It must be rejected as a whole and repeated unchanged
    // in the message; the name "Ann" checked afterwards shows that nothing of it was executed.
    QTest::newRow("participant injection") << "participant" << "name = 'x' --" << "Invalid participant field: name = 'x' --";
    QTest::newRow("session id") << "session" << "id" << "Invalid session field: id";
    // A column by which an attendance row is addressed, and so not one that may be edited as a
    // field.
    QTest::newRow("attendance session") << "attendance" << "session_id" << "Invalid attendance field: session_id";
}

void TestProjectData::field_names_outside_allow_lists()
{
    QFETCH(QString, entity);
    QFETCH(QString, field);
    QFETCH(QString, message);
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 person = *insert_participant(project, QStringLiteral("Ann"), {}, {}, {}, {});
    const qint64 session = *insert_session(project, QStringLiteral("1 May"), {}, {}, {});
    // Gives the attendance case a row that an accepted update would change. Without it the final
    // comparison could not show that the update was refused.
    insert_attendance(project, session, person);
    try {
        if (entity == QLatin1String("participant"))
            update_participant_field(project, person, field, QStringLiteral("x"));
        else if (entity == QLatin1String("session"))
            update_session_field(project, session, field, QStringLiteral("x"));
        else
            update_attendance_field(project, session, person, field, QStringLiteral("x"));
        // Reached only if the update went through without an exception. QFAIL then returns from
        // the test, so the checks after the catch block do not run.
        QFAIL("no error raised");
    } catch (const InvalidFieldError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    QCOMPARE(get_participants(project).first().name, std::optional<QString>(QStringLiteral("Ann")));
    // These are the values a new attendance row gets when none are given: present, in person and
    // for the full time.
    QCOMPARE(attendance_of(project, session), QStringLiteral("Ann:Present/In Person/Full time"));
}

void TestProjectData::attendance_rule()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    Connection project = env.new_project(QStringLiteral("p.db"));
    // A session made before anyone joined has no rows.
    const qint64 early = *insert_session(project, QStringLiteral("1 May"), {}, {}, {});
    QCOMPARE(insert_missing_attendance(project, QStringLiteral("Present"), early), 0);
    for (const char* name : {"Ann", "Bob", "Cy"})
        insert_participant(project, QString::fromLatin1(name), {}, {}, {}, {});
    // The list starts from the participants, not from the attendance rows, so people without a row
    // appear too, with null values.
    QCOMPARE(attendance_of(project, early), QStringLiteral("Ann:-/-/- Bob:-/-/- Cy:-/-/-"));

    // A new session: every participant present.
    const qint64 session = *insert_session(project, QStringLiteral("2 May"), {}, {}, {});
    // With a session id only that session is filled: three participants give three rows, and the
    // early session stays without any.
    QCOMPARE(insert_missing_attendance(project, QStringLiteral("Present"), session), 3);
    QCOMPARE(attendance_of(project, session),
             QStringLiteral("Ann:Present/In Person/Full time Bob:Present/In Person/Full time Cy:Present/In Person/Full time"));
    // Ann already has a row for this session, so a second insert reports failure.
    QVERIFY(!insert_attendance(project, session, get_participant_ids(project).first())); // one row per pair

    // A late participant, and the early session's people, become absent everywhere they lack a row.
    const qint64 late = *insert_participant(project, QStringLiteral("Dee"), {}, {}, {}, {});
    // Without a session id every session is filled. The early one lacks all four participants and
    // the other one lacks only Dee, which makes 4 + 1 = 5 rows. Existing rows are left alone, so
    // the repeated call adds none.
    QCOMPARE(insert_missing_attendance(project, QStringLiteral("Absent")), 5);
    QCOMPARE(insert_missing_attendance(project, QStringLiteral("Absent")), 0);
    QCOMPARE(attendance_of(project, early).count(QStringLiteral("Absent/In Person/Full time")), 4);
    QVERIFY(attendance_of(project, session).endsWith(QStringLiteral("Dee:Absent/In Person/Full time")));

    update_attendance_field(project, session, late, QStringLiteral("status"), QStringLiteral("Present"));
    update_attendance_field(project, session, late, QStringLiteral("mode"), QStringLiteral("Online"));
    // Two single-field updates change the status and the mode; the participation keeps its
    // default.
    QVERIFY(attendance_of(project, session).endsWith(QStringLiteral("Dee:Present/Online/Full time")));

    const QList<FullAttendanceRecord> full = get_full_attendance_for_session(project, session);
    QCOMPARE(full.size(), 4);
    // Dee joined last and is listed last, so the edited mode is expected in the final record.
    QCOMPARE(full.last().mode, std::optional<QString>(QStringLiteral("Online")));

    // Deleting a session takes its rows with it.
    delete_session(project, early);
    QCOMPARE(get_sessions(project).size(), 1);
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT COUNT(*) FROM session_attendance WHERE session_id = ?"), early),
             std::optional<qint64>(0));
}

void TestProjectData::deleting_participants()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 named = *insert_participant(project, QStringLiteral("Ann"), {}, {}, {}, {});
    // A participant without a name, and with nothing in the actions table referring to them, so
    // the deletion is accepted.
    const qint64 free = *insert_participant(project, QString(), {}, {}, QStringLiteral("bob@example.com"), {});
    const qint64 session = *insert_session(project, QStringLiteral("1 May"), {}, {}, {});
    insert_missing_attendance(project, QStringLiteral("Present"), session);
    exec(project, QStringLiteral("INSERT INTO actions (action_text, responsible_id, action_num) VALUES ('Fix', ?, 1)"), named);

    // The refused deletion throws nothing here. It shows only in the remaining participant and in
    // the one entry in the error log, both checked below.
    delete_participant(project, named);
    delete_participant(project, free);
    const QList<Participant> left = get_participants(project);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().id, named);
    QCOMPARE(error_rows(project, QStringLiteral("delete_participant")), 1);
    // Both participants had one attendance row. The deleted one took theirs along, while Ann's
    // stayed with her.
    QCOMPARE(test::count_rows(project, QStringLiteral("session_attendance")), 1);

    // An emptied cell is stored as an empty text, not a missing one.
    update_participant_field(project, named, QStringLiteral("designation"), QString());
    QCOMPARE(get_participants(project).first().designation, std::optional<QString>(QString()));
}

void TestProjectData::review_types_in_text_order()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    Connection main = env.main_db();
    QStringList texts;
    for (const ReviewType& type : get_review_types(main))
        texts << type.review_type;
    // Sorted with QString's own comparison, which goes by character code and not by language
    // rules, so capital letters come before small ones. The query has to give exactly this order.
    QStringList sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    // Shows that the library was filled; an empty list would count as sorted too.
    QVERIFY(texts.contains(QStringLiteral("HAZOP")));
    QCOMPARE(texts, sorted);
}

TOLVANE_TEST_GUILESS_MAIN(TestProjectData)
#include "test_project_data.moc"

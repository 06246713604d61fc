// The study check: a small study with one finding of each kind, its JSON compared whole; the check
// command line; and the rules behind the kinds that need a closer look.
#include "cli_runner.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "exchange/workbook_import.h"
#include "spellcheck/engine/frequency_dictionary.h"
#include "spellcheck/engine/spell_engine.h"
#include "study_check/study_check.h"
#include "test_main.h"
#include "test_support.h"
#include "xlsx_builder.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace tolvane;

namespace {

// A table name cannot be bound as an SQL parameter, so it is put into the statement text, while
// the label is bound. An unknown label gives 0, which callers pass on as an id that matches no
// level.
qint64 level_id(const Connection& c, const char* table, const char* label)
{
    return scalar_int(c, QStringLiteral("SELECT id FROM %1 WHERE label = ?").arg(QLatin1String(table)),
                      QString::fromLatin1(label))
        .value_or(0);
}

// As with level_id, a name that is not found gives 0 and no error, so a misspelt category shows up
// later as an unexpected finding.
qint64 category_id(const Connection& c, const char* name)
{
    return scalar_int(c, QStringLiteral("SELECT id FROM risk_criteria_categories WHERE name = ?"),
                      QString::fromLatin1(name))
        .value_or(0);
}

// The default risk matrix copied into a new project.
void copy_default_matrix(test::TempEnvironment& env, const Connection& project)
{
    // The matrix is read from the main database and written to the project. A failing QVERIFY in
    // the loop marks the test as failed but returns from this helper only, so the caller carries
    // on.
    const Connection main = env.main_db();
    for (const RiskRankingList& list : get_risk_ranking_lists(main))
        if (list.name == QStringLiteral("Default Risk Matrix"))
            QVERIFY(copy_risk_ranking_to_project(list.id, main, project));
}

// One finding of every kind and nothing else: in the default matrix Major with Likely is Severe (one
// of its two highest levels), the word list below knows every other word of the study's texts and
// the user's dictionary knows "Tolvex".
QString make_flawed_study(test::TempEnvironment& env)
{
    // EXPECTED_JSON refers to records by id, and ids follow the order of the inserts below. An
    // extra insert in the middle shifts the later ids of its table, so the expected text has to
    // change with it.
    QString path;
    Connection p = env.new_project(QStringLiteral("Flawed.db"), &path);
    copy_default_matrix(env, p);
    // The levels are looked up in the project's own copy of the matrix, so the copy has to be made
    // first.
    const qint64 likely = level_id(p, "risk_likelihood_levels", "Likely");
    const qint64 major = level_id(p, "risk_consequence_levels", "Major");
    const qint64 people = category_id(p, "People");

    // The name "3" is shown as "Node 3" in the messages, while the node's id, as the first one
    // inserted, is 1.
    const qint64 node = insert_node(p, QStringLiteral("3"), QStringLiteral("Feed pump")).value_or(0);
    const qint64 no_flow = insert_node_deviation(p, node, QStringLiteral("No Flow")).value_or(0);
    insert_node_deviation(p, node, QStringLiteral("More Flow")); // no cause

    const qint64 trips = insert_cause(p, no_flow, QStringLiteral("Pump trips")).value_or(0); // no consequence
    update_cause_likelihood(p, trips, likely);

    const qint64 valve = insert_cause(p, no_flow, QStringLiteral("Valve fails closed")).value_or(0);
    update_cause_likelihood(p, valve, likely);
    // "Overpresure" is misspelt on purpose: this consequence provides the spelling finding as well
    // as the one about the missing safeguard.
    const qint64 overpressure = insert_consequence(p, valve, QStringLiteral("Overpresure of the vessel")).value_or(0);
    set_consequence_category_rating(p, overpressure, people, major); // Severe, and no safeguard

    // This cause has safeguards, so its Severe consequence is not reported for lacking them; what
    // remains is that the rating after safeguards is no lower than before.
    const qint64 blocked = insert_cause(p, no_flow, QStringLiteral("Blocked outlet")).value_or(0);
    update_cause_likelihood(p, blocked, likely);
    const qint64 rupture = insert_consequence(p, blocked, QStringLiteral("Line rupture")).value_or(0);
    set_consequence_category_rating(p, rupture, people, major);
    update_consequence_likelihood_after(p, rupture, likely); // Severe after as before
    insert_safeguard(p, blocked, QStringLiteral("PSV on discharge"));
    // This differs from the one above by a second space and a full stop. The expected message
    // shows it with a single space, so the two texts there differ by the full stop alone.
    insert_safeguard(p, blocked, QStringLiteral("PSV on  discharge.")); // retyped

    // The missing likelihood and the missing rating give one finding between them, whose message
    // names both.
    const qint64 power = insert_cause(p, no_flow, QStringLiteral("Loss of power")).value_or(0); // no likelihood
    insert_consequence(p, power, QStringLiteral("Shutdown")); // and no rating
    // The safeguard keeps the finding for this cause to the missing rating, and its first word is
    // one that only the user's dictionary supplies.
    insert_safeguard(p, power, QStringLiteral("Tolvex interlock"));

    const qint64 ann = insert_participant(p, QStringLiteral("Ann"), {}, {}, {}, {}).value_or(0);
    insert_participant(p, QStringLiteral("Bob"), {}, {}, {}, {}); // never present
    const qint64 first = insert_session(p, QStringLiteral("2026-12-01"), QStringLiteral("09:00"), {}, {}).value_or(0);
    // No status is given here, and that counts as present: neither Ann nor this session is among
    // the expected findings.
    insert_attendance(p, first, ann);
    const qint64 second = insert_session(p, QStringLiteral("2026-12-02"), {}, {}, QStringLiteral("Room 4")).value_or(0);
    // The session does have an attendance row, but Absent does not count, so it is still reported
    // as having nobody present.
    insert_attendance(p, second, ann, QStringLiteral("Absent"));

    // Created with a text and then blanked by a direct UPDATE, so that two spaces are stored as
    // they stand. The check has to treat them as no text.
    const qint64 blank = insert_action_for_cause(p, valve, QStringLiteral("Placeholder")).value_or(0);
    exec(p, QStringLiteral("UPDATE actions SET action_text = '  ' WHERE id = ?"), blank); // linked, blank
    const qint64 trip = insert_action_for_cause(p, blocked, QStringLiteral("Add high pressure trip")).value_or(0);
    const qint64 battery = insert_action_for_cause(p, power, QStringLiteral("Check battery")).value_or(0);
    const qint64 procedure = insert_action(p, QStringLiteral("Update operating procedure")).value_or(0); // unlinked
    // What a workbook import leaves for a gap in its numbering: no text, responsible, due date or cause.
    const qint64 gap = insert_action(p, QStringLiteral("Gap")).value_or(0);
    exec(p, QStringLiteral("UPDATE actions SET action_text = '' WHERE id = ?"), gap);
    // With the next loop this leaves each of the four real actions short of one thing: blank has
    // no text, trip no responsible person, battery no due date and procedure no cause. The gap
    // action is in neither loop, which is what makes it a placeholder.
    for (const qint64 action : {blank, trip, procedure})
        update_action_due_date(p, action, QStringLiteral("2027-01-31"));
    for (const qint64 action : {blank, battery, procedure})
        update_action_responsible(p, action, ann);

    // PID-001 is attached to the node and must stay out of the findings; it shows that the drawing
    // check looks at links and not merely at drawings.
    const qint64 linked = insert_drawing(p, QStringLiteral("PID-001"), QStringLiteral("A"), {}).value_or(0);
    insert_node_drawing(p, node, linked);
    insert_drawing(p, QStringLiteral("PID-002"), QStringLiteral("B"), QStringLiteral("Flare")); // on no node
    // Callers take a digest of the file and open it again through another connection or another
    // program, so this one must be finished with it.
    p.close();
    return path;
}

// The words are in lower case although the study writes "Feed pump" or "Blocked outlet", so a
// match must not depend on case. "PSV", "Room" and "Flare" are not listed, and still no finding is
// expected for them. A new text in the study needs its words added here.
const char* const KNOWN_WORDS[] = {"feed",      "pump",      "no",       "flow",      "more",   "trips",   "valve",
                                   "fails",     "closed",    "of",       "the",       "vessel", "blocked", "outlet",
                                   "line",      "rupture",   "on",       "discharge", "loss",   "power",   "shutdown",
                                   "interlock", "add",       "high",     "pressure",  "trip",   "check",   "battery",
                                   "update",    "operating", "procedure"};

// The array is compared in order, one object for each kind, while the order of keys within an
// object does not matter. A finding about a record in the study tree carries the ids of its
// parents as well, so a consequence also names its node, deviation and cause.
const char* const EXPECTED_JSON = R"JSON(
[
 {"kind": "deviation_without_cause", "node_id": 1, "deviation_id": 2,
  "message": "Deviation 'More Flow' under Node 3 has no cause"},
 {"kind": "cause_without_consequence", "node_id": 1, "deviation_id": 1, "cause_id": 1,
  "message": "Cause 'Pump trips' under Node 3 / No Flow has no consequence"},
 {"kind": "consequence_without_safeguard", "node_id": 1, "deviation_id": 1, "cause_id": 2, "consequence_id": 1,
  "message": "Consequence 'Overpresure of the vessel' under Node 3 / No Flow / Valve fails closed is Severe before safeguards and has no safeguard"},
 {"kind": "unrated_consequence", "node_id": 1, "deviation_id": 1, "cause_id": 4, "consequence_id": 3,
  "message": "Consequence 'Shutdown' under Node 3 / No Flow / Loss of power has no category rating and its cause has no likelihood"},
 {"kind": "after_not_lower", "node_id": 1, "deviation_id": 1, "cause_id": 3, "consequence_id": 2,
  "message": "Consequence 'Line rupture' under Node 3 / No Flow / Blocked outlet is Severe after safeguards, not lower than Severe before them"},
 {"kind": "action_without_text", "action_id": 1,
  "message": "Action 1 is linked to a cause but has no text"},
 {"kind": "action_without_responsible", "action_id": 2,
  "message": "Action 2 'Add high pressure trip' has no responsible person"},
 {"kind": "action_without_due_date", "action_id": 3,
  "message": "Action 3 'Check battery' has no due date"},
 {"kind": "action_unlinked", "action_id": 4,
  "message": "Action 4 'Update operating procedure' is linked to no cause"},
 {"kind": "placeholder_action", "action_id": 5,
  "message": "Action 5 is an empty placeholder (no text, responsible person, due date or cause), as a workbook import leaves for a gap in its numbering"},
 {"kind": "near_duplicate", "node_id": 1, "deviation_id": 1, "cause_id": 3, "table": "safeguards", "ids": [1, 2],
  "message": "Safeguards 'PSV on discharge' and 'PSV on discharge.' under Node 3 / No Flow / Blocked outlet differ only in case, spaces or punctuation"},
 {"kind": "misspelt_words", "table": "consequences", "count": 1, "words": ["Overpresure"],
  "message": "1 misspelt word in consequences: Overpresure"},
 {"kind": "participant_never_present", "participant_id": 2,
  "message": "Participant 'Bob' is not marked present at any session"},
 {"kind": "session_without_attendance", "session_id": 2,
  "message": "Session of 2026-12-02 at Room 4 has nobody marked present"},
 {"kind": "drawing_unlinked", "drawing_id": 2,
  "message": "Drawing 'PID-002' Rev B is linked to no node"}
]
)JSON";

// A slip in the literal above ends the program with the parser's message; otherwise the array
// would come out empty and look like a fault in the study check.
QJsonArray expected_findings()
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(EXPECTED_JSON), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad expected JSON: %s", qPrintable(error.errorString()));
    return doc.array();
}

// Two digests of one file, taken before and after an action, show whether it changed a single
// byte. A file that cannot be opened gives an empty array.
QByteArray file_digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Writes a new project with `build` applied and gives the check's findings (no spelling).
template <class F> QList<StudyFinding> findings_of(test::TempEnvironment& env, const QString& name, F build)
{
    // The matrix is copied before build runs, so build can look up levels and categories by label.
    // The findings are returned by value and outlive the connection, which is closed here.
    Connection p = env.new_project(name);
    copy_default_matrix(env, p);
    build(p);
    QList<StudyFinding> found = check_study(p);
    p.close();
    return found;
}

// One entry per finding in reported order, with repeats kept, so comparing the list checks number
// and order as well as kinds.
QStringList kinds_of(const QList<StudyFinding>& findings)
{
    QStringList kinds;
    for (const StudyFinding& f : findings)
        kinds << f.kind;
    return kinds;
}

} // namespace

// The study is checked by two routes, by calling check_study and by running the command line, and
// both are held to the same EXPECTED_JSON. The remaining tests build small projects around a
// single rule and filter out the findings that do not concern it.
class TestStudyCheck final : public QObject
{
    Q_OBJECT

private slots:
    void one_finding_of_each_kind();
    void command_line_prints_the_same_json();
    void command_line_refusals_data();
    void command_line_refusals();
    void near_duplicates_data();
    void near_duplicates();
    void safeguard_rule_follows_the_two_highest_levels_data();
    void safeguard_rule_follows_the_two_highest_levels();
    void a_study_without_risk_ranking_has_no_unrated_consequences();
    void each_action_is_reported_once_for_what_it_lacks_data();
    void each_action_is_reported_once_for_what_it_lacks();
    void placeholders_of_a_workbook_import_are_reported_once();
    void misspelt_words_are_whole_words_of_any_script();
    void command_line_knows_the_trades_words();
};

void TestStudyCheck::one_finding_of_each_kind()
{
    test::TempEnvironment env;
    const QString path = make_flawed_study(env);
    // The user's words are stored in the main database, from which the engine below is built.
    // Without this word "Tolvex" would turn up as a second misspelling, under safeguards.
    QVERIFY(add_user_dictionary_word(env.main_db(), QStringLiteral("Tolvex")));

    QTemporaryDir dir;
    std::vector<FrequencyEntry> entries;
    for (const char* word : KNOWN_WORDS)
        entries.push_back({word, 5000});
    const QString list = dir.filePath(QStringLiteral("words.dat"));
    QString error;
    QVERIFY2(FrequencyDictionary::write(list, entries, &error), qPrintable(error));
    // The engine is given the list just written and an empty second list, so the result does not
    // hang on which dictionaries are installed on the machine.
    SpellEngine engine(env.main_db(), SpellEngine::Sources{QStringList{list}, QStringList{}});
    // Loading may still be going on after construction, and the check asks about words straight
    // away, so the test waits and then confirms that the list was really loaded.
    engine.wait_for_dictionaries();
    QVERIFY(engine.is_loaded());

    // The digest is taken before the file is opened and compared after it is closed, so a write
    // made at either moment would show too.
    const QByteArray before = file_digest(path);
    Connection c = Connection::open(path, Connection::OpenMode::ReadOnly);
    // The check knows nothing of dictionaries; it hands each word to this function, and without
    // one it leaves spelling out.
    const QList<StudyFinding> findings =
        check_study(c, [&engine](const QString& word) { return engine.is_misspelled(word); });
    c.close();
    QCOMPARE(file_digest(path), before);

    const QJsonArray actual = study_findings_json(findings);
    // A failed comparison of JSON arrays says little about where they differ, so the actual
    // findings are printed in full first.
    if (actual != expected_findings())
        qWarning().noquote() << QJsonDocument(actual).toJson(QJsonDocument::Indented);
    QCOMPARE(actual, expected_findings());
    // Comparing with the full list of kinds means that a newly added kind fails here until the
    // flawed study has an example of it. It also fixes the order in which kinds are reported.
    QCOMPARE(kinds_of(findings), study_finding_kinds());

    // Each finding leads to the record to open.
    QCOMPARE(findings.at(0).target, FindingTarget::Deviation);
    QCOMPARE(findings.at(1).target, FindingTarget::Cause);
    QCOMPARE(findings.at(2).target, FindingTarget::Consequence);
    QCOMPARE(findings.at(5).target, FindingTarget::Action);
    QCOMPARE(findings.at(9).target, FindingTarget::Action);
    // Positions follow EXPECTED_JSON, counted from 0: number 9 is the placeholder, which is action
    // 5.
    QCOMPARE(findings.at(9).target_id, 5);
    QCOMPARE(findings.at(10).target, FindingTarget::Cause); // a safeguard opens at its cause
    QCOMPARE(findings.at(10).target_id, 3);
    // Misspelt words are gathered for a whole table, so there is no single record to open.
    QCOMPARE(findings.at(11).target, FindingTarget::None);
    QCOMPARE(findings.at(12).target, FindingTarget::Participant);
    QCOMPARE(findings.at(13).target, FindingTarget::Session);
    QCOMPARE(findings.at(14).target, FindingTarget::Drawing);
}

void TestStudyCheck::command_line_prints_the_same_json()
{
    test::TempEnvironment env;
    const QString path = make_flawed_study(env);
    QVERIFY(add_user_dictionary_word(env.main_db(), QStringLiteral("Tolvex")));
    const QByteArray before = file_digest(path);

    const test::CliResult r = test::run_cli({QStringLiteral("check-study"), path, QStringLiteral("--json")});
    // Findings do not count as a failure of the command: it ends with 0 although this study is
    // full of them.
    QCOMPARE(r.code, 0);
    QCOMPARE(file_digest(path), before);
    QJsonArray expected = expected_findings();
    // Without the installed dictionaries the command says so and leaves the spelling out; with them
    // the study's one misspelling is found as with the word list above.
    if (r.err.contains(QStringLiteral("Spelling not checked"))) {
        // Going from the end means that removing an entry does not shift those still to be looked
        // at.
        for (qsizetype i = expected.size() - 1; i >= 0; --i)
            if (expected.at(i).toObject().value(QStringLiteral("kind")) == QStringLiteral("misspelt_words"))
                expected.removeAt(i);
    }
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).array(), expected);

    const test::CliResult text = test::run_cli({QStringLiteral("check-study"), path});
    QCOMPARE(text.code, 0);
    // In the text form a heading carries the number of findings of its kind, and the messages
    // follow, indented by two spaces.
    QVERIFY(text.out.contains(QStringLiteral("Causes without consequences (1)\n"
                                             "  Cause 'Pump trips' under Node 3 / No Flow has no consequence\n")));
    // The total is left out of the comparison because it depends on the dictionaries: 15 with the
    // spelling finding, 14 without it.
    QVERIFY(text.out.endsWith(QStringLiteral(" findings\n")));
}

// The "@" in an argument stands for the temporary directory, which is not known until the test
// runs. Code 1 means that the file could not be used and code 2 that the arguments were wrong.
void TestStudyCheck::command_line_refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing file") << QStringList{QStringLiteral("check-study"), QStringLiteral("@/none.db")} << 1
                                  << QStringLiteral("File not found");
    // The file exists but holds no study. The empty text matches whatever the command prints, so
    // this row fixes the exit code and not the wording.
    QTest::newRow("foreign file") << QStringList{QStringLiteral("check-study"), QStringLiteral("@/foreign.db")} << 1
                                  << QString();
    QTest::newRow("no file") << QStringList{QStringLiteral("check-study")} << 2 << QStringLiteral("Usage");
    // Neither file exists, yet the usage message is expected: the arguments are counted before a
    // file is looked for.
    QTest::newRow("two files") << QStringList{QStringLiteral("check-study"), QStringLiteral("@/a.db"),
                                              QStringLiteral("@/b.db")}
                               << 2 << QStringLiteral("Usage");
    // foreign.db does exist, so the missing search text is what gets the command refused.
    QTest::newRow("search without text") << QStringList{QStringLiteral("search"), QStringLiteral("@/foreign.db")} << 2
                                         << QStringLiteral("Usage");
    QTest::newRow("search foreign file") << QStringList{QStringLiteral("search"), QStringLiteral("@/foreign.db"),
                                                        QStringLiteral("pump")}
                                         << 1 << QString();
}

void TestStudyCheck::command_line_refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    test::TempEnvironment env;
    {
        // A valid database without the tables of a project. The block ends the connection's life
        // before the digest is taken, so nothing of its own is written afterwards.
        Connection foreign = Connection::open(env.path(QStringLiteral("foreign.db")));
        exec(foreign, QStringLiteral("CREATE TABLE t (x)"));
    }
    const QByteArray before = file_digest(env.path(QStringLiteral("foreign.db")));
    for (QString& a : args)
        a.replace(QStringLiteral("@"), env.root());
    const test::CliResult r = test::run_cli(args);
    QCOMPARE(r.code, code);
    // A refusal goes to the error stream alone, so a program that reads the JSON from standard
    // output gets nothing instead of half a result.
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // Turning a file down must not alter it, for instance by creating project tables in it.
    QCOMPARE(file_digest(env.path(QStringLiteral("foreign.db"))), before);
}

void TestStudyCheck::near_duplicates_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("flagged");
    QTest::newRow("case") << QStringLiteral("Pump trips") << QStringLiteral("pump TRIPS") << true;
    QTest::newRow("spaces") << QStringLiteral("Pump trips") << QStringLiteral("  Pump   trips ") << true;
    // The hyphen separates words just as a space does, and the exclamation mark drops out, so both
    // texts come down to the same two words.
    QTest::newRow("punctuation") << QStringLiteral("Pump trips") << QStringLiteral("Pump-trips!") << true;
    // Identical texts count as well; the rule does not require any difference between the two.
    QTest::newRow("same text") << QStringLiteral("Pump trips") << QStringLiteral("Pump trips") << true;
    QTest::newRow("another word") << QStringLiteral("Pump trips") << QStringLiteral("Pump A trips") << false;
    // Digits are kept in the comparison, as equipment numbers are often the one thing that sets
    // two causes apart.
    QTest::newRow("a digit") << QStringLiteral("Pump 1 trips") << QStringLiteral("Pump 2 trips") << false;
    // Accented letters are not reduced to their base letters, so these remain different words.
    QTest::newRow("an accent") << QStringLiteral("Pompe arrêtée") << QStringLiteral("Pompe arretee") << false;
    // With punctuation removed nothing is left of either text, and two empty remainders must not
    // be taken for a match.
    QTest::newRow("punctuation only") << QStringLiteral("-") << QStringLiteral("--") << false;
}

void TestStudyCheck::near_duplicates()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, flagged);
    test::TempEnvironment env;
    qint64 later = 0;
    // later is filled in by the lambda, which runs inside findings_of, so it holds the second
    // cause's id by the time the results are checked.
    const QList<StudyFinding> found = findings_of(env, QStringLiteral("Dup.db"), [&](const Connection& p) {
        const qint64 node = insert_node(p, QStringLiteral("Node 1"), {}).value_or(0);
        const qint64 deviation = insert_node_deviation(p, node, QStringLiteral("No Flow")).value_or(0);
        // The two causes are inserted one straight after the other, so their ids are later - 1 and
        // later, which the comparison of record_ids relies on.
        insert_cause(p, deviation, first);
        later = insert_cause(p, deviation, second).value_or(0);
        // The same texts under different parents are no duplicates.
        const qint64 other = insert_node_deviation(p, node, QStringLiteral("Less Flow")).value_or(0);
        insert_cause(p, other, first);
    });
    // These causes have no consequences, so the study also yields findings of another kind that
    // are not under test here.
    QList<StudyFinding> duplicates;
    for (const StudyFinding& f : found)
        if (f.kind == QStringLiteral("near_duplicate"))
            duplicates << f;
    QCOMPARE(duplicates.size(), flagged ? 1 : 0);
    if (flagged) {
        QCOMPARE(duplicates.first().table, QStringLiteral("causes"));
        QCOMPARE(duplicates.first().record_ids, (QList<qint64>{later - 1, later}));
        QCOMPARE(duplicates.first().target, FindingTarget::Cause);
        // The finding lists both records but opens the second one, the text that was added after
        // the first.
        QCOMPARE(duplicates.first().target_id, later);
    }
}

void TestStudyCheck::safeguard_rule_follows_the_two_highest_levels_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("likelihood");
    QTest::addColumn<bool>("flagged");
    // Default matrix: Catastrophic/Almost Certain is Extreme, Major/Likely Severe, Major/Possible High.
    QTest::newRow("extreme") << QStringLiteral("Catastrophic") << QStringLiteral("Almost Certain") << true;
    QTest::newRow("severe") << QStringLiteral("Major") << QStringLiteral("Likely") << true;
    // High comes directly below the two highest levels, so this row marks the boundary: the
    // consequence has no safeguard and is still not reported.
    QTest::newRow("high") << QStringLiteral("Major") << QStringLiteral("Possible") << false;
    QTest::newRow("low") << QStringLiteral("Minor") << QStringLiteral("Rare") << false;
}

void TestStudyCheck::safeguard_rule_follows_the_two_highest_levels()
{
    QFETCH(QString, level);
    QFETCH(QString, likelihood);
    QFETCH(bool, flagged);
    test::TempEnvironment env;
    const QList<StudyFinding> found = findings_of(env, QStringLiteral("Rule.db"), [&](const Connection& p) {
        const qint64 node = insert_node(p, QStringLiteral("Node 1"), {}).value_or(0);
        const qint64 deviation = insert_node_deviation(p, node, QStringLiteral("No Flow")).value_or(0);
        const qint64 cause = insert_cause(p, deviation, QStringLiteral("Pump trips")).value_or(0);
        // qPrintable points into a temporary that lasts until the end of this statement, which is
        // long enough because level_id has returned by then.
        update_cause_likelihood(p, cause, level_id(p, "risk_likelihood_levels", qPrintable(likelihood)));
        const qint64 consequence = insert_consequence(p, cause, QStringLiteral("Overpressure")).value_or(0);
        // Environment is used here where the flawed study uses People, so the rule is seen to work
        // for more than one category.
        set_consequence_category_rating(p, consequence, category_id(p, "Environment"),
                                        level_id(p, "risk_consequence_levels", qPrintable(level)));
    });
    // No row has a safeguard, so the level reached by rating and likelihood is what decides.
    QCOMPARE(kinds_of(found).contains(QStringLiteral("consequence_without_safeguard")), flagged);
    // Guards the rows that expect no finding: if a label were not found, the consequence would be
    // unrated and they would pass for the wrong reason.
    QVERIFY(!kinds_of(found).contains(QStringLiteral("unrated_consequence")));
}

// The project is built directly and not through findings_of, which would copy the default matrix
// into it. With no levels to choose from, a missing rating is not an omission, and without a level
// the safeguard rule has nothing to judge either.
void TestStudyCheck::a_study_without_risk_ranking_has_no_unrated_consequences()
{
    test::TempEnvironment env;
    Connection p = env.new_project(QStringLiteral("Plain.db"));
    const qint64 node = insert_node(p, QStringLiteral("Node 1"), {}).value_or(0);
    const qint64 deviation = insert_node_deviation(p, node, QStringLiteral("No Flow")).value_or(0);
    const qint64 cause = insert_cause(p, deviation, QStringLiteral("Pump trips")).value_or(0);
    insert_consequence(p, cause, QStringLiteral("Overpressure"));
    QCOMPARE(kinds_of(check_study(p)), QStringList());
    p.close();
}

void TestStudyCheck::each_action_is_reported_once_for_what_it_lacks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("responsible");
    QTest::addColumn<bool>("due_date");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QStringList>("kinds");
    const QString no_text = QStringLiteral("action_without_text");
    const QString no_responsible = QStringLiteral("action_without_responsible");
    const QString no_date = QStringLiteral("action_without_due_date");
    const QString unlinked = QStringLiteral("action_unlinked");
    const QString placeholder = QStringLiteral("placeholder_action");
    // With nothing filled in, the single placeholder finding replaces the separate ones for text,
    // person, date and cause.
    QTest::newRow("empty and on no cause: a placeholder")
        << QString() << false << false << false << QStringList{placeholder};
    QTest::newRow("only white space: a placeholder")
        << QStringLiteral(" \n\t ") << false << false << false << QStringList{placeholder};
    // One filled field is enough to make it a real action again. The missing text is not listed,
    // because that is reported just for an action linked to a cause.
    QTest::newRow("empty with a due date")
        << QString() << false << true << false << QStringList{no_responsible, unlinked};
    QTest::newRow("empty with a responsible person")
        << QString() << true << false << false << QStringList{no_date, unlinked};
    // The link alone also rules out a placeholder, and now the missing text is reported along with
    // the person and the date.
    QTest::newRow("empty and linked") << QString() << false << false << true
                                      << QStringList{no_text, no_responsible, no_date};
    QTest::newRow("written, on no cause") << QStringLiteral("Check the trip") << false << false << false
                                          << QStringList{no_responsible, no_date, unlinked};
    QTest::newRow("complete") << QStringLiteral("Check the trip") << true << true << true << QStringList{};
}

void TestStudyCheck::each_action_is_reported_once_for_what_it_lacks()
{
    QFETCH(QString, text);
    QFETCH(bool, responsible);
    QFETCH(bool, due_date);
    QFETCH(bool, linked);
    QFETCH(QStringList, kinds);
    test::TempEnvironment env;
    const QList<StudyFinding> found = findings_of(env, QStringLiteral("Actions.db"), [&](const Connection& p) {
        const qint64 node = insert_node(p, QStringLiteral("Node 1"), {}).value_or(0);
        const qint64 deviation = insert_node_deviation(p, node, QStringLiteral("No Flow")).value_or(0);
        const qint64 cause = insert_cause(p, deviation, QStringLiteral("Pump trips")).value_or(0);
        insert_consequence(p, cause, QStringLiteral("Overpressure"));
        const qint64 action =
            (linked ? insert_action_for_cause(p, cause, QStringLiteral("x")) : insert_action(p, QStringLiteral("x")))
                .value_or(0);
        exec(p, QStringLiteral("UPDATE actions SET action_text = ? WHERE id = ?"), text, action);
        // The participant is added just for rows that need one, and is at no session, which yields
        // a finding of its own that the filter below leaves out.
        if (responsible)
            update_action_responsible(p, action,
                                      insert_participant(p, QStringLiteral("Ann"), {}, {}, {}, {}).value_or(0));
        if (due_date)
            update_action_due_date(p, action, QStringLiteral("2027-01-31"));
    });
    QStringList action_kinds;
    // The unrated consequence is reported too, since the project has a matrix, so findings are
    // picked by the kind of record they open.
    for (const StudyFinding& f : found)
        if (f.target == FindingTarget::Action)
            action_kinds << f.kind;
    QCOMPARE(action_kinds, kinds);
}

void TestStudyCheck::placeholders_of_a_workbook_import_are_reported_once()
{
    test::TempEnvironment env;
    QString path;
    Connection p = env.new_project(QStringLiteral("Imported.db"), &path);
    copy_default_matrix(env, p);
    const QString book = env.path(QStringLiteral("book.xlsx"));
    // Each row has a person and a due date, so the actions made from real recommendations lack
    // nothing and any action finding must come from the gap.
    auto row = [](const QString& cause, const QString& recommendation) {
        return test::ImportRow{{QStringLiteral("node_name"), QStringLiteral("Node 7")},
                               {QStringLiteral("deviation"), QStringLiteral("1: No Flow")},
                               {QStringLiteral("cause"), cause},
                               {QStringLiteral("consequence"), QStringLiteral("Loss of cooling")},
                               {QStringLiteral("recommendation"), recommendation},
                               {QStringLiteral("assigned_to"), QStringLiteral("Bo")},
                               {QStringLiteral("due_date"), QStringLiteral("2027-01-31")}};
    };
    // Recommendations 1 and 4: the import fills 2 and 3 with placeholders to keep the numbers.
    QVERIFY(test::study_workbook({row(QStringLiteral("Pump trips"), QStringLiteral("1: Add a standby pump")),
                                  row(QStringLiteral("Valve closes"), QStringLiteral("4: Check the valve"))})
                .save(book));
    WorkbookImportSettings settings = get_workbook_import_settings(p);
    settings.sheet = QStringLiteral("HAZOP Export");
    const WorkbookImportPlan plan = plan_workbook_import(p, book, settings);
    // The plan is made before anything is written, so the two placeholders can be counted while
    // the project is still without them.
    QCOMPARE(plan.summary.placeholders, 2);
    write_workbook_import(p, plan, false);
    const QList<StudyFinding> found = check_study(p);
    p.close();
    QStringList about_actions;
    // Kind and id are joined to check both at once: the placeholders are actions 2 and 3, matching
    // the numbers missing from the workbook, and actions 1 and 4 do not appear.
    for (const StudyFinding& f : found)
        if (f.target == FindingTarget::Action)
            about_actions << f.kind + QLatin1Char(' ') + QString::number(f.target_id);
    QCOMPARE(about_actions,
             (QStringList{QStringLiteral("placeholder_action 2"), QStringLiteral("placeholder_action 3")}));
}

void TestStudyCheck::misspelt_words_are_whole_words_of_any_script()
{
    test::TempEnvironment env;
    // "naïve" is not in the list below, so it is accepted through the user's dictionary, which
    // works only if the word is looked up whole and not cut at the "ï".
    QVERIFY(add_user_dictionary_word(env.main_db(), QStringLiteral("naïve")));
    QTemporaryDir dir;
    std::vector<FrequencyEntry> entries;
    // "im" is listed and the two German nouns are not, so they alone should be reported. If words
    // were split at letters outside ASCII, pieces such as "berdruck" or "lter" would appear
    // instead.
    for (const char* word : {"pump", "trips", "a", "view", "of", "im"})
        entries.push_back({word, 5000});
    const QString list = dir.filePath(QStringLiteral("words.dat"));
    QString error;
    QVERIFY2(FrequencyDictionary::write(list, entries, &error), qPrintable(error));
    SpellEngine engine(env.main_db(), SpellEngine::Sources{QStringList{list}, QStringList{}});
    Connection p = env.new_project(QStringLiteral("Accents.db"));
    const qint64 node = insert_node(p, QStringLiteral("Pump"), {}).value_or(0);
    const qint64 deviation = insert_node_deviation(p, node, QStringLiteral("Pump trips")).value_or(0);
    const qint64 cause =
        insert_cause(p, deviation, QStringLiteral("A naïve view of Überdruck im Behälter")).value_or(0);
    // This text uses known words alone, so the consequences add no second spelling finding.
    insert_consequence(p, cause, QStringLiteral("Pump trips"));
    const QList<StudyFinding> found =
        check_study(p, [&engine](const QString& word) { return engine.is_misspelled(word); });
    p.close();
    QList<StudyFinding> spelling;
    for (const StudyFinding& f : found)
        if (f.kind == QStringLiteral("misspelt_words"))
            spelling << f;
    QCOMPARE(spelling.size(), 1);
    QCOMPARE(spelling.first().table, QStringLiteral("causes"));
    // The words come sorted and not in the order of the text, where "Überdruck" stands before
    // "Behälter".
    QCOMPARE(spelling.first().words, (QStringList{QStringLiteral("Behälter"), QStringLiteral("Überdruck")}));
    QCOMPARE(spelling.first().message, QStringLiteral("2 misspelt words in causes: Behälter, Überdruck"));
}

void TestStudyCheck::command_line_knows_the_trades_words()
{
    test::TempEnvironment env;
    QString path;
    {
        // The connection lives in its own block so that the project is complete on disk before the
        // separate program opens it.
        Connection p = env.new_project(QStringLiteral("Trade.db"), &path);
        const qint64 node =
            insert_node(p, QStringLiteral("Node 1"), QStringLiteral("Reboiler at 62 barg and 40 degC")).value_or(0);
        const qint64 deviation = insert_node_deviation(p, node, QStringLiteral("High Pressure")).value_or(0);
        const qint64 cause =
            insert_cause(p, deviation, QStringLiteral("Setpoint of the flowrate controller too high")).value_or(0);
        // "presure" is the one real mistake in the study. Around it stand terms such as "blowby"
        // and "deadleg", which a general word list may well lack and which must pass.
        insert_consequence(p, cause,
                           QStringLiteral("Gas blowby through a deadleg; presure rises in the knock-out drum"));
        insert_safeguard(p, cause, QStringLiteral("PSV set at 900 psig (62 barg)"));
    }
    const test::CliResult r = test::run_cli({QStringLiteral("check-study"), path, QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    // This test uses the installed dictionaries and not a list of its own, so without them it has
    // nothing to judge. The exit code has been checked by then, as the command must succeed either
    // way.
    if (r.err.contains(QStringLiteral("Spelling not checked")))
        QSKIP("the spelling dictionary is not installed");
    QJsonArray spelling;
    for (const QJsonValue& v : QJsonDocument::fromJson(r.out.toUtf8()).array())
        if (v.toObject().value(QStringLiteral("kind")) == QStringLiteral("misspelt_words"))
            spelling.append(v);
    // One finding means that just one table has a misspelling, so units and terms in the node,
    // cause and safeguard texts, such as "barg", "degC" and "psig", were all accepted.
    QCOMPARE(spelling.size(), 1);
    QCOMPARE(spelling.at(0).toObject().value(QStringLiteral("words")).toArray(), QJsonArray{QStringLiteral("presure")});
}

TOLVANE_TEST_GUILESS_MAIN(TestStudyCheck)
#include "test_study_check.moc"

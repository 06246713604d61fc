// Search across the study: every covered table, case and accents, where a match is, the order of
// the hits and the search command.
#include "cli_runner.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "search/study_search.h"
#include "test_main.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace tolvane;

namespace {

// Each table holds a text no other table shares.
QString make_searchable_study(test::TempEnvironment& env)
{
    // Ids follow the order of the inserts, and the command line test expects cause 1 and action 2
    // in its output. Add new rows after the existing ones of the same table, or those expected ids
    // shift.
    QString path;
    Connection p = env.new_project(QStringLiteral("Search.db"), &path);
    // "Node 10" goes in before "Node 2" on purpose: both insertion order and plain text order
    // would put it first, so only a natural sort of the names gives the order the tests expect. A
    // failed insert falls back to id 0 without a message here and shows up later as a missing hit.
    const qint64 node = insert_node(p, QStringLiteral("Node 10"), QStringLiteral("Ölfeed header")).value_or(0);
    insert_node_note(p, node, QStringLiteral("Élan review pending"));
    const qint64 deviation = insert_node_deviation(p, node, QStringLiteral("Zero Flow")).value_or(0);
    const qint64 cause = insert_cause(p, deviation, QStringLiteral("Pump trips")).value_or(0);
    insert_consequence(p, cause, QStringLiteral("Overpressure of V-1"));
    insert_safeguard(p, cause, QStringLiteral("Relief valve PSV-101"));
    insert_action_for_cause(p, cause, QStringLiteral("Install gauge"));
    insert_note_for_cause(p, cause, QStringLiteral("Café discussion"));
    // This action hangs on no cause, so its hit has neither node nor deviation, unlike "Install
    // gauge" above, which takes both from its cause.
    insert_action(p, QStringLiteral("Order spare part"));
    insert_general_note(p, QStringLiteral("Naïve assumption on flows"));
    insert_participant(p, QStringLiteral("José Müller"), QStringLiteral("Lead"), QStringLiteral("Acme"), {}, {});
    // The second branch shares the word "Pump" with the first, in a node description and in a
    // cause. That lets one query return hits from two tables and two nodes.
    const qint64 second = insert_node(p, QStringLiteral("Node 2"), QStringLiteral("Pump suction")).value_or(0);
    const qint64 other = insert_node_deviation(p, second, QStringLiteral("Reverse Flow")).value_or(0);
    insert_cause(p, other, QStringLiteral("Pump stops"));
    // The study is closed before its path is handed out, so callers can take a digest of the file
    // and reopen it read-only with no writer left on it.
    p.close();
    return path;
}

// A study holding one general note with the given text: enough to search one stored text.
StudySearchIndex index_of_note(const QString& text)
{
    test::TempEnvironment env;
    Connection p = env.new_project(QStringLiteral("Note.db"));
    insert_general_note(p, text);
    // The index is returned after the connection is closed and the environment that made the study
    // is destroyed. Searching it therefore relies on the index holding the texts itself rather
    // than reading them from the database on demand.
    StudySearchIndex index = StudySearchIndex::load(p);
    p.close();
    return index;
}

// The places of the study outside the worksheet, each with a text no other place shares.
QString make_study_with_records_beside_the_worksheet(test::TempEnvironment& env)
{
    QString path;
    Connection p = env.new_project(QStringLiteral("Beside.db"), &path);
    // The five values share one project_info row, yet each is looked up by its own query, so a
    // field left out of the index fails the data row named after it.
    ProjectInfo info;
    info.project_number = QStringLiteral("NE-PEG-2026-014");
    info.project_name = QStringLiteral("Inlet Facilities HAZOP");
    info.location = QStringLiteral("Port Ellery");
    info.facility = QStringLiteral("Gas Terminal");
    info.minutes_doc_number = QStringLiteral("NE-HZ-MIN-001");
    update_project_info(p, info);
    insert_session(p, QStringLiteral("2026-03-02"), {}, {}, QStringLiteral("Harbour Works, Room 2"));
    insert_drawing(p, QStringLiteral("P&ID 002"), QStringLiteral("A"), QStringLiteral("Inlet Separator V-101"));
    insert_document(p, QStringLiteral("NE-OP-1101"), QStringLiteral("B"), QStringLiteral("Condensate pumps procedure"));
    // This action exists only to push the next one to id 2. The closeout below is the first of its
    // table, so a hit that reported the closeout's own id as its action would not pass for the
    // right one.
    insert_action(p, QStringLiteral("First action"));
    const qint64 action = insert_action(p, QStringLiteral("Confirm relief load")).value_or(0);
    CloseoutValues closeout;
    closeout.doc_number = QStringLiteral("NE-TQ-0415");
    closeout.response = QStringLiteral("Orifice RO-1026 passes 12 m3/h with one pump");
    const qint64 closeout_id = upsert_action_closeout(p, action, closeout).value_or(0);
    // The attachment is tied to the closeout, not to the action, so its hit reaches action 2 only
    // through the closeout: attachment, then closeout, then action.
    insert_closeout_attachment(p, closeout_id, QStringLiteral("NE-CALC-2207"), {},
                               QStringLiteral("Tube rupture check"));
    p.close();
    return path;
}

// Hashes the whole file, so two equal digests taken around an operation show that it left the
// stored bytes as they were. A file that can't be opened gives an empty array instead of a hash.
QByteArray file_digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// "table|text|node|deviation" per hit, "-" for null.
QStringList described(const QList<SearchHit>& hits)
{
    // The text is the whole stored field, not just the matched part: the query "node 1" gives
    // "nodes|Node 10|Node 10|-". Row ids, the action id and the match position are left out, so
    // tests that care about those check them separately.
    QStringList lines;
    for (const SearchHit& h : hits)
        lines << QStringList{h.table, h.text, h.node.value_or(QStringLiteral("-")),
                             h.deviation.value_or(QStringLiteral("-"))}
                     .join(QLatin1Char('|'));
    return lines;
}

} // namespace

// Checks the search index and the command line on one shared study. Qt Test runs initTestCase
// first, which builds the study and loads the index that the later tests query without changing
// it; each slot ending in _data supplies the rows for the slot of the same name. Tests that need
// other contents build a study of their own, so the shared one keeps the hit counts and ids that
// the rest rely on.
class TestStudySearch final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void finds_each_table_data();
    void finds_each_table();
    void finds_records_beside_the_worksheet_data();
    void finds_records_beside_the_worksheet();
    void white_space_matches_white_space_data();
    void white_space_matches_white_space();
    void folding_data();
    void folding();
    void marks_the_match_in_the_original_text_data();
    void marks_the_match_in_the_original_text();
    void hits_follow_the_worksheet_order();
    void limit_stops_early();
    void command_line_prints_json();

private:
    // Held for the whole run, because the command line test opens the study at path_ again long
    // after the index was loaded. It is a pointer so that the environment is created in
    // initTestCase and not with the test object.
    std::unique_ptr<test::TempEnvironment> env_;
    QString path_;
    // Loaded once and searched by several tests after its connection is closed.
    StudySearchIndex index_;
};

void TestStudySearch::initTestCase()
{
    env_ = std::make_unique<test::TempEnvironment>();
    path_ = make_searchable_study(*env_);
    // Digests are taken before opening and after closing, so the comparison covers the complete
    // cycle of open, load and close. Building the index must not write to the study.
    const QByteArray before = file_digest(path_);
    Connection c = Connection::open(path_, Connection::OpenMode::ReadOnly);
    index_ = StudySearchIndex::load(c);
    c.close();
    QCOMPARE(file_digest(path_), before);
}

void TestStudySearch::finds_each_table_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("hits");
    // A query matches anywhere in a text: "node 1" is found inside "Node 10" but not in "Node 2".
    QTest::newRow("node name") << QStringLiteral("node 1") << QStringList{QStringLiteral("nodes|Node 10|Node 10|-")};
    QTest::newRow("node description, accent in the text")
        << QStringLiteral("olfeed") << QStringList{QStringLiteral("nodes|Ölfeed header|Node 10|-")};
    QTest::newRow("node note") << QStringLiteral("ELAN")
                               << QStringList{QStringLiteral("node_notes|Élan review pending|Node 10|-")};
    // The hit on a deviation names that deviation as its own place, so "Zero Flow" appears both as
    // the text and in the last field.
    QTest::newRow("deviation") << QStringLiteral("zero flow")
                               << QStringList{QStringLiteral("node_deviations|Zero Flow|Node 10|Zero Flow")};
    QTest::newRow("consequence") << QStringLiteral("overPRESS")
                                 << QStringList{QStringLiteral("consequences|Overpressure of V-1|Node 10|Zero Flow")};
    QTest::newRow("safeguard") << QStringLiteral("psv-101")
                               << QStringList{QStringLiteral("safeguards|Relief valve PSV-101|Node 10|Zero Flow")};
    QTest::newRow("action on a cause") << QStringLiteral("gauge")
                                       << QStringList{QStringLiteral("actions|Install gauge|Node 10|Zero Flow")};
    QTest::newRow("action on no cause") << QStringLiteral("spare")
                                        << QStringList{QStringLiteral("actions|Order spare part|-|-")};
    QTest::newRow("review note, accent in the text")
        << QStringLiteral("cafe") << QStringList{QStringLiteral("review_notes|Café discussion|Node 10|Zero Flow")};
    QTest::newRow("general note") << QStringLiteral("naive")
                                  << QStringList{QStringLiteral("general_notes|Naïve assumption on flows|-|-")};
    QTest::newRow("participant name") << QStringLiteral("muller")
                                      << QStringList{QStringLiteral("participants|José Müller|-|-")};
    QTest::newRow("participant company") << QStringLiteral("acme")
                                         << QStringList{QStringLiteral("participants|Acme|-|-")};
    // The hits come grouped by node and not by table: both rows of Node 2 stand before the cause
    // of Node 10, though that cause was inserted first.
    QTest::newRow("several tables") << QStringLiteral("pump")
                                    << QStringList{QStringLiteral("nodes|Pump suction|Node 2|-"),
                                                   QStringLiteral("causes|Pump stops|Node 2|Reverse Flow"),
                                                   QStringLiteral("causes|Pump trips|Node 10|Zero Flow")};
    // Folding alone would leave one space at each end, as the last row of folding_data shows, and
    // " pump trips " does not occur in "Pump trips". The search also has to drop the outer spaces
    // of the query.
    QTest::newRow("spaces in the query collapse")
        << QStringLiteral("  pump   trips ") << QStringList{QStringLiteral("causes|Pump trips|Node 10|Zero Flow")};
    QTest::newRow("no match") << QStringLiteral("xylene") << QStringList{};
    // A query of nothing but spaces finds nothing, rather than matching every text.
    QTest::newRow("blank query") << QStringLiteral("   ") << QStringList{};
}

void TestStudySearch::finds_each_table()
{
    QFETCH(QString, query);
    QFETCH(QStringList, hits);
    QCOMPARE(described(index_.search(query)), hits);
}

void TestStudySearch::finds_records_beside_the_worksheet_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    QTest::newRow("project number") << QStringLiteral("peg-2026") << QStringLiteral("project_info")
                                    << QStringLiteral("NE-PEG-2026-014");
    // Both words are needed for a single hit, because "inlet" alone also occurs in the drawing
    // title "Inlet Separator V-101". For the same reason the document title is searched as "pumps
    // procedure": "pump" occurs in the closeout response too.
    QTest::newRow("project name") << QStringLiteral("inlet facilities") << QStringLiteral("project_info")
                                  << QStringLiteral("Inlet Facilities HAZOP");
    QTest::newRow("location") << QStringLiteral("ellery") << QStringLiteral("project_info")
                              << QStringLiteral("Port Ellery");
    QTest::newRow("facility") << QStringLiteral("gas terminal") << QStringLiteral("project_info")
                              << QStringLiteral("Gas Terminal");
    QTest::newRow("minutes number") << QStringLiteral("hz-min") << QStringLiteral("project_info")
                                    << QStringLiteral("NE-HZ-MIN-001");
    QTest::newRow("session venue") << QStringLiteral("harbour works") << QStringLiteral("sessions")
                                   << QStringLiteral("Harbour Works, Room 2");
    QTest::newRow("drawing number") << QStringLiteral("p&id 002") << QStringLiteral("drawings")
                                    << QStringLiteral("P&ID 002");
    QTest::newRow("drawing title") << QStringLiteral("separator v-101") << QStringLiteral("drawings")
                                   << QStringLiteral("Inlet Separator V-101");
    QTest::newRow("document number") << QStringLiteral("op-1101") << QStringLiteral("documents")
                                     << QStringLiteral("NE-OP-1101");
    QTest::newRow("document title") << QStringLiteral("pumps procedure") << QStringLiteral("documents")
                                    << QStringLiteral("Condensate pumps procedure");
    QTest::newRow("closeout number") << QStringLiteral("tq-0415") << QStringLiteral("action_closeouts")
                                     << QStringLiteral("NE-TQ-0415");
    QTest::newRow("closeout response") << QStringLiteral("ro-1026") << QStringLiteral("action_closeouts")
                                       << QStringLiteral("Orifice RO-1026 passes 12 m3/h with one pump");
    QTest::newRow("closeout attachment number")
        << QStringLiteral("calc-2207") << QStringLiteral("action_closeout_attachments")
        << QStringLiteral("NE-CALC-2207");
    QTest::newRow("closeout attachment title")
        << QStringLiteral("tube rupture") << QStringLiteral("action_closeout_attachments")
        << QStringLiteral("Tube rupture check");
}

void TestStudySearch::finds_records_beside_the_worksheet()
{
    QFETCH(QString, query);
    QFETCH(QString, table);
    QFETCH(QString, text);
    // The study is built anew for each data row, so the rows do not depend on one another.
    test::TempEnvironment env;
    const QString path = make_study_with_records_beside_the_worksheet(env);
    Connection c = Connection::open(path, Connection::OpenMode::ReadOnly);
    const StudySearchIndex index = StudySearchIndex::load(c);
    c.close();
    const QList<SearchHit> hits = index.search(query);
    // Comparing with a list of one entry also proves that no other record matches. QCOMPARE leaves
    // the function on a mismatch, so hits.first() below is reached only when there is a hit.
    QCOMPARE(described(hits), QStringList{table + QLatin1Char('|') + text + QStringLiteral("|-|-")});
    // A closeout, or an attachment of one, opens at its action (the second, id 2).
    const bool closeout = table.startsWith(QStringLiteral("action_closeout"));
    // The action id is set for both closeout tables and must stay empty for the others, such as
    // drawings or sessions, which have no action to open.
    QCOMPARE(hits.first().action_id, closeout ? std::optional<qint64>(2) : std::nullopt);
}

void TestStudySearch::white_space_matches_white_space_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("marked"); // empty: no match
    // The match is reported in positions of the stored text, not of the folded one. Here the
    // folded match "pump trips" has 10 characters, while the stored "pump  trips" starts at 4 and
    // has 11.
    QTest::newRow("two spaces in the text")
        << QStringLiteral("pump trips") << QStringLiteral("The pump  trips.") << QStringLiteral("pump  trips");
    QTest::newRow("line break in the text")
        << QStringLiteral("pump trips") << QStringLiteral("The pump\ntrips at night") << QStringLiteral("pump\ntrips");
    // Six characters, a carriage return, a line feed and four spaces, fold to one space. The query
    // has 13 characters and the marked text has 18.
    QTest::newRow("line break and indent")
        << QStringLiteral("trips on high") << QStringLiteral("Pump trips on\r\n    high level")
        << QStringLiteral("trips on\r\n    high");
    QTest::newRow("tab in the text") << QStringLiteral("pump trips") << QStringLiteral("pump\ttrips")
                                     << QStringLiteral("pump\ttrips");
    QTest::newRow("no-break space in the text")
        << QStringLiteral("pump trips") << QStringLiteral("pump\u00A0trips") << QStringLiteral("pump\u00A0trips");
    QTest::newRow("spaces in the query") << QStringLiteral("pump   trips") << QStringLiteral("Pump trips")
                                         << QStringLiteral("Pump trips");
    QTest::newRow("line break in the query")
        << QStringLiteral("pump\ntrips") << QStringLiteral("Pump  trips") << QStringLiteral("Pump  trips");
    // The length must stop at the last matched letter: 4 for "Pump", not 7 with the three spaces
    // after it.
    QTest::newRow("match ends before a run of spaces")
        << QStringLiteral("pump") << QStringLiteral("Pump   trips") << QStringLiteral("Pump");
    QTest::newRow("accent after a line break")
        << QStringLiteral("pompe arretee") << QStringLiteral("Pompe\n\narrêtée") << QStringLiteral("Pompe\n\narrêtée");
    // A run of white space shrinks to one space but never to nothing, so words that are apart in
    // the text do not match a query that joins them.
    QTest::newRow("spaces are not dropped") << QStringLiteral("pumptrips") << QStringLiteral("Pump trips") << QString();
}

void TestStudySearch::white_space_matches_white_space()
{
    QFETCH(QString, query);
    QFETCH(QString, text);
    QFETCH(QString, marked);
    const QList<SearchHit> hits = index_of_note(text).search(query);
    QCOMPARE(hits.size(), marked.isEmpty() ? 0 : 1);
    // Cutting the text by start and length checks both numbers at once, since an error in either
    // gives a different piece. The guard keeps first() from being called on an empty list in the
    // row that expects no match.
    if (!marked.isEmpty())
        QCOMPARE(hits.first().text.mid(hits.first().match_start, hits.first().match_length), marked);
}

void TestStudySearch::folding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("ascii case") << QStringLiteral("Pump TRIPS") << QStringLiteral("pump trips");
    QTest::newRow("acute and umlaut") << QStringLiteral("José Müller") << QStringLiteral("jose muller");
    QTest::newRow("capital with accent") << QStringLiteral("ÉLAN Ölfeed") << QStringLiteral("elan olfeed");
    QTest::newRow("cedilla and tilde") << QStringLiteral("Façade São") << QStringLiteral("facade sao");
    // Ø and Æ have no Unicode decomposition into a base letter and a mark, so they only become
    // lower case. A search for "orsted" would not find "Ørsted".
    QTest::newRow("no decomposition") << QStringLiteral("Ørsted Æ") << QStringLiteral("ørsted æ");
    // One character becomes two here, so folding can lengthen a text as well as shorten it.
    // Positions in the folded text can't be used directly in the original.
    QTest::newRow("ligature") << QStringLiteral("ﬁlter") << QStringLiteral("filter");
    QTest::newRow("greek case") << QStringLiteral("ΔP") << QStringLiteral("δp");
    // Leading and trailing runs are kept as one space each, not trimmed.
    QTest::newRow("runs of white space") << QStringLiteral(" Pump \t\r\n trips\n") << QStringLiteral(" pump trips ");
}

void TestStudySearch::folding()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(fold_for_search(text), folded);
}

void TestStudySearch::marks_the_match_in_the_original_text_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("marked");
    QTest::newRow("accent in the match") << QStringLiteral("muller") << QStringLiteral("Müller");
    // In "José Müller" the match starts at 2 and covers 5 characters, from the s to the ü, so
    // accents at both sides of the space must not shift the positions.
    QTest::newRow("match after an accent") << QStringLiteral("se mu") << QStringLiteral("sé Mü");
    QTest::newRow("at the start") << QStringLiteral("cafe") << QStringLiteral("Café");
    QTest::newRow("at the end") << QStringLiteral("psv-101") << QStringLiteral("PSV-101");
}

void TestStudySearch::marks_the_match_in_the_original_text()
{
    QFETCH(QString, query);
    QFETCH(QString, marked);
    const QList<SearchHit> hits = index_.search(query);
    // Each query here has to match exactly one row of the shared study, or it would be unclear
    // which hit is being marked.
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits.first().text.mid(hits.first().match_start, hits.first().match_length), marked);
}

void TestStudySearch::hits_follow_the_worksheet_order()
{
    // Natural node order (Node 2 before Node 10), then each node's rows, then the rest.
    const QList<SearchHit> hits = index_.search(QStringLiteral("o"));
    QStringList tables;
    for (const SearchHit& h : hits)
        tables << h.table + QLatin1Char('@') + h.node.value_or(QStringLiteral("-"));
    QCOMPARE(tables,
             (QStringList{QStringLiteral("nodes@Node 2"), QStringLiteral("node_deviations@Node 2"),
                          QStringLiteral("causes@Node 2"), QStringLiteral("nodes@Node 10"),
                          QStringLiteral("node_deviations@Node 10"), QStringLiteral("consequences@Node 10"),
                          QStringLiteral("review_notes@Node 10"), QStringLiteral("actions@-"),
                          QStringLiteral("participants@-"), QStringLiteral("general_notes@-")}));
}

void TestStudySearch::limit_stops_early()
{
    // The same query without a limit gives ten hits, so 2 really cuts the list short. A limit of 0
    // means no hits, not an unlimited search.
    QCOMPARE(index_.search(QStringLiteral("o"), 2).size(), 2);
    QCOMPARE(index_.search(QStringLiteral("o"), 0).size(), 0);
}

void TestStudySearch::command_line_prints_json()
{
    const QByteArray before = file_digest(path_);
    // The accent in the query is folded like those in the texts, giving "pump t". The t singles
    // out "Pump trips", as "Pump stops" and "Pump suction" both continue with an s.
    const test::CliResult r =
        test::run_cli({QStringLiteral("search"), path_, QStringLiteral("PÚMP T"), QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    const QJsonArray expected = QJsonDocument::fromJson(R"([
        {"table": "causes", "id": 1, "text": "Pump trips", "node": "Node 10", "deviation": "Zero Flow"}
    ])")
                                    .array();
    // Parsed arrays are compared, so spacing and key order in the output are free, but the set of
    // keys is not: an extra or missing key fails. Output that is not valid JSON parses to an empty
    // array and fails as well.
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).array(), expected);

    // A hit outside the worksheet must still carry the node and deviation keys with null values,
    // because an absent key is not equal to null in a QJsonObject.
    const test::CliResult spare =
        test::run_cli({QStringLiteral("search"), path_, QStringLiteral("spare"), QStringLiteral("--json")});
    QCOMPARE(QJsonDocument::fromJson(spare.out.toUtf8()).array(),
             QJsonDocument::fromJson(R"([
        {"table": "actions", "id": 2, "text": "Order spare part", "node": null, "deviation": null}
    ])")
                 .array());

    const test::CliResult text = test::run_cli({QStringLiteral("search"), path_, QStringLiteral("zero")});
    QCOMPARE(text.code, 0);
    // The plain output is compared character for character: table, id, place in brackets, text,
    // then a count line, which uses the singular for one match.
    QCOMPARE(text.out, QStringLiteral("node_deviations 1 [Node 10 / Zero Flow]: Zero Flow\n1 match\n"));
    // One digest check at the end covers all three runs of the command, both output forms
    // included.
    QCOMPARE(file_digest(path_), before);
}

TOLVANE_TEST_GUILESS_MAIN(TestStudySearch)
#include "test_study_search.moc"

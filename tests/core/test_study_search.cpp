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
    QString path;
    Connection p = env.new_project(QStringLiteral("Search.db"), &path);
    const qint64 node = insert_node(p, QStringLiteral("Node 10"), QStringLiteral("Ölfeed header")).value_or(0);
    insert_node_note(p, node, QStringLiteral("Élan review pending"));
    const qint64 deviation = insert_node_deviation(p, node, QStringLiteral("Zero Flow")).value_or(0);
    const qint64 cause = insert_cause(p, deviation, QStringLiteral("Pump trips")).value_or(0);
    insert_consequence(p, cause, QStringLiteral("Overpressure of V-1"));
    insert_safeguard(p, cause, QStringLiteral("Relief valve PSV-101"));
    insert_action_for_cause(p, cause, QStringLiteral("Install gauge"));
    insert_note_for_cause(p, cause, QStringLiteral("Café discussion"));
    insert_action(p, QStringLiteral("Order spare part"));
    insert_general_note(p, QStringLiteral("Naïve assumption on flows"));
    insert_participant(p, QStringLiteral("José Müller"), QStringLiteral("Lead"), QStringLiteral("Acme"), {}, {});
    const qint64 second = insert_node(p, QStringLiteral("Node 2"), QStringLiteral("Pump suction")).value_or(0);
    const qint64 other = insert_node_deviation(p, second, QStringLiteral("Reverse Flow")).value_or(0);
    insert_cause(p, other, QStringLiteral("Pump stops"));
    p.close();
    return path;
}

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
    QStringList lines;
    for (const SearchHit& h : hits)
        lines << QStringList{h.table, h.text, h.node.value_or(QStringLiteral("-")),
                             h.deviation.value_or(QStringLiteral("-"))}
                     .join(QLatin1Char('|'));
    return lines;
}

} // namespace

class TestStudySearch final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void finds_each_table_data();
    void finds_each_table();
    void folding_data();
    void folding();
    void marks_the_match_in_the_original_text_data();
    void marks_the_match_in_the_original_text();
    void hits_follow_the_worksheet_order();
    void limit_stops_early();
    void command_line_prints_json();

private:
    std::unique_ptr<test::TempEnvironment> env_;
    QString path_;
    StudySearchIndex index_;
};

void TestStudySearch::initTestCase()
{
    env_ = std::make_unique<test::TempEnvironment>();
    path_ = make_searchable_study(*env_);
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
    QTest::newRow("node name") << QStringLiteral("node 1") << QStringList{QStringLiteral("nodes|Node 10|Node 10|-")};
    QTest::newRow("node description, accent in the text")
        << QStringLiteral("olfeed") << QStringList{QStringLiteral("nodes|Ölfeed header|Node 10|-")};
    QTest::newRow("node note") << QStringLiteral("ELAN")
                               << QStringList{QStringLiteral("node_notes|Élan review pending|Node 10|-")};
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
    QTest::newRow("several tables") << QStringLiteral("pump")
                                    << QStringList{QStringLiteral("nodes|Pump suction|Node 2|-"),
                                                   QStringLiteral("causes|Pump stops|Node 2|Reverse Flow"),
                                                   QStringLiteral("causes|Pump trips|Node 10|Zero Flow")};
    QTest::newRow("spaces in the query collapse")
        << QStringLiteral("  pump   trips ") << QStringList{QStringLiteral("causes|Pump trips|Node 10|Zero Flow")};
    QTest::newRow("no match") << QStringLiteral("xylene") << QStringList{};
    QTest::newRow("blank query") << QStringLiteral("   ") << QStringList{};
}

void TestStudySearch::finds_each_table()
{
    QFETCH(QString, query);
    QFETCH(QStringList, hits);
    QCOMPARE(described(index_.search(query)), hits);
}

void TestStudySearch::folding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("ascii case") << QStringLiteral("Pump TRIPS") << QStringLiteral("pump trips");
    QTest::newRow("acute and umlaut") << QStringLiteral("José Müller") << QStringLiteral("jose muller");
    QTest::newRow("capital with accent") << QStringLiteral("ÉLAN Ölfeed") << QStringLiteral("elan olfeed");
    QTest::newRow("cedilla and tilde") << QStringLiteral("Façade São") << QStringLiteral("facade sao");
    QTest::newRow("no decomposition") << QStringLiteral("Ørsted Æ") << QStringLiteral("ørsted æ");
    QTest::newRow("ligature") << QStringLiteral("ﬁlter") << QStringLiteral("filter");
    QTest::newRow("greek case") << QStringLiteral("ΔP") << QStringLiteral("δp");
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
    QTest::newRow("match after an accent") << QStringLiteral("se mu") << QStringLiteral("sé Mü");
    QTest::newRow("at the start") << QStringLiteral("cafe") << QStringLiteral("Café");
    QTest::newRow("at the end") << QStringLiteral("psv-101") << QStringLiteral("PSV-101");
}

void TestStudySearch::marks_the_match_in_the_original_text()
{
    QFETCH(QString, query);
    QFETCH(QString, marked);
    const QList<SearchHit> hits = index_.search(query);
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
    QCOMPARE(index_.search(QStringLiteral("o"), 2).size(), 2);
    QCOMPARE(index_.search(QStringLiteral("o"), 0).size(), 0);
}

void TestStudySearch::command_line_prints_json()
{
    const QByteArray before = file_digest(path_);
    const test::CliResult r =
        test::run_cli({QStringLiteral("search"), path_, QStringLiteral("PÚMP T"), QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    const QJsonArray expected = QJsonDocument::fromJson(R"([
        {"table": "causes", "id": 1, "text": "Pump trips", "node": "Node 10", "deviation": "Zero Flow"}
    ])")
                                    .array();
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).array(), expected);

    const test::CliResult spare =
        test::run_cli({QStringLiteral("search"), path_, QStringLiteral("spare"), QStringLiteral("--json")});
    QCOMPARE(QJsonDocument::fromJson(spare.out.toUtf8()).array(),
             QJsonDocument::fromJson(R"([
        {"table": "actions", "id": 2, "text": "Order spare part", "node": null, "deviation": null}
    ])")
                 .array());

    const test::CliResult text = test::run_cli({QStringLiteral("search"), path_, QStringLiteral("zero")});
    QCOMPARE(text.code, 0);
    QCOMPARE(text.out, QStringLiteral("node_deviations 1 [Node 10 / Zero Flow]: Zero Flow\n1 match\n"));
    QCOMPARE(file_digest(path_), before);
}

TOLVANE_TEST_GUILESS_MAIN(TestStudySearch)
#include "test_study_search.moc"

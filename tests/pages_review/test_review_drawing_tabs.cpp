// The Review page's drawing tabs: the current node's drawings beside the worksheet, each pane made
// when its tab is first shown and released with the tab.
#include "core/db_operations.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"
#include "review_fixture.h"
#include "test_main.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"
#include "widgets/scroll_safe_combo_box.h"

#include <QFile>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

using namespace tolvane;
using test::ReviewFixture;

namespace {

// Resident memory (kB) and thread count of this process as the kernel reports them; -1 when unknown.
qint64 status_value(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

struct Study
{
    QList<qint64> nodes;
    QList<qint64> drawings;
};

// Node 1 links drawings A (no PDF), B and C, created in the order C, A, B so that ids and list order
// differ; node 2 links D; node 3 none.
Study make_study(const Connection& c)
{
    Study s;
    for (const char* name : {"Node 1", "Node 2", "Node 3"})
        s.nodes << insert_node(c, QString::fromLatin1(name), QString()).value_or(0);
    const qint64 dc =
        insert_drawing(c, QStringLiteral("C-3"), QString(), QString(), fixtures::numbered_pdf(1), 3).value_or(0);
    const qint64 da =
        insert_drawing(c, QStringLiteral("A-1"), QString(), QStringLiteral("Inlet"), std::nullopt, 1).value_or(0);
    const qint64 db = insert_drawing(c, QString(), QString(), QString(), fixtures::numbered_pdf(1), 2).value_or(0);
    const qint64 dd =
        insert_drawing(c, QStringLiteral("D-4"), QString(), QStringLiteral("Outlet"), fixtures::numbered_pdf(1))
            .value_or(0);
    s.drawings = {da, db, dc, dd};
    for (qint64 d : {da, db, dc})
        insert_node_drawing(c, s.nodes[0], d);
    insert_node_drawing(c, s.nodes[1], dd);
    return s;
}

QStringList tab_titles(const ReviewFixture& f)
{
    QStringList titles;
    for (int i = 0; i < f.review()->tabs()->count(); ++i)
        titles << f.review()->tabs()->tabText(i);
    return titles;
}

} // namespace

class TestReviewDrawingTabs final : public QObject
{
    Q_OBJECT

private slots:
    void tabs_follow_the_node();
    void panes_are_made_when_shown();
    void rotating_reports_its_direction_data();
    void rotating_reports_its_direction();
    void tool_bar_turn_is_the_page_turn_data();
    void tool_bar_turn_is_the_page_turn();
    void node_changes_release_panes();
};

void TestReviewDrawingTabs::tabs_follow_the_node()
{
    ReviewFixture f;
    Study s;
    f.open([&s](const Connection& c) { s = make_study(c); });
    // By drawing id: C (number, no title), then B (neither: its id); A has no PDF.
    QCOMPARE(tab_titles(f),
             (QStringList{QStringLiteral("Review"), QStringLiteral("C-3"),
                          QStringLiteral("Drawing %1").arg(s.drawings[1])}));
    QCOMPARE(f.review()->drawing_tab_ids(), (QList<qint64>{s.drawings[2], s.drawings[1]}));
    f.review()->node_selector()->setCurrentIndex(1);
    QCOMPARE(tab_titles(f), (QStringList{QStringLiteral("Review"), QStringLiteral("Outlet")}));
    f.review()->node_selector()->setCurrentIndex(2);
    QCOMPARE(tab_titles(f), QStringList{QStringLiteral("Review")});
    QVERIFY(f.review()->drawing_viewers().isEmpty());
}

void TestReviewDrawingTabs::panes_are_made_when_shown()
{
    ReviewFixture f;
    Study s;
    f.open([&s](const Connection& c) { s = make_study(c); });
    QCOMPARE(f.review()->drawing_viewers(), (QList<DrawingEditPane*>{nullptr, nullptr}));
    f.review()->tabs()->setCurrentIndex(2);
    const QList<DrawingEditPane*> panes = f.review()->drawing_viewers();
    QVERIFY(!panes[0]);
    QVERIFY(panes[1]);
    QCOMPARE(panes[1]->owner_id(), s.drawings[1]);
    QCOMPARE(panes[1]->owner_kind(), QStringLiteral("drawing"));
    QVERIFY(!panes[1]->multi_page());
    QVERIFY(panes[1]->viewer()->has_pdf());
    // Showing it again keeps the same pane.
    f.review()->tabs()->setCurrentIndex(0);
    f.review()->tabs()->setCurrentIndex(2);
    QCOMPARE(f.review()->drawing_viewers()[1], panes[1]);
    // Another node takes the tabs and their panes away.
    const QPointer<DrawingEditPane> gone = panes[1];
    f.review()->tabs()->setCurrentIndex(0);
    f.review()->node_selector()->setCurrentIndex(1);
    QVERIFY(gone.isNull());
}

void TestReviewDrawingTabs::rotating_reports_its_direction_data()
{
    QTest::addColumn<int>("degrees");
    QTest::addColumn<QString>("message");
    QTest::newRow("clockwise") << 90 << QStringLiteral("Drawing rotated clockwise successfully");
    QTest::newRow("anti-clockwise") << -90 << QStringLiteral("Drawing rotated anti-clockwise successfully");
}

void TestReviewDrawingTabs::rotating_reports_its_direction()
{
    QFETCH(int, degrees);
    QFETCH(QString, message);
    ReviewFixture f;
    Study s;
    f.open([&s](const Connection& c) { s = make_study(c); });
    f.review()->tabs()->setCurrentIndex(1);
    DrawingEditPane* pane = f.review()->drawing_viewers().value(0);
    QVERIFY(pane);
    f.review()->rotate_drawing(s.drawings[2], pane, degrees);
    QCOMPARE(f.app->statusBar()->currentMessage(), message);
    const QByteArray stored = get_drawing_pdf(f.db(), s.drawings[2]).value_or(QByteArray());
    QCOMPARE(pdf_page_sizes(stored), (QList<QSizeF>{QSizeF(792, 612)}));

    // A turn the file refuses is reported and changes nothing.
    exec(f.db(),
         QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON drawings BEGIN SELECT "
                        "RAISE(ABORT, 'refused by test'); END"));
    f.app->statusBar()->clearMessage();
    f.review()->rotate_drawing(s.drawings[2], pane, degrees);
    QCOMPARE(get_drawing_pdf(f.db(), s.drawings[2]).value_or(QByteArray()), stored);
    QVERIFY(f.app->statusBar()->currentMessage().isEmpty());
    const QList<message_box::Shown> warnings = f.hook.shown_of(message_box::Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Rotation Error"));
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to rotate drawing: ")));
}

void TestReviewDrawingTabs::tool_bar_turn_is_the_page_turn_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");
    QTest::newRow("clockwise") << QStringLiteral("action_rotate_clockwise")
                               << QStringLiteral("Drawing rotated clockwise successfully");
    QTest::newRow("anti-clockwise") << QStringLiteral("action_rotate_anticlockwise")
                                    << QStringLiteral("Drawing rotated anti-clockwise successfully");
}

// A tab's own turn buttons do what the drawing menu does: the same message, and a failure logged
// under the page's unit and function.
void TestReviewDrawingTabs::tool_bar_turn_is_the_page_turn()
{
    QFETCH(QString, action);
    QFETCH(QString, message);
    ReviewFixture f;
    Study s;
    f.open([&s](const Connection& c) { s = make_study(c); });
    f.review()->tabs()->setCurrentIndex(1);
    DrawingEditPane* pane = f.review()->drawing_viewers().value(0);
    QVERIFY(pane);
    QAction* turn = pane->findChild<QAction*>(action);
    QVERIFY(turn);
    turn->trigger();
    QCOMPARE(f.app->statusBar()->currentMessage(), message);
    const QByteArray stored = get_drawing_pdf(f.db(), s.drawings[2]).value_or(QByteArray());
    QCOMPARE(pdf_page_sizes(stored), (QList<QSizeF>{QSizeF(792, 612)}));

    exec(f.db(),
         QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON drawings BEGIN SELECT "
                        "RAISE(ABORT, 'refused by test'); END"));
    f.app->statusBar()->clearMessage();
    turn->trigger();
    QCOMPARE(get_drawing_pdf(f.db(), s.drawings[2]).value_or(QByteArray()), stored);
    QVERIFY(f.app->statusBar()->currentMessage().isEmpty());
    const QList<message_box::Shown> warnings = f.hook.shown_of(message_box::Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Rotation Error"));
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to rotate drawing: ")));
    QCOMPARE(scalar_text(f.db(),
                         QStringLiteral("SELECT unit || ' ' || function FROM errorlogs ORDER BY id DESC LIMIT 1")),
             std::optional<QString>(QStringLiteral("review_view rotate_drawing")));
    QCOMPARE(scalar_int(f.db(), QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE unit = 'DrawingEditPane'")),
             std::optional<qint64>(0));
}

// Every node change makes and shows new panes; their documents, render threads and memory must go
// with the tabs. Resident memory after 100 changes stays within 20 MB of that after 10, and the
// thread count returns to where it was.
void TestReviewDrawingTabs::node_changes_release_panes()
{
    ReviewFixture f;
    f.open([](const Connection& c) {
        const qint64 first = insert_node(c, QStringLiteral("Node 1"), QString()).value_or(0);
        const qint64 second = insert_node(c, QStringLiteral("Node 2"), QString()).value_or(0);
        for (int i = 0; i < 5; ++i) {
            const QByteArray sheet = fixtures::make_pdf(
                {{"[0 0 2384 1684]", {}, 0, fixtures::drawing_sheet_content(i, 2384, 1684, 400), {}}});
            const qint64 d =
                insert_drawing(c, QStringLiteral("PID-%1").arg(i), QString(), QString(), sheet).value_or(0);
            insert_node_drawing(c, i % 2 == 0 ? first : second, d);
            insert_node_drawing(c, i % 2 == 0 ? second : first, d);
        }
    });
    QTabWidget* tabs = f.review()->tabs();
    const auto show_all_tabs = [&] {
        for (int i = 1; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QTest::qWait(5);
        }
        tabs->setCurrentIndex(0);
    };
    const auto change_node = [&](int n) {
        f.review()->node_selector()->setCurrentIndex(n % 2);
        show_all_tabs();
    };
    QTest::qWait(200);
    const qint64 threads_before = status_value("Threads:");
    for (int n = 1; n <= 10; ++n)
        change_node(n);
    QTest::qWait(200);
    const qint64 rss_after_10 = status_value("VmRSS:");
    for (int n = 11; n <= 100; ++n)
        change_node(n);
    // The last node's tabs go too, so that only threads of the panes still shown could remain.
    f.review()->node_selector()->setCurrentIndex(-1);
    QTRY_COMPARE_WITH_TIMEOUT(status_value("Threads:"), threads_before, 10000);
    const qint64 rss_after_100 = status_value("VmRSS:");
    qInfo("threads before %lld; resident memory after 10 node changes %lld kB, after 100 %lld kB (+%lld kB)",
          threads_before, rss_after_10, rss_after_100, rss_after_100 - rss_after_10);
    QVERIFY(rss_after_10 > 0);
#ifndef __SANITIZE_ADDRESS__
    // (AddressSanitizer keeps freed memory in quarantine: resident size says nothing there, and
    // its leak check at exit covers what this measures.)
    QVERIFY2(rss_after_100 - rss_after_10 <= 20 * 1024,
             qPrintable(QStringLiteral("grew by %1 kB").arg(rss_after_100 - rss_after_10)));
#endif
}

TOLVANE_TEST_MAIN(TestReviewDrawingTabs)
#include "test_review_drawing_tabs.moc"

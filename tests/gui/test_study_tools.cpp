// Tools > Check Study and Search Study in the running program: the panel's kinds and counts, and
// that choosing a finding or a search result opens the owning page with the row selected.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "dialogs/study_check_dialog.h"
#include "dialogs/study_search_dialog.h"
#include "test_main.h"
#include "test_support.h"
#include "views/actions_manager.h"
#include "views/review_manager.h"
#include "widgets/message_box.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

using Sheet = ReviewManager::Sheet;

// Builds a small study with known records, opens it in a real ReviewApp window and drives the
// check and search dialogs through actions and key presses. Fixture::open seeds the database and
// keeps the new ids in Ids. A data-driven test then picks a finding or a hit, and compares the
// page index and the id in the selected row with the stored one. Page 7 holds several sheets, so
// its tables come from review_manager through review_table, while tables of other pages are found
// by object name through table_of.
struct Ids
{
    qint64 node = 0, deviation = 0, cause = 0, consequence = 0, note = 0, action = 0, bob = 0;
};

// Member order matters: members are destroyed in reverse, so the window goes before the message
// box hook and the temporary environment it was opened in.
struct Fixture
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    std::unique_ptr<ReviewApp> app;
    Ids ids;

    void open()
    {
        // The extra rows go in through a separate connection that is closed before the window
        // opens the file, so the program meets them as stored data. A failed insert leaves its id
        // at 0.
        const QString study = test::make_small_study(env, QStringLiteral("study.db"));
        {
            Connection c = Connection::open(study);
            ids.node = insert_node(c, QStringLiteral("Node 2"), {}).value_or(0);
            ids.deviation = insert_node_deviation(c, ids.node, QStringLiteral("No Flow")).value_or(0);
            ids.cause = insert_cause(c, ids.deviation, QStringLiteral("Pump trips")).value_or(0);
            // This cause gets a consequence, so it is not the one reported as lacking one; that
            // finding comes from a cause make_small_study wrote.
            ids.consequence =
                insert_consequence(c, ids.cause, QStringLiteral("Overpressure of the vessel")).value_or(0);
            insert_safeguard(c, ids.cause, QStringLiteral("PSV on discharge"));
            ids.note = insert_note_for_cause(c, ids.cause, QStringLiteral("Café talk about it")).value_or(0);
            ids.action = insert_action(c, QStringLiteral("Order spare seal")).value_or(0);
            // Bob is given no attendance, which makes him the participant never present.
            ids.bob = insert_participant(c, QStringLiteral("Bob"), {}, {}, {}, {}).value_or(0);
            c.close();
        }
        app = std::make_unique<ReviewApp>();
        app->resize(1280, 800);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->_open_recent_file(study);
        // Drops whatever was shown during opening, so that a later look at shown() covers only
        // what the test itself caused.
        hook.clear_shown();
    }

    QTableWidget* table_of(int page, const QString& name) const
    {
        // Page 7 has no single table to look up by name here; callers use review_table for it, and
        // current_id turns a null table into -1.
        if (page == 7)
            return nullptr;
        return app->stacked_widget->widget(page)->findChild<QTableWidget*>(name);
    }
};

// Reads the id from the text of column 0 in the current row. A null table, no current row or an
// empty cell gives -1, which matches neither a real id nor the 0 of a failed insert.
qint64 current_id(const QTableWidget* table)
{
    if (!table || table->currentRow() < 0 || !table->item(table->currentRow(), 0))
        return -1;
    return table->item(table->currentRow(), 0)->text().toLongLong();
}

QTableWidget* review_table(ReviewApp* app, const QString& sheet)
{
    // The keys must match the sheet names in the data rows, because value() returns a default
    // Sheet for a name that is not listed.
    static const QHash<QString, Sheet> sheets{{QStringLiteral("deviations"), Sheet::Deviations},
                                              {QStringLiteral("causes"), Sheet::Causes},
                                              {QStringLiteral("consequences"), Sheet::Consequences},
                                              {QStringLiteral("notes"), Sheet::Notes}};
    return app->review_manager->table(sheets.value(sheet));
}

} // namespace

// A slot ending in _data supplies the rows for the test of the same name. Each test body builds
// its own Fixture, so no study or window carries over between rows.
class TestStudyTools final : public QObject
{
    Q_OBJECT

private slots:
    void check_panel_lists_kinds_with_counts();
    void choosing_a_finding_opens_its_row_data();
    void choosing_a_finding_opens_its_row();
    void search_results_open_their_row_data();
    void search_results_open_their_row();
    void search_sees_an_edit_made_meanwhile();
};

void TestStudyTools::check_panel_lists_kinds_with_counts()
{
    Fixture f;
    f.open();
    f.app->findChild<QAction*>(QStringLiteral("action_check_study"))->trigger();
    auto* dialog = f.app->findChild<StudyCheckDialog*>();
    QVERIFY(dialog && dialog->isVisible());
    QStringList groups;
    for (int i = 0; i < dialog->tree()->topLevelItemCount(); ++i)
        groups << dialog->tree()->topLevelItem(i)->text(0);
    // The number in brackets is the count of findings in the group. The joined group names are
    // printed on failure, to show what the panel held instead.
    QVERIFY2(groups.contains(QStringLiteral("Causes without consequences (1)")), qPrintable(groups.join(u'|')));
    QVERIFY2(groups.contains(QStringLiteral("Participants never present (1)")), qPrintable(groups.join(u'|')));
    QVERIFY2(groups.contains(QStringLiteral("Actions linked to no cause (1)")), qPrintable(groups.join(u'|')));
    // Findings are reduced to their distinct kinds, so three findings of two kinds call for two
    // groups. A kind split over two groups, or an empty extra group, fails here.
    QCOMPARE(dialog->tree()->topLevelItemCount(), [&] {
        QSet<QString> kinds;
        for (const StudyFinding& finding : dialog->findings())
            kinds.insert(finding.kind);
        return int(kinds.size());
    }());
    // The results belong in the panel alone; a message box shown by the check would fail this.
    QVERIFY(f.hook.shown().isEmpty());
}

void TestStudyTools::choosing_a_finding_opens_its_row_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("table"); // a Review sheet, or a page's table
    QTest::addColumn<QString>("record"); // which fixture id is selected
    QTest::newRow("cause") << u"cause_without_consequence"_s << 7 << u"causes"_s << u"first cause"_s;
    QTest::newRow("consequence") << u"unrated_consequence"_s << 7 << u"consequences"_s << u"consequence"_s;
    QTest::newRow("action") << u"action_unlinked"_s << 8 << u"actions_table"_s << u"action"_s;
    QTest::newRow("participant") << u"participant_never_present"_s << 2 << u"participants_table"_s << u"bob"_s;
}

void TestStudyTools::choosing_a_finding_opens_its_row()
{
    QFETCH(QString, kind);
    QFETCH(int, page);
    QFETCH(QString, table);
    QFETCH(QString, record);
    Fixture f;
    f.open();
    // Built after open(), when the ids exist. The small study was written before the fixture added
    // its own cause, so the lowest cause id belongs to the small study.
    const QHash<QString, qint64> records{{u"first cause"_s,
                                          scalar_int(f.app->project_db, u"SELECT MIN(id) FROM causes"_s).value_or(0)},
                                         {u"consequence"_s, f.ids.consequence},
                                         {u"action"_s, f.ids.action},
                                         {u"bob"_s, f.ids.bob}};
    f.app->findChild<QAction*>(QStringLiteral("action_check_study"))->trigger();
    auto* dialog = f.app->findChild<StudyCheckDialog*>();
    QTreeWidgetItem* chosen = nullptr;
    for (int i = 0; i < dialog->tree()->topLevelItemCount() && !chosen; ++i) {
        QTreeWidgetItem* group = dialog->tree()->topLevelItem(i);
        // Groups are matched by the kind stored under UserRole, not by their caption, which also
        // carries a count. The first finding of the group is taken.
        if (group->data(0, Qt::UserRole).toString() == kind)
            chosen = group->child(0);
    }
    QVERIFY(chosen);
    dialog->tree()->setCurrentItem(chosen);
    dialog->tree()->setFocus();
    // Return goes to the focused tree with the finding current, so this covers choosing by
    // keyboard.
    QTest::keyClick(dialog->tree(), Qt::Key_Return);
    QCOMPARE(f.app->stacked_widget->currentIndex(), page);
    QTableWidget* shown = page == 7 ? review_table(f.app.get(), table) : f.table_of(page, table);
    QCOMPARE(current_id(shown), records.value(record));
}

void TestStudyTools::search_results_open_their_row_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("record");
    // Typed in capitals without the accent, this must still find "Café talk about it", so both
    // case and accents are ignored.
    QTest::newRow("review note, accent folded") << u"CAFE"_s << u"Node 2 / No Flow"_s << 7 << u"notes"_s << u"note"_s;
    QTest::newRow("consequence") << u"overpress"_s << u"Node 2 / No Flow"_s << 7 << u"consequences"_s
                                 << u"consequence"_s;
    QTest::newRow("deviation") << u"no flow"_s << u"Node 2 / No Flow"_s << 7 << u"deviations"_s << u"deviation"_s;
    // An action on no cause and a participant sit under no node, so they are grouped apart from
    // the node and deviation headings.
    QTest::newRow("action on no cause") << u"spare"_s << u"Elsewhere in the study"_s << 8 << u"actions_table"_s
                                        << u"action"_s;
    QTest::newRow("participant") << u"bob"_s << u"Elsewhere in the study"_s << 2 << u"participants_table"_s << u"bob"_s;
}

void TestStudyTools::search_results_open_their_row()
{
    QFETCH(QString, typed);
    QFETCH(QString, group);
    QFETCH(int, page);
    QFETCH(QString, table);
    QFETCH(QString, record);
    Fixture f;
    f.open();
    const QHash<QString, qint64> records{{u"note"_s, f.ids.note},
                                         {u"consequence"_s, f.ids.consequence},
                                         {u"deviation"_s, f.ids.deviation},
                                         {u"action"_s, f.ids.action},
                                         {u"bob"_s, f.ids.bob}};
    // The shortcut is sent to the main window, which is activated first so that Ctrl+Shift+F can
    // reach its action.
    f.app->activateWindow();
    QTest::keyClick(f.app.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    auto* dialog = f.app->findChild<StudySearchDialog*>();
    QVERIFY(dialog && dialog->isVisible());
    QTest::keyClicks(dialog->box(), typed);
    // Exactly one hit is required before first() is called, and it also makes the row opened by
    // Return unambiguous.
    QCOMPARE(dialog->hits().size(), 1);
    QCOMPARE(dialog->results()->topLevelItem(0)->text(0), group);
    const SearchHit& hit = dialog->hits().first();
    // The marked part must be the stored text, not the typed text. For "spare" in "Order spare
    // seal" the match starts at 6 with length 5, so the snippet has to contain ">spare</span>".
    QVERIFY2(search_snippet_html(hit).contains(QStringLiteral(">") +
                                               hit.text.mid(hit.match_start, hit.match_length).toHtmlEscaped() +
                                               QStringLiteral("</span>")),
             qPrintable(search_snippet_html(hit)));
    // Return is pressed in the search box itself, without first selecting a result.
    QTest::keyClick(dialog->box(), Qt::Key_Return);
    QCOMPARE(f.app->stacked_widget->currentIndex(), page);
    QTableWidget* shown = page == 7 ? review_table(f.app.get(), table) : f.table_of(page, table);
    QCOMPARE(current_id(shown), records.value(record));
    // Review sheets depend on the current node, so the right row must also come with Node 2
    // chosen.
    if (page == 7)
        QCOMPARE(f.app->review_manager->current_node_id(), std::optional<qint64>(f.ids.node));
}

void TestStudyTools::search_sees_an_edit_made_meanwhile()
{
    Fixture f;
    f.open();
    f.app->findChild<QAction*>(QStringLiteral("action_search_study"))->trigger();
    auto* dialog = f.app->findChild<StudySearchDialog*>();
    QTest::keyClicks(dialog->box(), u"xylene"_s);
    // No hit at first proves that the later one comes from the row inserted while the dialog was
    // open.
    QCOMPARE(dialog->hits().size(), 0);
    QVERIFY(insert_cause(f.app->project_db, f.ids.deviation, QStringLiteral("Xylene carry-over")));
    // Emptying and retyping the box makes the dialog search again; the result must reflect the
    // database now, not the state when the dialog opened.
    dialog->box()->clear();
    QTest::keyClicks(dialog->box(), u"xylene"_s);
    QCOMPARE(dialog->hits().size(), 1);
    QCOMPARE(dialog->hits().first().table, u"causes"_s);
}

// The test class is declared in this source file, so its moc output has to be included here as
// well.
TOLVANE_TEST_MAIN(TestStudyTools)
#include "test_study_tools.moc"

// The Nodes page driven as a user drives it: the node selector and its order, typing deviations and
// notes into blank rows, copying a deviation list, reordering, deleting, the name and description
// fields and the drawing check boxes. Every check reads the project file back.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "test_main.h"
#include "test_support.h"
#include "views/nodes_deviation_list_dialog.h"
#include "views/nodes_manager.h"
#include "widgets/message_box.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tolvane;
using message_box::Kind;

namespace {

// Both numbers go to show_view, and enter_page also compares NODES_PAGE with the current index of
// stacked_widget. They must follow the page order there, or the tests would drive another page.
constexpr int NODES_PAGE = 6;
constexpr int OTHER_PAGE = 2; // a page that writes nothing on leaving

// Acts on the active modal dialog or popup whenever one appears; `act` returns true once it has
// dealt with the widget.
class ModalAnswerer final : public QObject
{
public:
    // Create the answerer before the action that opens the dialog. That call blocks in the
    // dialog's own event loop, where this timer still fires. The object must stay alive until
    // then, since destroying it stops the timer.
    explicit ModalAnswerer(std::function<bool(QWidget*)> act)
        : act_(std::move(act))
    {
        // An open menu is a popup and not a modal widget, so popups are looked up first and
        // dialogs second.
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* widget = QApplication::activePopupWidget();
            if (!widget)
                widget = QApplication::activeModalWidget();
            // When `act_` returns false the widget stays open and is offered again on the next 10
            // ms tick. Only widgets that were dealt with are counted.
            if (widget && act_(widget))
                ++seen;
        });
        timer_.start(10);
    }

    // Tests compare this with 1 to prove that the dialog really opened, or with 0 to prove that it
    // did not. Without that check, an action that opened nothing could pass unnoticed.
    int seen = 0;

private:
    std::function<bool(QWidget*)> act_;
    QTimer timer_;
};

// Fills in the "Add Node" input dialog (or cancels it when `name` is null).
std::unique_ptr<ModalAnswerer> answer_add_node(const std::optional<QString>& name, QString* title = nullptr,
                                               QString* label = nullptr)
{
    // Captured by copy, because the lambda runs after this function has returned. `title` and
    // `label` are copied as pointers, so the caller's strings must outlive the answerer.
    return std::make_unique<ModalAnswerer>([=](QWidget* widget) {
        auto* dialog = qobject_cast<QInputDialog*>(widget);
        if (!dialog)
            return false;
        if (title)
            *title = dialog->windowTitle();
        if (label)
            *label = dialog->labelText();
        // A null name cancels, while a blank one such as "   " is still accepted. That keeps the
        // two ways of adding nothing apart.
        if (name) {
            dialog->setTextValue(*name);
            dialog->accept();
        } else {
            dialog->reject();
        }
        return true;
    });
}

// Reads the list dialog's offered names, then picks `choose` (or cancels when it is empty).
std::unique_ptr<ModalAnswerer> answer_list_dialog(const QString& choose, QStringList* offered = nullptr)
{
    // The `offered` pointer is copied too, so the list it points to must stay alive as long as the
    // answerer.
    return std::make_unique<ModalAnswerer>([=](QWidget* widget) {
        auto* dialog = qobject_cast<NodesDeviationListDialog*>(widget);
        if (!dialog)
            return false;
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("deviation_list_combo"));
        QStringList names;
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i);
        // Stored before the dialog is closed by either route, so a test can cancel and still check
        // which lists were on offer.
        if (offered)
            *offered = names;
        // The match is exact and case-sensitive, and gives -1 for a name that is not offered. That
        // case rejects the dialog as well, so the test goes on to its own checks instead of
        // waiting in an open dialog.
        const int index = static_cast<int>(names.indexOf(choose));
        if (choose.isEmpty() || index < 0) {
            dialog->reject();
        } else {
            combo->setCurrentIndex(index);
            dialog->accept();
        }
        return true;
    });
}

QStringList selector_texts(const QComboBox* selector)
{
    QStringList texts;
    for (int i = 0; i < selector->count(); ++i)
        texts << selector->itemText(i);
    return texts;
}

// The texts keep the order in which get_node_deviations returns them. Tests compare whole lists,
// so this checks the order as well as the content.
QStringList deviation_texts(const Connection& project, qint64 node_id)
{
    QStringList texts;
    for (const NodeDeviation& deviation : get_node_deviations(project, node_id))
        texts << deviation.deviation_text;
    return texts;
}

QList<qint64> deviation_orders(const Connection& project, qint64 node_id)
{
    QList<qint64> orders;
    // A null order becomes -1, which is in none of the expected lists, so a row stored without an
    // order fails the comparison.
    for (const NodeDeviation& deviation : get_node_deviations(project, node_id))
        orders << deviation.display_order.value_or(-1);
    return orders;
}

// Column 1 holds the text in each table this is used on. A cell without an item reads as an empty
// string, so a trailing blank row appears as one extra QString() in the expected lists.
QStringList table_texts(const QTableWidget* table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, 1) ? table->item(row, 1)->text() : QString());
    return texts;
}

// One main window with one project open, showing the Nodes page after `prepare` has written to the
// project file.
class NodesFixture
{
public:
    NodesFixture()
        : env(test::TempEnvironment::Assets::None)
    {
        QString path;
        // The connection used to create the project is closed at once. Only the path is kept, and
        // the app then opens the file itself.
        env.new_project(QStringLiteral("study.db"), &path).close();
        app = std::make_unique<ReviewApp>();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->activateWindow();
        // Keyboard focus only takes effect in the active window. The typing tests use
        // QApplication::focusWidget() and hasFocus(), so they depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
        // The file answer has to be set before the action is triggered, because the action asks
        // for the file while it runs.
        hook.answer_file(path);
        app->findChild<QAction*>(QStringLiteral("action_open"))->trigger();
        QVERIFY(app->has_project());
        // Leaving the Project page writes its form back; do it now, before a test writes to the file.
        app->show_view(OTHER_PAGE);
        // Drops whatever was shown while opening the project, so that shown() in a test holds only
        // what the test itself caused.
        hook.clear_shown();
    }

    // Two databases are in play: nodes, deviations, notes, drawings and project_info are in the
    // project, while the default deviation lists are in the main database. Both accessors use the
    // app's own connections.
    Connection project() const { return app->project_db; }
    Connection main() const { return app->db_connection; }

    // Enters the Nodes page the way the sidebar does (leaving it first when it is shown).
    void enter_page()
    {
        // Going to the page again makes it read the project file afresh and select the first node,
        // which nodes_in_natural_order relies on for its second check.
        if (app->stacked_widget->currentIndex() == NODES_PAGE)
            app->show_view(OTHER_PAGE);
        app->show_view(NODES_PAGE);
        // With the message cleared, a later status() can only come from what the test does next.
        // That is why an empty status can prove that nothing was saved or deleted.
        app->statusBar()->clearMessage();
    }

    template <class T>
    T* find(const char* name) const
    {
        // Looks up by object name, below the Nodes page only, and returns null when no child has
        // both that name and type T.
        return app->nodes_page->findChild<T*>(QString::fromLatin1(name));
    }
    QComboBox* selector() const { return find<QComboBox>("node_selector"); }
    QLineEdit* name_edit() const { return find<QLineEdit>("node_name_edit"); }
    QTextEdit* description_edit() const { return find<QTextEdit>("node_description_edit"); }
    QTableWidget* deviations() const { return find<QTableWidget>("deviations_table"); }
    QTableWidget* notes() const { return find<QTableWidget>("node_notes_table"); }
    QTableWidget* drawings() const { return find<QTableWidget>("drawings_table"); }
    QString status() const { return app->statusBar()->currentMessage(); }

    // Writes straight to the database, so the page shows the node only after enter_page. Returns
    // -1 when the insert gives no id.
    qint64 add_node(const QString& name)
    {
        return insert_node(project(), name, QString()).value_or(-1);
    }

    // Members are destroyed in reverse order: first the app, then the message hook, then the
    // temporary environment. Keep this order, so the window is gone before the things it runs on.
    test::TempEnvironment env;
    message_box::TestHook hook;
    std::unique_ptr<ReviewApp> app;
};

// True while a cell editor is open on the table's current cell.
bool editing(const QTableWidget* table)
{
    // indexWidget also returns an open cell editor. The result is meaningful only for cells
    // without a widget of their own, such as the text column, and not for the check box cells of
    // the drawings table.
    return table->indexWidget(table->currentIndex()) != nullptr;
}

// Types `text` into the table's blank row as a user does: the first key opens the editor, the rest
// goes to the editor, Enter commits and moves on.
void type_row(QTableWidget* table, const QString& text)
{
    // The caller chooses the row with setCurrentCell beforehand. For "High flow" the table itself
    // receives "H", which opens the editor with that letter, and the editor then receives "igh
    // flow".
    table->setFocus();
    if (!text.isEmpty()) {
        QTest::keyClick(table, text.at(0).toLatin1());
        // The rest must wait for the editor, since until it opens the focus widget is still the
        // table.
        QTRY_VERIFY(editing(table));
        QTest::keyClicks(QApplication::focusWidget(), text.mid(1));
    }
    // Return goes to whatever has the focus: the editor after typing, or the table itself when
    // `text` is empty.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus `_data`. Every test
// builds its own NodesFixture, so each row starts with a fresh project and window and no row
// depends on another.
class TestNodesPage final : public QObject
{
    Q_OBJECT

private slots:
    void nodes_in_natural_order_data();
    void nodes_in_natural_order();
    void typing_rows_with_enter_data();
    void typing_rows_with_enter();
    void add_from_list_data();
    void add_from_list();
    void review_type_filter_data();
    void review_type_filter();
    void move_deviation_data();
    void move_deviation();
    void delete_key_data();
    void delete_key();
    void context_menu_data();
    void context_menu();
    void delete_node_data();
    void delete_node();
    void name_and_description_data();
    void name_and_description();
    void drawing_ticks_stored_at_once();
};

void TestNodesPage::nodes_in_natural_order_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<std::optional<QString>>("typed"); // null: the dialog is cancelled
    QTest::addColumn<QStringList>("after_add");
    QTest::addColumn<QStringList>("after_reentry");

    // Case is ignored and digits compare by value. A plain string comparison would put "Node 10"
    // before "Node 2", and "node 1" after both.
    const QStringList numbered{QStringLiteral("node 1"), QStringLiteral("Node 2"), QStringLiteral("Node 10")};
    QTest::newRow("numbers compare as numbers")
        << QStringList{QStringLiteral("Node 10"), QStringLiteral("Node 2"), QStringLiteral("node 1")}
        << std::optional<QString>(QStringLiteral("Node 3"))
        << (numbered + QStringList{QStringLiteral("Node 3")})
        << QStringList{QStringLiteral("node 1"), QStringLiteral("Node 2"), QStringLiteral("Node 3"), QStringLiteral("Node 10")};
    // "A" sorts before "B" and "C" but is appended, so the selector shows B, C, A until the page
    // is entered again and shows A, B, C.
    QTest::newRow("new node last until re-entry")
        << QStringList{QStringLiteral("C"), QStringLiteral("B")} << std::optional<QString>(QStringLiteral("A"))
        << QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}
        << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    QTest::newRow("first node of a project")
        << QStringList{} << std::optional<QString>(QStringLiteral("P-101")) << QStringList{QStringLiteral("P-101")}
        << QStringList{QStringLiteral("P-101")};
    QTest::newRow("blank name adds nothing")
        << QStringList{QStringLiteral("B")} << std::optional<QString>(QStringLiteral("   "))
        << QStringList{QStringLiteral("B")} << QStringList{QStringLiteral("B")};
    QTest::newRow("cancel adds nothing")
        << QStringList{QStringLiteral("B")} << std::optional<QString>() << QStringList{QStringLiteral("B")}
        << QStringList{QStringLiteral("B")};
}

void TestNodesPage::nodes_in_natural_order()
{
    QFETCH(QStringList, existing);
    QFETCH(std::optional<QString>, typed);
    QFETCH(QStringList, after_add);
    QFETCH(QStringList, after_reentry);

    NodesFixture f;
    for (const QString& name : existing)
        f.add_node(name);
    f.enter_page();
    // Entering the page selects the first node. An empty selector has no current item, which Qt
    // reports as -1.
    QCOMPARE(f.selector()->currentIndex(), existing.isEmpty() ? -1 : 0);

    QString title;
    QString label;
    // Has to exist before the click, because click() does not return until the input dialog is
    // closed.
    const auto answerer = answer_add_node(typed, &title, &label);
    f.find<QPushButton>("add_node_button")->click();
    QCOMPARE(answerer->seen, 1);
    QCOMPARE(title, QStringLiteral("Add Node"));
    QCOMPARE(label, QStringLiteral("Enter node name:"));

    QCOMPARE(selector_texts(f.selector()), after_add);
    // Derived from the sizes: 4 entries after 3 existing means a node was added, while 1 after 1
    // is the blank or cancelled case.
    const bool added = after_add.size() > existing.size();
    // Compares the file with the selector, so a node that is only displayed or only stored is
    // caught.
    QCOMPARE(test::count_rows(f.project(), QStringLiteral("nodes")), qint64(after_add.size()));
    if (added) {
        // The new node is appended and selected at once, so its index is the last one: 3 when
        // there are 4 entries.
        QCOMPARE(f.selector()->currentIndex(), int(after_add.size()) - 1);
        QCOMPARE(f.name_edit()->text(), *typed);
        QCOMPARE(f.status(), QStringLiteral("Node added"));
        QVERIFY(f.name_edit()->isEnabled());
        QCOMPARE(f.deviations()->rowCount(), 1); // the blank row of the new node
    } else {
        QVERIFY(f.status().isEmpty());
    }

    f.enter_page();
    QCOMPARE(selector_texts(f.selector()), after_reentry);
    QCOMPARE(f.selector()->currentIndex(), 0);
}

void TestNodesPage::typing_rows_with_enter_data()
{
    QTest::addColumn<QString>("table_name");
    QTest::newRow("deviations") << QStringLiteral("deviations_table");
    QTest::newRow("notes") << QStringLiteral("node_notes_table");
}

void TestNodesPage::typing_rows_with_enter()
{
    QFETCH(QString, table_name);

    NodesFixture f;
    const qint64 node = f.add_node(QStringLiteral("Feed pump"));
    f.enter_page();
    // The pointer is used again after the second enter_page, so the test relies on the page
    // refilling this table and not replacing it.
    auto* table = f.app->nodes_page->findChild<QTableWidget*>(table_name);
    const bool deviations = table == f.deviations();
    // Reads the file on each call, so every comparison sees what is stored at that moment. A null
    // note text counts as empty.
    const auto stored = [&] {
        QStringList texts;
        if (deviations)
            return deviation_texts(f.project(), node);
        for (const NodeNote& note : get_node_notes(f.project(), node))
            texts << note.note_text.value_or(QString());
        return texts;
    };
    QCOMPARE(table->rowCount(), 1);

    // Column 1 is the text column. The only row so far is the blank one, at index 0.
    table->setCurrentCell(0, 1);
    type_row(table, QStringLiteral("High flow"));
    // Enter opened the editor on the new blank row, so the next entry is typed straight away.
    QTRY_VERIFY(editing(table));
    // "High flow" was committed in row 0, and the cursor has moved to the blank row below it.
    QCOMPARE(table->currentRow(), 1);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("No flow "));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(editing(table));
    // Blank and whitespace-only entries store nothing.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("   "));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Escape closes an editor without committing, so nothing more is stored before the comparison.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    QCOMPARE(stored(), (QStringList{QStringLiteral("High flow"), QStringLiteral("No flow ")})); // as typed
    // The first stored deviation gets order 1 and the next gets 2, following the order of typing.
    if (deviations)
        QCOMPARE(deviation_orders(f.project(), node), (QList<qint64>{1, 2}));
    // A stored row must have some text in its first column. The exact text is not checked here.
    QVERIFY(!table->item(0, 0)->text().isEmpty());
    QVERIFY(!table->item(1, 0)->text().isEmpty());
    // A lower limit and not an exact count: the two stored rows plus at least one blank row to
    // type into.
    QVERIFY(table->rowCount() >= 3);

    // Emptying a stored row stores an empty text on this page.
    table->item(0, 1)->setText(QString());
    // The row is kept, not deleted. The file still holds two entries, and the first is now an
    // empty string.
    QCOMPARE(stored(), (QStringList{QString(), QStringLiteral("No flow ")}));

    f.enter_page();
    // After re-entry there are exactly three rows: the emptied one, "No flow " and one blank row.
    QCOMPARE(table_texts(table), (QStringList{QString(), QStringLiteral("No flow "), QString()}));
}

void TestNodesPage::add_from_list_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<qint64>>("orders");
    QTest::addColumn<QString>("status");

    const QStringList existing{QStringLiteral("Less flow"), QStringLiteral("No flow")};
    // New orders continue from the highest one stored, 7, giving 8, 9 and 10. They follow neither
    // the row count nor the list's own orders 1 to 3. "No flow" is already there and is added a
    // second time, so duplicates are not skipped.
    QTest::newRow("three after order 7")
        << QStringList{QStringLiteral("No flow"), QStringLiteral("More flow"), QStringLiteral("Reverse flow")} << true
        << (existing + QStringList{QStringLiteral("No flow"), QStringLiteral("More flow"), QStringLiteral("Reverse flow")})
        << QList<qint64>{3, 7, 8, 9, 10} << QStringLiteral("Added 3 deviation(s) from list");
    // Accepting an empty list still reports its count of 0, whereas cancelling leaves the status
    // bar empty.
    QTest::newRow("empty list") << QStringList{} << true << existing << QList<qint64>{3, 7}
                                << QStringLiteral("Added 0 deviation(s) from list");
    QTest::newRow("cancelled") << QStringList{QStringLiteral("More flow")} << false << existing
                               << QList<qint64>{3, 7} << QString();
}

void TestNodesPage::add_from_list()
{
    QFETCH(QStringList, list);
    QFETCH(bool, accept);
    QFETCH(QStringList, expected);
    QFETCH(QList<qint64>, orders);
    QFETCH(QString, status);

    NodesFixture f;
    // Removes any lists already in the main database, so that the one inserted next is the only
    // one on offer.
    exec(f.main(), QStringLiteral("DELETE FROM deviation_lists"));
    exec(f.main(), QStringLiteral("INSERT INTO deviation_lists (name, review_type) VALUES ('Flow words', 'HAZOP')"));
    // Read before the loop below, because each further insert on this connection changes the last
    // row id.
    const qint64 list_id = f.main().last_insert_rowid();
    // Inserted last to first, so only display_order gives the list its order.
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        exec(f.main(), QStringLiteral("INSERT INTO deviations (list_id, deviation_text, display_order) VALUES (?, ?, ?)"),
             list_id, list.at(i), qint64(i + 1));
    // The dialog offers only lists whose review type matches the project's, so this must equal the
    // 'HAZOP' of the list above.
    exec(f.project(), QStringLiteral("UPDATE project_info SET review_type = 'HAZOP'"));
    const qint64 node = f.add_node(QStringLiteral("Reactor"));
    // The orders 3 and 7 leave a gap, so numbering by row count would give 3 next, and the test
    // would tell it from the expected 8.
    insert_node_deviation(f.project(), node, QStringLiteral("Less flow"), 3);
    insert_node_deviation(f.project(), node, QStringLiteral("No flow"), 7);
    f.enter_page();

    // An empty choice makes the answerer cancel, which is how the "cancelled" row is played.
    const auto answerer = answer_list_dialog(accept ? QStringLiteral("Flow words") : QString());
    f.app->nodes_manager->add_from_default_deviations();
    QCOMPARE(answerer->seen, 1);

    QCOMPARE(deviation_texts(f.project(), node), expected);
    QCOMPARE(deviation_orders(f.project(), node), orders);
    QCOMPARE(table_texts(f.deviations()), expected + QStringList{QString()});
    QCOMPARE(f.status(), status);
    QVERIFY(f.hook.shown().isEmpty());
}

void TestNodesPage::review_type_filter_data()
{
    QTest::addColumn<std::optional<QString>>("review_type");
    QTest::addColumn<QStringList>("offered");

    QTest::newRow("HAZOP") << std::optional<QString>(QStringLiteral("HAZOP")) << QStringList{QStringLiteral("Alpha")};
    // The type is compared with its case: 'HAZOP' finds only Alpha and 'hazop' finds only Gamma.
    QTest::newRow("lower-case hazop") << std::optional<QString>(QStringLiteral("hazop"))
                                      << QStringList{QStringLiteral("Gamma")};
    // Delta, which has no review type, is not offered once the project has a type. It appears only
    // when no filter applies.
    QTest::newRow("HAZID") << std::optional<QString>(QStringLiteral("HAZID")) << QStringList{QStringLiteral("Beta")};
    // Sorted by name, although the lists are inserted as Gamma, Alpha, Delta, Beta.
    const QStringList all{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Delta"), QStringLiteral("Gamma")};
    QTest::newRow("empty type offers all") << std::optional<QString>(QString()) << all;
    QTest::newRow("no type offers all") << std::optional<QString>() << all;
    QTest::newRow("no list of the type") << std::optional<QString>(QStringLiteral("What-if")) << QStringList{};
}

void TestNodesPage::review_type_filter()
{
    QFETCH(std::optional<QString>, review_type);
    QFETCH(QStringList, offered);

    NodesFixture f;
    exec(f.main(), QStringLiteral("DELETE FROM deviation_lists"));
    // Inserted out of name order; Delta has no review type.
    exec(f.main(), QStringLiteral("INSERT INTO deviation_lists (name, review_type) VALUES ('Gamma', 'hazop'), "
                                  "('Alpha', 'HAZOP'), ('Delta', NULL), ('Beta', 'HAZID')"));
    exec(f.project(), QStringLiteral("UPDATE project_info SET review_type = ?"), review_type);
    f.add_node(QStringLiteral("Reactor"));
    f.enter_page();

    QStringList seen;
    // The empty choice records the offered names and then cancels, so nothing is added.
    const auto answerer = answer_list_dialog(QString(), &seen);
    f.app->nodes_manager->add_from_default_deviations();
    if (offered.isEmpty()) {
        // With no matching list the selection dialog never opens, and a single information box
        // takes its place.
        QCOMPARE(answerer->seen, 0);
        QCOMPARE(f.hook.shown_of(Kind::Information).size(), 1);
        QCOMPARE(f.hook.shown().at(0).title, QStringLiteral("No Deviation Lists"));
        QCOMPARE(f.hook.shown().at(0).text,
                 QStringLiteral("No default deviation lists available for the selected review type."));
    } else {
        QCOMPARE(answerer->seen, 1);
        QCOMPARE(seen, offered);
        QVERIFY(f.hook.shown().isEmpty());
    }
}

void TestNodesPage::move_deviation_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("selected");

    const int ctrl = Qt::ControlModifier;
    const QStringList abc{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const QStringList bac{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")};
    QTest::newRow("up on the first") << 0 << int(Qt::Key_Up) << ctrl << abc << 0;
    QTest::newRow("down on the last stored") << 2 << int(Qt::Key_Down) << ctrl << abc << 2;
    // B at row 1 changes places with A, giving B, A, C, and the selection follows B to row 0.
    QTest::newRow("up on the second") << 1 << int(Qt::Key_Up) << ctrl << bac << 0;
    QTest::newRow("down on the first") << 0 << int(Qt::Key_Down) << ctrl << bac << 1;
    // With three stored deviations the blank row has index 3. It is not stored and has nothing to
    // swap, so the key changes nothing.
    QTest::newRow("up on the blank row") << 3 << int(Qt::Key_Up) << ctrl << abc << 3;
    // Not a move: the table's own Shift+Ctrl+Up only moves the cursor, so the selection is not checked.
    QTest::newRow("shift as well") << 1 << int(Qt::Key_Up) << int(Qt::ControlModifier | Qt::ShiftModifier) << abc << -1;
}

void TestNodesPage::move_deviation()
{
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, expected);
    QFETCH(int, selected);

    NodesFixture f;
    const qint64 node = f.add_node(QStringLiteral("Reactor"));
    // Gaps in the orders are normal and must survive a swap.
    insert_node_deviation(f.project(), node, QStringLiteral("A"), 2);
    insert_node_deviation(f.project(), node, QStringLiteral("B"), 5);
    insert_node_deviation(f.project(), node, QStringLiteral("C"), 9);
    f.enter_page();

    QTableWidget* table = f.deviations();
    table->setFocus();
    table->setCurrentCell(row, 1);
    QTest::keyClick(table, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(deviation_texts(f.project(), node), expected);
    // The two rows exchange their order values and nothing is renumbered. After "up on the
    // second", B has 2 and A has 5, so the orders read in sequence are still 2, 5, 9.
    QCOMPARE(deviation_orders(f.project(), node), (QList<qint64>{2, 5, 9}));
    QCOMPARE(table_texts(table), expected + QStringList{QString()});
    if (selected >= 0) {
        QCOMPARE(table->currentRow(), selected);
        // value(0) gives null when nothing is selected. That becomes -1 and fails the comparison
        // without touching a missing item.
        QCOMPARE(table->selectedItems().value(0) ? table->selectedItems().value(0)->row() : -1, selected);
    }
    QVERIFY(f.hook.shown().isEmpty());
}

void TestNodesPage::delete_key_data()
{
    QTest::addColumn<QString>("table_name");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("remaining");

    const QString deviations = QStringLiteral("deviations_table");
    const QString notes = QStringLiteral("node_notes_table");
    const QStringList both{QStringLiteral("First"), QStringLiteral("Second")};
    // Rows count from 0 and the question counts from 1, so row 1 is announced as deviation 2.
    QTest::newRow("deviation, yes") << deviations << 1 << true
                                    << QStringLiteral("Are you sure you want to delete deviation 2?")
                                    << QStringList{QStringLiteral("First")};
    QTest::newRow("deviation, no") << deviations << 0 << false
                                   << QStringLiteral("Are you sure you want to delete deviation 1?") << both;
    // `yes` is true although no question is expected, so a wrongly asked question would delete
    // something and show up in the remaining texts as well.
    QTest::newRow("deviation, blank row") << deviations << 2 << true << QString() << both;
    QTest::newRow("deviation, no selection") << deviations << -1 << true << QString() << both;
    QTest::newRow("note, yes") << notes << 0 << true << QStringLiteral("Are you sure you want to delete the note 1?")
                               << QStringList{QStringLiteral("Second")};
    QTest::newRow("note, blank row") << notes << 2 << true << QString() << both;
}

void TestNodesPage::delete_key()
{
    QFETCH(QString, table_name);
    QFETCH(int, row);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(QStringList, remaining);

    NodesFixture f;
    const qint64 node = f.add_node(QStringLiteral("Reactor"));
    // Both tables get the same two texts, so the same expected lists serve whichever table the row
    // names.
    for (const QString& text : {QStringLiteral("First"), QStringLiteral("Second")}) {
        insert_node_deviation(f.project(), node, text);
        insert_node_note(f.project(), node, text);
    }
    f.enter_page();
    auto* table = f.app->nodes_page->findChild<QTableWidget*>(table_name);
    table->setFocus();
    // Row -1 stands for no selection. clearSelection leaves the current cell alone, so this covers
    // a table that has the focus but no selected row.
    if (row >= 0)
        table->setCurrentCell(row, 1);
    else
        table->clearSelection();
    // The answer must be in place before the key is sent, because the question is asked while the
    // key is being handled.
    f.hook.answer_question(yes);
    QTest::keyClick(table, Qt::Key_Delete);

    if (question.isEmpty()) {
        QVERIFY(f.hook.shown().isEmpty());
    } else {
        QCOMPARE(f.hook.shown().size(), 1);
        QCOMPARE(f.hook.shown().at(0).kind, Kind::Question);
        QCOMPARE(f.hook.shown().at(0).title, QStringLiteral("Confirm Delete"));
        QCOMPARE(f.hook.shown().at(0).text, question);
    }
    QStringList stored;
    if (table == f.deviations()) {
        stored = deviation_texts(f.project(), node);
    } else {
        for (const NodeNote& note : get_node_notes(f.project(), node))
            stored << note.note_text.value_or(QString());
    }
    QCOMPARE(stored, remaining);
    QCOMPARE(table_texts(table), remaining + QStringList{QString()});
}

void TestNodesPage::context_menu_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("choose");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("remaining");

    const QStringList lists{QStringLiteral("Add from Default Deviations"), QStringLiteral("Clear All Deviations")};
    // A separator is written as "-" in the expected entries. Only a stored row offers the extra
    // delete entry after it.
    QTest::newRow("stored row: delete it")
        << 1 << (lists + QStringList{QStringLiteral("-"), QStringLiteral("Delete Deviation")})
        << QStringLiteral("Delete Deviation") << QStringLiteral("Are you sure you want to delete deviation 2?")
        << QStringList{QStringLiteral("High flow")};
    QTest::newRow("blank row: clear all")
        << 2 << lists << QStringLiteral("Clear All Deviations")
        << QStringLiteral("Are you sure you want to delete all deviations for this node?") << QStringList{};
}

void TestNodesPage::context_menu()
{
    QFETCH(int, row);
    QFETCH(QStringList, entries);
    QFETCH(QString, choose);
    QFETCH(QString, question);
    QFETCH(QStringList, remaining);

    NodesFixture f;
    const qint64 node = f.add_node(QStringLiteral("Reactor"));
    insert_node_deviation(f.project(), node, QStringLiteral("High flow"));
    insert_node_deviation(f.project(), node, QStringLiteral("Low flow"));
    f.enter_page();

    QStringList shown_entries;
    // Captures by reference, unlike the helpers above, because the answerer lives and dies inside
    // this function and the locals it uses are declared before it.
    ModalAnswerer answerer([&](QWidget* widget) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu)
            return false;
        for (QAction* action : menu->actions()) {
            shown_entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (action->text() == choose)
                menu->setActiveAction(action);
        }
        // Return triggers the active entry and closes the menu, so the page's handler can go on
        // with the chosen action.
        QTest::keyClick(menu, Qt::Key_Return);
        return true;
    });
    f.hook.answer_question(true);
    QTableWidget* table = f.deviations();
    // Emits the signal directly instead of sending a right click. The point is the centre of the
    // row's text cell, from which the page can tell which row is meant.
    emit table->customContextMenuRequested(table->visualRect(table->model()->index(row, 1)).center());

    QCOMPARE(answerer.seen, 1);
    QCOMPARE(shown_entries, entries);
    // value(0) yields an empty record when no question was shown, so the text comparison fails and
    // no missing entry is accessed.
    QCOMPARE(f.hook.shown_of(Kind::Question).value(0).text, question);
    QCOMPARE(deviation_texts(f.project(), node), remaining);
    QCOMPARE(table_texts(table), remaining + QStringList{QString()});
}

void TestNodesPage::delete_node_data()
{
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("remaining");

    QTest::newRow("the last node") << QStringList{QStringLiteral("Reactor")} << true << QStringList{};
    QTest::newRow("answered no") << QStringList{QStringLiteral("Reactor")} << false
                                 << QStringList{QStringLiteral("Reactor")};
    QTest::newRow("one of two") << QStringList{QStringLiteral("Reactor"), QStringLiteral("Separator")} << true
                                << QStringList{QStringLiteral("Separator")};
}

void TestNodesPage::delete_node()
{
    QFETCH(QStringList, nodes);
    QFETCH(bool, yes);
    QFETCH(QStringList, remaining);

    NodesFixture f;
    // Every text starts with the name of its node, for example "Separator note", so the checks
    // below can tell whose data is displayed.
    for (const QString& name : nodes) {
        const qint64 node = f.add_node(name);
        exec(f.project(), QStringLiteral("UPDATE nodes SET description = ? WHERE id = ?"),
             QString(name + QStringLiteral(" text")), node);
        insert_node_deviation(f.project(), node, name + QStringLiteral(" deviation"));
        insert_node_note(f.project(), node, name + QStringLiteral(" note"));
    }
    // One drawing is enough to tell the two states apart: the drawings table has one row while a
    // node is selected and none when no node is left.
    exec(f.project(), QStringLiteral("INSERT INTO drawings (drawing_number, display_order) VALUES ('D-1', 1)"));
    f.enter_page();

    f.hook.answer_question(yes);
    f.find<QPushButton>("delete_node_button")->click();
    // Entering the page selected the first node, so the question has to name Reactor in all the
    // data rows.
    QCOMPARE(f.hook.shown().value(0).text, QStringLiteral("Are you sure you want to delete node 'Reactor'?"));

    QCOMPARE(selector_texts(f.selector()), remaining);
    QStringList stored;
    for (const NodeSummary& node : get_nodes(f.project()))
        stored << node.name;
    QCOMPARE(stored, remaining);
    QCOMPARE(f.status(), yes ? QStringLiteral("Node deleted") : QString());

    const bool any = !remaining.isEmpty();
    QCOMPARE(f.name_edit()->isEnabled(), any);
    QCOMPARE(f.description_edit()->isEnabled(), any);
    QCOMPARE(f.find<QPushButton>("delete_node_button")->isEnabled(), any);
    if (any) {
        // After Reactor is deleted, Separator moves to index 0 and becomes the selected node, and
        // all fields and tables must show its data.
        QCOMPARE(f.selector()->currentIndex(), 0);
        QCOMPARE(f.name_edit()->text(), remaining.first());
        QCOMPARE(f.description_edit()->toPlainText(), remaining.first() + QStringLiteral(" text"));
        QCOMPARE(table_texts(f.deviations()), (QStringList{remaining.first() + QStringLiteral(" deviation"), QString()}));
        QCOMPARE(table_texts(f.notes()), (QStringList{remaining.first() + QStringLiteral(" note"), QString()}));
        QCOMPARE(f.drawings()->rowCount(), 1);
    } else {
        QVERIFY(f.name_edit()->text().isEmpty());
        QVERIFY(f.description_edit()->toPlainText().isEmpty());
        QCOMPARE(f.deviations()->rowCount(), 0);
        QCOMPARE(f.notes()->rowCount(), 0);
        QCOMPARE(f.drawings()->rowCount(), 0);
        // Deleting the node also removes its deviations and notes, so no rows are left that belong
        // to a node that no longer exists.
        QCOMPARE(test::count_rows(f.project(), QStringLiteral("node_deviations")), 0);
        QCOMPARE(test::count_rows(f.project(), QStringLiteral("node_notes")), 0);
    }
}

void TestNodesPage::name_and_description_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("stored_name");
    QTest::addColumn<QString>("stored_description");
    QTest::addColumn<QString>("status");

    // A blank name blocks the whole save. The description typed with it is dropped too, so the
    // file keeps both "Pump" and "Old".
    QTest::newRow("cleared name stores nothing")
        << QString() << QStringLiteral("Typed meanwhile") << QStringLiteral("Pump") << QStringLiteral("Old") << QString();
    QTest::newRow("spaces only store nothing")
        << QStringLiteral("   ") << QStringLiteral("Typed meanwhile") << QStringLiteral("Pump") << QStringLiteral("Old")
        << QString();
    // Only the outer spaces of the name are removed: "  Pump A  " is stored as "Pump A". The line
    // break in the description is kept.
    QTest::newRow("trimmed name and plain description")
        << QStringLiteral("  Pump A  ") << QStringLiteral("Line 1\nLine 2") << QStringLiteral("Pump A")
        << QStringLiteral("Line 1\nLine 2") << QStringLiteral("Node details saved");
}

void TestNodesPage::name_and_description()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, stored_name);
    QFETCH(QString, stored_description);
    QFETCH(QString, status);

    NodesFixture f;
    const qint64 node = insert_node(f.project(), QStringLiteral("Pump"), QStringLiteral("Old")).value_or(-1);
    f.add_node(QStringLiteral("Vessel"));
    f.enter_page();
    QCOMPARE(f.description_edit()->toPlainText(), QStringLiteral("Old"));

    // Typed into both fields; leaving the description, as clicking the selector does, saves.
    f.name_edit()->setFocus();
    // Select all and Delete empty the field first. For the cleared-name row, keyClicks then types
    // nothing and the field stays empty.
    f.name_edit()->selectAll();
    QTest::keyClick(f.name_edit(), Qt::Key_Delete);
    QTest::keyClicks(f.name_edit(), name);
    f.description_edit()->setFocus();
    QTRY_VERIFY(f.description_edit()->hasFocus());
    f.description_edit()->setPlainText(description);
    f.selector()->setFocus();
    // The save happens as the focus leaves the description, so the file is read only after the
    // selector has the focus.
    QTRY_VERIFY(f.selector()->hasFocus());

    const std::optional<NodeDetails> details = get_node_details(f.project(), node);
    // Stops the test when the node cannot be read, before `details` is dereferenced below.
    QVERIFY(details);
    QCOMPARE(details->name, stored_name);
    QCOMPARE(details->description.value_or(QString()), stored_description);
    // The selector must agree with the file: renamed in place after a save, and still "Pump" when
    // nothing was stored.
    QCOMPARE(f.selector()->itemText(0), stored_name);
    QCOMPARE(f.status(), status);
}

void TestNodesPage::drawing_ticks_stored_at_once()
{
    NodesFixture f;
    const qint64 pump = f.add_node(QStringLiteral("Pump"));
    const qint64 vessel = f.add_node(QStringLiteral("Vessel"));
    exec(f.project(), QStringLiteral("INSERT INTO drawings (id, drawing_number, revision, title, display_order) VALUES "
                                     "(1, 'D-001', 'A', 'Process flow', 2), (2, 'D-002', NULL, NULL, 1), "
                                     "(3, 'D-003', NULL, '', 3)"));
    // Drawing 3 is linked to Vessel only, which lets the test notice ticks shown for, or written
    // to, the wrong node.
    insert_node_drawing(f.project(), vessel, 3);
    f.enter_page();

    QTableWidget* table = f.drawings();
    QCOMPARE(table->rowCount(), 3);
    // Rows follow display_order, so drawing 2 is in row 0, drawing 1 in row 1 and drawing 3 in row
    // 2. A title goes before the number. A null or empty title leaves the number alone, and the
    // revision is not shown.
    QCOMPARE(table_texts(table),
             (QStringList{QStringLiteral("D-002"), QStringLiteral("Process flow - D-001"), QStringLiteral("D-003")}));
    // Fetches the check box anew on each call, so no pointer is kept while the table is refilled
    // for another node.
    const auto check = [&](int row) { return qobject_cast<QCheckBox*>(table->cellWidget(row, 0)); };
    // Pump is selected on entry and has no drawings yet, so the tick stored for Vessel must not
    // appear.
    for (int row = 0; row < 3; ++row)
        QVERIFY(!check(row)->isChecked());
    // The hidden third column holds the drawing id: row 1 shows D-001 and carries "1". Row numbers
    // and ids differ, which is why the next checks expect ids and not rows.
    QVERIFY(table->isColumnHidden(2));
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("1"));

    // Row 1 is drawing 1 and row 0 is drawing 2. Ticking row 1 and then row 0 stores 1 and 2, and
    // clicking row 0 again removes 2. Each click is in the file before the next line reads it.
    QTest::mouseClick(check(1), Qt::LeftButton);
    QCOMPARE(get_selected_node_drawings(f.project(), pump), (QList<qint64>{1}));
    QTest::mouseClick(check(0), Qt::LeftButton);
    QCOMPARE(get_selected_node_drawings(f.project(), pump), (QList<qint64>{1, 2}));
    QTest::mouseClick(check(0), Qt::LeftButton);
    QCOMPARE(get_selected_node_drawings(f.project(), pump), (QList<qint64>{1}));
    // The clicks changed only the selected node, so Vessel still has just the drawing given to it
    // at the start.
    QCOMPARE(get_selected_node_drawings(f.project(), vessel), (QList<qint64>{3}));

    // Another node shows its own ticks; coming back shows what was stored.
    f.selector()->setCurrentIndex(1);
    QVERIFY(!check(1)->isChecked());
    QVERIFY(check(2)->isChecked());
    // Re-entry selects the first node again, so these checks are about Pump, whose stored drawing
    // 1 is in row 1.
    f.enter_page();
    QVERIFY(check(1)->isChecked());
    QVERIFY(!check(0)->isChecked());
    QVERIFY(!check(2)->isChecked());
}

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included here, after the
// class definition.
TOLVANE_TEST_MAIN(TestNodesPage)
#include "test_nodes_page.moc"

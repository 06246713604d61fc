// The risk ranking editor driven as a user drives it: typing into its tables, choosing in the
// matrix, deleting with the keyboard, picking colours; the file is checked afterwards.
#include "core/colour_contrast.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/risk_defaults.h"
#include "test_main.h"
#include "test_support.h"
#include "widgets/message_box.h"
#include "widgets/risk_ranking/category_table.h"
#include "widgets/risk_ranking/criteria_tab.h"
#include "widgets/risk_ranking/criteria_table.h"
#include "widgets/risk_ranking/matrix_combo_delegate.h"
#include "widgets/risk_ranking/matrix_table.h"
#include "widgets/risk_ranking/risk_ranking_editor.h"
#include "widgets/risk_ranking/scale_table.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using namespace tolvane;
using message_box::Kind;

namespace {

// Drives a RiskRankingEditor through key presses and clicks, then compares what its tables show
// with what the database functions read back and with the message boxes caught by a hook. init()
// makes a new environment, hook and list for each run, a test stores the levels it starts from,
// and show_editor() opens the editor on them. The helpers below reach an open cell editor through
// the view's indexWidget(). Enter both stores a cell and may open the next one, so many tests also
// check where editing went on. cleanup() takes everything down in the reverse order of its making.
const QString CONSEQUENCES = QString::fromLatin1(RISK_CONSEQUENCE_LEVELS);
const QString LIKELIHOODS = QString::fromLatin1(RISK_LIKELIHOOD_LEVELS);
const QString SEVERITIES = QString::fromLatin1(RISK_SEVERITY_LEVELS);

// Inserts the levels in the order given and returns their ids in that same order, so ids.at(i)
// belongs to labels.at(i). The colour list may be shorter than the labels: with two labels and one
// colour, the second level is inserted without a "color" value at all, not with an empty one.
QList<qint64> add_levels(const Connection& db, const QString& table, qint64 list, const QStringList& labels,
                         const QStringList& colours = {})
{
    QList<qint64> ids;
    for (int i = 0; i < labels.size(); ++i) {
        QMap<QString, std::optional<QString>> values{{QStringLiteral("label"), labels.at(i)}};
        if (i < colours.size())
            values.insert(QStringLiteral("color"), colours.at(i));
        ids << insert_risk_level(db, table, list, values).value();
    }
    return ids;
}

// Labels in the order the database returns them, which lets a test check a reordering with one
// comparison. Value 0 is the label in each scale; what value 1 holds depends on the scale, the
// description for consequences and the colour for severities.
QStringList level_labels(const Connection& db, const QString& table, qint64 list)
{
    QStringList labels;
    for (const RiskLevel& level : get_risk_levels(db, table, list))
        labels << level.value(0);
    return labels;
}

// A cell without an item reads as a null string, which compares equal to an empty one, so callers
// need not know whether a blank cell has an item.
QString cell_text(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Opens the cell's editor as a key press on the cell would, types, and presses Enter in it.
void type_into(QTableWidget* table, int row, int column, const QString& text)
{
    const QModelIndex index = table->model()->index(row, column);
    // The cell is made current first, as it would be for a user, so that the move made by Enter
    // starts from here.
    table->setCurrentCell(row, column);
    table->edit(index);
    auto* line = qobject_cast<QLineEdit*>(table->indexWidget(index));
    // A cell that opens no line edit leaves a null pointer, which the lines below would
    // dereference.
    QVERIFY2(line, "no text editor opened");
    // Typed characters replace the selection, so the old text is not kept in front of the new one.
    line->selectAll();
    // Typing an empty string sends no keys and would leave the old text in place; Backspace
    // removes the selected text instead.
    if (text.isEmpty())
        QTest::keyClick(line, Qt::Key_Backspace);
    else
        QTest::keyClicks(line, text);
    // This may leave another editor open in the next cell. A test that goes on elsewhere in the
    // same table closes it with close_open_editor() or types into it directly.
    QTest::keyClick(line, Qt::Key_Return);
}

// Returns null when the cell opens no combo box, which is how the read-only matrix is recognised.
// Otherwise the editor is left open, and the caller chooses an entry and presses Enter in it.
QComboBox* open_matrix_cell(QTableWidget* table, int row, int column)
{
    const QModelIndex index = table->model()->index(row, column);
    table->setCurrentCell(row, column);
    table->edit(index);
    return qobject_cast<QComboBox*>(table->indexWidget(index));
}

// The cell that has an open editor, if any.
std::optional<QPoint> editing_cell(const QTableWidget* table)
{
    // Scans row by row and reports the first editor found. The point has the column as x and the
    // row as y, the reverse of the (row, column) order used by the table calls: QPoint(2, 0) is
    // the third column of the first row.
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            if (table->indexWidget(table->model()->index(row, column)))
                return QPoint(column, row);
    return std::nullopt;
}

void close_open_editor(QTableWidget* table)
{
    // Escape gives up the edit, so nothing typed is stored. With no editor open this does nothing.
    if (const auto cell = editing_cell(table))
        QTest::keyClick(table->indexWidget(table->model()->index(cell->y(), cell->x())), Qt::Key_Escape);
}

// A widget double-click in QTest is the second click only; the view wants the first as well.
void double_click(QTableWidget* table, int row, int column)
{
    // visualRect() is in viewport coordinates, so the clicks go to the viewport and not to the
    // table, whose own origin also takes in the headers.
    const QPoint centre = table->visualRect(table->model()->index(row, column)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
}

void press_delete(QTableWidget* table, int row)
{
    // Delete acts on the current row, and the key is sent to the table itself, not to a cell
    // editor. The confirming question comes up during the key press, so a test sets its answer
    // with hook_->answer_question() beforehand.
    table->setCurrentCell(row, 1);
    QTest::keyClick(table, Qt::Key_Delete);
}

} // namespace

// QTest calls init() and cleanup() around each test slot, and around each row of a slot that has a
// _data partner, so no test sees another's levels, categories or message boxes. The private
// members last for one such run.
class TestRiskRankingEditor final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void without_a_list_offers_nothing();
    void rows_fit_their_text_when_first_shown();
    void typing_a_level_adds_a_row_on_every_tab();
    void typing_beside_the_level_of_the_blank_row_stores_nothing_data();
    void typing_beside_the_level_of_the_blank_row_stores_nothing();
    void editing_a_stored_level_and_reordering();
    void category_cap_withdraws_and_restores_the_blank_row();
    void code_typed_before_the_name_becomes_the_code();
    void refused_category_names_data();
    void refused_category_names();
    void criteria_are_stored_per_category_and_level();
    void matrix_layout_follows_the_scales_data();
    void matrix_layout_follows_the_scales();
    void matrix_choice_is_stored_and_painted_data();
    void matrix_choice_is_stored_and_painted();
    void matrix_enter_moves_right_and_wraps_data();
    void matrix_enter_moves_right_and_wraps();
    void deleting_a_severity_empties_its_cells();
    void colour_picker_data();
    void colour_picker();
    void edits_the_connection_it_was_given();
    void survives_its_connection_and_deletion();

private:
    // Supplies the main database and the project files, so it is made first and released last.
    std::unique_ptr<test::TempEnvironment> env_;
    // Records the message boxes the editor raises and supplies the answer to its questions, so a
    // test can run without a person at the screen.
    std::unique_ptr<message_box::TestHook> hook_;
    Connection db_;
    // The list show_editor() points the editor at. A test that wants another list must change this
    // before that call.
    qint64 list_ = 0;
    // Declared last, so it would be destroyed before the connection, hook and environment even
    // without cleanup().
    std::unique_ptr<RiskRankingEditor> editor_;

    // The editor on db_, shown, pointed at list_.
    RiskRankingEditor* show_editor();
};

void TestRiskRankingEditor::init()
{
    // The connection below comes from the environment, so this has to exist first. The hook is in
    // place before any editor is made.
    env_ = std::make_unique<test::TempEnvironment>();
    hook_ = std::make_unique<message_box::TestHook>();
    db_ = env_->main_db();
    // A new main-database list comes with the People, Environment and Business categories.
    list_ = insert_risk_ranking_list(db_, QStringLiteral("Test List")).value();
}

void TestRiskRankingEditor::rows_fit_their_text_when_first_shown()
{
    // The default matrix: levels with descriptions, filled while their tabs are still hidden.
    qint64 matrix = 0;
    // Finds the list by name, as its id is not fixed. The 0 set above stands for "not found" and
    // fails the check after the loop.
    for (const RiskRankingList& list : get_risk_ranking_lists(db_))
        if (list.name == QStringLiteral("Default Risk Matrix"))
            matrix = list.id;
    QVERIFY(matrix);
    // show_editor() reads list_, so the replacement has to come before it.
    list_ = matrix;
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    for (int tab = 0; tab < editor->tabs()->count(); ++tab) {
        editor->tabs()->setCurrentIndex(tab);
        // Searching for children finds every table on the page, including both the category and
        // the criteria table on the Categories tab.
        for (QTableWidget* table : editor->tabs()->widget(tab)->findChildren<QTableWidget*>()) {
            // A hidden or empty table has no shown row heights to judge.
            if (!table->isVisible() || table->rowCount() == 0)
                continue;
            // Switching tabs leaves layout work waiting in the event queue. It has to run before
            // the heights are read, or they would not be the ones a user sees.
            QCoreApplication::processEvents();
            QList<int> shown;
            // The heights as shown are kept first, because the resize below overwrites them. If
            // fitting the rows again changes any height, the row was too low or too high when it
            // appeared.
            for (int row = 0; row < table->rowCount(); ++row)
                shown << table->rowHeight(row);
            table->resizeRowsToContents();
            for (int row = 0; row < table->rowCount(); ++row)
                QVERIFY2(table->rowHeight(row) == shown.at(row),
                         qPrintable(QStringLiteral("%1 row %2: %3 shown, %4 fits")
                                        .arg(table->objectName())
                                        .arg(row)
                                        .arg(shown.at(row))
                                        .arg(table->rowHeight(row))));
        }
    }
}

void TestRiskRankingEditor::cleanup()
{
    // The editor goes first, as it still uses the connection and may still raise a message.
    // Assigning an empty Connection then lets go of the database before the environment behind it
    // is released.
    editor_.reset();
    hook_.reset();
    db_ = Connection();
    env_.reset();
}

RiskRankingEditor* TestRiskRankingEditor::show_editor()
{
    // The fixture keeps ownership: the pointer returned is good until cleanup() or the next call,
    // which replaces the editor.
    editor_ = std::make_unique<RiskRankingEditor>(db_);
    editor_->resize(900, 600);
    // The list is set before the window is shown, so the tables fill while hidden.
    // rows_fit_their_text_when_first_shown() depends on that order.
    editor_->set_list(list_);
    editor_->show();
    // Key presses and clicks are sent to a window that is really on screen. A null result makes
    // the caller's QVERIFY(editor) fail instead of letting it go on with a window that never
    // appeared.
    if (!QTest::qWaitForWindowExposed(editor_.get()))
        return nullptr;
    return editor_.get();
}

void TestRiskRankingEditor::without_a_list_offers_nothing()
{
    // This editor is never shown, so the checks below use isHidden(), which tells whether a widget
    // was hidden on purpose. isVisible() would be false for every widget here and prove nothing.
    RiskRankingEditor editor(db_);
    editor.set_list(std::nullopt);
    QCOMPARE(editor.tabs()->count(), 5);
    const QStringList tabs{QStringLiteral("Consequences"), QStringLiteral("Likelihoods"), QStringLiteral("Severities"),
                           QStringLiteral("Categories"), QStringLiteral("Matrix")};
    for (int i = 0; i < tabs.size(); ++i)
        QCOMPARE(editor.tabs()->tabText(i), tabs.at(i));
    // Zero rows means that not even the blank row is offered: without a list there is nowhere to
    // store a new level.
    for (ScaleTable* scale : {editor.consequences(), editor.likelihoods(), editor.severities()})
        QCOMPARE(scale->table()->rowCount(), 0);
    QCOMPARE(editor.criteria_tab()->category_table()->table()->rowCount(), 0);
    CriteriaTable* criteria = editor.criteria_tab()->criteria_table();
    QVERIFY(criteria->table()->isHidden());
    QVERIFY(!criteria->placeholder()->isHidden());
    QCOMPARE(criteria->placeholder()->text(), QStringLiteral("Add a category on the left - its criteria go here."));
    QVERIFY(editor.matrix()->table()->isHidden());
    QVERIFY(!editor.matrix()->placeholder()->isHidden());
    QCOMPARE(hook_->shown().size(), 0);
}

void TestRiskRankingEditor::typing_a_level_adds_a_row_on_every_tab()
{
    // The matrix needs both scales. With two likelihoods already stored, the one consequence typed
    // below is all it takes to make the matrix appear.
    add_levels(db_, LIKELIHOODS, list_, {QStringLiteral("Rare"), QStringLiteral("Likely")});
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    QTableWidget* table = editor->consequences()->table();
    QCOMPARE(table->rowCount(), 1); // the blank row
    QVERIFY(editor->matrix()->table()->isHidden());

    type_into(table, 0, 1, QStringLiteral("Minor"));

    const QList<RiskLevel> stored = get_risk_levels(db_, CONSEQUENCES, list_);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().value(0), QStringLiteral("Minor"));
    QCOMPARE(table->rowCount(), 2);
    // Column 0 holds the id of the stored row and stays empty on the blank row. Other tests tell
    // the two apart in the same way.
    QCOMPARE(cell_text(table, 0, 0), QString::number(stored.first().id));
    QCOMPARE(cell_text(table, 1, 0), QString()); // a new blank row
    // Enter went on to the level's description.
    QCOMPARE(editing_cell(table), std::optional<QPoint>(QPoint(2, 0)));

    QTableWidget* criteria = editor->criteria_tab()->criteria_table()->table();
    // One level gives one row: this table has no blank row of its own, since its rows come from
    // the Consequences tab.
    QCOMPARE(criteria->rowCount(), 1);
    QCOMPARE(cell_text(criteria, 0, CriteriaTable::LEVEL_COLUMN), QStringLiteral("Minor"));
    // People is the first category of the new list, and its criteria are shown although the test
    // has selected nothing.
    QCOMPARE(criteria->horizontalHeaderItem(CriteriaTable::CRITERIA_COLUMN)->text(), QStringLiteral("People Criteria"));

    MatrixTable* matrix = editor->matrix();
    QVERIFY(!matrix->table()->isHidden());
    QCOMPARE(matrix->table()->rowCount(), 1);
    // One column for each likelihood, "Rare" and "Likely"; the consequences are the rows.
    QCOMPARE(matrix->table()->columnCount(), 2);
    QCOMPARE(matrix->table()->verticalHeaderItem(0)->text(), QStringLiteral("Minor"));
    QCOMPARE(hook_->shown().size(), 0);
}

void TestRiskRankingEditor::typing_beside_the_level_of_the_blank_row_stores_nothing_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");

    QTest::newRow("consequence description") << CONSEQUENCES << QStringLiteral("description") << QStringLiteral("Harm");
    QTest::newRow("likelihood frequency") << LIKELIHOODS << QStringLiteral("frequency") << QStringLiteral("Yearly");
    QTest::newRow("likelihood description") << LIKELIHOODS << QStringLiteral("description") << QStringLiteral("Often");
    // A label made only of spaces counts as no label, so typing it must not create a level.
    QTest::newRow("blank label") << SEVERITIES << QStringLiteral("label") << QStringLiteral("   ");
}

void TestRiskRankingEditor::typing_beside_the_level_of_the_blank_row_stores_nothing()
{
    QFETCH(QString, scale);
    QFETCH(QString, column);
    QFETCH(QString, text);
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    // The row names a scale by its table name; this turns it into the pane that edits that scale.
    ScaleTable* pane = scale == CONSEQUENCES ? editor->consequences()
                     : scale == LIKELIHOODS  ? editor->likelihoods()
                                             : editor->severities();
    editor->tabs()->setCurrentWidget(pane);
    const int table_column = pane->column_of(column);
    // Column 0 is the id, so a column a user can type into has to lie after it.
    QVERIFY(table_column > 0);

    type_into(pane->table(), 0, table_column, text);

    QVERIFY(get_risk_levels(db_, scale, list_).isEmpty());
    // Trimmed, because it does not matter here whether typed spaces stay in the cell. Text such as
    // "Harm" must be gone.
    QVERIFY(cell_text(pane->table(), 0, table_column).trimmed().isEmpty());
    // An id in any row would mean that a level had been stored after all.
    for (int row = 0; row < pane->table()->rowCount(); ++row)
        QCOMPARE(cell_text(pane->table(), row, 0), QString());
}

void TestRiskRankingEditor::editing_a_stored_level_and_reordering()
{
    const QList<qint64> ids = add_levels(db_, CONSEQUENCES, list_, {QStringLiteral("Minor"), QStringLiteral("Major")});
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    QTableWidget* table = editor->consequences()->table();

    // Row 1 is "Major" and column 2 its description, so the text is expected as value 1 of the
    // second stored level.
    type_into(table, 1, 2, QStringLiteral("Lost-time injury"));
    QCOMPARE(get_risk_levels(db_, CONSEQUENCES, list_).at(1).value(1), QStringLiteral("Lost-time injury"));
    // Enter went on to the blank row's level; Escape leaves it without a level.
    QCOMPARE(editing_cell(table), std::optional<QPoint>(QPoint(1, 2)));
    close_open_editor(table);
    QCOMPARE(level_labels(db_, CONSEQUENCES, list_).size(), 2);

    // Ctrl+Up moves "Major" above "Minor", in the file and on the Matrix and Categories tabs.
    table->setCurrentCell(1, 1);
    QTest::keyClick(table, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(level_labels(db_, CONSEQUENCES, list_), (QStringList{QStringLiteral("Major"), QStringLiteral("Minor")}));
    // The row's id moves with it: ids.at(1) was given to "Major", which now stands in row 0. The
    // level was moved, not rewritten under the other id.
    QCOMPARE(cell_text(table, 0, 0), QString::number(ids.at(1)));
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(cell_text(editor->criteria_tab()->criteria_table()->table(), 0, CriteriaTable::LEVEL_COLUMN),
             QStringLiteral("Major"));
    // The blank row never takes part in a move.
    table->setCurrentCell(1, 1);
    // Row 1 now holds "Minor", the last stored level, and only the blank row lies below it. Moving
    // down must therefore leave the stored order alone.
    QTest::keyClick(table, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(level_labels(db_, CONSEQUENCES, list_), (QStringList{QStringLiteral("Major"), QStringLiteral("Minor")}));
}

void TestRiskRankingEditor::category_cap_withdraws_and_restores_the_blank_row()
{
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    editor->tabs()->setCurrentWidget(editor->criteria_tab());
    QTableWidget* table = editor->criteria_tab()->category_table()->table();
    QCOMPARE(table->rowCount(), 4); // three categories and the blank row

    // Row 3 is the blank row, after the three categories the list starts with.
    type_into(table, 3, CategoryTable::NAME_COLUMN, QStringLiteral("Safety"));
    QCOMPARE(get_risk_criteria_categories(db_, list_).size(), MAX_RISK_CRITERIA_CATEGORIES);
    // Still four rows: the blank row has become "Safety" and no new one follows. Before, it was
    // three categories and a blank row; now it is four categories.
    QCOMPARE(table->rowCount(), 4);
    for (int row = 0; row < table->rowCount(); ++row)
        QVERIFY2(!cell_text(table, row, 0).isEmpty(), "no blank row at four categories");
    // The new category is selected and its criteria are shown.
    QCOMPARE(editor->criteria_tab()->category_table()->selected_category(), std::optional<QString>(QStringLiteral("Safety")));
    QCOMPARE(editor->criteria_tab()->criteria_table()->category(), std::optional<QString>(QStringLiteral("Safety")));

    // Set before the key press, because the question is asked and answered while the key is being
    // handled.
    hook_->answer_question(true);
    press_delete(table, 1);
    QCOMPARE(hook_->shown_of(Kind::Question).size(), 1);
    QCOMPARE(hook_->shown_of(Kind::Question).first().title, QStringLiteral("Confirm Delete"));
    QCOMPARE(hook_->shown_of(Kind::Question).first().text,
             QStringLiteral("Delete the 'Environment' category and the criteria written under it?"));
    // One below the cap again, so the count of four is now three categories and the returned blank
    // row.
    QCOMPARE(get_risk_criteria_categories(db_, list_).size(), 3);
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(cell_text(table, 3, 0), QString()); // the blank row is back
    // "Business" has moved up from row 2 into the place of the deleted "Environment".
    QCOMPARE(cell_text(table, 1, CategoryTable::NAME_COLUMN), QStringLiteral("Business"));
}

void TestRiskRankingEditor::code_typed_before_the_name_becomes_the_code()
{
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    editor->tabs()->setCurrentWidget(editor->criteria_tab());
    QTableWidget* table = editor->criteria_tab()->category_table()->table();

    // The spaces are there on purpose: the cell keeps them while the code waits, and they are
    // trimmed when the category is stored.
    type_into(table, 3, CategoryTable::CODE_COLUMN, QStringLiteral(" S "));
    QCOMPARE(get_risk_criteria_categories(db_, list_).size(), 3); // the code waits for a name
    QCOMPARE(cell_text(table, 3, CategoryTable::CODE_COLUMN), QStringLiteral(" S "));
    // Enter went on to the name of the same row.
    QCOMPARE(editing_cell(table), std::optional<QPoint>(QPoint(CategoryTable::NAME_COLUMN, 3)));
    // Types into the editor that Enter has already opened. Calling type_into() would open the cell
    // itself and so would not show that the user can simply type on.
    auto* line = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(3, CategoryTable::NAME_COLUMN)));
    QVERIFY(line);
    QTest::keyClicks(line, QStringLiteral("Safety"));
    QTest::keyClick(line, Qt::Key_Return);

    const QList<RiskCategory> categories = get_risk_criteria_categories(db_, list_);
    QCOMPARE(categories.size(), 4);
    QCOMPARE(categories.last().name, QStringLiteral("Safety"));
    // The waiting " S " was stored together with the name, as "S".
    QCOMPARE(categories.last().code, std::optional<QString>(QStringLiteral("S")));

    // Editing a stored code stores it trimmed; clearing it leaves the category without a code.
    type_into(table, 0, CategoryTable::CODE_COLUMN, QStringLiteral(" H "));
    QCOMPARE(get_risk_criteria_categories(db_, list_).first().code, std::optional<QString>(QStringLiteral("H")));
    QCOMPARE(cell_text(table, 0, CategoryTable::CODE_COLUMN), QStringLiteral("H"));
    // Enter went on to the name of the same category.
    QCOMPARE(editing_cell(table), std::optional<QPoint>(QPoint(CategoryTable::NAME_COLUMN, 0)));
    // Enter opened the name cell, so that editor is closed before the code cell is edited again.
    close_open_editor(table);
    type_into(table, 0, CategoryTable::CODE_COLUMN, QString());
    // A cleared code reads back as no value, not as an empty text.
    QCOMPARE(get_risk_criteria_categories(db_, list_).first().code, std::nullopt);
}

void TestRiskRankingEditor::refused_category_names_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cell_after");

    // Row 1 is "Environment"; row 3 is the blank row.
    QTest::newRow("rename onto another category") << 1 << QStringLiteral("Rename Failed") << QStringLiteral("Environment");
    // The blank row ends up empty again, while a refused rename puts the old name back.
    QTest::newRow("new category of a taken name") << 3 << QStringLiteral("Category Not Added") << QString();
}

void TestRiskRankingEditor::refused_category_names()
{
    QFETCH(int, row);
    QFETCH(QString, title);
    QFETCH(QString, cell_after);
    const QList<qint64> levels = add_levels(db_, CONSEQUENCES, list_, {QStringLiteral("Minor")});
    // Criteria are stored under "Environment" first, so that the last check can show that a
    // refused rename leaves them where they were.
    set_risk_consequence_criteria(db_, levels.first(), QStringLiteral("Environment"), QStringLiteral("Contained spill"));
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    editor->tabs()->setCurrentWidget(editor->criteria_tab());
    QTableWidget* table = editor->criteria_tab()->category_table()->table();

    // "People" is already the category in row 0, so both data rows run into the same clash, one by
    // renaming and one by adding.
    type_into(table, row, CategoryTable::NAME_COLUMN, QStringLiteral("People"));

    const QList<message_box::Shown> warnings = hook_->shown_of(Kind::Warning);
    // Exactly one warning: a refusal reported twice, for instance once more when the editor
    // closes, would fail here.
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, title);
    QCOMPARE(warnings.first().text, QStringLiteral("This list already has a category called 'People'."));
    QCOMPARE(cell_text(table, row, CategoryTable::NAME_COLUMN), cell_after);
    QStringList names;
    for (const RiskCategory& category : get_risk_criteria_categories(db_, list_))
        names << category.name;
    // Read from the database and in order, so a category that was added, renamed or moved in spite
    // of the warning would show.
    QCOMPARE(names, (QStringList{QStringLiteral("People"), QStringLiteral("Environment"), QStringLiteral("Business")}));
    // The criteria stay under the old name.
    QCOMPARE(get_risk_consequence_criteria(db_, list_, QStringLiteral("Environment")).first().criteria_text,
             std::optional<QString>(QStringLiteral("Contained spill")));
}

void TestRiskRankingEditor::criteria_are_stored_per_category_and_level()
{
    add_levels(db_, CONSEQUENCES, list_, {QStringLiteral("Minor"), QStringLiteral("Major")});
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    editor->tabs()->setCurrentWidget(editor->criteria_tab());
    CategoryTable* categories = editor->criteria_tab()->category_table();
    QTableWidget* criteria = editor->criteria_tab()->criteria_table()->table();

    // Selecting a category decides which criteria the other table shows and where typed text is
    // stored.
    categories->table()->setCurrentCell(1, CategoryTable::NAME_COLUMN);
    QCOMPARE(criteria->horizontalHeaderItem(CriteriaTable::CRITERIA_COLUMN)->text(), QStringLiteral("Environment Criteria"));
    QCOMPARE(criteria->currentColumn(), CriteriaTable::CRITERIA_COLUMN);
    type_into(criteria, 1, CriteriaTable::CRITERIA_COLUMN, QStringLiteral("Off-site release"));
    // The query gives an entry for each consequence level, with or without text, so at(1) is
    // "Major" here and in the next check.
    QCOMPARE(get_risk_consequence_criteria(db_, list_, QStringLiteral("Environment")).at(1).criteria_text,
             std::optional<QString>(QStringLiteral("Off-site release")));
    // The same level under another category has no text: criteria belong to the pair of category
    // and level.
    QCOMPARE(get_risk_consequence_criteria(db_, list_, QStringLiteral("People")).at(1).criteria_text, std::nullopt);
    // Enter on the last level adds no row: the rows are the Consequences tab's.
    QCOMPARE(criteria->rowCount(), 2);

    // The category pane's rename carries the criteria along.
    type_into(categories->table(), 1, CategoryTable::NAME_COLUMN, QStringLiteral("Environmental"));
    QCOMPARE(get_risk_consequence_criteria(db_, list_, QStringLiteral("Environmental")).at(1).criteria_text,
             std::optional<QString>(QStringLiteral("Off-site release")));
    // Enter went on to the category below; back on the renamed one its criteria show under the new name.
    QCOMPARE(categories->selected_category(), std::optional<QString>(QStringLiteral("Business")));
    // Row 1 has to be selected again, because the criteria table follows the current category and
    // Enter had moved that to "Business".
    categories->table()->setCurrentCell(1, CategoryTable::NAME_COLUMN);
    QCOMPARE(criteria->horizontalHeaderItem(CriteriaTable::CRITERIA_COLUMN)->text(), QStringLiteral("Environmental Criteria"));
    QCOMPARE(cell_text(criteria, 1, CriteriaTable::CRITERIA_COLUMN), QStringLiteral("Off-site release"));

    // With a category but no consequence levels the placeholder says what comes first.
    const QList<RiskLevel> levels = get_risk_levels(db_, CONSEQUENCES, list_);
    // The levels are deleted straight from the database, which the editor does not see.
    for (const RiskLevel& level : levels)
        delete_risk_level(db_, CONSEQUENCES, level.id);
    // So it has to be told to read the scales again; without this call the criteria table would
    // still show the deleted rows.
    editor->refresh_dependent_tabs();
    QVERIFY(criteria->isHidden());
    QCOMPARE(editor->criteria_tab()->criteria_table()->placeholder()->text(),
             QStringLiteral("Add Consequence levels first - each one gets a row here."));
}

void TestRiskRankingEditor::matrix_layout_follows_the_scales_data()
{
    QTest::addColumn<int>("consequences");
    QTest::addColumn<int>("likelihoods");
    QTest::addColumn<int>("severities");
    QTest::addColumn<bool>("table_shown");
    QTest::addColumn<bool>("hint_shown");

    QTest::newRow("empty list") << 0 << 0 << 0 << false << false;
    // A consequence scale without likelihoods, or the reverse below, cannot form a grid. The
    // severity in these rows shows that having one does not help.
    QTest::newRow("consequences only") << 2 << 0 << 1 << false << false;
    QTest::newRow("likelihoods only") << 0 << 2 << 1 << false << false;
    // The hint is expected only when there is a grid but no severity to put in it. For an empty
    // list the placeholder speaks instead.
    QTest::newRow("no severities: read-only with a hint") << 2 << 3 << 0 << true << true;
    QTest::newRow("complete") << 2 << 3 << 1 << true << false;
}

void TestRiskRankingEditor::matrix_layout_follows_the_scales()
{
    QFETCH(int, consequences);
    QFETCH(int, likelihoods);
    QFETCH(int, severities);
    QFETCH(bool, table_shown);
    QFETCH(bool, hint_shown);
    // Numbers the labels from 1, so the stem "L" with n = 3 gives L1, L2, L3. With n = 0 the list
    // is empty and add_levels() inserts nothing.
    auto labels = [](const QString& stem, int n) {
        QStringList list;
        for (int i = 1; i <= n; ++i)
            list << stem + QString::number(i);
        return list;
    };
    add_levels(db_, CONSEQUENCES, list_, labels(QStringLiteral("C"), consequences));
    add_levels(db_, LIKELIHOODS, list_, labels(QStringLiteral("L"), likelihoods));
    add_levels(db_, SEVERITIES, list_, labels(QStringLiteral("S"), severities));
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    MatrixTable* matrix = editor->matrix();

    // The table and the placeholder take turns, so one expected value settles both checks.
    QCOMPARE(!matrix->table()->isHidden(), table_shown);
    QCOMPARE(matrix->placeholder()->isHidden(), table_shown);
    QCOMPARE(matrix->placeholder()->text(), QStringLiteral("Add Consequence and Likelihood levels to build the matrix."));
    QCOMPARE(!matrix->hint()->isHidden(), hint_shown);
    QCOMPARE(matrix->hint()->text(), QStringLiteral("Add Severity levels to fill in the matrix."));
    // Without a table there are no headers, cells or edit triggers left to check.
    if (!table_shown)
        return;
    QCOMPARE(matrix->table()->rowCount(), consequences);
    QCOMPARE(matrix->table()->columnCount(), likelihoods);
    // The last header proves both the number and the order of the columns: with three likelihoods
    // it is "L3".
    QCOMPARE(matrix->table()->horizontalHeaderItem(likelihoods - 1)->text(), QStringLiteral("L%1").arg(likelihoods));
    const bool editable = !hint_shown;
    QCOMPARE(matrix->table()->editTriggers() != QAbstractItemView::NoEditTriggers, editable);
    editor->tabs()->setCurrentWidget(matrix);
    // Qt's edit() prints this warning when it cannot open an editor, which is the outcome wanted
    // here. ignoreMessage() also fails the test if the warning does not come.
    if (!editable)
        QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
    // On a matrix without severities no combo box may open even when the edit is asked for in
    // code.
    QCOMPARE(open_matrix_cell(matrix->table(), 0, 0) != nullptr, editable);
}

void TestRiskRankingEditor::matrix_choice_is_stored_and_painted_data()
{
    QTest::addColumn<int>("start"); // the severity the cell starts with, -1 for none
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("severity"); // index into the severity levels, -1 for none
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");

    // Options: "", "Low", "High", "Dup", "Dup".
    QTest::newRow("light severity, black text") << -1 << 1 << 0 << QColor(0xff, 0xeb, 0x3b) << QColor(Qt::black);
    QTest::newRow("dark severity, white text") << -1 << 2 << 1 << QColor(0x8b, 0x00, 0x00) << QColor(Qt::white);
    // Option 3 is the first "Dup", severity 2, yet severity 3 is expected. When two severities
    // share a label the later one is stored, and the cell takes its blue.
    QTest::newRow("shared label: the later one") << -1 << 3 << 3 << QColor(0x00, 0x00, 0xff) << QColor(Qt::white);
    // The only row that starts with a severity, since a cell has to be filled before it can be
    // cleared. The invalid colours stand for a cell that is not painted.
    QTest::newRow("empty entry clears") << 0 << 0 << -1 << QColor() << QColor();
}

void TestRiskRankingEditor::matrix_choice_is_stored_and_painted()
{
    QFETCH(int, start);
    QFETCH(int, option);
    QFETCH(int, severity);
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    const QList<qint64> consequences = add_levels(db_, CONSEQUENCES, list_, {QStringLiteral("Minor")});
    const QList<qint64> likelihoods = add_levels(db_, LIKELIHOODS, list_, {QStringLiteral("Rare"), QStringLiteral("Likely")});
    const QList<qint64> severities
        = add_levels(db_, SEVERITIES, list_,
                     {QStringLiteral("Low"), QStringLiteral("High"), QStringLiteral("Dup"), QStringLiteral("Dup")},
                     {QStringLiteral("#ffeb3b"), QStringLiteral("#8b0000"), QStringLiteral("#00ff00"), QStringLiteral("#0000ff")});
    // Stored before the editor is shown, so the cell is filled from the start.
    if (start >= 0)
        set_risk_matrix_cell(db_, consequences.first(), likelihoods.first(), severities.at(start));
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    editor->tabs()->setCurrentWidget(editor->matrix());
    QTableWidget* table = editor->matrix()->table();

    QComboBox* combo = open_matrix_cell(table, 0, 0);
    QVERIFY(combo);
    QStringList options;
    for (int i = 0; i < combo->count(); ++i)
        options << combo->itemText(i);
    // Both "Dup" entries are listed: severities that share a label are not merged.
    QCOMPARE(options, (QStringList{QString(), QStringLiteral("Low"), QStringLiteral("High"), QStringLiteral("Dup"),
                                   QStringLiteral("Dup")}));
    // Setting the index in code does not count as a user's choice for Qt, so Enter is pressed to
    // finish the edit.
    combo->setCurrentIndex(option);
    QTest::keyClick(combo, Qt::Key_Return);

    const std::optional<RiskSeverity> stored = get_severity_for_cell(db_, consequences.first(), likelihoods.first());
    QVERIFY(stored); // the cell row stays, assigned or not
    // severities.at() is evaluated only for an index of 0 or more; -1 expects a cell with no
    // severity id.
    QCOMPARE(stored->id, severity < 0 ? std::nullopt : std::optional<qint64>(severities.at(severity)));
    const QTableWidgetItem* item = table->item(0, 0);
    QCOMPARE(item->text(), severity < 0 ? QString() : options.at(option));
    QCOMPARE(item->textAlignment(), int(Qt::AlignCenter));
    // Compares two yes-or-no answers: the cell has no brush exactly when the row expects no
    // background.
    QCOMPARE(item->background().style() == Qt::NoBrush, !background.isValid());
    if (background.isValid()) {
        QCOMPARE(item->background().color(), background);
        QCOMPARE(item->foreground().color(), text);
    }
    QCOMPARE(hook_->shown().size(), 0);
}

void TestRiskRankingEditor::matrix_enter_moves_right_and_wraps_data()
{
    QTest::addColumn<QPoint>("from"); // (column, row)
    QTest::addColumn<QPoint>("to");

    // The matrix is two by two, so column 1 and row 1 are the last ones.
    QTest::newRow("to the right") << QPoint(0, 0) << QPoint(1, 0);
    QTest::newRow("wraps to the next row") << QPoint(1, 0) << QPoint(0, 1);
    // There is no cell after the last one, and Enter must neither leave the matrix nor return to
    // its start.
    QTest::newRow("stays on the last cell") << QPoint(1, 1) << QPoint(1, 1);
}

void TestRiskRankingEditor::matrix_enter_moves_right_and_wraps()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    add_levels(db_, CONSEQUENCES, list_, {QStringLiteral("Minor"), QStringLiteral("Major")});
    add_levels(db_, LIKELIHOODS, list_, {QStringLiteral("Rare"), QStringLiteral("Likely")});
    add_levels(db_, SEVERITIES, list_, {QStringLiteral("Low")}, {QStringLiteral("#4caf50")});
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    editor->tabs()->setCurrentWidget(editor->matrix());
    QTableWidget* table = editor->matrix()->table();

    // The points hold (column, row) while the helper takes row first, hence y() before x().
    QComboBox* combo = open_matrix_cell(table, from.y(), from.x());
    QVERIFY(combo);
    // Entry 0 is the empty one, so 1 is "Low", the only severity.
    combo->setCurrentIndex(1);
    QTest::keyClick(combo, Qt::Key_Return);

    QCOMPARE(cell_text(table, from.y(), from.x()), QStringLiteral("Low"));
    // Enter on the last cell must not add a row, unlike in the scale tables, where the user ends
    // up on a blank row.
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(QPoint(table->currentColumn(), table->currentRow()), to);
    // The target is not only current but open for editing, so a user can fill the matrix from the
    // keyboard. On the last cell that means its own editor is open again.
    QCOMPARE(editing_cell(table), std::optional<QPoint>(to));
}

void TestRiskRankingEditor::deleting_a_severity_empties_its_cells()
{
    const QList<qint64> consequences = add_levels(db_, CONSEQUENCES, list_, {QStringLiteral("Minor")});
    const QList<qint64> likelihoods = add_levels(db_, LIKELIHOODS, list_, {QStringLiteral("Rare"), QStringLiteral("Likely")});
    const QList<qint64> severities = add_levels(db_, SEVERITIES, list_, {QStringLiteral("Low"), QStringLiteral("High")},
                                                {QStringLiteral("#4caf50"), QStringLiteral("#f44336")});
    // The two cells get different severities, "High" in the first and "Low" in the second. After
    // "High" is deleted, one cell must be empty and the other untouched.
    set_risk_matrix_cell(db_, consequences.first(), likelihoods.at(0), severities.at(1));
    set_risk_matrix_cell(db_, consequences.first(), likelihoods.at(1), severities.at(0));
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    // This table is read again after the deletion, while the Severities tab is in front, so the
    // matrix has to be updated even when hidden.
    QTableWidget* matrix = editor->matrix()->table();
    QCOMPARE(cell_text(matrix, 0, 0), QStringLiteral("High"));
    editor->tabs()->setCurrentWidget(editor->severities());
    QTableWidget* table = editor->severities()->table();

    hook_->answer_question(true);
    press_delete(table, 1);

    QCOMPARE(hook_->shown_of(Kind::Question).first().text, QStringLiteral("Are you sure you want to delete 'High'?"));
    QCOMPARE(level_labels(db_, SEVERITIES, list_), QStringList{QStringLiteral("Low")});
    // "Low" and the blank row.
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(cell_text(matrix, 0, 0), QString());
    QCOMPARE(matrix->item(0, 0)->background().style(), Qt::NoBrush);
    QCOMPARE(cell_text(matrix, 0, 1), QStringLiteral("Low"));
    const std::optional<RiskSeverity> emptied = get_severity_for_cell(db_, consequences.first(), likelihoods.at(0));
    // The row for this pair of levels is still in the database; only its severity is gone.
    QVERIFY(emptied);
    QCOMPARE(emptied->label, std::nullopt);

    // Answering No keeps the level.
    hook_->answer_question(false);
    // Row 0 is now "Low", the one level left, and the answer was changed to No before the key
    // press.
    press_delete(table, 0);
    QCOMPARE(level_labels(db_, SEVERITIES, list_), QStringList{QStringLiteral("Low")});
}

void TestRiskRankingEditor::colour_picker_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QColor>("chosen"); // invalid: cancelled
    QTest::addColumn<QColor>("initial");
    QTest::addColumn<QString>("stored_after");
    QTest::addColumn<QColor>("text");

    // A level without a colour opens the picker on white.
    QTest::newRow("first colour, from white") << QString() << QColor(0xFF, 0xEB, 0x3B) << QColor(Qt::white)
                                              << QStringLiteral("#ffeb3b") << QColor(Qt::black);
    QTest::newRow("dark colour") << QStringLiteral("#ffeb3b") << QColor(0x8B, 0x00, 0x00) << QColor(0xff, 0xeb, 0x3b)
                                 << QStringLiteral("#8b0000") << QColor(Qt::white);
    // The picker starts on the stored colour, and an invalid result leaves that colour in place.
    // Its brightness of 134.6 is not above 140, so the text on it is white.
    QTest::newRow("cancelled") << QStringLiteral("#4caf50") << QColor() << QColor(0x4c, 0xaf, 0x50)
                               << QStringLiteral("#4caf50") << QColor(Qt::white);
}

void TestRiskRankingEditor::colour_picker()
{
    QFETCH(QString, stored);
    QFETCH(QColor, chosen);
    QFETCH(QColor, initial);
    QFETCH(QString, stored_after);
    QFETCH(QColor, text);
    // An empty stored text becomes an empty colour list, so the level is inserted with no colour
    // value instead of an empty one.
    add_levels(db_, SEVERITIES, list_, {QStringLiteral("Medium")}, stored.isEmpty() ? QStringList() : QStringList{stored});
    RiskRankingEditor* editor = show_editor();
    QVERIFY(editor);
    editor->tabs()->setCurrentWidget(editor->severities());
    ScaleTable* pane = editor->severities();
    QList<QPair<QColor, QString>> asked;
    // Stands in for the colour dialog: it notes what the editor asked for and returns the row's
    // answer at once. It refers to locals of this test, so it must not be called after the test
    // returns.
    pane->set_colour_picker([&](QWidget*, const QColor& start, const QString& title) {
        asked.append({start, title});
        return chosen;
    });
    const int column = pane->column_of(QStringLiteral("color"));
    QCOMPARE(pane->table()->horizontalHeaderItem(column)->text(), QStringLiteral("Colour"));
    QCOMPARE(pane->table()->columnWidth(column), ScaleTable::COLOUR_COLUMN_WIDTH);

    // The colour cell has no editor of its own; a double-click asks for a colour.
    double_click(pane->table(), 0, column);

    // One call for the whole double-click: the first of the two clicks must not ask for a colour
    // by itself.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().first, initial);
    QCOMPARE(asked.first().second, QStringLiteral("Select Severity Colour"));
    QVERIFY(!pane->table()->indexWidget(pane->table()->model()->index(0, column)));
    // Value 1 of a severity is its colour. A chosen colour is stored in lower case with a leading
    // #, so 0xFFEB3B becomes "#ffeb3b".
    QCOMPARE(get_risk_levels(db_, SEVERITIES, list_).first().value(1), stored_after);
    const QTableWidgetItem* item = pane->table()->item(0, column);
    QCOMPARE(item->text(), stored_after);
    // Each data row expects a text that colour_from_hex() can read, so there is a value to take
    // here.
    QCOMPARE(item->background().color(), *colour_from_hex(stored_after));
    QCOMPARE(item->foreground().color(), text);

    // The blank row has no colour to pick.
    double_click(pane->table(), 1, column);
    // Row 1 is the blank row, which stands for no stored level, so the count stays at one.
    QCOMPARE(asked.size(), 1);
    // Space on a stored colour cell asks too, so colours can be picked from the keyboard.
    pane->table()->setCurrentCell(0, column);
    QTest::keyClick(pane->table(), Qt::Key_Space);
    // Only the second request, made by the key on the stored row. Space on the blank row below
    // adds none.
    QCOMPARE(asked.size(), 2);
    pane->table()->setCurrentCell(1, column);
    QTest::keyClick(pane->table(), Qt::Key_Space);
    QCOMPARE(asked.size(), 2);
}

void TestRiskRankingEditor::edits_the_connection_it_was_given()
{
    Connection project = env_->new_project(QStringLiteral("project.db"));
    const qint64 project_list = ensure_project_risk_ranking_list(project).value();
    // Counted before the edit, because the main database may already hold levels, such as those of
    // the default matrix. Only the difference matters.
    const int main_levels = static_cast<int>(test::count_rows(db_, CONSEQUENCES));
    {
        // The inner block destroys the editor before the project is closed, so it never works on a
        // closed connection in this test.
        RiskRankingEditor editor(project);
        QVERIFY(editor.db_connection().same_database(project));
        editor.set_list(project_list);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // A bare project list has no categories: the category pane offers its blank row only.
        QCOMPARE(editor.criteria_tab()->category_table()->table()->rowCount(), 1);
        type_into(editor.consequences()->table(), 0, 1, QStringLiteral("Minor"));
        // Read through the project's connection, while the next check shows that the main database
        // has gained no level.
        QCOMPARE(level_labels(project, CONSEQUENCES, project_list), QStringList{QStringLiteral("Minor")});
        QCOMPARE(test::count_rows(db_, CONSEQUENCES), main_levels);
    }
    project.close();
}

void TestRiskRankingEditor::survives_its_connection_and_deletion()
{
    Connection project = env_->new_project(QStringLiteral("closing.db"));
    const qint64 project_list = ensure_project_risk_ranking_list(project).value();
    // Owned by the test and not by editor_, because it works on the project's connection and is
    // deleted partway through.
    auto editor = std::make_unique<RiskRankingEditor>(project);
    editor->set_list(project_list);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    QTableWidget* table = editor->consequences()->table();

    // The project is closed under the editor: its writes fail cleanly and say so.
    project.close();
    type_into(table, 0, 1, QStringLiteral("Minor"));
    const QList<message_box::Shown> errors = hook_->shown_of(Kind::Critical);
    // One failed write gives one message, not one for each step of the edit.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().title, QStringLiteral("Error"));
    QCOMPARE(errors.first().text, QStringLiteral("Failed to add level."));
    // The typed text is taken out again and the row has no id, so the table does not show a level
    // that was never stored.
    QCOMPARE(cell_text(table, 0, 1), QString());
    QCOMPARE(cell_text(table, 0, 0), QString());

    // Deleted in the middle of an edit, it goes without writing anything.
    table->setCurrentCell(0, 1);
    // Opens the editor without type_into(), which would finish with Enter; here the edit must
    // still be open when the editor is deleted.
    table->edit(table->model()->index(0, 1));
    auto* line = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(0, 1)));
    QVERIFY(line);
    QTest::keyClicks(line, QStringLiteral("Moderate"));
    editor.reset();
    // The one message is the earlier failed insert. The project is still closed, so an attempt to
    // store "Moderate" during deletion would have failed as well and raised a second one.
    QCOMPARE(hook_->shown_of(Kind::Critical).size(), 1);
}

TOLVANE_TEST_MAIN(TestRiskRankingEditor)
#include "test_risk_ranking_editor.moc"

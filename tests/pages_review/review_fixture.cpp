/*
 * Drives the main window of the application for the Review page tests, through its real widgets.
 * The constructor resets the stored text size and opens the main database; open() then builds a
 * project file through the data layer, closes it and has a new window load it. The other helpers
 * reach the tables and pick lists through that window, so open() has to come first: until then app
 * is null. Reading helpers turn table and list contents into plain strings, while acting helpers
 * send key presses or change the current cell and tick states.
 */
#include "review_fixture.h"

#include "core/db_operations.h"
#include "views/review_pick_list.h"
#include "views/review_text_size_bar.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

namespace tolvane::test {

ReviewFixture::ReviewFixture()
{
    // QSettings outlives a test process, so a size left by an earlier run would otherwise carry
    // over into this one.
    QSettings(QString::fromLatin1(ReviewTextSizeBar::SETTINGS_ORGANISATION),
              QString::fromLatin1(ReviewTextSizeBar::SETTINGS_APPLICATION))
        .remove(QString::fromLatin1(ReviewTextSizeBar::SETTINGS_KEY));
    env.main_db();
}

// Destroys the window while path, hook and env still exist, ahead of the members' own destruction
// in reverse order of declaration.
ReviewFixture::~ReviewFixture()
{
    app.reset();
}

// The first list with exactly this name wins; 0 means that none has it.
qint64 default_matrix_id(const Connection& main)
{
    for (const RiskRankingList& list : get_risk_ranking_lists(main))
        if (list.name == QStringLiteral("Default Risk Matrix"))
            return list.id;
    return 0;
}

void ReviewFixture::open(const std::function<void(const Connection&)>& setup, bool with_risk_ranking)
{
    Connection project = env.new_project(QStringLiteral("study.db"), &path);
    if (with_risk_ranking) {
        Connection main = env.main_db();
        if (!copy_risk_ranking_to_project(default_matrix_id(main), main, project))
            qWarning("the default risk matrix was not copied");
    }
    if (setup)
        setup(project);
    // The setup connection is closed before the window opens the same file, so the window starts
    // from finished data.
    project.close();

    app = std::make_unique<ReviewApp>();
    app->resize(1500, 950);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get()))
        qWarning("the main window was not exposed");
    QApplication::setActiveWindow(app.get());
    app->_open_recent_file(path);
    app->show_view(7);
}

QListWidget* ReviewFixture::list(Sheet sheet) const
{
    ReviewPickList* pick = review()->pick_list(sheet);
    return pick ? pick->list() : nullptr;
}

void ReviewFixture::select(Sheet sheet, int row)
{
    table(sheet)->setCurrentCell(row, text_column(sheet));
}

QWidget* ReviewFixture::editor_at(Sheet sheet, int row) const
{
    return table(sheet)->indexWidget(table(sheet)->model()->index(row, text_column(sheet)));
}

void ReviewFixture::type_into(Sheet sheet, int row, const QString& text)
{
    QTableWidget* t = table(sheet);
    const QModelIndex index = t->model()->index(row, text_column(sheet));
    t->setCurrentIndex(index);
    // Making the cell current may already have opened an editor, so edit() is called only when
    // there is none.
    QWidget* editor = editor_at(sheet, row);
    if (!editor) {
        t->edit(index);
        editor = editor_at(sheet, row);
    }
    // A failed check here leaves only this helper; the calling test runs on with the failure
    // recorded.
    QVERIFY2(editor, qPrintable(QStringLiteral("no editor in row %1").arg(row)));
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->clear();
    if (auto* edit = qobject_cast<QTextEdit*>(editor))
        edit->clear();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

QStringList ReviewFixture::texts(Sheet sheet) const
{
    QStringList result;
    const QTableWidget* t = table(sheet);
    for (int row = 0; row < t->rowCount(); ++row) {
        const QTableWidgetItem* item = t->item(row, text_column(sheet));
        // A cell without an item gives an empty string, so positions in the result stay equal to
        // row numbers.
        result << (item ? item->text() : QString());
    }
    return result;
}

// Counts rows whose first column has text: first cells "1", "2" and an empty one give 2.
int ReviewFixture::stored_rows(Sheet sheet) const
{
    int rows = 0;
    const QTableWidget* t = table(sheet);
    for (int row = 0; row < t->rowCount(); ++row)
        if (t->item(row, 0) && !t->item(row, 0)->text().isEmpty())
            ++rows;
    return rows;
}

// True as soon as one cell is selected; it does not tell which row.
bool ReviewFixture::has_selection(Sheet sheet) const
{
    return !table(sheet)->selectionModel()->selectedIndexes().isEmpty();
}

QStringList ReviewFixture::list_texts(Sheet sheet) const
{
    QStringList result;
    for (int row = 0; row < list(sheet)->count(); ++row)
        result << list(sheet)->item(row)->text();
    return result;
}

QStringList ReviewFixture::ticked(Sheet sheet) const
{
    QStringList result;
    for (int row = 0; row < list(sheet)->count(); ++row)
        if (list(sheet)->item(row)->checkState() == Qt::Checked)
            result << list(sheet)->item(row)->text();
    return result;
}

void ReviewFixture::set_ticked(Sheet sheet, const QString& text, bool on)
{
    // The match is on the whole text, and of several equal entries only the first is changed.
    const QList<QListWidgetItem*> items = list(sheet)->findItems(text, Qt::MatchExactly);
    QVERIFY2(!items.isEmpty(), qPrintable(QStringLiteral("no entry '%1'").arg(text)));
    items.first()->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void ReviewFixture::press(Sheet sheet, int key, Qt::KeyboardModifiers modifiers)
{
    QTableWidget* t = table(sheet);
    t->setFocus();
    // Focus can arrive late, so this waits for it; a key sent earlier would not test a focused
    // table.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t));
    QTest::keyClick(t, static_cast<Qt::Key>(key), modifiers);
}

} // namespace tolvane::test

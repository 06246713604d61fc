/*
 * Gives the page tests a running main window and helpers that edit and read table cells through
 * the widgets. A project file is created and closed first, then opened by triggering the window's
 * own action, with the file dialog's answer queued beforehand. Typing goes through the editor
 * found or opened for a cell, while reading goes through the table's items.
 */
#include "page_fixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

namespace tolvane::test {

AppFixture::AppFixture()
{
    env.main_db();
    app = std::make_unique<ReviewApp>();
    app->resize(1400, 900);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get()))
        qWarning("the main window was not exposed");
}

AppFixture::~AppFixture()
{
    // The window has to go while the hook and the temporary environment it was used with still
    // exist, so it is destroyed before the members are.
    app.reset();
}

QString AppFixture::make_project(const QString& name)
{
    QString path;
    Connection project = env.new_project(name, &path);
    project.close();
    return path;
}

void AppFixture::open(const QString& path)
{
    // Queued before the trigger, because the action's handler runs inside trigger() and asks for
    // the file there.
    hook.answer_file(path);
    app->findChild<QAction*>(QStringLiteral("action_open"))->trigger();
}

void AppFixture::show_page(int index)
{
    app->show_view(index);
}

QWidget* open_cell_editor_at(QTableWidget* table, int row, int column)
{
    const QModelIndex index = table->model()->index(row, column);
    table->setCurrentIndex(index);
    if (QWidget* open = table->indexWidget(index))
        return open;
    table->edit(index);
    return table->indexWidget(index);
}

void type_into_cell(QTableWidget* table, int row, int column, const QString& text)
{
    QWidget* editor = open_cell_editor_at(table, row, column);
    // A failed check returns from this helper only: the test is marked as failed, but its caller
    // runs on.
    QVERIFY2(editor, qPrintable(QStringLiteral("no editor at %1,%2").arg(row).arg(column)));
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->clear();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

QString cell_text(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

QStringList column_texts(const QTableWidget* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << cell_text(table, row, column);
    return texts;
}

} // namespace tolvane::test

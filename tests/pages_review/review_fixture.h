#pragma once

#include "app/review_app.h"
#include "test_support.h"
#include "views/review_manager.h"
#include "widgets/message_box.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QListWidget;
class QTableWidget;
class QWidget;

namespace tolvane::test {

// The main window on a temporary main database with one project open on the Review page; every
// message box is answered by the hook. The text size setting starts unset.
class ReviewFixture
{
public:
    using Sheet = ReviewManager::Sheet;

    ReviewFixture();
    ~ReviewFixture();
    Q_DISABLE_COPY_MOVE(ReviewFixture)

    // Creates the project (with the default risk matrix unless told otherwise), lets `setup` fill it
    // through the data layer, then opens it and enters the Review page.
    void open(const std::function<void(const Connection&)>& setup = {}, bool with_risk_ranking = true);

    TempEnvironment env;
    message_box::TestHook hook;
    std::unique_ptr<ReviewApp> app;
    QString path;

    ReviewManager* review() const { return app->review_manager; }
    Connection db() const { return app->project_db; }
    QTableWidget* table(Sheet sheet) const { return review()->table(sheet); }
    QListWidget* list(Sheet sheet) const;

    // Makes the text cell of the row current, as a click does.
    void select(Sheet sheet, int row);
    // Types into the cell's editor (opened as a double click does, replacing its text) and presses
    // Enter in it.
    void type_into(Sheet sheet, int row, const QString& text);
    // The open editor of the row's text cell, or null.
    QWidget* editor_at(Sheet sheet, int row) const;
    // The text column, top to bottom, the blank row included.
    QStringList texts(Sheet sheet) const;
    int stored_rows(Sheet sheet) const;
    // The rows that have a selected cell.
    bool has_selection(Sheet sheet) const;
    // The texts of a pick list and of its ticked entries.
    QStringList list_texts(Sheet sheet) const;
    QStringList ticked(Sheet sheet) const;
    // Ticks or unticks an entry as a click on its box does.
    void set_ticked(Sheet sheet, const QString& text, bool ticked);
    // A key press on a table that has the keyboard focus.
    void press(Sheet sheet, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    static int text_column(Sheet sheet) { return sheet == Sheet::Actions ? 2 : 1; }
};

// The id of the main database's "Default Risk Matrix".
qint64 default_matrix_id(const Connection& main);

} // namespace tolvane::test

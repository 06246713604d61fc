#pragma once

#include "app/review_app.h"
#include "test_support.h"
#include "widgets/message_box.h"

#include <QString>

#include <memory>

class QTableWidget;
class QWidget;

namespace tolvane::test {

// A main window on a temporary main database, shown, with every message box answered by the hook.
class AppFixture
{
public:
    AppFixture();
    ~AppFixture();
    Q_DISABLE_COPY_MOVE(AppFixture)

    TempEnvironment env{TempEnvironment::Assets::None};
    message_box::TestHook hook;
    std::unique_ptr<ReviewApp> app;

    Connection main() { return env.main_db(); }
    // A fresh project file with the defaults of a new project; closed again, ready to be opened.
    QString make_project(const QString& name);
    // Opens the file through File > Open, as the user would.
    void open(const QString& path);
    void show_page(int index);
};

// Opens the cell's editor the way a double click does (unless one is open there) and gives it.
QWidget* open_cell_editor_at(QTableWidget* table, int row, int column);
// Types `text` into the cell's editor (replacing what it held) and presses Enter in it.
void type_into_cell(QTableWidget* table, int row, int column, const QString& text);
QString cell_text(const QTableWidget* table, int row, int column);
// The texts of one column, top to bottom.
QStringList column_texts(const QTableWidget* table, int column);

} // namespace tolvane::test

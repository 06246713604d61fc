#pragma once

#include <QWidget>

class QProgressBar;
class QPushButton;

namespace tolvane {

// A progress bar ("2 of 5") and a Cancel button beside a page's Import button; hidden while nothing
// is importing.
class ImportProgressRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportProgressRow)

public:
    explicit ImportProgressRow(QWidget* parent = nullptr);

    void start(int total);
    void advance();
    void finish();

    QProgressBar* bar() const { return bar_; }
    QPushButton* cancel_button() const { return cancel_; }

signals:
    void cancelled();

private:
    void _on_cancel();

    QProgressBar* bar_;
    QPushButton* cancel_;
};

} // namespace tolvane

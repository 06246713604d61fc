#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tolvane {

class ReviewApp;

// What every study page's manager shares: the main window it reads its connections from and the
// page widget it builds once, in its constructor.
class PageManager : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageManager)

public:
    ~PageManager() override;

    QWidget* page() const { return page_; }
    ReviewApp* window() const { return window_; }

protected:
    // Creates the (unparented) page widget named `page_name`; the main window puts it into its stack.
    PageManager(ReviewApp* window, const QString& page_name);

private:
    ReviewApp* window_;
    QPointer<QWidget> page_; // the stack may delete it before us
};

} // namespace tolvane

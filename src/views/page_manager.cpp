#include "views/page_manager.h"

#include "app/review_app.h"
#include "widgets/finish_editing.h"

#include <QWidget>

namespace tolvane {

PageManager::PageManager(ReviewApp* window, const QString& page_name)
    : QObject(window)
    , window_(window)
    , page_(new QWidget())
{
    page_->setObjectName(page_name);
}

PageManager::~PageManager()
{
    // The derived manager is gone by now: nothing on the page may reach its slots any more.
    if (page_) {
        discard_open_editors(page_);
        for (QObject* child : page_->findChildren<QObject*>())
            QObject::disconnect(child, nullptr, this, nullptr);
    }
    // The stack owns the page once it has been added; a page never added is ours to delete.
    if (page_ && !page_->parent())
        delete page_;
}

} // namespace tolvane

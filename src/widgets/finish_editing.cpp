#include "widgets/finish_editing.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace tolvane {

namespace {

QList<QPointer<QAbstractItemView>> views_under(QWidget* root)
{
    QList<QPointer<QAbstractItemView>> views;
    if (!root)
        return views;
    if (auto* view = qobject_cast<QAbstractItemView*>(root))
        views.append(view);
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>())
        views.append(view);
    return views;
}

// A view's state is protected; a pointer to the member taken through a derived class reads it.
struct ViewState : QAbstractItemView
{
    static bool editing(const QAbstractItemView* view)
    {
        return (view->*(&ViewState::state))() == QAbstractItemView::EditingState;
    }
};

// The editor open on the view's current cell, if any: our tables edit one cell at a time, always
// the current one. (Widgets placed in cells for good, such as check boxes, are no editors.)
QWidget* open_editor(const QAbstractItemView* view, QModelIndex* index)
{
    if (!ViewState::editing(view))
        return nullptr;
    *index = view->currentIndex();
    return index->isValid() ? view->indexWidget(*index) : nullptr;
}

void close_editors(QWidget* root, bool commit)
{
    for (const QPointer<QAbstractItemView>& view : views_under(root)) {
        // A write may rebuild or delete views further down the list.
        if (!view)
            continue;
        QModelIndex index;
        QWidget* editor = open_editor(view, &index);
        if (!editor)
            continue;
        QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
        if (!delegate)
            continue;
        const QPointer<QWidget> guard(editor);
        if (commit)
            emit delegate->commitData(editor);
        if (guard && view)
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void commit_inline_editors(QWidget* root)
{
    if (!root)
        return;
    QList<QPointer<QWidget>> hosts;
    if (dynamic_cast<InlineEditorHost*>(root))
        hosts.append(root);
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (dynamic_cast<InlineEditorHost*>(widget))
            hosts.append(widget);
    // A commit may reload or delete other hosts further down the list.
    for (const QPointer<QWidget>& host : hosts)
        if (host)
            dynamic_cast<InlineEditorHost*>(host.data())->commit_inline_editor();
}

} // namespace

void commit_open_editors(QWidget* root)
{
    commit_inline_editors(root);
    close_editors(root, true);
    // A stored entry may open the editor of the new blank row; there is nothing in it to keep.
    close_editors(root, false);
}

void discard_open_editors(QWidget* root)
{
    close_editors(root, false);
}

} // namespace tolvane

#pragma once

class QWidget;

namespace tolvane {

// A widget with an editor of its own that is not an item view's cell editor (the mark-up label
// editor, say): finish editing commits it as Return would. Implementations commit nothing when no
// editor is open.
class InlineEditorHost
{
public:
    virtual ~InlineEditorHost() = default;
    virtual void commit_inline_editor() = 0;
};

// Writes the text of every open cell editor in the item views under `root` (root included) through
// its delegate, as Enter would, and closes the editor; commits every inline editor host's editor
// under `root` too. Editors that the writes themselves open (a new blank row's) are closed empty.
// Run before a connection the views write to is closed.
void commit_open_editors(QWidget* root);

// Closes every open cell editor under `root` without writing it. Windows and pages run this before
// they are destroyed, so that no editor commits into a half-destroyed owner.
void discard_open_editors(QWidget* root);

} // namespace tolvane

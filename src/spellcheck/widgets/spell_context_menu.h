#pragma once

#include <QString>

#include <functional>

class QMenu;
class QPoint;
class QTextEdit;
class QWidget;

namespace tolvane {

class SpellCheckHighlighter;

inline constexpr int MAX_SPELLING_SUGGESTIONS = 5;

// True when a widget shows no spelling help: spellchecking is off or the widget is read-only.
bool spelling_suppressed(const QWidget* widget);

// Puts the spelling entries for a misspelled word at the top of a menu: up to five suggestions (or a
// disabled "(no suggestions)"), "Add '{word}' to dictionary", then a separator. Choosing a suggestion
// calls `replace` with it; Add learns the word and then calls `added`.
void add_spelling_entries(QMenu* menu, const QString& word, const std::function<void(const QString&)>& replace,
                          const std::function<void()>& added);

// The context menu of a multi-line spell-checking field for a click at `position` (viewport
// coordinates): the standard menu, with the spelling entries on top when the word under the click is
// misspelled. Add re-highlights through `highlighter` (may be null) and repaints the field. The
// caller shows and deletes the menu.
QMenu* create_text_edit_spell_menu(QTextEdit* edit, SpellCheckHighlighter* highlighter, const QPoint& position);

// Shows that menu at `global_position` and deletes it afterwards.
void exec_text_edit_spell_menu(QTextEdit* edit, SpellCheckHighlighter* highlighter, const QPoint& position,
                               const QPoint& global_position);

} // namespace tolvane

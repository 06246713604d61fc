/*
 * Builds and shows the context menu that offers corrections for a misspelled word.
 * add_spelling_entries puts the suggestions and the add entry above whatever a menu already holds
 * and reports choices through two callbacks, so it does not depend on the kind of field.
 * create_text_edit_spell_menu supplies the word under the click and callbacks that edit the text
 * or re-highlight it, and exec_text_edit_spell_menu runs the menu and disposes of it.
 */
#include "spellcheck/widgets/spell_context_menu.h"

#include "spellcheck/engine/spell_engine.h"
#include "spellcheck/widgets/spell_check_highlighter.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

namespace tolvane {

bool spelling_suppressed(const QWidget* widget)
{
    if (!get_engine().enabled())
        return true;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return text->isReadOnly();
    return false;
}

void add_spelling_entries(QMenu* menu, const QString& word, const std::function<void(const QString&)>& replace,
                          const std::function<void()>& added)
{
    // Taken before anything is inserted, as the anchor the entries go above; in an empty menu it
    // is null and insertActions appends instead.
    QAction* first = menu->actions().value(0);
    QList<QAction*> entries;

    const QStringList suggestions = get_engine().suggestions(word, MAX_SPELLING_SUGGESTIONS);
    // Caps the list here too, so a longer answer from the engine still adds at most five entries.
    for (const QString& suggestion : suggestions.mid(0, MAX_SPELLING_SUGGESTIONS)) {
        auto* action = new QAction(suggestion, menu);
        QObject::connect(action, &QAction::triggered, menu, [replace, suggestion] { replace(suggestion); });
        entries.append(action);
    }
    if (suggestions.isEmpty()) {
        auto* none = new QAction(QStringLiteral("(no suggestions)"), menu);
        none->setEnabled(false);
        entries.append(none);
    }

    auto* add = new QAction(QStringLiteral("Add '%1' to dictionary").arg(word), menu);
    QObject::connect(add, &QAction::triggered, menu, [word, added] {
        get_engine().add_word(word);
        if (added)
            added();
    });
    entries.append(add);

    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    entries.append(separator);

    menu->insertActions(first, entries);
}

QMenu* create_text_edit_spell_menu(QTextEdit* edit, SpellCheckHighlighter* highlighter, const QPoint& position)
{
    QTextCursor cursor = edit->cursorForPosition(position);
    cursor.select(QTextCursor::WordUnderCursor);
    const QString word = cursor.selectedText();

    // The standard menu takes document coordinates (for links under the click).
    const QPoint document_position =
        position + QPoint(edit->horizontalScrollBar()->value(), edit->verticalScrollBar()->value());
    QMenu* menu = edit->createStandardContextMenu(document_position);

    if (!spelling_suppressed(edit) && !word.isEmpty() && get_engine().is_misspelled(word)) {
        // The copied cursor keeps the word selected, so insertText replaces it; the guards turn
        // null if the field or highlighter is destroyed before an entry fires.
        QPointer<QTextEdit> guarded(edit);
        QPointer<SpellCheckHighlighter> guarded_highlighter(highlighter);
        add_spelling_entries(
            menu, word,
            [guarded, cursor](const QString& suggestion) mutable {
                if (guarded)
                    cursor.insertText(suggestion);
            },
            [guarded, guarded_highlighter] {
                if (guarded_highlighter)
                    guarded_highlighter->rehighlight();
                if (guarded)
                    guarded->viewport()->update();
            });
    }
    return menu;
}

void exec_text_edit_spell_menu(QTextEdit* edit, SpellCheckHighlighter* highlighter, const QPoint& position,
                               const QPoint& global_position)
{
    // The menu is a child of the field: should the field go while the menu is up, so does the menu.
    QPointer<QMenu> menu = create_text_edit_spell_menu(edit, highlighter, position);
    menu->exec(global_position);
    // exec blocks in its own event loop, in which the menu may be destroyed with its field; data()
    // is then null and delete does nothing.
    delete menu.data();
}

} // namespace tolvane

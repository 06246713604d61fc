/*
 * Checks spelling support in text editors and line edits from three sides: the underlines, the
 * context menu entries and the effect of choosing one. Text editors are read through the formats
 * in their document layout, while line edits are grabbed as images and searched for red pixels,
 * which are then compared with the positions the widget reports. Expected suggestions come from
 * the same engine that the widgets use, so no dictionary content is fixed here beyond a few known
 * words. The engine and its database are set up once and shared by the tests, so cleanup switches
 * checking back on and deletes the window after each one.
 */
#include "test_support.h"

#include "spellcheck/engine/spell_engine.h"
#include "spellcheck/widgets/spell_check_highlighter.h"
#include "spellcheck/widgets/spell_check_line_edit.h"
#include "spellcheck/widgets/spell_check_text_edit.h"
#include "spellcheck/widgets/spell_context_menu.h"
#include "spellcheck/widgets/spell_refresh.h"
#include "test_main.h"
#include "widgets/spell_check_rich_text_editor.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace tolvane;

namespace {

// The words of a document that carry the spelling underline.
QStringList underlined_words(const QTextDocument* document)
{
    QStringList words;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // A syntax highlighter keeps its formats in the block's layout and leaves the text's own
        // character formats alone, so the underlines can be found only here. Ranges start from the
        // beginning of their block, not of the document.
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                words << block.text().mid(range.start, range.length);
        }
    }
    return words;
}

// Separators become "---", so that a whole menu, order included, can be compared as one list of
// strings.
QStringList action_texts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

// Sends a context-menu event and lets `act` look at (and use) the menu while it is shown; the menu
// is closed afterwards if `act` left it open.
void with_context_menu(QWidget* target, const QPoint& position, const std::function<void(QMenu*)>& act)
{
    bool seen = false;
    // Queued before the event is sent, because the handler is expected to stay in the menu's own
    // event loop until the menu closes. The zero timer fires inside that loop, and code placed
    // after sendEvent would run too late to see the menu.
    QTimer::singleShot(0, target, [&seen, act] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        seen = true;
        act(menu);
        // Closing the menu ends its event loop and lets sendEvent return; a menu left open would
        // hang the test.
        if (menu->isVisible())
            menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, target->mapToGlobal(position));
    QApplication::sendEvent(target, &event);
    // A failure here marks the running test as failed but returns only from this helper, so the
    // caller still goes on to its next line.
    QVERIFY2(seen, "no context menu was shown");
}

// The centre of a word of a line edit, found from where it is underlined.
QPoint line_edit_word_point(SpellCheckLineEdit* edit, int index)
{
    // The field settles its sideways scroll when it paints.
    edit->repaint();
    const auto lines = edit->underlines();
    // The index counts the underlines now listed, not the words: in "Check the Blowdwn valve" the
    // third word has index 0. An underline must exist at that index.
    const auto& line = lines.at(index);
    return QPoint(qRound((line.x1 + line.x2) / 2), edit->height() / 2);
}

// Red has to be strong and also stand out from green and blue by more than 60. Thus (255, 100,
// 100) counts, a pale (200, 150, 150) does not, and greys never do because their channels are
// equal.
bool is_red(QRgb pixel)
{
    return qRed(pixel) > 170 && qRed(pixel) - qGreen(pixel) > 60 && qRed(pixel) - qBlue(pixel) > 60;
}

bool is_ink(QRgb pixel)
{
    // Pure red has a grey value of 87, below the limit of 110, so without the second test a wave
    // would be taken for letters.
    return qGray(pixel) < 110 && !is_red(pixel);
}

// Runs of columns holding red pixels: where the waves are drawn.
QList<std::pair<int, int>> red_runs(const QImage& image)
{
    QList<std::pair<int, int>> runs;
    int start = -1;
    // Far enough left that a red column at x = 0 already opens a run: 0 - (-10) is more than 2.
    int last = -10;
    for (int x = 0; x < image.width(); ++x) {
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y)
            red = is_red(image.pixel(x, y));
        if (!red)
            continue;
        // One blank column does not split a wave: red at 10 and 12 stays a single run, while red
        // at 10 and 13 gives two. Waves with less space than that between them would be merged.
        if (x - last > 2) {
            if (start >= 0)
                runs.append({start, last});
            start = x;
        }
        last = x;
    }
    // The loop stores a run only when the next one begins, so the last is added here. An image
    // without red leaves start at -1 and the list empty.
    if (start >= 0)
        runs.append({start, last});
    return runs;
}

// The first column at or after `from` (up to `to`) with text ink above the baseline.
int first_ink_column(const QImage& image, int from, int to, int baseline)
{
    // The rows run from 16 above the baseline to 2 above it, for example 4 to 18 for a baseline of
    // 20, which keeps clear of the wave underneath. The result is -1 when no ink is found.
    for (int x = qMax(0, from); x <= qMin(to, image.width() - 1); ++x)
        for (int y = qMax(0, baseline - 16); y < baseline - 1; ++y)
            if (is_ink(image.pixel(x, y)))
                return x;
    return -1;
}

} // namespace

// The tests share one engine and one user dictionary, and added words stay in them until the end.
// For this reason the two tests that add a word use invented ones that appear in no other test.
class TestSpellWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void highlighter_underlines_misspelled_words_data();
    void highlighter_underlines_misspelled_words();
    void highlighter_quiet_when_disabled_or_read_only();

    void text_edit_menu_entries_data();
    void text_edit_menu_entries();
    void text_edit_suggestion_replaces_the_word();
    void add_removes_the_underline_and_stores_the_word();
    void rich_text_editor_menu_and_underline();

    void line_edit_underlines_and_menu();
    void line_edit_suppressed_data();
    void line_edit_suppressed();
    void line_edit_suggestion_replaces_exactly_the_word();
    void line_edit_add_removes_the_underline();
    void line_edit_underline_positions_data();
    void line_edit_underline_positions();
    void line_edit_huge_text();

    void wave_path_data();
    void wave_path();

    void refresh_follows_the_switch();

private:
    // Made once in initTestCase and kept for the whole run, since the engine is given its database
    // and two tests query it.
    std::unique_ptr<test::TempEnvironment> env_;
    // The widget under test, or the parent that owns it. Being a member, it is still deleted by
    // cleanup when a failed check leaves the test early.
    QWidget* window_ = nullptr;
};

void TestSpellWidgets::initTestCase()
{
    env_ = std::make_unique<test::TempEnvironment>();
    // The database is handed over here, before any widget exists; the later calls pass none and
    // rely on this one having come first.
    SpellEngine& engine = get_engine(env_->main_db());
    engine.set_enabled(true);
    // Settled verdicts: the background part of the dictionaries must be in.
    engine.wait_for_dictionaries();
    // One word that must be flagged and one that must not: an engine that rejects everything or
    // nothing stops the run here, before the tests can give misleading results.
    QVERIFY2(engine.is_misspelled(QStringLiteral("Blowdwn")),
             "the spelling dictionary is not available: build the word-frequency data first");
    QVERIFY(!engine.is_misspelled(QStringLiteral("valve")));
}

void TestSpellWidgets::cleanup()
{
    // Several tests switch checking off, and a failed check can leave them before they switch it
    // on again.
    get_engine().set_enabled(true);
    delete window_;
    // Tests that keep their editor on the stack never set this pointer. Null makes the next delete
    // do nothing instead of freeing the old window twice.
    window_ = nullptr;
}

void TestSpellWidgets::highlighter_underlines_misspelled_words_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("underlined");

    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("correct") << QStringLiteral("The pump trips on low flow") << QStringList{};
    QTest::newRow("one misspelled") << QStringLiteral("Blowdwn valve fails open") << QStringList{QStringLiteral("Blowdwn")};
    QTest::newRow("acronyms, tags, single letters") << QStringLiteral("HAZOP of PSV-101, a x") << QStringList{};
    // An apostrophe inside a word belongs to it, so the underline covers "Blowdwn's" whole and
    // "don't" is looked up as one word.
    QTest::newRow("apostrophes") << QStringLiteral("don't vent it; Blowdwn's") << QStringList{QStringLiteral("Blowdwn's")};
    // The line break starts a new block, so the expected word lies at offset 0 of the second
    // block.
    QTest::newRow("second paragraph") << QStringLiteral("Safe line\nTeh blowdown") << QStringList{QStringLiteral("Teh")};
    // The flame takes two UTF-16 units. Counting it as one character would shift the underline,
    // but the word before it and the clean "valve" after it must both come out right.
    QTest::newRow("non-ASCII around") << QStringLiteral("– 压力 – Blowdwn 🔥 valve ½") << QStringList{QStringLiteral("Blowdwn")};
    // 175000 times 6 characters gives 1,050,000 in a single block, with the only misspelling at
    // the very end, so a check that gave up partway would miss it.
    QTest::newRow("1 MB paragraph") << (QStringLiteral("valve ").repeated(175000) + QStringLiteral("Blowdwn"))
                                    << QStringList{QStringLiteral("Blowdwn")};
}

void TestSpellWidgets::highlighter_underlines_misspelled_words()
{
    QFETCH(QString, text);
    QFETCH(QStringList, underlined);

    SpellCheckTextEdit edit;
    edit.setPlainText(text);
    // Read with no event loop in between, so the underlines must be in place when setPlainText
    // returns.
    QCOMPARE(underlined_words(edit.document()), underlined);

    // Typed words are underlined at once.
    edit.moveCursor(QTextCursor::End);
    // The leading space keeps the new word apart from the last one; "Blowdwn" would otherwise grow
    // into "BlowdwnVesselz" and be flagged as one word.
    edit.insertPlainText(QStringLiteral(" Vesselz"));
    QCOMPARE(underlined_words(edit.document()), underlined + QStringList{QStringLiteral("Vesselz")});
}

void TestSpellWidgets::highlighter_quiet_when_disabled_or_read_only()
{
    SpellCheckTextEdit edit;
    edit.setPlainText(QStringLiteral("Blowdwn valve"));
    QCOMPARE(underlined_words(edit.document()).size(), 1);

    get_engine().set_enabled(false);
    // The switch and the read-only flag are looked at while highlighting, so the test asks for a
    // new pass after each change before it reads the underlines.
    edit.highlighter()->rehighlight();
    QVERIFY(underlined_words(edit.document()).isEmpty());

    get_engine().set_enabled(true);
    edit.setReadOnly(true);
    edit.highlighter()->rehighlight();
    QVERIFY(underlined_words(edit.document()).isEmpty());

    edit.setReadOnly(false);
    edit.highlighter()->rehighlight();
    QCOMPARE(underlined_words(edit.document()), QStringList{QStringLiteral("Blowdwn")});

    // A highlighter on a document without an editor checks as well (once the document is laid out,
    // as every shown one is: only then does it report its changes).
    QTextDocument document;
    document.documentLayout();
    SpellCheckHighlighter highlighter(&document);
    document.setPlainText(QStringLiteral("Teh end"));
    QCOMPARE(underlined_words(&document), QStringList{QStringLiteral("Teh")});
}

void TestSpellWidgets::text_edit_menu_entries_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("read_only");
    QTest::addColumn<bool>("spelling_entries");

    QTest::newRow("misspelled") << QStringLiteral("Blowdwn") << true << false << true;
    // Meant to bring the limit on the number of suggestions into play; the next row covers the
    // other end, where the menu shows a placeholder instead.
    QTest::newRow("many candidates") << QStringLiteral("helo") << true << false << true;
    QTest::newRow("no candidates") << QStringLiteral("Zqxjvkpwq") << true << false << true;
    QTest::newRow("correct") << QStringLiteral("valve") << true << false << false;
    QTest::newRow("acronym") << QStringLiteral("PSVX") << true << false << false;
    QTest::newRow("with a digit") << QStringLiteral("Pmp101x") << true << false << false;
    QTest::newRow("spellcheck off") << QStringLiteral("Blowdwn") << false << false << false;
    QTest::newRow("read-only") << QStringLiteral("Blowdwn") << true << true << false;
}

void TestSpellWidgets::text_edit_menu_entries()
{
    QFETCH(QString, word);
    QFETCH(bool, enabled);
    QFETCH(bool, read_only);
    QFETCH(bool, spelling_entries);

    window_ = new SpellCheckTextEdit;
    auto& edit = *static_cast<SpellCheckTextEdit*>(window_);
    edit.resize(400, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setPlainText(QStringLiteral("The ") + word + QStringLiteral(" opens"));
    edit.setReadOnly(read_only);
    get_engine().set_enabled(enabled);

    QTextCursor at_word(edit.document());
    // "The " takes 4 characters, so position 5 lies after the first letter of the word, whatever
    // word the row supplies.
    at_word.setPosition(5);
    const QPoint position = edit.cursorRect(at_word).center();

    // The caller owns the menus from both functions, hence the unique_ptr. The standard menu is
    // built in the same state, after read-only is set, because its entries depend on that.
    std::unique_ptr<QMenu> standard(edit.createStandardContextMenu(position));
    std::unique_ptr<QMenu> menu(create_text_edit_spell_menu(&edit, edit.highlighter(), position));
    const QStringList texts = action_texts(menu.get());
    const QStringList standard_texts = action_texts(standard.get());
    // Without spelling entries the menu must equal the standard one exactly, with no stray
    // separator or placeholder in front.
    if (!spelling_entries) {
        QCOMPARE(texts, standard_texts);
        return;
    }

    // Uses the same limit as the menu, so the two lists can be compared in full and in order.
    const QStringList suggestions = get_engine().suggestions(word, MAX_SPELLING_SUGGESTIONS);
    QVERIFY(suggestions.size() <= MAX_SPELLING_SUGGESTIONS);
    QStringList expected = suggestions;
    if (suggestions.isEmpty())
        expected << QStringLiteral("(no suggestions)");
    expected << QStringLiteral("Add '%1' to dictionary").arg(word) << QStringLiteral("---");
    QCOMPARE(texts, expected + standard_texts);
    // The placeholder stands first but is only a notice, so it must not be clickable; a real
    // suggestion in that place must be.
    if (suggestions.isEmpty())
        QVERIFY(!menu->actions().first()->isEnabled());
    else
        QVERIFY(menu->actions().first()->isEnabled());
}

void TestSpellWidgets::text_edit_suggestion_replaces_the_word()
{
    window_ = new SpellCheckTextEdit;
    auto& edit = *static_cast<SpellCheckTextEdit*>(window_);
    edit.resize(400, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setPlainText(QStringLiteral("Open the Blowdwn valve"));
    QTextCursor at_word(edit.document());
    // "Open the " is 9 characters long, so the word covers 9 to 16 and position 11 falls inside
    // it.
    at_word.setPosition(11);

    std::unique_ptr<QMenu> menu(create_text_edit_spell_menu(&edit, edit.highlighter(), edit.cursorRect(at_word).center()));
    QAction* first = menu->actions().first();
    QCOMPARE(first->text(), get_engine().suggestions(QStringLiteral("Blowdwn")).first());
    // The menu is never shown: triggering the action is enough to run the replacement, and the
    // comparison below shows that the spaces on both sides survive.
    first->trigger();
    QCOMPARE(edit.toPlainText(), QStringLiteral("Open the ") + first->text() + QStringLiteral(" valve"));
}

void TestSpellWidgets::add_removes_the_underline_and_stores_the_word()
{
    window_ = new QWidget;
    auto* layout = new QVBoxLayout(window_);
    auto* edit = new SpellCheckTextEdit;
    auto* other = new SpellCheckTextEdit;
    layout->addWidget(edit);
    layout->addWidget(other);
    window_->resize(400, 300);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    const QString word = QStringLiteral("Grebblyx");
    edit->setPlainText(QStringLiteral("A ") + word + QStringLiteral(" here"));
    other->setPlainText(word);
    QCOMPARE(underlined_words(edit->document()), QStringList{word});

    QTextCursor at_word(edit->document());
    // "A " is 2 characters long, so position 4 is inside the word.
    at_word.setPosition(4);
    std::unique_ptr<QMenu> menu(create_text_edit_spell_menu(edit, edit->highlighter(), edit->cursorRect(at_word).center()));
    QAction* add = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Add '%1' to dictionary").arg(word))
            add = action;
    QVERIFY(add);
    add->trigger();

    QVERIFY(underlined_words(edit->document()).isEmpty());
    // Added with a capital, the word must be accepted in lower case too, while the row below is
    // looked up in the spelling used in the text.
    QVERIFY(!get_engine().is_misspelled(word.toLower()));
    QCOMPARE(scalar_int(env_->main_db(), QStringLiteral("SELECT COUNT(*) FROM user_dictionary WHERE word = ?"), word), 1);
    // Other fields keep theirs until they are next re-highlighted.
    QCOMPARE(underlined_words(other->document()), QStringList{word});
    // Given the common parent, the refresh has to reach the second editor by itself.
    refresh_spellcheck(window_);
    QVERIFY(underlined_words(other->document()).isEmpty());
}

void TestSpellWidgets::rich_text_editor_menu_and_underline()
{
    window_ = new QWidget;
    auto* editor = new SpellCheckRichTextEditor(window_);
    editor->resize(300, 80);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));

    QTest::keyClicks(editor, QStringLiteral("Teh pump"));
    QCOMPARE(underlined_words(editor->document()), QStringList{QStringLiteral("Teh")});

    QTextCursor at_word(editor->document());
    at_word.setPosition(1);
    QStringList texts;
    // The event goes to the viewport because cursorRect is given in viewport coordinates, and a
    // scroll area receives its mouse and menu events there.
    with_context_menu(editor->viewport(), editor->cursorRect(at_word).center(), [&texts](QMenu* menu) {
        texts = action_texts(menu);
        menu->actions().first()->trigger();
    });
    // Asking after the replacement is fine, as the suggestions depend on the word passed in and
    // not on the editor's text.
    const QStringList suggestions = get_engine().suggestions(QStringLiteral("Teh"));
    QVERIFY(!suggestions.isEmpty());
    // Only the spelling part at the top is compared; what follows the separator is left open for
    // this editor.
    QCOMPARE(texts.mid(0, suggestions.size()), suggestions);
    QCOMPARE(texts.at(suggestions.size()), QStringLiteral("Add 'Teh' to dictionary"));
    QCOMPARE(texts.at(suggestions.size() + 1), QStringLiteral("---"));
    QCOMPARE(editor->toPlainText(), suggestions.first() + QStringLiteral(" pump"));
}

void TestSpellWidgets::line_edit_underlines_and_menu()
{
    window_ = new QWidget;
    auto* edit = new SpellCheckLineEdit(window_);
    edit->resize(300, 30);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));

    QTest::keyClicks(edit, QStringLiteral("Check the Blowdwn valve"));
    QCOMPARE(red_runs(edit->grab().toImage()).size(), 1);
    QCOMPARE(edit->underlines().size(), 1);

    QStringList texts;
    bool open_while_shown = false;
    with_context_menu(edit, line_edit_word_point(edit, 0), [&](QMenu* menu) {
        texts = action_texts(menu);
        // Stored here and checked afterwards, since the flag must be true only while the menu is
        // up.
        open_while_shown = edit->is_menu_open();
    });
    QVERIFY(open_while_shown);
    QVERIFY(!edit->is_menu_open());
    std::unique_ptr<QMenu> standard(edit->createStandardContextMenu());
    const QStringList suggestions = get_engine().suggestions(QStringLiteral("Blowdwn"));
    const QStringList spelling{QStringLiteral("Add 'Blowdwn' to dictionary"), QStringLiteral("---")};
    QCOMPARE(texts, suggestions + spelling + action_texts(standard.get()));

    // On a correct word only the standard entries.
    edit->setText(QStringLiteral("valve Blowdwn"));
    // setText leaves the cursor at the end. Moving it to the start brings "valve" to the left
    // edge, where the click at x = 8 lands on it.
    edit->setCursorPosition(0);
    edit->repaint();
    with_context_menu(edit, QPoint(8, edit->height() / 2),
                      [&texts](QMenu* menu) { texts = action_texts(menu); });
    QCOMPARE(texts, action_texts(standard.get()));
}

void TestSpellWidgets::line_edit_suppressed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("read_only");

    QTest::newRow("spellcheck off") << QStringLiteral("Blowdwn valve") << false << false;
    QTest::newRow("read-only") << QStringLiteral("Blowdwn valve") << true << true;
    QTest::newRow("empty") << QString() << true << false;
    QTest::newRow("all correct") << QStringLiteral("Pump101 trips, HAZOP don't") << true << false;
}

void TestSpellWidgets::line_edit_suppressed()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, read_only);

    window_ = new QWidget;
    auto* edit = new SpellCheckLineEdit(text, window_);
    edit->resize(300, 30);
    edit->setReadOnly(read_only);
    get_engine().set_enabled(enabled);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));

    // The picture and the reported list are checked separately, as either could show an underline
    // without the other.
    QVERIFY(red_runs(edit->grab().toImage()).isEmpty());
    QVERIFY(edit->underlines().isEmpty());

    std::unique_ptr<QMenu> standard(edit->createStandardContextMenu());
    QStringList texts;
    with_context_menu(edit, QPoint(10, edit->height() / 2), [&texts](QMenu* menu) { texts = action_texts(menu); });
    QCOMPARE(texts, action_texts(standard.get()));
}

void TestSpellWidgets::line_edit_suggestion_replaces_exactly_the_word()
{
    window_ = new QWidget;
    // The same misspelling stands twice, so a replacement that searched for the text would change
    // the first one; the click is on the second.
    auto* edit = new SpellCheckLineEdit(QStringLiteral("Teh Teh valve"), window_);
    edit->resize(300, 30);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    edit->setCursorPosition(0);

    QString chosen;
    with_context_menu(edit, line_edit_word_point(edit, 1), [&chosen](QMenu* menu) {
        chosen = menu->actions().first()->text();
        menu->actions().first()->trigger();
    });
    QCOMPARE(edit->text(), QStringLiteral("Teh ") + chosen + QStringLiteral(" valve"));
    // The cursor moves from 0 to the end of the new word: 4 characters for "Teh " plus the length
    // of the suggestion.
    QCOMPARE(edit->cursorPosition(), 4 + chosen.size());
}

void TestSpellWidgets::line_edit_add_removes_the_underline()
{
    window_ = new QWidget;
    const QString word = QStringLiteral("Plinksterq");
    auto* edit = new SpellCheckLineEdit(word + QStringLiteral(" valve"), window_);
    edit->resize(300, 30);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    QCOMPARE(edit->underlines().size(), 1);

    with_context_menu(edit, line_edit_word_point(edit, 0), [&word](QMenu* menu) {
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Add '%1' to dictionary").arg(word))
                action->trigger();
    });
    QVERIFY(edit->underlines().isEmpty());
    // The list is empty at once, but the picture gets some time to follow.
    QTRY_VERIFY(red_runs(edit->grab().toImage()).isEmpty());
    QCOMPARE(scalar_int(env_->main_db(), QStringLiteral("SELECT COUNT(*) FROM user_dictionary WHERE word = ?"), word), 1);
}

void TestSpellWidgets::line_edit_underline_positions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("visible");

    // 40 times 6 makes 240 characters, far more than the 220 px field can show, so the cursor
    // position decides which part is visible. A cursor of -1 stands for the end of the text.
    const QString filler = QStringLiteral("valve ").repeated(40);
    QTest::newRow("short, not scrolled") << QStringLiteral("Teh valve Blowdwn") << 0 << 2;
    QTest::newRow("scrolled to the end") << (filler + QStringLiteral("Blowdwn")) << -1 << 1;
    QTest::newRow("word scrolled out to the left") << (QStringLiteral("Blowdwn ") + filler + QStringLiteral("pump")) << -1 << 0;
    QTest::newRow("back at the start") << (QStringLiteral("Blowdwn ") + filler + QStringLiteral("Teh")) << 0 << 1;
    // Position 243 is just behind "Teh", after 240 characters of filler and 3 letters, with hidden
    // text on both sides.
    QTest::newRow("scrolled into the middle") << (filler + QStringLiteral("Teh ") + filler) << 243 << 1;
    QTest::newRow("non-ASCII before") << (QStringLiteral("– 压力 🔥 ½ ✓ ").repeated(10) + QStringLiteral("Blowdwn")) << -1 << 1;
}

void TestSpellWidgets::line_edit_underline_positions()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(int, visible);

    window_ = new QWidget;
    auto* edit = new SpellCheckLineEdit(window_);
    edit->resize(220, 30);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    edit->setText(text);
    edit->setCursorPosition(cursor < 0 ? static_cast<int>(text.size()) : cursor);

    // Painting settles the sideways scroll; the underlines are then those of the picture.
    const QImage image = edit->grab().toImage();
    const auto lines = edit->underlines();
    // Only words in view are listed: with "Blowdwn" scrolled out to the left the count is 0,
    // although the word is still misspelled.
    QCOMPARE(lines.size(), visible);
    const auto runs = red_runs(image);
    QCOMPARE(runs.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        const auto& line = lines.at(i);
        QVERIFY(line.x2 > line.x1);
        // The wave is drawn where it was computed ...
        QVERIFY2(qAbs(runs.at(i).first - qMax(0.0, line.x1)) <= 2, qPrintable(QStringLiteral("run %1").arg(runs.at(i).first)));
        // A word can reach past the edge, where the picture ends but the computed line does not,
        // so the end is limited to the last column, 219 for this width. The start is limited to 0
        // in the same way.
        QVERIFY(qAbs(runs.at(i).second - qMin(line.x2, qreal(edit->width() - 1))) <= 2);
        // ... under the word's own letters: the ink of the word starts where the wave starts.
        if (line.x1 >= 6) {
            // The search begins 3 px left of the wave, so letters that start slightly too early
            // are found as well, and it uses the wave's height as the baseline.
            const int ink = first_ink_column(image, qFloor(line.x1) - 3, qCeil(line.x2), qRound(line.y));
            QVERIFY2(ink >= 0 && qAbs(ink - line.x1) <= 3,
                     qPrintable(QStringLiteral("ink at %1, wave from %2").arg(ink).arg(line.x1)));
        }
    }
}

void TestSpellWidgets::line_edit_huge_text()
{
    window_ = new QWidget;
    auto* edit = new SpellCheckLineEdit(window_);
    edit->resize(300, 30);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));

    // A text beyond the line edit's usual length limit is kept whole.
    const QString huge = QStringLiteral("Blowdwn ") + QStringLiteral("valve ").repeated(175000) + QStringLiteral("Teh");
    // QLineEdit stops at 32767 characters by default, while this text has 8 + 1,050,000 + 3 =
    // 1,050,011. The comparison would fail if the tail were cut off.
    edit->setText(huge);
    QCOMPARE(edit->text(), huge);
    edit->setCursorPosition(static_cast<int>(huge.size()));
    // With the cursor at the end only "Teh" is in view; "Blowdwn" at the far left must give
    // neither a wave nor an entry in the list.
    QCOMPARE(red_runs(edit->grab().toImage()).size(), 1);
    const auto lines = edit->underlines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().x2 <= edit->width());
}

void TestSpellWidgets::wave_path_data()
{
    QTest::addColumn<qreal>("x1");
    QTest::addColumn<qreal>("x2");
    QTest::addColumn<int>("segments");

    QTest::newRow("empty") << 10.0 << 10.0 << 0;
    QTest::newRow("reversed") << 10.0 << 5.0 << 0;
    QTest::newRow("shorter than a period") << 10.0 << 11.5 << 1;
    QTest::newRow("exact periods") << 0.0 << 8.0 << 2;
    // A segment is 4 px long, so the 10 px from 3 to 13 need two full ones and a third of 2 px. In
    // the same way 1.5 px still gives one, and an empty or reversed range none.
    QTest::newRow("partial last period") << 3.0 << 13.0 << 3;
}

void TestSpellWidgets::wave_path()
{
    QFETCH(qreal, x1);
    QFETCH(qreal, x2);
    QFETCH(int, segments);

    const qreal y = 20.0;
    const QPainterPath path = SpellCheckLineEdit::wave_path(x1, x2, y);
    if (segments == 0) {
        QVERIFY(path.isEmpty());
        return;
    }
    // One quadratic curve per segment, which the path keeps as a cubic: start, then per segment two
    // control points and the end point.
    QCOMPARE(path.elementCount(), 1 + 3 * segments);
    QCOMPARE(QPointF(path.elementAt(0)), QPointF(x1, y));
    for (int i = 1; i <= segments; ++i) {
        // Neighbouring segments share a point: the first uses elements 0, 1 and 3 of the path, the
        // second 3, 4 and 6.
        const QPointF start = path.elementAt(3 * (i - 1));
        const QPointF first_control = path.elementAt(3 * i - 2);
        const QPointF end = path.elementAt(3 * i);
        // The quadratic control point back from the cubic's first one: c1 = p0 + 2/3 (c - p0).
        const QPointF control = start + (first_control - start) * 1.5;
        // The control point stays at the middle of a full 4 px step even if the segment is cut
        // short: from 10 to 11.5 it lies at 12, beyond the end point.
        QVERIFY(qAbs(control.x() - (x1 + (i - 0.5) * 4.0)) < 1e-9);
        // Odd segments bend down to 21.2 and even ones up to 18.8, since y grows downwards; this
        // alternation makes the wave.
        QVERIFY(qAbs(control.y() - (i % 2 == 1 ? y + 1.2 : y - 1.2)) < 1e-9);
        // The last end point is held at x2: from 3 to 13 the ends are 7, 11 and 13, not 15.
        QVERIFY(qAbs(end.x() - qMin(x1 + i * 4.0, x2)) < 1e-9);
        QCOMPARE(end.y(), y);
    }
    QCOMPARE(path.currentPosition(), QPointF(x2, y));
}

void TestSpellWidgets::refresh_follows_the_switch()
{
    window_ = new QWidget;
    auto* layout = new QVBoxLayout(window_);
    auto* text = new SpellCheckTextEdit;
    auto* line = new SpellCheckLineEdit(QStringLiteral("Blowdwn valve"));
    auto* inner = new QWidget;
    // Sits one level deeper, inside a plain widget, so a refresh that looked only at the window's
    // direct children would miss it.
    auto* nested = new SpellCheckTextEdit(inner);
    layout->addWidget(text);
    layout->addWidget(line);
    layout->addWidget(inner);
    text->setPlainText(QStringLiteral("Teh valve"));
    nested->setPlainText(QStringLiteral("Blowdwn"));
    window_->resize(400, 400);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    line->setCursorPosition(0);
    QCOMPARE(red_runs(line->grab().toImage()).size(), 1);

    get_engine().set_enabled(false);
    // One call on the window has to bring both kinds of field up to date, document formats as well
    // as painted waves.
    refresh_spellcheck(window_);
    QVERIFY(underlined_words(text->document()).isEmpty());
    QVERIFY(underlined_words(nested->document()).isEmpty());
    QVERIFY(red_runs(line->grab().toImage()).isEmpty());

    get_engine().set_enabled(true);
    // No text has changed since the switch-off, so the underlines can return only through this new
    // check.
    refresh_spellcheck(window_);
    QCOMPARE(underlined_words(text->document()), QStringList{QStringLiteral("Teh")});
    QCOMPARE(underlined_words(nested->document()), QStringList{QStringLiteral("Blowdwn")});
    QCOMPARE(red_runs(line->grab().toImage()).size(), 1);
}

TOLVANE_TEST_MAIN(TestSpellWidgets)
#include "test_spell_widgets.moc"

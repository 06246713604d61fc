// Help > About and Help > Changelog: the licence file rule, the Licenses tree and the fallbacks for
// missing files.
#include "app/about_dialog.h"
#include "app/changelog_dialog.h"
#include "app/text_assets.h"
#include "core/paths.h"
#include "test_main.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// The file lands wherever resource_path points at that moment, so the TempEnvironment must exist
// before the first call. A QVERIFY that fails in here returns from this helper only and the
// calling test runs on.
void write_file(const QString& relative, const QByteArray& content)
{
    const QString path = resource_path(relative);
    // QFile::open creates no folders, so the parents are made first. mkpath also succeeds when the
    // folder is there already, which lets several files share one.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Nothing flushes here; the QFile closes as it goes out of scope, so the content is complete
    // on disk once the helper returns.
    file.write(content);
}

// u"name (type)"_s for every item, depth-first, children indented by two spaces.
QStringList tree_lines(const QTreeWidget* tree)
{
    QStringList lines;
    // The lambda calls itself for the children, so it needs a std::function with a name it can
    // capture by reference; a plain auto lambda could not name itself in its own initialiser.
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
        // Column 0 is the name and column 1 the type. At depth 2 the indent is four spaces, as in
        // "    COPYING (Text)".
        lines << QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QStringLiteral(" (") + item->text(1)
                + QLatin1Char(')');
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return lines;
}

QTreeWidgetItem* find_item(QTreeWidget* tree, const QString& name)
{
    // MatchRecursive is needed because the files sit below the top-level folders. The search looks
    // at column 0, and where a name occurs twice the first match is taken.
    const QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

QString view_text(const QWidget* dialog, const QString& name)
{
    // The result of findChild is used unchecked, so the name must belong to a QPlainTextEdit
    // somewhere below the dialog.
    return dialog->findChild<QPlainTextEdit*>(name)->toPlainText();
}

} // namespace

class TestAboutDialog final : public QObject
{
    Q_OBJECT

private slots:
    void license_text_file_rule_data();
    void license_text_file_rule();
    void missing_files_and_folder();
    void licenses_tree_and_preview();
    void tabs_and_texts();
};

// Each row gives a bare file name and whether it counts as licence text. A keyword anywhere in the
// name is enough whatever the extension; without a keyword the extension decides. Both ignore
// case.
void TestAboutDialog::license_text_file_rule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("text");

    QTest::newRow("COPYING without extension") << u"COPYING"_s << true;
    QTest::newRow("LICENSE") << u"LICENSE"_s << true;
    QTest::newRow("British spelling in a name") << u"Licence-terms.pdf"_s << true;
    QTest::newRow("readme, mixed case") << u"ReadMe"_s << true;
    QTest::newRow("NOTICE") << u"NOTICE"_s << true;
    QTest::newRow("attribution in a name") << u"image-attribution.png"_s << true;
    QTest::newRow(".md") << u"terms.md"_s << true;
    QTest::newRow(".RST upper case") << u"TERMS.RST"_s << true;
    QTest::newRow(".txt") << u"lgpl-3.0.txt"_s << true;
    QTest::newRow(".notice") << u"qt.notice"_s << true;
    QTest::newRow(".licence") << u"zlib.licence"_s << true;
    QTest::newRow(".license") << u"MIT.license"_s << true;
    QTest::newRow("logo.png") << u"logo.png"_s << false;
    QTest::newRow("source archive") << u"sqlite-src.zip"_s << false;
    QTest::newRow("no extension, no keyword") << u"AUTHORS"_s << false;
    // Only the last extension counts: this name ends in .pdf, and the "md" at its front is neither
    // a keyword nor an extension.
    QTest::newRow("extension only inside the name") << u"md.files.pdf"_s << false;
    QTest::newRow("hidden file named like an extension") << u".txt"_s << false;
}

void TestAboutDialog::license_text_file_rule()
{
    QFETCH(QString, name);
    QFETCH(bool, text);
    QCOMPARE(is_license_text_file(name), text);
}

void TestAboutDialog::missing_files_and_folder()
{
    // The environment is declared before the dialogs, so it is destroyed after them and its folder
    // outlasts every read they make.
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    AboutDialog about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Tolvane"));

    auto* tree = about.findChild<QTreeWidget*>(QStringLiteral("licenses_tree"));
    // With no folder to list, the tree still holds one item, which carries the message as its name
    // and "Error" as its type.
    QCOMPARE(tree_lines(tree), QStringList{QStringLiteral("LICENSES folder not found (Error)")});
    for (const auto& [view, rel_path] : {std::pair{QStringLiteral("privacy_view"), QStringLiteral("LICENSES/PRIVACY_NOTICE.md")},
                                         std::pair{QStringLiteral("notices_view"), QStringLiteral("LICENSES/THIRD_PARTY_NOTICES.md")}}) {
        const QString shown = view_text(&about, view);
        QVERIFY2(shown.startsWith(QStringLiteral("[Could not load %1]\n").arg(rel_path)), qPrintable(shown));
        // "[Could not load " has 16 characters and "]" with the line break has 2, which makes 18
        // besides the path. A longer text therefore has something after the heading line.
        QVERIFY(shown.size() > rel_path.size() + 18); // the reason follows
    }
    QVERIFY(!about.findChild<QWidget*>(QStringLiteral("about_logo")));

    ChangelogDialog changelog;
    QCOMPARE(changelog.windowTitle(), QStringLiteral("Changelog"));
    QVERIFY(view_text(&changelog, QStringLiteral("changelog_view"))
                .startsWith(QStringLiteral("[Could not load assets/changelog.md]\n")));
}

void TestAboutDialog::licenses_tree_and_preview()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    write_file(QStringLiteral("LICENSES/PRIVACY_NOTICE.md"), QByteArray("Nothing leaves this computer."));
    write_file(QStringLiteral("LICENSES/zlib/README"), QByteArray("zlib notes"));
    write_file(QStringLiteral("LICENSES/zlib/logo.png"), QByteArray("\x89PNG"));
    // The bytes c3 a9 are a valid UTF-8 é, while ff can never occur in UTF-8. The preview must
    // keep the first and replace only the second.
    write_file(QStringLiteral("LICENSES/Qt/sub/COPYING"), QByteArray("Copying caf\xc3\xa9 \xff end"));
    // LGPL3 is not one of the text extensions, so this file counts as text through the keyword in
    // its name.
    write_file(QStringLiteral("LICENSES/Qt/LICENSE.LGPL3"), QByteArray("LGPL"));
    // Upper-case letters sort before lower-case ones in the expected tree, so this file comes
    // after LICENSE.LGPL3, just as "empty" comes after "Qt".
    write_file(QStringLiteral("LICENSES/Qt/build.cmake"), QByteArray("set()"));
    QVERIFY(QDir().mkpath(resource_path(QStringLiteral("LICENSES/empty"))));

    // The dialog is made only after the files are written, because it builds its tree from what is
    // on disk at that time.
    AboutDialog about;
    auto* tree = about.findChild<QTreeWidget*>(QStringLiteral("licenses_tree"));
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Name"));
    QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Type"));
    QCOMPARE(tree->columnWidth(0), 280);
    // Only sub-folders at the top, everything sorted by name; files directly in LICENSES are left out.
    QCOMPARE(tree_lines(tree), (QStringList{
                                   QStringLiteral("Qt (Folder)"),
                                   QStringLiteral("  LICENSE.LGPL3 (Text)"),
                                   QStringLiteral("  build.cmake (File)"),
                                   QStringLiteral("  sub (Folder)"),
                                   QStringLiteral("    COPYING (Text)"),
                                   QStringLiteral("empty (Folder)"),
                                   QStringLiteral("zlib (Folder)"),
                                   QStringLiteral("  README (Text)"),
                                   QStringLiteral("  logo.png (File)"),
                               }));

    auto* view = about.findChild<QPlainTextEdit*>(QStringLiteral("license_view"));
    QCOMPARE(view->toPlainText(), QStringLiteral("Select a text file in the tree to preview its contents here."));

    // The signal is emitted directly, so no mouse position or expanded branch is needed. A missing
    // item ends only the lambda, not the test.
    const auto click = [&](const QString& name) {
        QTreeWidgetItem* item = find_item(tree, name);
        QVERIFY(item);
        emit tree->itemClicked(item, 0);
    };
    click(QStringLiteral("COPYING"));
    QCOMPARE(view->toPlainText(), QStringLiteral("Copying caf\u00e9 \ufffd end")); // bad bytes replaced
    click(QStringLiteral("logo.png"));
    QCOMPARE(view->toPlainText(), QStringLiteral("This item is not a viewable text file."));
    click(QStringLiteral("README"));
    QCOMPARE(view->toPlainText(), QStringLiteral("zlib notes"));
    // A folder must replace the README text shown just before, not leave it standing.
    click(QStringLiteral("Qt"));
    QCOMPARE(view->toPlainText(), QStringLiteral("This item is not a viewable text file."));

    // A text file removed after the tree was built is no longer viewable.
    QVERIFY(QFile::remove(resource_path(QStringLiteral("LICENSES/Qt/LICENSE.LGPL3"))));
    // The tree still lists the item, so the click has to look at the disk again.
    click(QStringLiteral("LICENSE.LGPL3"));
    QCOMPARE(view->toPlainText(), QStringLiteral("This item is not a viewable text file."));

    QCOMPARE(view_text(&about, QStringLiteral("privacy_view")), QStringLiteral("Nothing leaves this computer."));
}

void TestAboutDialog::tabs_and_texts()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    write_file(QStringLiteral("assets/changelog.md"), QByteArray("## 26.09.15\n- First release\n"));
    AboutDialog about;
    auto* tabs = about.findChild<QTabWidget*>(QStringLiteral("about_tabs"));
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    // The order matters beyond the titles: the labels below are read from the page at index 0,
    // which must be Application Information.
    QCOMPARE(titles, (QStringList{QStringLiteral("Application Information"), QStringLiteral("Privacy Notice"),
                                  QStringLiteral("Third Party Notices"), QStringLiteral("Licenses")}));
    QCOMPARE(about.size(), QSize(800, 600));

    QStringList labels;
    // The search starts at the first page and not at the dialog, so a label on another tab cannot
    // satisfy the checks.
    for (const QLabel* label : tabs->widget(0)->findChildren<QLabel*>())
        labels << label->text();
    QVERIFY(labels.contains(QStringLiteral("Tolvane Safety Review Manager")));
    QVERIFY(labels.contains(QStringLiteral("Version 26.09.15")));
    QVERIFY(labels.contains(QStringLiteral("Remember: Tolvane records the team's findings. It does not perform hazard analysis.")));

    ChangelogDialog changelog;
    QCOMPARE(view_text(&changelog, QStringLiteral("changelog_view")), QStringLiteral("## 26.09.15\n- First release\n"));
}

TOLVANE_TEST_MAIN(TestAboutDialog)
#include "test_about_dialog.moc"

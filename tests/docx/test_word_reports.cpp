// The minutes, attendance, action list and closeout reports: their contexts, their file and folder
// names (unique within a run, sanitised, deletes confined to the report's own folder), the PDFs
// written beside them, the revision order, and the default templates against their contexts.
#include "cli/cli_commands.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "docx/docx_template.h"
#include "docx_test_support.h"
#include "pdf_fixtures.h"
#include "reports/action_list_report.h"
#include "reports/attendance_report.h"
#include "reports/closeout_report.h"
#include "reports/minutes_report.h"
#include "reports/report_common.h"
#include "reports/report_files.h"
#include "test_main.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace tolvane;

namespace {

// Hands back the raw bytes of a template from the source tree. A file that does not open causes a
// warning and an empty array, not a stop, so the warning in the log explains failures that follow
// in the caller.
QByteArray default_template(const QString& file)
{
    QFile f(test::source_dir() + QStringLiteral("/reports/templates/") + file);
    if (!f.open(QIODevice::ReadOnly))
        qWarning("the default template %s is not built", qPrintable(file));
    return f.readAll();
}

// Creates the missing parent folders first, so tests can lay out a nested tree with one call per
// file. True means the file opened and the byte count was accepted in full; callers wrap it in
// QVERIFY.
bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing file and an empty file both come back as an empty array, so where the difference
// matters the tests ask QFile::exists as well.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The document's body text, paragraphs joined with '|'.
QString body_text(const QString& docx)
{
    return test::paragraph_texts(test::read_docx(read(docx)).value(QStringLiteral("word/document.xml")));
}

// Lists one folder level, files and subfolders alike, so a comparison with the result also catches
// entries that should not be there.
QStringList entries(const QString& folder)
{
    // QDir::System brings in broken links and special files, which the listing would otherwise
    // leave out unnoticed.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    // The sort goes by character code, so capitals come before small letters: "CO-1", "CO-1_2",
    // "co-1_1". Expected lists in the tests must be written in that order.
    names.sort();
    return names;
}

// A project with a node, a deviation, causes and `actions` actions (numbered 1..n, one per cause).
struct Study
{
    // Declared before the connection, so it is destroyed after it: members go in reverse order,
    // and the database is let go before its environment is.
    test::TempEnvironment env;
    Connection project;
    QString out;
    // Ids in the order of insertion. The index is zero-based while action numbers start at 1, so
    // actions[6] is action 7.
    QList<qint64> actions;
    qint64 node = 0;

    // A count of 0 still gives the node and its deviation, just no causes or actions; the
    // attendance and revision tests use that.
    explicit Study(int action_count = 3)
    {
        project = env.new_project(QStringLiteral("study.db"));
        // value_or(0) turns a failed insert into id 0, so the constructor runs on to the end and
        // the checks are left to the tests.
        node = insert_node(project, QStringLiteral("Node 1"), QStringLiteral("Feed section")).value_or(0);
        const qint64 deviation = insert_node_deviation(project, node, QStringLiteral("No Flow")).value_or(0);
        for (int i = 0; i < action_count; ++i) {
            const qint64 cause = insert_cause(project, deviation, QStringLiteral("Cause %1").arg(i + 1)).value_or(0);
            // Each action hangs from its own cause, and both carry the same number in their text.
            // That lets a test tell from "Action text 3" which action a sheet was made for.
            actions << insert_action_for_cause(project, cause, QStringLiteral("Action text %1").arg(i + 1)).value_or(0);
        }
        out = env.path(QStringLiteral("out"));
        QDir().mkpath(out);
    }
    // Pass std::nullopt to leave the project without a minutes number, which takes away the source
    // for derived closeout numbers. A failing QVERIFY here leaves this helper only; the calling
    // test goes on, marked as failed.
    void set_minutes_number(const std::optional<QString>& number)
    {
        // The stored record is read first and changed in place, so fields not named here are
        // written back as they were.
        ProjectInfo info = get_project_info(project).value_or(ProjectInfo{});
        info.minutes_doc_number = number;
        info.project_name = QStringLiteral("Gas Plant");
        info.review_type = QStringLiteral("HAZOP");
        QVERIFY(update_project_info(project, info));
    }
    // The index is zero-based. An empty number still creates the closeout row, which is how a test
    // gets an action that has a response but no number of its own.
    void set_doc_number(int index, const QString& number, const QString& revision = QString(),
                        const QString& response = QString())
    {
        CloseoutValues v;
        v.doc_number = number;
        v.revision = revision;
        v.response = response;
        // An upsert, so the helper works whether or not the action has a closeout row already.
        QVERIFY(upsert_action_closeout(project, actions[index], v));
    }
    // Pairs each id with its stored action number. The order matters: when two numbers clash, the
    // earlier action in the list gets the plain name and the later one the suffix.
    QList<CloseoutAction> closeout_actions() const
    {
        QList<CloseoutAction> list;
        for (qint64 id : actions)
            list.append({id, get_action_num(project, id)});
        return list;
    }
    // Runs the generator over all the study's actions with an empty connection in place of the
    // main database. Tests that need a client record or a part of the actions call
    // generate_closeout_sheets themselves.
    CloseoutResult closeouts(const CloseoutCallbacks& callbacks = {})
    {
        return generate_closeout_sheets(project, Connection(), out, default_template(QStringLiteral("closeoutsheet.docx")),
                                        closeout_actions(), callbacks);
    }
    // The generator puts its folders in "closeout" below the chosen output folder. Tests fill this
    // path beforehand to set up folders that already exist.
    QString closeout_dir() const { return QDir(out).filePath(QStringLiteral("closeout")); }
};

// Gives a fixed answer to the question about an existing folder and counts how often it is asked.
// `remove` says whether the old folder goes; `all` makes the answer hold for the rest of the run,
// so the question comes once.
CloseoutCallbacks answering(bool remove, bool all, int* asked)
{
    CloseoutCallbacks callbacks;
    // The capture copies the two flags and the pointer, not the counter behind it, so the caller's
    // int must outlive the callbacks.
    callbacks.ask_folder_exists = [=](const QString&) {
        ++*asked;
        return FolderAnswer{remove, all};
    };
    return callbacks;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name without the ending. The class has no fields; each test builds its own folders
// and databases and can run alone.
class TestWordReports final : public QObject
{
    Q_OBJECT

private slots:
    void child_folder_deletes_stay_inside_data();
    void child_folder_deletes_stay_inside();
    void child_folder_delete_removes_a_link_not_its_target();
    void unique_names_within_a_run();
    void derived_number_is_stored_and_names_the_sheet();
    void without_any_number_the_action_number_names_the_sheet();
    void same_numbers_do_not_overwrite_each_other();
    void hostile_numbers_never_delete_outside_data();
    void hostile_numbers_never_delete_outside();
    void folder_answers();
    void a_folder_that_cannot_be_replaced_is_reported();
    void actions_without_closeout_data_are_listed();
    void attachments_and_drawings_beside_the_sheet();
    void unreadable_logo_means_no_logo();
    void attendance_names_and_people();
    void action_list_dates_and_name();
    void revision_orders();
    void minutes_context_and_files();
    void default_templates_pass_the_check_data();
    void default_templates_pass_the_check();
    void command_line_writes_every_report();
    void long_non_latin_names_data();
    void long_non_latin_names();
};

// Each row is a name that does not stand for one plain child of the parent folder and so has to be
// refused. The tree built in the test gives several of them a real folder to hit.
void TestWordReports::child_folder_deletes_stay_inside_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "..";
    QTest::newRow("self") << ".";
    // Joined to the parent path, an empty name would mean the parent folder itself.
    QTest::newRow("empty") << "";
    // From "closeout" this leads to the sibling folder "victim", which the test creates, so a
    // delete that followed the path would be noticed.
    QTest::newRow("climbing") << "../victim";
    // The folder a/b does exist below the parent; the refusal is for the nesting, not for a
    // missing target.
    QTest::newRow("nested") << "a/b";
    // A backslash separates folders on Windows, so it is refused like the slash on every platform.
    QTest::newRow("backslash") << "a\\b";
    // Windows drops a trailing dot, so "victim." would reach the child "victim" there under a name
    // that was not asked for.
    QTest::newRow("trailing dot") << "victim.";
}

// remove_child_folder returns an error text, and an empty string means success. The refused names
// must give a text and leave the three files in place, one outside the parent and two below it.
void TestWordReports::child_folder_deletes_stay_inside()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString parent = dir.filePath(QStringLiteral("closeout"));
    QVERIFY(write(dir.filePath(QStringLiteral("victim/keep.txt")), "keep"));
    QVERIFY(write(parent + QStringLiteral("/a/b/keep.txt"), "keep"));
    QVERIFY(write(parent + QStringLiteral("/victim/keep.txt"), "keep"));
    // The text itself is not compared, just that there is one, so its wording can change freely.
    QVERIFY(!remove_child_folder(parent, name).isEmpty());
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("victim/keep.txt"))));
    QVERIFY(QFile::exists(parent + QStringLiteral("/a/b/keep.txt")));
    QVERIFY(QFile::exists(parent + QStringLiteral("/victim/keep.txt")));

    // A plain child goes with everything in it; a missing one is no failure.
    QCOMPARE(remove_child_folder(parent, QStringLiteral("a")), QString());
    QVERIFY(!QFileInfo::exists(parent + QStringLiteral("/a")));
    QCOMPARE(remove_child_folder(parent, QStringLiteral("missing")), QString());
}

// The child is a link to a folder elsewhere. A recursive delete that went through the link would
// empty the target, so the link has to be removed as an entry of its own.
void TestWordReports::child_folder_delete_removes_a_link_not_its_target()
{
    QTemporaryDir dir;
    const QString parent = dir.filePath(QStringLiteral("closeout"));
    QVERIFY(write(dir.filePath(QStringLiteral("elsewhere/keep.txt")), "keep"));
    QVERIFY(QDir().mkpath(parent));
    // QFile::link takes the target first and the name of the link second.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), parent + QStringLiteral("/CO-1")));
    QCOMPARE(remove_child_folder(parent, QStringLiteral("CO-1")), QString());
    // isSymLink looks at the entry itself, whereas an exists check would follow the link to its
    // target.
    QVERIFY(!QFileInfo(parent + QStringLiteral("/CO-1")).isSymLink());
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("elsewhere/keep.txt"))));
}

// The set remembers the names given out in one run and is changed by each call, so the order of
// the calls below is part of the test. Names are compared without regard to case, because some
// file systems treat "CO-1" and "co-1" as one.
void TestWordReports::unique_names_within_a_run()
{
    QSet<QString> batch;
    QCOMPARE(unique_name_in_batch(QStringLiteral("CO-1"), QString(), batch), QStringLiteral("CO-1"));
    // The name differs in case alone, yet it counts as taken. The result keeps the caller's own
    // spelling and adds the counter.
    QCOMPARE(unique_name_in_batch(QStringLiteral("co-1"), QString(), batch), QStringLiteral("co-1_1"));
    // "CO-1" is taken, and "CO-1_1" clashes with the "co-1_1" of the call before, so the counter
    // moves on to 2.
    QCOMPARE(unique_name_in_batch(QStringLiteral("CO-1"), QString(), batch), QStringLiteral("CO-1_2"));
    QCOMPARE(unique_name_in_batch(QStringLiteral("A"), QStringLiteral(".docx"), batch), QStringLiteral("A.docx"));
    // The counter goes before the ending, so the file type survives.
    QCOMPARE(unique_name_in_batch(QStringLiteral("A"), QStringLiteral(".docx"), batch), QStringLiteral("A_1.docx"));
    // Per cent signs in a name are text, never a pattern.
    QCOMPARE(unique_name_in_batch(QStringLiteral("QA%2-1"), QStringLiteral(".docx"), batch),
             QStringLiteral("QA%2-1.docx"));
    // Were the name put into a pattern with chained arg() calls, the counter could land on the
    // "%2" inside the name instead of at its end.
    QCOMPARE(unique_name_in_batch(QStringLiteral("QA%2-1"), QStringLiteral(".docx"), batch),
             QStringLiteral("QA%2-1_1.docx"));
    QCOMPARE(unique_name_in_batch(QStringLiteral("%1%3"), QString(), batch), QStringLiteral("%1%3"));
    QCOMPARE(unique_name_in_batch(QStringLiteral("%1%3"), QString(), batch), QStringLiteral("%1%3_1"));
}

// With a minutes number in the project, an action lacking a closeout number gets one made of that
// number and its own, padded to three digits: "MIN-004" and 7 give "MIN-004-007". It names the
// folder and the sheet, appears in the text and is stored.
void TestWordReports::derived_number_is_stored_and_names_the_sheet()
{
    // Seven actions, so the number has to be padded and is clearly not the position in the list
    // handed over.
    Study s(7);
    s.set_minutes_number(QStringLiteral("MIN-004"));
    // Action 7 has a closeout with a response but no number; action 6 has no closeout at all.
    s.set_doc_number(6, QString(), QString(), QStringLiteral("Done"));
    // mid(5) leaves actions 6 and 7. Their derived numbers come from the action numbers, not from
    // their places 1 and 2 in this shorter list.
    QList<CloseoutAction> actions = s.closeout_actions().mid(5);
    const CloseoutResult result =
        generate_closeout_sheets(s.project, Connection(), s.out, default_template(QStringLiteral("closeoutsheet.docx")), actions);
    QCOMPARE(result.files.size(), 2);
    const QString sheet = s.closeout_dir() + QStringLiteral("/MIN-004-007/MIN-004-007.docx");
    // Files are listed in the order of the actions passed in, so action 7 is last.
    QCOMPARE(result.files.last(), sheet);
    // Both subfolders are there although this action has neither attachments nor drawings.
    QVERIFY(QFileInfo(s.closeout_dir() + QStringLiteral("/MIN-004-007/Attachments")).isDir());
    QVERIFY(QFileInfo(s.closeout_dir() + QStringLiteral("/MIN-004-007/Drawings")).isDir());
    QVERIFY(body_text(sheet).contains(QStringLiteral("MIN-004-007")));

    // The existing row was completed, not replaced: number and revision "0" were filled in and the
    // response stayed.
    const std::optional<ActionCloseout> seven = get_action_closeout(s.project, s.actions[6]);
    QVERIFY(seven);
    QCOMPARE(seven->doc_number, QStringLiteral("MIN-004-007"));
    QCOMPARE(seven->revision, QStringLiteral("0"));
    QCOMPARE(seven->response, QStringLiteral("Done"));
    // Action 6 had no row before the run; storing its derived number created one.
    const std::optional<ActionCloseout> six = get_action_closeout(s.project, s.actions[5]);
    QVERIFY(six);
    QCOMPARE(six->doc_number, QStringLiteral("MIN-004-006"));
    QCOMPARE(six->revision, QStringLiteral("0"));
    // The unnamed list is for actions whose number could not be derived, and here both could.
    QVERIFY(result.unnamed.isEmpty());
}

// With neither a closeout number nor a minutes number there is nothing to derive from. The sheet
// falls back to "Action_1" as a name, and the action is reported as unnamed.
void TestWordReports::without_any_number_the_action_number_names_the_sheet()
{
    Study s(2);
    s.set_minutes_number(std::nullopt);
    const CloseoutResult result = s.closeouts();
    QCOMPARE(result.files, (QStringList{s.closeout_dir() + QStringLiteral("/Action_1/Action_1.docx"),
                                        s.closeout_dir() + QStringLiteral("/Action_2/Action_2.docx")}));
    QCOMPARE(result.unnamed, (QStringList{QStringLiteral("Action 1"), QStringLiteral("Action 2")}));
    // The fallback name is for the file system alone. Nothing is stored, so a number can still be
    // derived once the project has a minutes number.
    QCOMPARE(test::count_rows(s.project, QStringLiteral("action_closeouts")), 0);
}

// The three numbers differ at most in case. Each action still gets a folder of its own, and the
// sheet in it carries the same suffix as the folder.
void TestWordReports::same_numbers_do_not_overwrite_each_other()
{
    Study s(3);
    s.set_doc_number(0, QStringLiteral("CO-1"));
    s.set_doc_number(1, QStringLiteral("co-1"));
    s.set_doc_number(2, QStringLiteral("CO-1"));
    const CloseoutResult result = s.closeouts();
    QCOMPARE(result.files.size(), 3);
    QCOMPARE(entries(s.closeout_dir()), (QStringList{QStringLiteral("CO-1"), QStringLiteral("CO-1_2"), QStringLiteral("co-1_1")}));
    QVERIFY(QFile::exists(s.closeout_dir() + QStringLiteral("/co-1_1/co-1_1.docx")));
    QVERIFY(QFile::exists(s.closeout_dir() + QStringLiteral("/CO-1_2/CO-1_2.docx")));
    // The third action's text is in the folder with suffix 2, so suffixes follow the order of the
    // actions and no sheet was written over another.
    QVERIFY(body_text(s.closeout_dir() + QStringLiteral("/CO-1_2/CO-1_2.docx")).contains(QStringLiteral("Action text 3")));
}

// Pairs a closeout number with the folder name expected from it. Each result is a single name
// without separators, so joined to the closeout folder it stays one level below it.
void TestWordReports::hostile_numbers_never_delete_outside_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("folder");
    // Nothing usable is left of a number made of dots, so the name falls back to the action
    // number.
    QTest::newRow("parent") << ".." << "Action_1";
    QTest::newRow("self") << "." << "Action_1";
    QTest::newRow("climbing") << "../victim" << "_victim";
    QTest::newRow("two levels") << "../../victim" << "_._victim";
    // The leading slash becomes an underscore, so the path no longer starts at the root.
    QTest::newRow("absolute") << "/tmp" << "_tmp";
    QTest::newRow("windows") << "..\\victim" << "_victim";
}

// The run is allowed to delete existing folders, and files are placed around the target to show
// how far the deletion reaches: beside the closeout folder, in a sibling folder, and in another
// child of it.
void TestWordReports::hostile_numbers_never_delete_outside()
{
    QFETCH(QString, number);
    QFETCH(QString, folder);
    Study s(1);
    s.set_doc_number(0, number);
    QVERIFY(write(s.out + QStringLiteral("/victim/keep.txt"), "keep"));
    QVERIFY(write(s.out + QStringLiteral("/keep.txt"), "keep"));
    QVERIFY(write(s.closeout_dir() + QStringLiteral("/other/keep.txt"), "keep"));
    // The expected folder is made beforehand, since the question is asked for folders that exist.
    // One question therefore also proves that the number was turned into this name.
    QVERIFY(write(s.closeout_dir() + QLatin1Char('/') + folder + QStringLiteral("/old.txt"), "old"));
    int asked = 0;
    const CloseoutResult result = s.closeouts(answering(true, true, &asked));
    QCOMPARE(asked, 1);
    // Folder and sheet share the cleaned name; the raw number appears in neither.
    QCOMPARE(result.files, QStringList{s.closeout_dir() + QLatin1Char('/') + folder + QLatin1Char('/') + folder +
                                       QStringLiteral(".docx")});
    QVERIFY(result.problems.isEmpty());
    // Only the action's own folder went.
    QVERIFY(!QFile::exists(s.closeout_dir() + QLatin1Char('/') + folder + QStringLiteral("/old.txt")));
    QVERIFY(QFile::exists(s.out + QStringLiteral("/victim/keep.txt")));
    QVERIFY(QFile::exists(s.out + QStringLiteral("/keep.txt")));
    QVERIFY(QFile::exists(s.closeout_dir() + QStringLiteral("/other/keep.txt")));
}

// Runs the generator twice over the same two folders, first keeping and then deleting. The second
// run needs the old.txt files that the first one leaves behind.
void TestWordReports::folder_answers()
{
    Study s(2);
    s.set_doc_number(0, QStringLiteral("CO-1"));
    s.set_doc_number(1, QStringLiteral("CO-2"));
    for (const char* name : {"CO-1", "CO-2"}) {
        QVERIFY(write(s.closeout_dir() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral("/old.txt"), "old"));
        // Plain text under the sheet's name, so that a real sheet written over it can be told
        // apart.
        QVERIFY(write(s.closeout_dir() + QLatin1Char('/') + QString::fromLatin1(name) + QLatin1Char('/') +
                          QString::fromLatin1(name) + QStringLiteral(".docx"),
                      "old sheet"));
    }
    // "No": old files stay, the sheet of the same name is replaced; asked for each folder.
    int asked = 0;
    // With `all` false the answer holds for one folder, hence two questions for two folders.
    CloseoutResult result = s.closeouts(answering(false, false, &asked));
    QCOMPARE(asked, 2);
    QVERIFY(QFile::exists(s.closeout_dir() + QStringLiteral("/CO-1/old.txt")));
    // A docx is a ZIP archive and begins with "PK", so the old text has been replaced.
    QVERIFY(read(s.closeout_dir() + QStringLiteral("/CO-1/CO-1.docx")).startsWith("PK"));
    // "Yes" for all: asked once, every folder emptied first.
    asked = 0;
    result = s.closeouts(answering(true, true, &asked));
    // The answer to the first folder is carried over to the second, which is emptied as well
    // without a question.
    QCOMPARE(asked, 1);
    QCOMPARE(result.files.size(), 2);
    QVERIFY(!QFile::exists(s.closeout_dir() + QStringLiteral("/CO-1/old.txt")));
    QVERIFY(!QFile::exists(s.closeout_dir() + QStringLiteral("/CO-2/old.txt")));
    QVERIFY(QFile::exists(s.closeout_dir() + QStringLiteral("/CO-2/CO-2.docx")));
}

// One action's trouble must not stop the run: the first sheet is reported as a problem, and the
// second is written as usual.
void TestWordReports::a_folder_that_cannot_be_replaced_is_reported()
{
    Study s(2);
    s.set_doc_number(0, QStringLiteral("CO-1"));
    s.set_doc_number(1, QStringLiteral("CO-2"));
    // A file holds the first action's folder name: it is not deleted, and the sheet is not written.
    QVERIFY(write(s.closeout_dir() + QStringLiteral("/CO-1"), "a file"));
    int asked = 0;
    const CloseoutResult result = s.closeouts(answering(true, false, &asked));
    QCOMPARE(result.files, QStringList{s.closeout_dir() + QStringLiteral("/CO-2/CO-2.docx")});
    // The one blocked action yields two entries in a fixed order: first the delete that was
    // refused, then the folder that could not be made because the file is still there.
    QCOMPARE(result.problems.size(), 2);
    QVERIFY2(result.problems[0].startsWith(QStringLiteral("Folder CO-1 not deleted")), qPrintable(result.problems[0]));
    QVERIFY2(result.problems[1].contains(QStringLiteral("cannot create the folder")), qPrintable(result.problems[1]));
    QCOMPARE(read(s.closeout_dir() + QStringLiteral("/CO-1")), QByteArray("a file"));
}

// The second request carries an id the project does not have. It ends up in the failed list under
// the number from the request, 9, while the first action still gets its sheet.
void TestWordReports::actions_without_closeout_data_are_listed()
{
    Study s(1);
    s.set_doc_number(0, QStringLiteral("CO-1"));
    const CloseoutResult result =
        generate_closeout_sheets(s.project, Connection(), s.out, default_template(QStringLiteral("closeoutsheet.docx")),
                                 {{s.actions[0], 1}, {987654, 9}});
    QCOMPARE(result.files.size(), 1);
    QCOMPARE(result.failed, QStringList{QStringLiteral("Action 9")});
}

// Checks which PDFs land beside the sheet and how they are named: number, then "_Rev_" and the
// revision where there is one, then a counter on a clash.
void TestWordReports::attachments_and_drawings_beside_the_sheet()
{
    Study s(1);
    s.set_doc_number(0, QStringLiteral("CO-1"), QStringLiteral("A"));
    // The row exists because set_doc_number has just written it, so the optional can be read
    // directly.
    const qint64 closeout = get_action_closeout(s.project, s.actions[0])->id;
    const QByteArray pdf = fixtures::numbered_pdf(1);
    insert_closeout_attachment(s.project, closeout, QStringLiteral("ATT-1"), QStringLiteral("B"), QString(), pdf);
    // Differs from the attachment above in case alone, so it must get a counter:
    // "att-1_Rev_b_1.pdf".
    insert_closeout_attachment(s.project, closeout, QStringLiteral("att-1"), QStringLiteral("b"), QString(), pdf);
    // The slash becomes an underscore, and with no revision the "_Rev_" part is left out
    // altogether.
    insert_closeout_attachment(s.project, closeout, QStringLiteral("ATT/2"), QString(), QString(), pdf);
    // Has no PDF, so there is nothing to write: four attachments are stored and three are counted.
    insert_closeout_attachment(s.project, closeout, QStringLiteral("NO-PDF"), QString(), QString(), std::nullopt);
    const qint64 drawing = insert_drawing(s.project, QStringLiteral("PID-1"), QStringLiteral("2"), QStringLiteral("Feed"), pdf).value_or(0);
    // The drawing belongs to the node, not to the action. It reaches the closeout folder because
    // the action's cause lies under this node.
    QVERIFY(insert_node_drawing(s.project, s.node, drawing));
    AnnotationRecord label;
    label.kind = QStringLiteral("text");
    label.x = 100;
    label.y = 100;
    label.text = QStringLiteral("HOLD");
    // The label is stored as a record of its own next to the drawing; the stored PDF is left as it
    // is and the label is drawn in on export.
    QVERIFY(insert_annotation(s.project, QStringLiteral("drawing"), drawing, label));

    const CloseoutResult result = s.closeouts();
    QCOMPARE(result.attachments, 3);
    QCOMPARE(result.drawings, 1);
    const QString folder = s.closeout_dir() + QStringLiteral("/CO-1");
    QCOMPARE(entries(folder + QStringLiteral("/Attachments")),
             (QStringList{QStringLiteral("ATT-1_Rev_B.pdf"), QStringLiteral("ATT_2.pdf"), QStringLiteral("att-1_Rev_b_1.pdf")}));
    QCOMPARE(read(folder + QStringLiteral("/Attachments/ATT-1_Rev_B.pdf")), pdf); // as stored
    QCOMPARE(entries(folder + QStringLiteral("/Drawings")), QStringList{QStringLiteral("PID-1_Rev_2.pdf")});
    const QByteArray baked = read(folder + QStringLiteral("/Drawings/PID-1_Rev_2.pdf"));
    QVERIFY(baked.startsWith("%PDF"));
    QVERIFY(baked != pdf); // the label is drawn into the page
    // The drawing's number is also written in the sheet itself, not just used for the exported
    // file.
    QVERIFY(body_text(folder + QStringLiteral("/CO-1.docx")).contains(QStringLiteral("PID-1")));
}

// A client logo that is not an image must not cost the user the sheet: it is written without a
// picture, and one entry goes into the error log of the main database.
void TestWordReports::unreadable_logo_means_no_logo()
{
    Study s(1);
    s.set_doc_number(0, QStringLiteral("CO-1"));
    Connection main = s.env.main_db();
    exec(main, QStringLiteral("INSERT INTO clients (short_name, full_name, logo) VALUES ('X', 'X Ltd', ?)"),
         QByteArray("not a picture"));
    // Read straight after the insert, since a later insert on this connection would change it.
    const qint64 client = main.last_insert_rowid();
    QVERIFY(set_project_client_id(s.project, client));
    // The log is counted before the run, so the check below does not depend on entries that were
    // there already.
    const qint64 logged = test::count_rows(main, QStringLiteral("errorlogs"));
    const CloseoutResult result = generate_closeout_sheets(
        s.project, main, s.out, default_template(QStringLiteral("closeoutsheet.docx")), s.closeout_actions());
    QCOMPARE(result.files.size(), 1);
    const QMap<QString, QByteArray> parts = test::read_docx(read(result.files.first()));
    // Word keeps embedded pictures under word/media/, so a part with that prefix would mean the
    // broken logo had been put in after all.
    for (const QString& name : parts.keys())
        QVERIFY2(!name.startsWith(QStringLiteral("word/media/")), qPrintable(name));
    QCOMPARE(test::count_rows(main, QStringLiteral("errorlogs")), logged + 1);
}

// One document is made per session and named after its date. People without an attendance record
// for the session are listed too, with default values.
void TestWordReports::attendance_names_and_people()
{
    Study s(0);
    const qint64 ann = insert_participant(s.project, QStringLiteral("Ann"), QStringLiteral("Lead"), QStringLiteral("ACME"),
                                          QStringLiteral("ann@example.com"), QString())
                           .value_or(0);
    // Bob gets no attendance record, so his line shows what the report fills in.
    insert_participant(s.project, QStringLiteral("Bob"), QString(), QString(), QString(), QString());
    const qint64 first = insert_session(s.project, QStringLiteral("2026-03-05"), QStringLiteral("08:00"),
                                        QStringLiteral("16:00"), QStringLiteral("Room 1"))
                             .value_or(0);
    // Same date as the first session, so its file name needs a counter.
    const qint64 second = insert_session(s.project, QStringLiteral("2026-03-05"), QString(), QString(), QString()).value_or(0);
    // The date is stored with slashes; in the file name it takes the same underscore form as the
    // dates with hyphens.
    const qint64 third = insert_session(s.project, QStringLiteral("2026/03/06"), QString(), QString(), QString()).value_or(0);
    insert_attendance(s.project, first, ann, QStringLiteral("Present"), QStringLiteral("Remote"), QStringLiteral("Part time"));

    // No session has the id 424242. It is counted as skipped, and the session after it is still
    // written.
    const AttendanceResult result = generate_attendance_reports(
        s.project, Connection(), s.out, default_template(QStringLiteral("attendancelist.docx")), AttendanceKind::List,
        {first, second, 424242, third});
    QCOMPARE(result.files, (QStringList{s.out + QStringLiteral("/Attendance_List_2026_03_05.docx"),
                                        s.out + QStringLiteral("/Attendance_List_2026_03_05_1.docx"),
                                        s.out + QStringLiteral("/Attendance_List_2026_03_06.docx")}));
    QCOMPARE(result.skipped.size(), 1);
    const QString text = body_text(result.files.first());
    QVERIFY2(text.contains(QStringLiteral("Ann|Lead|ACME|Present|Remote|Part time")), qPrintable(text));
    // Empty role and company stay empty, while the three attendance columns fall back to "Absent",
    // "In Person" and "Full time".
    QVERIFY2(text.contains(QStringLiteral("Bob|||Absent|In Person|Full time")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral(" Review for ")));

    // The form is the kind that shows the e-mail address, checked here with the first session.
    const AttendanceResult form = generate_attendance_reports(
        s.project, Connection(), s.out, default_template(QStringLiteral("attendanceform.docx")), AttendanceKind::Form, {first});
    QVERIFY(body_text(form.files.first()).contains(QStringLiteral("ann@example.com")));

    // A project with a session but no participants yields no file at all, rather than a form with
    // an empty table.
    Study empty(0);
    const qint64 lonely = insert_session(empty.project, QStringLiteral("2026-03-05"), QString(), QString(), QString()).value_or(0);
    const AttendanceResult none = generate_attendance_reports(
        empty.project, Connection(), empty.out, default_template(QStringLiteral("attendanceform.docx")), AttendanceKind::Form, {lonely});
    QVERIFY(none.files.isEmpty());
    QVERIFY(entries(empty.out).isEmpty());
}

// Covers the date range text, the file name, and the rule that the report prints the rows it is
// given.
void TestWordReports::action_list_dates_and_name()
{
    // A null pointer leaves the date unset and "" stores an empty one. Both occur in the cases
    // below, and both have to be passed over.
    const auto session = [](const char* date) {
        Session s;
        if (date)
            s.date = QString::fromLatin1(date);
        return s;
    };
    QCOMPARE(action_list_session_dates({}), QString());
    QCOMPARE(action_list_session_dates({session(nullptr), session("")}), QString());
    // The first and the last date are equal, so one date is shown instead of a range from a day to
    // itself.
    QCOMPARE(action_list_session_dates({session("2026-03-05"), session(nullptr), session("2026-03-05")}),
             QStringLiteral("2026-03-05"));
    // Stored order, not sorted: the first and the last as they come.
    QCOMPARE(action_list_session_dates({session("2026-03-09"), session("2026-03-05")}),
             QStringLiteral("2026-03-09 to 2026-03-05"));
    ProjectInfo info;
    // Without a project number the name keeps its trailing underscore; the command line test below
    // expects the same file name.
    QCOMPARE(action_list_file_name(info), QStringLiteral("Action_List_.docx"));
    info.project_number = QStringLiteral("P/24:1");
    // Slash and colon cannot stand in file names on every platform, so each becomes an underscore.
    QCOMPARE(action_list_file_name(info), QStringLiteral("Action_List_P_24_1.docx"));

    Study s(3);
    QList<ActionListRow> rows = action_list_rows(s.project);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].references, QStringLiteral("Node 1 - No Flow"));
    // The middle row is taken out of the list while its action stays in the database. That its
    // text is missing from the report shows that the caller's selection counts.
    rows.removeAt(1);
    const QString path = generate_action_list_report(s.project, Connection(), s.out,
                                                     default_template(QStringLiteral("actionlist.docx")), rows);
    const QString text = body_text(path);
    QVERIFY(text.contains(QStringLiteral("Action text 1")));
    QVERIFY(!text.contains(QStringLiteral("Action text 2")));
    QVERIFY(text.contains(QStringLiteral("Action text 3")));
}

// The order of a revision is a stored value, separate from its id, and the list comes back sorted
// by it. Gaps are allowed; equal values would leave the order undecided.
void TestWordReports::revision_orders()
{
    Study s(0);
    const auto add = [&](const char* label) {
        return insert_minutes_rev(s.project, MinutesRevisionTexts{QString::fromLatin1(label), {}, {}, {}, {}, {}, {}, {}}).value_or(0);
    };
    const qint64 a = add("A");
    const qint64 b = add("B");
    const qint64 c = add("C");
    // Collects the order values as listed. A revision without one would show as -1 and fail the
    // comparison.
    const auto orders = [&] {
        QList<qint64> list;
        for (const MinutesRevision& r : get_minutes_revs(s.project))
            list << r.rev_order.value_or(-1);
        return list;
    };
    QCOMPARE(orders(), (QList<qint64>{0, 1, 2}));
    // After a delete the next one still goes last, with an order of its own.
    QVERIFY(delete_minutes_rev(s.project, b));
    const qint64 d = add("D");
    // B held order 1, so 0 and 2 are left and D gets 3, one above the highest. Counting the rows
    // would have given 2, which C already has.
    QCOMPARE(orders(), (QList<qint64>{0, 2, 3}));
    // C and D trade 2 and 3, so D is now listed before C, while their ids stay as they were.
    QVERIFY(swap_minutes_rev_order(s.project, c, d));
    QList<qint64> ids;
    for (const MinutesRevision& r : get_minutes_revs(s.project))
        ids << r.id;
    QCOMPARE(ids, (QList<qint64>{a, d, c}));
    // An edit names a column of the fixed set only; an empty edit stores nothing and is no failure.
    QVERIFY(update_minutes_rev(s.project, a, {{QStringLiteral("description"), QStringLiteral("Issued")}}));
    QCOMPARE(get_minutes_revs(s.project).first().description, QStringLiteral("Issued"));
    QVERIFY(update_minutes_rev(s.project, a, {}));
    // A column name cannot be bound as a value in SQL, so one outside the fixed set is refused
    // with an exception before it can become part of a statement.
    QVERIFY_THROWS_EXCEPTION(InvalidFieldError,
                             update_minutes_rev(s.project, a, {{QStringLiteral("id; DROP TABLE x"), QStringLiteral("1")}}));
}

// Looks at the values handed to the template first and then at the files written from the same
// project, so a failure shows which of the two steps is wrong.
void TestWordReports::minutes_context_and_files()
{
    Study s(2);
    s.set_minutes_number(std::nullopt);
    // The note of blanks is left out and uses up no number, so "B" becomes note 2.
    for (const char* note : {"A", "  ", "B"})
        insert_general_note(s.project, QString::fromLatin1(note));
    insert_node_note(s.project, s.node, QStringLiteral("First"));
    // Unlike a blank general note, an empty node note is kept and numbered; it shows up below as
    // "2. " with nothing after it.
    insert_node_note(s.project, s.node, QString());
    insert_participant(s.project, QStringLiteral("Ann"), QString(), QString(), QString(), QString());
    insert_session(s.project, QStringLiteral("2026-03-05"), QStringLiteral("08:00"), QString(), QString());
    insert_document(s.project, QStringLiteral("P-101"), QString(), QString(), fixtures::numbered_pdf(1));
    // Clashes with "P-101" on case alone, so its file becomes "p-101_1.pdf".
    insert_document(s.project, QStringLiteral("p-101"), QString(), QString(), fixtures::numbered_pdf(1));
    insert_document(s.project, QStringLiteral("A/B"), QString(), QString(), fixtures::numbered_pdf(1));

    // The date is passed in, so the context does not depend on the day the test runs.
    const TemplateValue::Map context = minutes_context(s.project, Connection(), QDate(2026, 3, 5));
    const TemplateValue::List notes = context.value(QStringLiteral("gennotes")).to_list();
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes[1].member(QStringLiteral("gennote_number")).display(), QStringLiteral("2"));
    QCOMPARE(notes[1].member(QStringLiteral("gennote_description")).display(), QStringLiteral("B"));
    const TemplateValue session = context.value(QStringLiteral("sessions")).to_list().first();
    // A start time without an end time gives no time text at all, not half a range.
    QCOMPARE(session.member(QStringLiteral("session_time")).display(), QString()); // no end time
    // Ann has no attendance record for the session, so she gets the same three defaults as in the
    // attendance list.
    const TemplateValue ann = session.member(QStringLiteral("ses_participants")).to_list().first();
    QCOMPARE(ann.member(QStringLiteral("ses_part_status")).display(), QStringLiteral("Absent"));
    QCOMPARE(ann.member(QStringLiteral("ses_part_mode")).display(), QStringLiteral("In Person"));
    QCOMPARE(ann.member(QStringLiteral("ses_part")).display(), QStringLiteral("Full time"));
    const TemplateValue node = context.value(QStringLiteral("nodes_dets")).to_list().first();
    QCOMPARE(node.member(QStringLiteral("node_notes")).to_list().size(), 2);
    QCOMPARE(node.member(QStringLiteral("node_notes")).to_list()[1].member(QStringLiteral("note")).display(),
             QStringLiteral("2. "));
    QCOMPARE(context.value(QStringLiteral("risk_register")).to_list().size(), 0);
    QCOMPARE(context.value(QStringLiteral("risk_register_levels")).display(), QString());
    // Without a logo the key is missing altogether, not present with an empty value.
    QVERIFY(!context.contains(QStringLiteral("right_logo")));

    const MinutesResult result = generate_minutes_report(s.project, Connection(), s.out,
                                                         default_template(QStringLiteral("minutes.docx")), MinutesOptions{});
    QCOMPARE(result.path, s.out + QStringLiteral("/minutes/Minutes.docx"));
    // The notes tell the user what was exported beside the minutes, including that there were no
    // drawings. The folder is shown with the separators of the platform.
    QCOMPARE(result.notes, (QStringList{QStringLiteral("Drawings: none exported (no drawing PDFs)."),
                                        QStringLiteral("Documents: 3 file(s) in %1.")
                                            .arg(QDir::toNativeSeparators(s.out + QStringLiteral("/minutes/documents")))}));
    QVERIFY(result.failures.isEmpty());
    QCOMPARE(entries(s.out + QStringLiteral("/minutes/documents")),
             (QStringList{QStringLiteral("A_B.pdf"), QStringLiteral("P-101.pdf"), QStringLiteral("p-101_1.pdf")}));
    // No drawing has a PDF, so the combined file is not created, not even as an empty one.
    QVERIFY(!QFile::exists(s.out + QStringLiteral("/minutes/drawings.pdf")));
    const QString text = body_text(result.path);
    QVERIFY(text.contains(QStringLiteral("1. A")));
    QVERIFY(text.contains(QStringLiteral("Action text 2")));
}

// The kind is the name the command line takes after --report, and the lookup in the test finds the
// report by it.
void TestWordReports::default_templates_pass_the_check_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::newRow("minutes") << "minutes.docx" << "minutes";
    QTest::newRow("attendance form") << "attendanceform.docx" << "att_form";
    QTest::newRow("attendance list") << "attendancelist.docx" << "att_list";
    QTest::newRow("action list") << "actionlist.docx" << "act_list";
    QTest::newRow("closeout sheet") << "closeoutsheet.docx" << "clo_list";
}

// Each default template has to pass the check against the fields its report offers. The second
// half then shows that the check does notice a wrong field, so a pass means something.
void TestWordReports::default_templates_pass_the_check()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    const std::optional<ReportKind> report = find_report_kind(kind);
    QVERIFY(report);
    // The report table and the rows above must agree on the file name, or the wrong template would
    // be checked.
    QCOMPARE(report->template_file, file);
    QString out, err;
    QTextStream o(&out), e(&err);
    const int code = cli::run({QStringLiteral("check-template"), test::source_dir() + QStringLiteral("/reports/templates/") + file,
                               QStringLiteral("--report"), kind},
                              o, e);
    o.flush();
    QVERIFY2(code == 0, qPrintable(out + err));
    // A misspelt field is found against the same context.
    QString wrong = QStringLiteral("{{ projct_name }}");
    // A minimal document with one paragraph that holds the misspelt field and nothing else.
    const QByteArray bad = test::make_docx(QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>").arg(wrong));
    // The shape functions need no project; they describe which fields exist. The last branch takes
    // any other kind, so a new report kind in the table needs its own branch here.
    const std::optional<TemplateValue::Map> shape = kind == u"minutes" ? minutes_context_shape()
        : kind == u"att_form"                                          ? attendance_context_shape(AttendanceKind::Form)
        : kind == u"att_list"                                          ? attendance_context_shape(AttendanceKind::List)
        : kind == u"act_list"                                          ? action_list_context_shape()
                                                                       : closeout_sheet_context_shape();
    // Exactly one finding: the misspelt field, and no further complaint about the document around
    // it.
    QCOMPARE(DocxTemplate::check(bad, shape).size(), 1);
}

// Runs each report through the command line the way a user would and checks the exit code, the
// file, and that the printed text names it.
void TestWordReports::command_line_writes_every_report()
{
    test::TempEnvironment env;
    const QString study = test::make_small_study(env, QStringLiteral("small.db"));
    // The study has no embedded templates: the defaults of the tree are used.
    QVERIFY(QDir(env.root()).mkpath(QStringLiteral("reports/templates")));
    // The templates are copied into the environment's own folder, where the reports look for the
    // defaults when the project has none embedded.
    for (const char* file : {"minutes.docx", "attendanceform.docx", "attendancelist.docx", "actionlist.docx",
                             "closeoutsheet.docx"})
        QVERIFY(QFile::copy(test::source_dir() + QStringLiteral("/reports/templates/") + QString::fromLatin1(file),
                            env.path(QStringLiteral("reports/templates/")) + QString::fromLatin1(file)));
    {
        // The connection lives in this block alone and is closed before the commands open the same
        // file.
        Connection project = Connection::open(study);
        // Embedded templates would be used in place of the files copied above.
        exec(project, QStringLiteral("DELETE FROM report_templates"));
        const qint64 deviation = scalar_int(project, QStringLiteral("SELECT id FROM node_deviations")).value_or(0);
        const qint64 cause = scalar_int(project, QStringLiteral("SELECT id FROM causes")).value_or(0);
        Q_UNUSED(deviation);
        // The closeouts report needs an action to write a sheet for. It has no closeout number,
        // hence "Action_1" in the table below.
        QVERIFY(insert_action_for_cause(project, cause, QStringLiteral("Check the valve")));
    }
    const QString out = env.path(QStringLiteral("out"));
    // Paths are relative to the output folder. The date in the attendance names comes from the
    // session in the small study.
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("minutes"), QStringLiteral("minutes/Minutes.docx")},
        {QStringLiteral("attendance-list"), QStringLiteral("Attendance_List_2026_12_01.docx")},
        {QStringLiteral("attendance-form"), QStringLiteral("Attendance_Form_2026_12_01.docx")},
        {QStringLiteral("action-list"), QStringLiteral("Action_List_.docx")},
        {QStringLiteral("closeouts"), QStringLiteral("closeout/Action_1/Action_1.docx")},
    };
    for (const auto& [kind, file] : expected) {
        QString text, err;
        QTextStream o(&text), e(&err);
        const int code = cli::run({QStringLiteral("report"), kind, study, QStringLiteral("--out"), out}, o, e);
        o.flush();
        e.flush();
        QVERIFY2(code == 0, qPrintable(kind + QLatin1Char(' ') + err));
        QVERIFY2(QFile::exists(QDir(out).filePath(file)), qPrintable(kind + QLatin1Char(' ') + text));
        QVERIFY(text.contains(file));
    }
    QString text, err;
    QTextStream o(&text), e(&err);
    // An unknown report kind ends with exit code 2, which sets a mistake in the command apart from
    // success.
    QCOMPARE(cli::run({QStringLiteral("report"), QStringLiteral("agenda"), study, QStringLiteral("--out"), out}, o, e), 2);
}

// Each row puts one overlong number into one field and gives the start of the path that must come
// out of it.
void TestWordReports::long_non_latin_names_data()
{
    // Names are cut by the bytes file systems count (255), not by characters: three bytes each in
    // CJK, two in Greek.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("field"); // minutes, project or closeout number
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written"); // the output's folder under out, and its name's start
    // 90 characters at three bytes make 270 bytes, over the limit although 90 characters look
    // harmless.
    const QString cjk = QString(90, QChar(0x8B70));
    // 130 characters at two bytes make 260 bytes, again just over the limit.
    const QString greek = QString(130, QChar(0x03A9));
    // The expected start has 50 characters, which is 150 bytes.
    QTest::newRow("minutes, CJK minutes number") << "report minutes" << "minutes" << cjk << QStringLiteral("minutes/") + cjk.left(50);
    QTest::newRow("risk ranking, CJK minutes number") << "report risk-ranking" << "minutes" << cjk << cjk.left(50);
    // "Action_List_" takes 12 bytes and 69 Greek letters take 138, together 150 as in the other
    // report rows.
    QTest::newRow("action list, Greek project number") << "report action-list" << "project" << greek
                                                       << QStringLiteral("Action_List_") + greek.left(69);
    // The number names both the folder and the sheet. Here the folder has to match exactly, so the
    // cut at 75 letters, 150 bytes, is checked in full.
    QTest::newRow("closeouts, Greek closeout number") << "report closeouts" << "closeout" << greek
                                                      << QStringLiteral("closeout/%1/%1").arg(greek.left(75));
    // This export cuts its folder name at 100 letters, 200 bytes. {out} is filled in by the test,
    // as the folder is not known yet.
    QTest::newRow("Excel PDFs, Greek closeout number") << "export-excel --sections closeouts --pdfs --out {out}/book.xlsx"
                                                       << "closeout" << greek
                                                       << QStringLiteral("Closeout Attachments/%1/CERT").arg(greek.left(100));
}

// Stores the long number in the field under test, runs the command, and looks for exactly one file
// with the expected start whose name fits into 255 bytes.
void TestWordReports::long_non_latin_names()
{
    QFETCH(QString, command);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, written);
    test::TempEnvironment env;
    QVERIFY(test::install_report_templates(env));
    const QString study = test::make_small_study(env, QStringLiteral("small.db"));
    const QString out = env.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    {
        Connection project = Connection::open(study);
        const qint64 cause = scalar_int(project, QStringLiteral("SELECT id FROM causes")).value_or(0);
        const qint64 action = insert_action_for_cause(project, cause, QStringLiteral("Check the valve")).value_or(0);
        const qint64 closeout =
            upsert_action_closeout(project, action, {field == u"closeout" ? text : QString(), {}, {}, {}, {}, {}, {}})
                .value_or(0);
        // Added for each row, though it is the Excel export that needs it: without an attachment
        // there would be no PDF to write into the long folder.
        QVERIFY(insert_closeout_attachment(project, closeout, QStringLiteral("CERT"), QString(), QString(),
                                           fixtures::numbered_pdf(1)));
        // The two fields not under test are emptied, so that no other number can find its way into
        // the name.
        exec(project, QStringLiteral("UPDATE project_info SET minutes_doc_number = ?, project_number = ? WHERE id = 1"),
             field == u"minutes" ? text : QString(), field == u"project" ? text : QString());
    }
    QStringList arguments = command.split(QLatin1Char(' '));
    // The study comes after the report kind, at index 2, or directly after export-excel, at index
    // 1.
    arguments.insert(command.startsWith(u"report") ? 2 : 1, study);
    if (command.startsWith(u"report"))
        arguments << QStringLiteral("--out") << out;
    // Filled in after the split, so a space in the path of the output folder cannot break the
    // argument in two.
    for (QString& a : arguments)
        a.replace(QStringLiteral("{out}"), out);
    QString said, err;
    QTextStream o(&said), e(&err);
    const int code = cli::run(arguments, o, e);
    o.flush();
    e.flush();
    QVERIFY2(code == 0, qPrintable(err));
    const QFileInfo target(QDir(out).filePath(written));
    // The expected text is the start of the name, so a wildcard covers the rest and the ending. A
    // folder that was cut differently gives an empty list and fails the check below.
    const QStringList found = target.dir().entryList({target.fileName() + QLatin1Char('*')}, QDir::Files);
    QVERIFY2(found.size() == 1, qPrintable(said + err));
    // Measured in UTF-8 bytes, since the number of characters would pass for names that are too
    // long.
    QVERIFY(found.first().toUtf8().size() <= 255);
}

// The test class is declared in a .cpp file, so the code moc generates for it has to be included
// at the end of the same file.
TOLVANE_TEST_GUILESS_MAIN(TestWordReports)
#include "test_word_reports.moc"

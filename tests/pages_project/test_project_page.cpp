// The Project page driven through the main window: the client kept in step with the main database
// (the sync states and the mismatch dialog's outcomes), the review type rules, keyboard entry of the
// form, general notes, and the risk ranking tab's editor across projects and its copy combo.
#include "core/db_operations.h"
#include "dialogs/client_sync_dialog.h"
#include "page_fixture.h"
#include "test_main.h"
#include "views/project_manager.h"
#include "widgets/risk_ranking/risk_ranking_editor.h"
#include "widgets/risk_ranking/scale_table.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using namespace tolvane;
using message_box::Kind;

namespace {

// Positions in the window's stacked widget, where index 0 is the page shown when no project is
// open.
constexpr int PROJECT_PAGE = 1;
constexpr int PARTICIPANTS_PAGE = 2;

// Clicks the mismatch dialog's buttons, one per appearance of the modal dialog, and records what it
// showed the first time.
class SyncDialogAnswerer final : public QObject
{
public:
    // Takes the object names of the buttons in the order they are to be clicked. It has to be
    // created before the project is opened, because opening does not return while the dialog is
    // up; the timer then fires inside the dialog's own event loop.
    explicit SyncDialogAnswerer(QStringList buttons)
        : buttons_(std::move(buttons))
    {
        connect(&timer_, &QTimer::timeout, this, &SyncDialogAnswerer::poll);
        timer_.start(10);
    }

    int seen = 0;
    QString title;
    QSize size;
    QStringList rows; // "Field=Tolvane/Project"

private:
    // Looks for the dialog every 10 ms and does nothing while there is none, or while some other
    // modal window is active. Each successful look clicks one button.
    void poll()
    {
        auto* dialog = qobject_cast<ClientSyncDialog*>(QApplication::activeModalWidget());
        // Once the names are used up the dialog is left alone, so the last button of a list has to
        // be one that closes it.
        if (!dialog || !dialog->isVisible() || buttons_.isEmpty())
            return;
        // Counts clicks, not separate dialogs: a dialog that stays open after a refused button is
        // counted again at the next poll. With three buttons on one dialog `seen` ends at 3, but
        // the contents are recorded only the first time.
        if (seen++ == 0) {
            title = dialog->windowTitle();
            size = dialog->size();
            const QTableWidget* table = dialog->table();
            for (int row = 0; row < table->rowCount(); ++row)
                rows << QStringLiteral("%1=%2/%3")
                            .arg(test::cell_text(table, row, 0), test::cell_text(table, row, 1),
                                 test::cell_text(table, row, 2));
        }
        // The name is taken off the list before click() runs. Should the timer fire while the
        // click is still being handled, the same button is not pressed twice.
        dialog->findChild<QPushButton*>(buttons_.takeFirst())->click();
    }

    QStringList buttons_;
    QTimer timer_;
};

// The main database's version of the client. Its phone is null on purpose: a project copy with an
// empty phone then differs from it in that single detail.
ClientDetails acme(const QString& guid = QStringLiteral("guid-acme"))
{
    ClientDetails d;
    d.short_name = QStringLiteral("Acme");
    d.full_name = QStringLiteral("Acme Process Ltd");
    d.address = QStringLiteral("1 Quay Road");
    d.contact_person = QStringLiteral("Ann Smith");
    d.email = QStringLiteral("ann@acme.example");
    d.phone = std::nullopt;
    d.logo = QByteArray("logo-main");
    d.guid = guid;
    return d;
}

// With an id the client is stored under exactly that one, which lets a project copy have the same
// id as the main client or a different one. Without it a null is bound and the database picks the
// id. The id used is returned either way.
qint64 insert_client(const Connection& c, const ClientDetails& d, std::optional<qint64> id = std::nullopt)
{
    exec(c,
         QStringLiteral("INSERT INTO clients (id, short_name, full_name, address, contact_person, email, phone, logo, guid) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
         id, d.short_name, d.full_name, d.address, d.contact_person, d.email, d.phone, d.logo, d.guid);
    return c.last_insert_rowid();
}

// Gives no value if no main client has this short name, so callers that dereference the result
// depend on the client being there.
std::optional<qint64> main_id_of(const Connection& main, const QString& short_name)
{
    return scalar_int(main, QStringLiteral("SELECT id FROM clients WHERE short_name = ?"), short_name);
}

// The project's one client copy.
std::optional<ClientDetails> project_copy(const Connection& project)
{
    // Takes whatever row comes first, which is well defined only because a project keeps a single
    // client. The tests that depend on this count the rows as well.
    const auto id = scalar_int(project, QStringLiteral("SELECT id FROM clients"));
    return id ? get_client_details(project, *id) : std::nullopt;
}

// Starts with no project open. Each test fills the main database first, prepares a project file
// and then opens it, because the client check happens during opening.
struct ProjectPage
{
    test::AppFixture fx;
    QString path;

    ProjectManager* manager() const { return fx.app->project_manager; }
    // Finds a widget by its object name and type among the children of the Project page. The
    // result is null if either does not fit, and the callers use it without a check.
    template <class T>
    T* find(const char* name) const
    {
        return fx.app->project_page->findChild<T*>(QString::fromLatin1(name));
    }
    Connection db() const { return fx.app->project_db; }
    QTableWidget* notes() const { return find<QTableWidget>("general_notes_table"); }
};

} // namespace

class TestProjectPage final : public QObject
{
    Q_OBJECT

private slots:
    void client_sync_states_data();
    void client_sync_states();
    void failed_client_check_changes_nothing();
    void mismatch_dialog_outcomes_data();
    void mismatch_dialog_outcomes();
    void dialog_while_loading_saves_nothing();
    void review_type_rules_data();
    void review_type_rules();
    void form_by_keyboard();
    void general_notes();
    void notes_search_data();
    void notes_search();
    void risk_editor_follows_the_open_project();
    void copy_combo_data();
    void copy_combo();
};

void TestProjectPage::client_sync_states_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::addColumn<QString>("copy_short");
    QTest::addColumn<QString>("copy_guid"); // "main": the main client's GUID
    QTest::addColumn<QString>("saved_client"); // short name of the main client project_info points to, or "kept"
    QTest::addColumn<int>("main_clients");

    // The new project has no client recorded. Saving the page stores the combo's first client,
    // Acme, along with a copy of it, and adds nothing to the main database.
    QTest::newRow("no client") << "no client" << false << "" << "Acme" << "main" << "Acme" << 2;
    // An older file that names its client by id alone keeps that client, not the combo's first.
    QTest::newRow("recorded id, no copy") << "id only" << false << "" << "Beta" << "main" << "Beta" << 2;
    // Delta exists only in the project and has no GUID. It is added to the main database, which
    // makes three clients, and the project's copy takes over the GUID it got there.
    QTest::newRow("no GUID") << "no guid" << false << "" << "Delta" << "main" << "Delta" << 3;
    // The copy has Acme's GUID under another id. The GUID decides, so no dialog is needed, and the
    // project ends up with the main client's id.
    QTest::newRow("same GUID, equal details, other ids") << "other ids" << false << "" << "Acme" << "main" << "Acme" << 2;
    QTest::newRow("only the logo differs") << "logo" << false << "" << "Acme" << "main" << "Acme" << 2;
    // A null and an empty phone count as different details, so this is enough to bring up the
    // dialog. The test answers it with the main database's details.
    QTest::newRow("null vs empty phone") << "phone" << true << "" << "Acme" << "main" << "Acme" << 2;
    // The copy has Acme's short name but a GUID unknown to the main database. It can be neither
    // matched nor added under that name, so the project keeps its own client and a warning says
    // so.
    QTest::newRow("short-name clash") << "clash" << false << "Client Not in Tolvane" << "Acme" << "guid-other"
                                      << "kept" << 2;
}

void TestProjectPage::client_sync_states()
{
    QFETCH(QString, state);
    QFETCH(bool, dialog);
    QFETCH(QString, warning);
    QFETCH(QString, copy_short);
    QFETCH(QString, copy_guid);
    QFETCH(QString, saved_client);
    QFETCH(int, main_clients);

    ProjectPage page;
    Connection main = page.fx.main();
    const qint64 acme_id = insert_client(main, acme());
    ClientDetails beta = acme(QStringLiteral("guid-beta"));
    beta.short_name = QStringLiteral("Beta");
    const qint64 beta_id = insert_client(main, beta);

    page.path = page.fx.make_project(QStringLiteral("client.db"));
    Connection project = Connection::open(page.path);
    // Starts as an exact copy of Acme, GUID and id included. Each state below then changes only
    // what it is about.
    ClientDetails copy = acme();
    std::optional<qint64> copy_id = acme_id;
    if (state == QLatin1String("no guid")) {
        copy.short_name = QStringLiteral("Delta");
        copy.guid = std::nullopt;
        copy_id = 77;
    } else if (state == QLatin1String("other ids")) {
        // Nothing but the id differs, so a match made by id would miss this client.
        copy_id = 42;
    } else if (state == QLatin1String("logo")) {
        copy.logo = QByteArray("logo-project");
    } else if (state == QLatin1String("phone")) {
        copy.phone = QString();
    } else if (state == QLatin1String("clash")) {
        copy.guid = QStringLiteral("guid-other");
        // Marks the copy, so that the check at the end can tell the project's own details from
        // Acme's.
        copy.contact_person = QStringLiteral("Project Person");
        copy_id = 5;
    }
    if (state == QLatin1String("id only")) {
        // The project names a main client but holds no copy. Beta is used because it is not the
        // first in the combo: falling back to the first entry would save Acme and fail.
        exec(project, QStringLiteral("UPDATE project_info SET client_id = ? WHERE id = 1"), beta_id);
    } else if (state != QLatin1String("no client")) {
        insert_client(project, copy, copy_id);
        exec(project, QStringLiteral("UPDATE project_info SET client_id = ? WHERE id = 1"), copy_id);
    }
    project.close();

    // Created for every state, also for those that expect no dialog: `seen` staying at 0 is then
    // the proof that none appeared.
    SyncDialogAnswerer answerer({QStringLiteral("accept_main_button")});
    page.fx.open(page.path);
    QVERIFY(page.fx.app->has_project());
    QCOMPARE(answerer.seen, dialog ? 1 : 0);
    const auto warnings = page.fx.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QCOMPARE(warnings.first().title, warning);
        QVERIFY2(warnings.first().text.contains(QStringLiteral("'Acme'")), qPrintable(warnings.first().text));
        // The combo marks a client that exists in this project but not in the main database.
        QCOMPARE(page.find<QComboBox>("client_combo")->currentText(), QStringLiteral("Acme (this project only)"));
    }

    page.fx.show_page(PARTICIPANTS_PAGE); // leaving the page saves it
    QCOMPARE(test::count_rows(main, QStringLiteral("clients")), main_clients);
    const std::optional<ClientDetails> kept = project_copy(page.db());
    QVERIFY(kept);
    QCOMPARE(test::count_rows(page.db(), QStringLiteral("clients")), 1);
    QCOMPARE(kept->short_name, copy_short);
    const std::optional<qint64> main_id = main_id_of(main, copy_short);
    if (copy_guid == QLatin1String("main")) {
        // The GUID is checked for content first, as two missing or two empty ones would also
        // compare equal.
        QVERIFY(kept->guid && !kept->guid->isEmpty());
        QCOMPARE(kept->guid, get_client_details(main, *main_id)->guid);
        QVERIFY(details_match(*kept, *get_client_details(main, *main_id)));
    } else {
        QCOMPARE(kept->guid, std::optional<QString>(copy_guid));
        QCOMPARE(kept->contact_person, std::optional<QString>(QStringLiteral("Project Person")));
    }
    const std::optional<qint64> saved = get_project_info(page.db())->client_id;
    // In the clash state project_info still holds the copy's own id, 5. In the others it must hold
    // the id from the main database, even if the file began with another one such as 42 or 77.
    QCOMPARE(saved, saved_client == QLatin1String("kept") ? copy_id : main_id_of(main, saved_client));
}

void TestProjectPage::failed_client_check_changes_nothing()
{
    ProjectPage page;
    Connection main = page.fx.main();
    insert_client(main, acme());
    ClientDetails beta = acme(QStringLiteral("guid-beta"));
    beta.short_name = QStringLiteral("Beta");
    const qint64 beta_id = insert_client(main, beta);
    page.path = page.fx.make_project(QStringLiteral("client.db"));
    Connection project = Connection::open(page.path);
    // The project's client is Beta although Acme comes first in the library, so a save that fell
    // back to the first client would be noticed.
    insert_client(project, beta, beta_id);
    exec(project, QStringLiteral("UPDATE project_info SET client_id = ? WHERE id = 1"), beta_id);
    project.close();

    // The client library cannot be read: every row of a view that shadows it fails.
    exec(page.fx.app->db_connection,
         QStringLiteral("CREATE TEMP VIEW clients AS SELECT json('not json') AS id, '' AS short_name, '' AS guid"));
    // SQLite looks up an unqualified name among the temporary objects first, so `clients` now
    // means the view on this connection. Computing its id fails on the invalid JSON. The view is
    // in place before the project is opened, because the client check runs during opening.
    page.fx.open(page.path);
    QVERIFY(page.fx.app->has_project());
    page.fx.show_page(PARTICIPANTS_PAGE); // leaving the page saves it

    const std::optional<ClientDetails> kept = project_copy(page.db());
    QVERIFY(kept);
    // Neither the copy nor the recorded id may change, even though leaving the page normally saves
    // the client.
    QCOMPARE(kept->short_name, QStringLiteral("Beta"));
    QCOMPARE(get_project_info(page.db())->client_id, std::optional<qint64>(beta_id));
}

void TestProjectPage::mismatch_dialog_outcomes_data()
{
    QTest::addColumn<QString>("project_short");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("warnings"); // titles
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("copy_phone");  // the project's copy afterwards: "null" or the text
    QTest::addColumn<QString>("main_phone");  // Acme in the main database afterwards
    QTest::addColumn<int>("main_clients");

    const QString main_button = QStringLiteral("accept_main_button");
    const QString project_button = QStringLiteral("accept_project_button");
    const QString create_button = QStringLiteral("create_new_button");
    // The copy takes over Acme's null phone, and the main database stays as it was.
    QTest::newRow("accept Tolvane details") << "Acme" << QStringList{main_button} << QStringList() << true << "null"
                                            << "null" << 2;
    // The other way round: the copy's empty phone replaces the null one in the main database, and
    // no client is added.
    QTest::newRow("accept project details") << "Acme" << QStringList{project_button} << QStringList() << true << ""
                                            << "" << 2;
    // A third main client is created from the copy, with its empty phone. Acme itself keeps its
    // null phone because it is no longer the project's client.
    QTest::newRow("create new client") << "Acme Two" << QStringList{create_button} << QStringList() << true << ""
                                       << "null" << 3;
    // The copy has Acme's GUID but the short name Beta, which another main client uses. Updating
    // Acme and creating a new client would both duplicate that name, so each gives a warning and
    // leaves the dialog open. Accepting the Tolvane details does not need the name and ends it.
    QTest::newRow("refused buttons keep the dialog open")
        << "Beta" << QStringList{project_button, create_button, main_button}
        << QStringList{QStringLiteral("Accept Project Details"), QStringLiteral("Create New Client in Tolvane")} << true
        << "null" << "null" << 2;
    // The file must stay as it was, with the empty phone still in its copy, and the window goes
    // back to having no project.
    QTest::newRow("cancel closes the project") << "Acme" << QStringList{QStringLiteral("cancel_button")} << QStringList()
                                               << false << "" << "null" << 2;
}

void TestProjectPage::mismatch_dialog_outcomes()
{
    QFETCH(QString, project_short);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, warnings);
    QFETCH(bool, open);
    QFETCH(QString, copy_phone);
    QFETCH(QString, main_phone);
    QFETCH(int, main_clients);

    ProjectPage page;
    Connection main = page.fx.main();
    const qint64 acme_id = insert_client(main, acme());
    ClientDetails beta = acme(QStringLiteral("guid-beta"));
    beta.short_name = QStringLiteral("Beta");
    insert_client(main, beta);
    page.path = page.fx.make_project(QStringLiteral("mismatch.db"));
    {
        Connection project = Connection::open(page.path);
        // The copy shares Acme's id and GUID, so it is recognised as the same client. The phone
        // differs in every case, which makes the dialog certain; the short name differs in some,
        // and the logo does not count.
        ClientDetails copy = acme();
        copy.short_name = project_short;
        copy.phone = QString();
        copy.logo = QByteArray("logo-project");
        insert_client(project, copy, acme_id);
        exec(project, QStringLiteral("UPDATE project_info SET client_id = ? WHERE id = 1"), acme_id);
        project.close();
    }

    SyncDialogAnswerer answerer(buttons);
    page.fx.open(page.path);
    // One click per listed button: 3 in the refused case, where the dialog stays open twice, and 1
    // in the others.
    QCOMPARE(answerer.seen, buttons.size());
    QCOMPARE(answerer.title, QStringLiteral("Client Details Mismatch"));
    // Asked for 500 x 260; the row of four buttons may widen it in some styles.
    QCOMPARE(answerer.size.height(), 260);
    QVERIFY(answerer.size.width() >= 500);
    QCOMPARE(answerer.rows.first(), QStringLiteral("Short Name=Acme/%1").arg(project_short));
    // The null phone and the empty one both appear as blank cells, although this difference alone
    // is enough to cause the mismatch.
    QCOMPARE(answerer.rows.last(), QStringLiteral("Phone=/"));
    QStringList warned;
    for (const auto& shown : page.fx.hook.shown_of(Kind::Warning)) {
        warned << shown.title;
        // The warnings name the short name that is already taken, so the user knows which one to
        // change.
        QVERIFY2(shown.text.contains(QStringLiteral("'%1'").arg(project_short)), qPrintable(shown.text));
    }
    QCOMPARE(warned, warnings);
    QCOMPARE(test::count_rows(main, QStringLiteral("clients")), main_clients);
    const auto acme_now = get_client_details(main, acme_id);
    // The table spells a null phone as "null", which keeps it apart from an empty text. It is
    // turned back into a missing value here.
    QCOMPARE(acme_now->phone, main_phone == QLatin1String("null") ? std::nullopt : std::optional<QString>(main_phone));

    if (!open) {
        QVERIFY(!page.fx.app->has_project());
        QCOMPARE(page.fx.app->stacked_widget->currentIndex(), 0);
        // Opened read-only, so that looking at the file cannot change what is being checked.
        Connection project = Connection::open(page.path, Connection::OpenMode::ReadOnly);
        QCOMPARE(project_copy(project)->short_name, project_short); // untouched
        QCOMPARE(project_copy(project)->phone, std::optional<QString>(QString()));
        project.close();
        return;
    }
    QVERIFY(page.fx.app->has_project());
    QCOMPARE(page.fx.app->stacked_widget->currentIndex(), PROJECT_PAGE);
    page.fx.show_page(PARTICIPANTS_PAGE);
    const ClientDetails copy = *project_copy(page.db());
    QCOMPARE(copy.phone, copy_phone == QLatin1String("null") ? std::nullopt : std::optional<QString>(copy_phone));
    const std::optional<qint64> used = get_project_info(page.db())->client_id;
    // Whichever way the dialog was answered, the project, its copy and the main database must
    // agree on one id. That is why the copy's id can be used to read the main client below.
    QCOMPARE(used, std::optional<qint64>(copy.id));
    const ClientDetails in_main = *get_client_details(main, copy.id);
    QVERIFY(details_match(copy, in_main));
    QCOMPARE(copy.guid, in_main.guid);
    // Compared apart from the details, which do not include the GUID or the logo. The copy started
    // with a different logo, so one of the two sides must have been overwritten.
    QCOMPARE(copy.logo, in_main.logo);
    if (project_short == QLatin1String("Acme Two"))
        QVERIFY(copy.id != acme_id && copy.guid != acme().guid);
}

void TestProjectPage::dialog_while_loading_saves_nothing()
{
    // The fields still hold the previous project's values while the next one loads; the dialog takes
    // the focus from them, and that must not write those values into the new file.
    ProjectPage page;
    Connection main = page.fx.main();
    const qint64 acme_id = insert_client(main, acme());
    const QString first = page.fx.make_project(QStringLiteral("alpha.db"));
    const QString second = page.fx.make_project(QStringLiteral("beta.db"));
    {
        Connection project = Connection::open(second);
        ClientDetails copy = acme();
        // Acme has no phone in the main database, so this one brings up the dialog when the second
        // project is opened.
        copy.phone = QStringLiteral("0123");
        insert_client(project, copy, acme_id);
        exec(project, QStringLiteral("UPDATE project_info SET client_id = ?, project_name = 'Beta' WHERE id = 1"), acme_id);
        project.close();
    }
    page.fx.open(first);
    QApplication::setActiveWindow(page.fx.app.get());
    // Keyboard focus needs an active window. Without it the name field would have no focus to lose
    // to the dialog, and the test would not exercise the case.
    QVERIFY(QTest::qWaitForWindowActive(page.fx.app.get()));
    auto* name = page.find<QLineEdit>("project_name_edit");
    name->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), name);
    // No Enter follows, so the field still has the focus and "Alpha" when the second project is
    // opened. Losing the focus is what normally saves a field.
    QTest::keyClicks(name, QStringLiteral("Alpha"));

    SyncDialogAnswerer answerer({QStringLiteral("accept_main_button")});
    page.fx.open(second);
    QCOMPARE(answerer.seen, 1);
    // The form is checked as well as the file: "Alpha" must not be left in the field, where the
    // next save would store it.
    QCOMPARE(name->text(), QStringLiteral("Beta"));
    QCOMPARE(get_project_info(page.db())->project_name, std::optional<QString>(QStringLiteral("Beta")));
}

void TestProjectPage::review_type_rules_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("in the library") << std::optional<QString>(QStringLiteral("HAZID")) << "HAZID";
    // A type that has been removed from the library must stay selectable for the project that uses
    // it, or saving the page would replace it with another one.
    QTest::newRow("no longer in the library") << std::optional<QString>(QStringLiteral("Legacy LOPA")) << "Legacy LOPA";
    // Neither an empty nor a null type names anything, so both fall back to HAZOP.
    QTest::newRow("empty") << std::optional<QString>(QString()) << "HAZOP";
    QTest::newRow("null") << std::optional<QString>() << "HAZOP";
}

void TestProjectPage::review_type_rules()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, shown);
    ProjectPage page;
    page.path = page.fx.make_project(QStringLiteral("types.db"));
    {
        Connection project = Connection::open(page.path);
        exec(project, QStringLiteral("UPDATE project_info SET review_type = ? WHERE id = 1"), stored);
        project.close();
    }
    page.fx.open(page.path);
    auto* combo = page.find<QComboBox>("review_type_combo");
    QCOMPARE(combo->currentText(), shown);
    // findText gives the first entry with this text. It being the current one shows that a type
    // added for the project does not repeat an entry further up.
    QCOMPARE(combo->findText(shown), combo->currentIndex());
    // Refilling the combo from the library must not lose the choice, in particular the type that
    // the library does not contain.
    page.manager()->refresh_review_type_combo();
    QCOMPARE(combo->currentText(), shown);
    page.fx.show_page(PARTICIPANTS_PAGE);
    // For the empty and the null case the fallback is not just displayed: leaving the page stores
    // it.
    QCOMPARE(get_project_info(page.db())->review_type, std::optional<QString>(shown));
}

void TestProjectPage::form_by_keyboard()
{
    ProjectPage page;
    // Added before the project is opened, so that the client combo has an entry to pass over with
    // Enter and to save.
    insert_client(page.fx.main(), acme());
    page.path = page.fx.make_project(QStringLiteral("keys.db"));
    page.fx.open(page.path);
    QApplication::setActiveWindow(page.fx.app.get());
    QVERIFY(QTest::qWaitForWindowActive(page.fx.app.get()));

    const QList<QWidget*>& fields = page.manager()->fields();
    QStringList names;
    for (QWidget* field : fields)
        names << field->objectName();
    // The order of this list is the order in which Enter goes through the form; the steps below
    // depend on it.
    QCOMPARE(names.join(QLatin1Char(' ')),
             QStringLiteral("client_combo project_number_edit project_name_edit review_type_combo description_edit "
                            "location_edit facility_edit minutes_doc_number_edit"));
    fields.first()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fields.first());

    // Types into whichever widget has the focus and presses Enter there. Each call relies on the
    // previous Enter having moved on, so one missed step puts all later texts into the wrong
    // fields. An empty text passes a field without changing it.
    const auto type = [](const QString& text) {
        if (!text.isEmpty())
            QTest::keyClicks(QApplication::focusWidget(), text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    type(QString());                                // client
    type(QStringLiteral("P-1001"));                 // project number
    type(QStringLiteral("Crude Unit Revamp"));      // project name
    type(QString());                                // review type
    // Four Enters lead from field 0 to field 4, the description.
    QCOMPARE(QApplication::focusWidget(), fields.at(4));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Line one"));
    // In the description Shift+Enter starts a new line, while plain Enter moves on to the next
    // field. The stored text is therefore "Line one\nLine two".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("Line two"));               // description
    type(QStringLiteral("Port Ellery"));            // location
    type(QStringLiteral("Crude Unit 2"));           // facility
    QCOMPARE(QApplication::focusWidget(), fields.last());
    type(QStringLiteral("MIN-001"));                // the last field keeps the focus
    QCOMPARE(QApplication::focusWidget(), fields.last());

    // Every focus change saved the field left.
    QCOMPARE(page.fx.app->statusBar()->currentMessage(), QStringLiteral("Project information saved"));
    // Read while the page is still open: the location was stored by moving on to the next field,
    // not by leaving the page.
    QCOMPARE(get_project_info(page.db())->location, std::optional<QString>(QStringLiteral("Port Ellery")));
    // The minutes number is in the field that still has the focus, so it is checked only after the
    // page has been left.
    page.fx.show_page(PARTICIPANTS_PAGE);
    const ProjectInfo info = *get_project_info(page.db());
    QCOMPARE(info.project_number, std::optional<QString>(QStringLiteral("P-1001")));
    QCOMPARE(info.project_name, std::optional<QString>(QStringLiteral("Crude Unit Revamp")));
    QCOMPARE(info.description, std::optional<QString>(QStringLiteral("Line one\nLine two")));
    QCOMPARE(info.facility, std::optional<QString>(QStringLiteral("Crude Unit 2")));
    QCOMPARE(info.minutes_doc_number, std::optional<QString>(QStringLiteral("MIN-001")));
    QCOMPARE(info.review_type, std::optional<QString>(QStringLiteral("HAZOP")));
    QCOMPARE(info.client_id, main_id_of(page.fx.main(), QStringLiteral("Acme")));
    // The title lists the file name, the client, the project number and the project name, taken
    // from what was just entered.
    QVERIFY(page.fx.app->windowTitle().endsWith(QStringLiteral("keys.db - Acme - P-1001 - Crude Unit Revamp")));
}

void TestProjectPage::general_notes()
{
    ProjectPage page;
    page.path = page.fx.make_project(QStringLiteral("notes.db"));
    page.fx.open(page.path);
    QTableWidget* table = page.notes();
    QVERIFY(table->isColumnHidden(0));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Notes"));

    test::type_into_cell(table, 0, 1, QStringLiteral("Check pump seal"));
    QCOMPARE(table->currentRow(), 1); // Enter went on to the new blank row
    // Spaces alone create no note, so row 1 is still the blank row and the next text goes into the
    // same cell.
    test::type_into_cell(table, 1, 1, QStringLiteral("   "));
    test::type_into_cell(table, 1, 1, QStringLiteral("Second note"));
    QCOMPARE(get_general_notes(page.db()).size(), 2);

    // An emptied note stays, empty.
    test::type_into_cell(table, 0, 1, QString());
    const QList<GeneralNote> notes = get_general_notes(page.db());
    QCOMPARE(notes.size(), 2);
    // The check is for a present but empty text; a null note would fail it.
    QCOMPARE(notes.first().note_text, std::optional<QString>(QString()));

    // Delete asks with the row's position; Yes deletes and reloads.
    page.manager()->load_notes();
    // Row 1 is the second note, and the question counts from 1, hence "the note 2". The row has to
    // be chosen again because the notes were just reloaded.
    table->setCurrentCell(1, 1);
    page.fx.hook.answer_question(true);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(page.fx.hook.shown_of(Kind::Question).last().text, QStringLiteral("Are you sure you want to delete the note 2?"));
    QCOMPARE(get_general_notes(page.db()).size(), 1);
    // What remains is the emptied first note and the blank row, which look the same. The count of
    // stored notes above is what tells them apart.
    QCOMPARE(test::column_texts(table, 1), QStringList({QString(), QString()}));
    table->setCurrentCell(1, 1);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(page.fx.hook.shown_of(Kind::Information).last().text, QStringLiteral("Cannot delete the new note row."));
    // The current cell remains on the blank row, yet the message is now the one for no selection.
    // Deleting thus goes by the selection before it looks at the row.
    table->clearSelection();
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(page.fx.hook.shown_of(Kind::Information).last().text, QStringLiteral("Please select a note to delete."));
}

void TestProjectPage::notes_search_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    // Every word has to occur, in any order. "Pump only" lacks "valve" and drops out.
    QTest::newRow("both words, any case and order") << "valve PUMP"
                                                   << QStringList{QStringLiteral("Pump P-101 and its valve"),
                                                                  QStringLiteral("VALVE beside pump")};
    QTest::newRow("one word") << "seal" << QStringList{QStringLiteral("Seal leak")};
    QTest::newRow("nothing matches") << "flare" << QStringList();
    QTest::newRow("empty shows all")
        << "" << QStringList{QStringLiteral("Pump P-101 and its valve"), QStringLiteral("Pump only"),
                             QStringLiteral("VALVE beside pump"), QStringLiteral("Seal leak"), QString()};
}

void TestProjectPage::notes_search()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    ProjectPage page;
    page.path = page.fx.make_project(QStringLiteral("search.db"));
    {
        Connection project = Connection::open(page.path);
        for (const char* text : {"Pump P-101 and its valve", "Pump only", "VALVE beside pump", "Seal leak"})
            insert_general_note(project, QString::fromLatin1(text));
        // A note without any text. It must not disturb the search: it shows as an empty cell when
        // nothing is searched for and matches none of the words, so only the last data row expects
        // it.
        exec(project, QStringLiteral("INSERT INTO general_notes (note_text) VALUES (NULL)"));
        project.close();
    }
    page.fx.open(page.path);
    page.find<QLineEdit>("general_notes_search")->setText(search);
    shown << QString(); // the blank row
    QCOMPARE(test::column_texts(page.notes(), 1), shown);
    // The filter stays applied when the page is entered again.
    page.fx.show_page(PARTICIPANTS_PAGE);
    page.fx.show_page(PROJECT_PAGE);
    // Checked again after coming back: the page reloads its notes on entry, and the text still in
    // the search field has to apply to them.
    QCOMPARE(test::column_texts(page.notes(), 1), shown);
}

void TestProjectPage::risk_editor_follows_the_open_project()
{
    ProjectPage page;
    auto* placeholder = page.find<QLabel>("risk_placeholder");
    auto* tabs = page.find<QTabWidget>("project_tabs");
    QVERIFY(!page.manager()->risk_editor());
    QCOMPARE(placeholder->text(), QStringLiteral("Open a project to edit its risk ranking."));

    const QString first = page.fx.make_project(QStringLiteral("first.db"));
    const QString second = page.fx.make_project(QStringLiteral("second.db"));
    page.fx.open(first);
    tabs->setCurrentIndex(1);
    // A QPointer turns null when the editor is deleted, so the test can watch the old editor go
    // without touching a dangling pointer.
    QPointer<RiskRankingEditor> old_editor = page.manager()->risk_editor();
    QVERIFY(old_editor);
    QVERIFY(old_editor->isVisible());
    QVERIFY(!placeholder->isVisible());
    QCOMPARE(old_editor->db_connection().path(), first);
    // This handle is kept beyond the life of the editor. It has to report closed after the switch,
    // which shows that the first file was really released and not just dropped by the editor.
    Connection first_db = old_editor->db_connection();

    page.fx.open(second);
    // Polled because the old editor may be deleted only when the event loop runs. The new one is
    // already expected by then.
    QTRY_VERIFY(old_editor.isNull());
    QVERIFY(!first_db.is_open());
    RiskRankingEditor* editor = page.manager()->risk_editor();
    QVERIFY(editor);
    QCOMPARE(editor->db_connection().path(), second);
    // The editor has to work on the window's own database connection, not on a second one to the
    // same file.
    QVERIFY(editor->db_connection().same_database(page.db()));
    QCOMPARE(editor->list_id(), get_project_risk_ranking_list_id(page.db()));

    // An edit in the tab lands in the open file and nowhere else.
    QTableWidget* levels = editor->consequences()->table();
    const int label = editor->consequences()->column_of(QStringLiteral("label"));
    QVERIFY(label > 0);
    // The last row of the levels table is its blank row, so typing there creates a new level.
    test::type_into_cell(levels, levels->rowCount() - 1, label, QStringLiteral("Minor"));
    QCOMPARE(test::count_rows(page.db(), QStringLiteral("risk_consequence_levels")), 1);
    Connection closed_file = Connection::open(first, Connection::OpenMode::ReadOnly);
    // The first project was closed before the edit. A level in it would mean that the new editor
    // still wrote through the old connection.
    QCOMPARE(test::count_rows(closed_file, QStringLiteral("risk_consequence_levels")), 0);
    closed_file.close();

    // Closing the project drops the editor for the placeholder.
    QPointer<RiskRankingEditor> last = editor;
    page.fx.app->close_project();
    QTRY_VERIFY(last.isNull());
    QVERIFY(!page.manager()->risk_editor());
    // Loading with no project open must be harmless: it leaves the placeholder in place and
    // creates no editor.
    page.manager()->load_risk_ranking();
    QVERIFY(!page.manager()->risk_editor());
}

void TestProjectPage::copy_combo_data()
{
    QTest::addColumn<bool>("has_details");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("copied");
    // A list that has only categories counts as not yet filled in, so it is replaced without a
    // question. Consequence levels are among the details that have to be confirmed.
    QTest::newRow("categories only: replaced without asking") << false << false << false << true;
    QTest::newRow("details, answer No") << true << false << true << false;
    QTest::newRow("details, answer Yes") << true << true << true << true;
}

void TestProjectPage::copy_combo()
{
    QFETCH(bool, has_details);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, copied);
    ProjectPage page;
    Connection main = page.fx.main();
    const qint64 site = *insert_risk_ranking_list(main, QStringLiteral("Site Matrix"));
    for (const char* level : {"Minor", "Major", "Severe"})
        insert_risk_level(main, QString::fromLatin1(RISK_CONSEQUENCE_LEVELS), site,
                          {{QStringLiteral("label"), QString::fromLatin1(level)}});
    page.path = page.fx.make_project(QStringLiteral("copy.db"));
    {
        Connection project = Connection::open(page.path);
        // The project's own list is created before the window opens the file, so that the category
        // and the level can be attached to it.
        const qint64 own = *ensure_project_risk_ranking_list(project);
        insert_risk_criteria_category(project, own, QStringLiteral("People"), std::nullopt);
        if (has_details)
            insert_risk_level(project, QString::fromLatin1(RISK_CONSEQUENCE_LEVELS), own,
                              {{QStringLiteral("label"), QStringLiteral("Own level")}});
        project.close();
    }
    page.fx.open(page.path);
    page.find<QTabWidget>("project_tabs")->setCurrentIndex(1);
    // Without consequence levels, likelihoods or severities the tab says how to start.
    QCOMPARE(page.find<QLabel>("risk_empty_hint")->isVisible(), !has_details);
    auto* combo = page.find<QComboBox>("risk_list_combo");
    QCOMPARE(combo->itemText(0), QStringLiteral("Custom"));
    QCOMPARE(combo->currentText(), QStringLiteral("Custom"));
    QVERIFY(combo->minimumWidth() >= 260);

    // An arrow key on the closed combo opens its list; it copies nothing.
    combo->setFocus();
    // A closed combo box would normally step to the next entry on this key. Here that would start
    // a copy that cannot be undone, so the key has to open the list instead.
    QTest::keyClick(combo, Qt::Key_Down);
    QVERIFY(page.fx.hook.shown_of(Kind::Question).isEmpty());
    QCOMPARE(combo->currentText(), QStringLiteral("Custom"));
    QTRY_VERIFY(combo->view()->isVisible());
    combo->hidePopup();

    // Choosing the list in it does.
    page.fx.hook.answer_question(answer);
    const int chosen = combo->findText(QStringLiteral("Site Matrix"));
    // Setting the index in code does not emit activated, the signal for a choice made by the user,
    // so the test sends it itself.
    combo->setCurrentIndex(chosen);
    emit combo->activated(chosen);
    const auto questions = page.fx.hook.shown_of(Kind::Question);
    // In the case without details the queued answer is simply not used. What matters is that no
    // question was shown.
    QCOMPARE(questions.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(questions.first().title, QStringLiteral("Replace Risk Ranking"));
        QCOMPARE(questions.first().text, QStringLiteral("This project already has risk ranking details.\n\nReplace them "
                                                        "with 'Site Matrix'?\n\nThis cannot be undone."));
    }
    // The combo returns to "Custom" whether the list was copied or not: the project has a list of
    // its own and no lasting link to the library.
    QCOMPARE(combo->currentText(), QStringLiteral("Custom"));
    const std::optional<qint64> list = get_project_risk_ranking_list_id(page.db());
    QStringList labels;
    // Value 0 of a consequence level is its label, which is enough to recognise whose levels these
    // are.
    for (const RiskLevel& level : get_risk_levels(page.db(), QString::fromLatin1(RISK_CONSEQUENCE_LEVELS), *list))
        labels << level.value(0);
    if (copied) {
        QCOMPARE(labels, QStringList({QStringLiteral("Minor"), QStringLiteral("Major"), QStringLiteral("Severe")}));
        QCOMPARE(page.fx.app->statusBar()->currentMessage(), QStringLiteral("Risk ranking copied from 'Site Matrix'"));
        QCOMPARE(page.manager()->risk_editor()->list_id(), list);
        // Three copied levels and the blank row. The editor must show them at once, without the
        // project being opened again.
        QCOMPARE(page.manager()->risk_editor()->consequences()->table()->rowCount(), 4);
        QVERIFY(!page.find<QLabel>("risk_empty_hint")->isVisible());
    } else {
        // After a No the project's own level is still the only one, and nothing of "Site Matrix"
        // was added.
        QCOMPARE(labels, QStringList({QStringLiteral("Own level")}));
    }
}

TOLVANE_TEST_MAIN(TestProjectPage)
#include "test_project_page.moc"

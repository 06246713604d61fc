// Grabs every study page of the main window, on a small sample study, as PNG files: a quick way to
// look at the layout at a given window size and text size (run under xvfb-run or offscreen).
//   page_shots --out DIR [--size 1280x800] [--text-pt N] [--app-pt N] [--example]
// With --example the pages show the worked example study (File > Open Example) instead.
#include "app/review_app.h"
#include "app/startup.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "pdf_fixtures.h"
#include "views/review_manager.h"
#include "widgets/pdf/pdf_export_dialog.h"
#include "views/review_text_size_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace tolvane;

namespace {

// Creates sample.db in `folder`, fills it with one small study and returns its path. `main` is the
// application's main database, which supplies the project defaults and the risk matrix. Later
// inserts hang on ids returned by earlier ones, so the order runs from parent to child.
QString make_sample(const QString& folder, const Connection& main)
{
    const QString path = folder + QStringLiteral("/sample.db");
    Connection project = open_project_file(path, {});
    apply_new_project_defaults(main, project);
    ProjectInfo info;
    info.project_number = QStringLiteral("P-2026-014");
    info.project_name = QStringLiteral("Gas Compression Upgrade");
    info.review_type = QStringLiteral("HAZOP");
    update_project_info(project, info);
    // The list is matched by its exact name; if no list has that name, this loop copies nothing.
    for (const RiskRankingList& list : get_risk_ranking_lists(main))
        if (list.name == QStringLiteral("Default Risk Matrix"))
            copy_risk_ranking_to_project(list.id, main, project);
    const qint64 node = insert_node(project, QStringLiteral("Node 1 - Inlet separator V-101"),
                                    QStringLiteral("From the inlet header to the separator outlets")).value_or(0);
    const QStringList deviations{QStringLiteral("High Flow"), QStringLiteral("Low / No Flow"), QStringLiteral("High Pressure"),
                                 QStringLiteral("High Level"), QStringLiteral("Low Level")};
    // Keeps the id of the first deviation that was stored, normally "High Flow". The causes below
    // are attached to it, and main later selects row 0 of the deviations sheet.
    qint64 first = 0;
    for (const QString& d : deviations) {
        const qint64 id = insert_node_deviation(project, node, d).value_or(0);
        if (!first)
            first = id;
    }
    // This cause carries the consequence, both safeguards, the action and the note. The second
    // cause is left bare, so its id is not kept.
    const qint64 cause = insert_cause(project, first, QStringLiteral("Inlet control valve FV-101 fails open")).value_or(0);
    insert_cause(project, first, QStringLiteral("Upstream compressor surge"));
    insert_consequence(project, cause, QStringLiteral("Liquid carry-over to the compressor suction, possible damage"));
    insert_safeguard(project, cause, QStringLiteral("High level alarm LAH-101 with operator response"));
    insert_safeguard(project, cause, QStringLiteral("Independent high-high level trip LSHH-102 closes SDV-100"));
    insert_action_for_cause(project, cause, QStringLiteral("Confirm LSHH-102 is SIL rated and proof tested"));
    insert_note_for_cause(project, cause, QStringLiteral("Operations to confirm valve failure mode"));
    for (const QString& name : {QStringLiteral("Ann Smith"), QStringLiteral("Bob Jones"), QStringLiteral("Chandra Patel")})
        insert_participant(project, name, QStringLiteral("Process Engineer"), QStringLiteral("NimboE"), QString(), QString());
    const qint64 session = insert_session(project, QStringLiteral("2026-12-01"), QStringLiteral("09:00"),
                                          QStringLiteral("17:00"), QStringLiteral("Room 4")).value_or(0);
    // Needs the session's id, and runs after the three participants have been stored.
    insert_missing_attendance(project, QStringLiteral("Present"), session);
    // An A1 sheet linked to the node, with a label and an arrow, and a three-page document.
    const QByteArray sheet =
        fixtures::make_pdf({{"[0 0 2384 1684]", {}, 0, fixtures::drawing_sheet_content(7, 2384, 1684, 400), {}}});
    // Both drawings store the same sheet. Only this one's id is kept, for the link to the node and
    // for the two annotations.
    const qint64 drawing = insert_drawing(project, QStringLiteral("PID-101"), QStringLiteral("C"),
                                          QStringLiteral("Inlet separator V-101"), sheet).value_or(0);
    insert_drawing(project, QStringLiteral("PID-102"), QStringLiteral("B"), QStringLiteral("Compressor suction"), sheet);
    insert_node_drawing(project, node, drawing);
    AnnotationRecord label;
    label.kind = QStringLiteral("text");
    label.x = 900;
    label.y = 1000;
    label.text = QStringLiteral("Check LSHH-102 set point");
    label.font_size = 36;
    insert_annotation(project, QStringLiteral("drawing"), drawing, label);
    // The arrow starts at (900, 980), 20 points below the label's position, and runs down and to
    // the left to (700, 800), with its head at that second point. PDF y grows upward, so the
    // smaller y is lower on the sheet.
    AnnotationRecord arrow;
    arrow.kind = QStringLiteral("line");
    arrow.x = 900;
    arrow.y = 980;
    arrow.x2 = 700;
    arrow.y2 = 800;
    arrow.font_size = 6;
    arrow.arrow = QStringLiteral("end");
    insert_annotation(project, QStringLiteral("drawing"), drawing, arrow);
    insert_document(project, QStringLiteral("OP-220"), QStringLiteral("2"), QStringLiteral("Start-up procedure"),
                    fixtures::numbered_pdf(3));
    // Closed before the path is returned, so the window opens a finished file and this connection
    // no longer holds it.
    project.close();
    return path;
}

} // namespace

// Sets up a private data folder, opens a study in the real main window, then walks through the
// views and saves a picture of each. app.exec() is never called: the event loop is run by hand
// through `settle` and `wait_for_render`. Exit code 2 means --out was not given, 1 that startup
// failed.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    configure_application(app);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNG files."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Window size."), QStringLiteral("WxH"), QStringLiteral("1280x800")});
    parser.addOption({QStringLiteral("text-pt"), QStringLiteral("Review text size."), QStringLiteral("pt")});
    parser.addOption({QStringLiteral("app-pt"), QStringLiteral("Application font size."), QStringLiteral("pt")});
    parser.addOption({QStringLiteral("example"), QStringLiteral("Show the example study.")});
    parser.process(app);
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty()) {
        std::fprintf(stderr, "page_shots: --out is required\n");
        return 2;
    }
    QDir().mkpath(out);
    // Applied before the window is constructed, so its widgets are created with this font.
    if (parser.isSet(QStringLiteral("app-pt"))) {
        QFont font = QApplication::font();
        font.setPointSize(parser.value(QStringLiteral("app-pt")).toInt());
        QApplication::setFont(font);
    }

    // Must outlive the window, which works on files in this folder. Being declared earlier, it is
    // destroyed later.
    QTemporaryDir data;
    // The example's PDFs as the build drew them, copied beside the temporary main database.
    const QString shipped_data = data_path(QStringLiteral("data"));
    // Nothing of the user's own: neither the main database nor the per-user settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, data.path() + QStringLiteral("/settings"));
    // The shipped data path was taken above, before the root moves to the temporary folder. Both
    // the root and the settings path have to be in place before ReviewApp is constructed, or it
    // would start on the user's own data.
    set_data_root(data.path());
    QDir(data.path()).mkpath(QStringLiteral("data"));
    ReviewApp window;
    if (window.startup_failed())
        return 1;
    // "1280x800" splits at the lower-case x into 1280 and 800. A missing or non-numeric part reads
    // as 0.
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    window.show();
    if (parser.isSet(QStringLiteral("example"))) {
        // Copies only the files directly inside each folder, not subfolders, and does so before
        // the example is opened so that its PDFs are already in place.
        for (const QString& folder : {QStringLiteral("PIDs"), QStringLiteral("docs"), QStringLiteral("attachments")}) {
            const QDir from(shipped_data + QLatin1Char('/') + folder);
            QDir(data.path()).mkpath(QStringLiteral("data/") + folder);
            for (const QString& file : from.entryList(QDir::Files))
                QFile::copy(from.filePath(file), data.path() + QStringLiteral("/data/") + folder + QLatin1Char('/') + file);
        }
        window.open_example_project();
    } else {
        // The argument is evaluated first, so the sample is complete and closed before the window
        // opens it.
        window._open_recent_file(make_sample(data.path(), window.db_connection));
    }
    // Set as the user does, with the slider.
    if (parser.isSet(QStringLiteral("text-pt")))
        window.review_manager->text_size_bar()->findChild<QSlider*>()->setValue(parser.value(QStringLiteral("text-pt")).toInt());

    // Several rounds, because handling one event can post others. It handles what is already
    // pending and does not wait for work that finishes later.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    // PDF pages render on the view's own thread: give them time to arrive.
    const auto wait_for_render = [] {
        // Runs a nested event loop for 1.5 seconds. A plain sleep would block this thread, and
        // results queued to it from the render thread could not be handled.
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Indexed by view number. "none" fills place 0, which the loop below skips, and QList::at
    // needs an entry for every number below PAGE_COUNT, so a new view needs a name here.
    const QStringList names{QStringLiteral("none"), QStringLiteral("project"), QStringLiteral("participants"),
                            QStringLiteral("sessions"), QStringLiteral("drawings"), QStringLiteral("documents"),
                            QStringLiteral("nodes"), QStringLiteral("review"), QStringLiteral("actions"),
                            QStringLiteral("reports")};
    for (int page = 1; page < ReviewApp::PAGE_COUNT; ++page) {
        window.show_view(page);
        if (page == 3)
            window.findChild<QTableWidget*>(QStringLiteral("sessions_table"))->setCurrentCell(0, 1);
        // The selections go from the top of the study downward, with events handled in between, so
        // that each sheet can react to the row chosen before it. Row 0 of the deviations is where
        // the sample's causes are meant to show.
        if (page == 7) {
            window.review_manager->table(ReviewManager::Sheet::Deviations)->setCurrentCell(0, 1);
            settle();
            window.review_manager->table(ReviewManager::Sheet::Causes)->setCurrentCell(0, 1);
            settle();
            window.review_manager->table(ReviewManager::Sheet::Consequences)->setCurrentCell(0, 1);
        }
        settle();
        // These two views show PDF pages, which need longer than `settle` gives them.
        if (page == 4 || page == 5)
            wait_for_render();
        // View 7 becomes "7-review.png" in the output folder.
        window.grab().save(QStringLiteral("%1/%2-%3.png").arg(out).arg(page).arg(names.at(page)));
        if (page == 4) {
            // Opened with show() rather than exec(), which would block here until someone closed
            // it. The dialog goes away at the end of this block.
            PdfExportDialog dialog(window.project_db, drawings_export_config(), &window);
            dialog.show();
            settle();
            dialog.grab().save(QStringLiteral("%1/4-drawings-export.png").arg(out));
        }
        // The second tab is grabbed only if there is one, and the first is selected again
        // afterwards so the window is left as it was found.
        if (page == 7 && window.review_manager->tabs()->count() > 1) {
            window.review_manager->tabs()->setCurrentIndex(1);
            settle();
            wait_for_render();
            window.grab().save(QStringLiteral("%1/7-review-drawing.png").arg(out));
            window.review_manager->tabs()->setCurrentIndex(0);
        }
        // View 1 has a second picture too, of its other tab. It is taken after the ordinary grab,
        // so "1-project.png" shows the tab that was open at first.
        if (page == 1) {
            window.findChild<QTabWidget*>(QStringLiteral("project_tabs"))->setCurrentIndex(1);
            settle();
            window.grab().save(QStringLiteral("%1/1-project-risk.png").arg(out));
            window.findChild<QTabWidget*>(QStringLiteral("project_tabs"))->setCurrentIndex(0);
        }
    }
    window.close();
    return 0;
}

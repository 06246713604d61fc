// A window with the drawing edit pane, for trying the PDF viewer and the mark-up tools by hand:
//   pdf_pane_demo [--db STUDY.db] [--pdf FILE.pdf] [--document] [--shot OUT.png]
// Without --db a project file is made in a temporary folder; without --pdf a generated process
// sheet (or, with --document, a three-page document) is stored in it. The pane shows the first
// drawing (or document) of the file, so mark-up made in one run is there in the next with the same
// --db. --shot adds a few sample mark-ups, saves a picture of the window and quits.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/project_files.h"
#include "pdf_fixtures.h"
#include "widgets/pdf/annotation_overlay.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"
#include "widgets/pdf/pdf_page_layout.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace tolvane;

namespace {

// Builds the PDF that main stores when no --pdf is given: three portrait pages reading "Section 1"
// to "Section 3", or one landscape process sheet.
QByteArray sample_pdf(bool document)
{
    QList<fixtures::FixturePage> pages;
    for (int i = 0; i < (document ? 3 : 1); ++i) {
        fixtures::FixturePage page;
        page.media_box = document ? "[0 0 595 842]" : "[0 0 1191 842]";
        // The text at y = 770 on a page 842 high sits 72 points below the top edge, matching its
        // 72 point left offset. The sheet's width and height repeat its media box, so the two must
        // change together. The fixed seed 3 gives the same sheet on every run.
        page.content = document ? fixtures::text_content("Section " + QByteArray::number(i + 1), 72, 770)
                                : fixtures::drawing_sheet_content(3, 1191, 842, 220);
        pages << page;
    }
    return fixtures::make_pdf(pages);
}

// Stores six marks, three texts and three lines, directly in the project. main calls it before it
// constructs the pane. The coordinates are PDF points placed for the generated 1191 x 842 sheet,
// with y growing upward.
void add_sample_markup(const Connection& project, const QString& kind, qint64 owner)
{
    // One argument, `size`, goes to font_size for both kinds, which is why the lines below pass
    // small values such as 2, 3 and 4 in the place where the texts pass 18, 14 and 12.
    const auto add = [&](const QString& type, double x, double y, const std::optional<QString>& text,
                         const QString& colour, double size, std::optional<double> x2 = {},
                         std::optional<double> y2 = {}, const QString& arrow = QStringLiteral("none"),
                         double rotation = 0) {
        AnnotationRecord r;
        r.kind = type;
        r.x = x;
        r.y = y;
        r.text = text;
        r.colour = colour;
        r.font_size = size;
        r.rotation = rotation;
        // The second end point and the arrow are copied for lines alone; a text record keeps its
        // own defaults. A line must be given both x2 and y2, because the --shot code in main
        // dereferences them to find its middle.
        if (type == QStringLiteral("line")) {
            r.x2 = x2;
            r.y2 = y2;
            r.arrow = arrow;
        }
        insert_annotation(project, kind, owner, r);
    };
    add(QStringLiteral("text"), 120, 700, QStringLiteral("Check PSV-101 set point"), QStringLiteral("#FF0000"), 18);
    add(QStringLiteral("text"), 620, 420, QStringLiteral("Rec. 4: add LAHH"), QStringLiteral("#0000FF"), 14);
    // The two empty braces leave x2 and y2 unset just to reach the last parameter, a rotation of
    // 90.
    add(QStringLiteral("text"), 980, 640, QStringLiteral("Turned label"), QStringLiteral("#008000"), 12, {}, {},
        QStringLiteral("none"), 90);
    add(QStringLiteral("line"), 330, 690, std::nullopt, QStringLiteral("#FF0000"), 2, 460, 560, QStringLiteral("end"));
    add(QStringLiteral("line"), 600, 400, std::nullopt, QStringLiteral("#0000FF"), 3, 480, 300, QStringLiteral("both"));
    add(QStringLiteral("line"), 150, 200, std::nullopt, QStringLiteral("#800080"), 4, 450, 200);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("db"), QStringLiteral("Project file to use."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("pdf"), QStringLiteral("PDF to store when the file has none."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("document"), QStringLiteral("Show a document (all pages) instead of a drawing.")});
    parser.addOption({QStringLiteral("shot"), QStringLiteral("Save a picture of the window and quit."), QStringLiteral("png")});
    parser.process(app);

    // Declared before the connection and the window, so it is destroyed after them: the folder
    // with demo.db has to exist for as long as they use it.
    QTemporaryDir temp;
    const QString path = parser.isSet(QStringLiteral("db")) ? parser.value(QStringLiteral("db"))
                                                           : temp.filePath(QStringLiteral("demo.db"));
    Connection project;
    try {
        project = open_project_file(path, {});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), e.what());
        return 1;
    }
    const bool document = parser.isSet(QStringLiteral("document"));
    const QString kind = document ? QStringLiteral("document") : QStringLiteral("drawing");
    QByteArray pdf;
    // The PDF is loaded before the project is searched, so an unreadable --pdf file ends the
    // program even when the project already holds a drawing and the bytes would not be used.
    if (parser.isSet(QStringLiteral("pdf"))) {
        QFile file(parser.value(QStringLiteral("pdf")));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return 1;
        }
        pdf = file.readAll();
    } else {
        pdf = sample_pdf(document);
    }
    qint64 owner = 0;
    // The first stored record wins, and the PDF is inserted only into a project that has none of
    // the chosen kind. An insert that yields no id leaves the owner at 0.
    if (document) {
        const QList<DocumentSummary> existing = get_documents(project);
        owner = existing.isEmpty() ? insert_document(project, QStringLiteral("DOC-1"), QStringLiteral("A"),
                                                     QStringLiteral("Operating manual"), pdf)
                                         .value_or(0)
                                   : existing.first().id;
    } else {
        const QList<DrawingSummary> existing = get_drawings(project);
        owner = existing.isEmpty() ? insert_drawing(project, QStringLiteral("PID-001"), QStringLiteral("A"),
                                                    QStringLiteral("Inlet separator"), pdf)
                                         .value_or(0)
                                   : existing.first().id;
    }
    const bool shot = parser.isSet(QStringLiteral("shot"));
    // Only an owner without marks gets the samples, so repeated --shot runs on one --db do not
    // pile up six more each time.
    if (shot && get_annotations(project, kind, owner).isEmpty())
        add_sample_markup(project, kind, owner);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("PDF pane - %1").arg(path));
    // The bytes are read back from the project instead of taken from `pdf`, since an existing
    // record holds its own PDF. If none is found the pane gets an empty array.
    auto* pane = new DrawingEditPane(project, owner, get_owner_pdf(project, kind, owner).value_or(QByteArray()), kind,
                                     document);
    window.setCentralWidget(pane);
    window.resize(1200, 800);
    window.show();
    if (shot) {
        // The event loop has to run for a while before the pane can be clicked and grabbed, hence
        // the timer. Capturing by reference works because the callbacks run inside app.exec(),
        // while main's locals are still alive.
        QTimer::singleShot(1500, &window, [&] {
            // Select a line so its handles show.
            const QList<AnnotationRecord> records = pane->overlay()->annotations();
            for (const AnnotationRecord& r : records) {
                if (r.kind != QStringLiteral("line"))
                    continue;
                // The click goes to the middle of the line, converted from page to viewport
                // coordinates. For the sample from (330, 690) to (460, 560) that is the page point
                // (395, 625). When the conversion gives no point, nothing is clicked and the
                // picture is still taken.
                const auto a = pdf_to_viewport(*pane->viewer(), r.page_index, (r.x + *r.x2) / 2, (r.y + *r.y2) / 2);
                if (a) {
                    QMouseEvent press(QEvent::MouseButtonPress, QPointF(a->x, a->y), pane->viewport()->mapToGlobal(QPointF(a->x, a->y)),
                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(pane->viewport(), &press);
                    // A release reports no button as still held, unlike the press above it, which
                    // is how Qt describes a real click.
                    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(a->x, a->y),
                                        pane->viewport()->mapToGlobal(QPointF(a->x, a->y)), Qt::LeftButton,
                                        Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(pane->viewport(), &release);
                }
                // One line is enough, so the search stops here whether or not it could be clicked.
                break;
            }
            // The second delay lets the selection be painted before the grab. Quitting then ends
            // app.exec() and the program.
            QTimer::singleShot(500, &window, [&] {
                window.grab().save(parser.value(QStringLiteral("shot")));
                app.quit();
            });
        });
    }
    return app.exec();
}

// tolvane-cli export-excel: the same export as the dialog, its refusals and exit codes.
#include "cli/cli_commands.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "test_main.h"
#include "test_support.h"
#include "xlsx_readback.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;

// Drives the export-excel command in-process through cli::run and checks its exit code, its output
// and the files it leaves behind. One study with a single drawing, D-1, is built before the tests
// and shared by them; each test or data row writes into a temporary folder of its own. The
// table-driven test covers refusals and a full export, while the other test covers a chosen subset
// of sections with PDFs.
class ExcelCliTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exit_codes_data();
    void exit_codes();
    void chosen_sections_and_pdfs();

private:
    int run(const QStringList& arguments, QString* out_text = nullptr, QString* err_text = nullptr);

    std::unique_ptr<test::TempEnvironment> env_;
    QString study_;
};

void ExcelCliTest::initTestCase()
{
    env_ = std::make_unique<test::TempEnvironment>();
    study_ = test::make_small_study(*env_, QStringLiteral("study.db"));
    Connection project = Connection::open(study_);
    // The drawing gets no PDF, which is what later puts D-1 on the "Skipped (no PDF)" line.
    insert_drawing(project, QStringLiteral("D-1"), QString(), QString());
    project.close();
}

// Captures both streams in strings and returns the exit code; a null pointer means the caller does
// not want that stream's text.
int ExcelCliTest::run(const QStringList& arguments, QString* out_text, QString* err_text)
{
    QString out_buffer;
    QString err_buffer;
    QTextStream out(&out_buffer);
    QTextStream err(&err_buffer);
    const int code = cli::run(arguments, out, err);
    out.flush();
    err.flush();
    if (out_text)
        *out_text = out_buffer;
    if (err_text)
        *err_text = err_buffer;
    return code;
}

void ExcelCliTest::exit_codes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said"); // start of the first line on stderr, or of stdout on success
    QTest::newRow("whole study") << QStringList{QStringLiteral("{study}"), QStringLiteral("--out"), QStringLiteral("{dir}/book")}
                                 << 0 << QStringLiteral("Workbook saved to: ");
    // Bad arguments give code 2, whereas a well-formed command that fails on its files gives code
    // 1.
    QTest::newRow("no --out") << QStringList{QStringLiteral("{study}")} << 2 << QStringLiteral("Usage: ");
    QTest::newRow("unknown section") << QStringList{QStringLiteral("{study}"), QStringLiteral("--out"), QStringLiteral("{dir}/b"),
                                                    QStringLiteral("--sections"), QStringLiteral("nodes,sheep")}
                                     << 2 << QStringLiteral("Unknown section: sheep");
    QTest::newRow("no such study") << QStringList{QStringLiteral("{dir}/none.db"), QStringLiteral("--out"), QStringLiteral("{dir}/b")}
                                   << 1 << QStringLiteral("File not found: ");
    QTest::newRow("no such folder") << QStringList{QStringLiteral("{study}"), QStringLiteral("--out"), QStringLiteral("{dir}/x/b")}
                                    << 1 << QStringLiteral("The output folder does not exist: ");
    QTest::newRow("not a study") << QStringList{QStringLiteral("{dir}/plain.txt"), QStringLiteral("--out"), QStringLiteral("{dir}/b")}
                                 << 1 << QStringLiteral("plain.txt is not a Tolvane project file");
}

void ExcelCliTest::exit_codes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("not a database") > 0);
    plain.close();
    // The data function runs before this row's folder exists, so the rows carry placeholders that
    // are filled in here.
    for (QString& a : arguments)
        a.replace(QStringLiteral("{study}"), study_).replace(QStringLiteral("{dir}"), dir.path());
    QString out;
    QString err;
    QCOMPARE(run(QStringList{QStringLiteral("export-excel")} + arguments, &out, &err), code);
    QVERIFY2((code == 0 ? out : err).startsWith(said), qPrintable(out + err));
    // The successful row asks for {dir}/book, so this also checks that the command appends .xlsx.
    QCOMPARE(QFileInfo::exists(dir.filePath(QStringLiteral("book.xlsx"))), code == 0);
    // plain.txt is there in each row, so a success leaves two files and a refusal one; hidden
    // files are counted too.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), code == 0 ? 2 : 1); // no leftovers
}

void ExcelCliTest::chosen_sections_and_pdfs()
{
    QTemporaryDir dir;
    QString out;
    const QString book = dir.filePath(QStringLiteral("book.xlsx"));
    QCOMPARE(run({QStringLiteral("export-excel"), study_, QStringLiteral("--out"), book, QStringLiteral("--sections"),
                  QStringLiteral("review,drawings"), QStringLiteral("--pdfs")},
                 &out),
             0);
    // The sections were asked for as review,drawings, but the sheets come out in the exporter's
    // own order.
    QVERIFY2(out.contains(QStringLiteral("Sheets: Drawings, Review\n")), qPrintable(out));
    QVERIFY(out.contains(QStringLiteral("PDFs written: 0\nSkipped (no PDF): D-1\n")));
    QCOMPARE(test::XlsxReadback(book).sheet_names(), QStringList({QStringLiteral("Drawings"), QStringLiteral("Review")}));
    // The Drawings folder is created although no PDF went into it; Documents was not among the
    // chosen sections and gets no folder.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Drawings"))).isDir());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Documents"))));
}

TOLVANE_TEST_GUILESS_MAIN(ExcelCliTest)
#include "test_excel_cli.moc"

/*
 * Shows message boxes and file dialogs, or, while a TestHook is registered, records each request
 * and answers it from queues without showing anything. Each public dialog function checks the hook
 * before it builds a dialog, directly or through hooked. File dialogs also share a remembered
 * folder: chosen files update it, and start_folder offers it to the next dialog that is given no
 * directory. Hook and folder are plain globals without locking, in keeping with Qt's rule that
 * widgets belong to the GUI thread.
 */
#include "widgets/message_box.h"

#include "core/paths.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <stdexcept>

#ifdef Q_OS_WIN
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace tolvane::message_box {

namespace {

// Not owned: the TestHook constructor sets it and the destructor clears it, so it is valid for
// exactly as long as the hook lives.
TestHook* g_hook = nullptr;
// The folder of the file last chosen in a file dialog during this run; never stored.
QString g_last_folder;

// True when the hook took the message, so nothing is to be shown.
bool hooked(Kind kind, const QString& title, const QString& text)
{
    if (!g_hook)
        return false;
    g_hook->record(kind, title, text);
    return true;
}

// The extension of the filter's first pattern, such as "db" for "Database Files (*.db)".
QString filter_suffix(const QString& filter)
{
    // Only the first match counts, so "Images (*.png *.jpg)" gives "png". "All Files (*)" and
    // "*.*" do not match, which gives an empty suffix and leaves names as typed.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    return pattern.match(filter).captured(1);
}

QString with_suffix(const QString& path, const QString& suffix)
{
    // With suffix "db", "report" becomes "report.db", while "report.txt" and "report.v2" stay as
    // they are because they already have a suffix. An empty path means cancelled and must stay
    // empty, or it would turn into ".db".
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

QString chosen(const QString& path)
{
    // A cancelled dialog leaves the remembered folder alone. The path is handed back unchanged so
    // that callers can wrap their return value in this call.
    if (!path.isEmpty())
        g_last_folder = QFileInfo(path).absolutePath();
    return path;
}

QString folder_or_start(const QString& directory)
{
    return directory.isEmpty() ? start_folder() : directory;
}

} // namespace

QString start_folder()
{
    // The folder may have been removed or unmounted since it was chosen, so it is checked again on
    // each use.
    if (!g_last_folder.isEmpty() && QFileInfo(g_last_folder).isDir())
        return g_last_folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void information(QWidget* parent, const QString& title, const QString& text)
{
    if (!hooked(Kind::Information, title, text))
        QMessageBox::information(parent, title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    if (!hooked(Kind::Warning, title, text))
        QMessageBox::warning(parent, title, text);
}

void critical(QWidget* parent, const QString& title, const QString& text)
{
    if (!hooked(Kind::Critical, title, text))
        QMessageBox::critical(parent, title, text);
}

void not_saved(QWidget* parent, const QString& error)
{
    // Going through warning means a hook records this as Kind::Warning under NOT_SAVED_TITLE.
    warning(parent, NOT_SAVED_TITLE, QStringLiteral("The change was not saved to the project file: %1").arg(error));
}

bool question(QWidget* parent, const QString& title, const QString& text)
{
    // A true result from hooked proves g_hook is set, so it can be used without another check.
    if (hooked(Kind::Question, title, text))
        return g_hook->take_question();
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

bool warning_question(QWidget* parent, const QString& title, const QString& text)
{
    // Recorded under its own kind, so tests can tell it from a plain question; both draw on the
    // same queue of answers.
    if (hooked(Kind::WarningQuestion, title, text))
        return g_hook->take_question();
    return QMessageBox::warning(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
        QMessageBox::Yes;
}

bool confirm_delete_annotation(QWidget* parent, const QString& text)
{
    if (hooked(Kind::Question, DELETE_ANNOTATION_TITLE, text))
        return g_hook->take_question();
    // Built by hand because the static QMessageBox functions give no access to the icon, the
    // window flags or the native window.
    QMessageBox box(QMessageBox::Question, DELETE_ANNOTATION_TITLE, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setWindowIcon(QIcon(resource_path(QStringLiteral("assets/icons/tolvane.ico"))));
    // A title bar only: no help, minimise, maximise or close buttons.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
#ifdef Q_OS_WIN
    // Windows still offers the close entry and box through the window menu: strip them once the
    // native window exists.
    QTimer::singleShot(0, &box, [&box] {
        // The reference to box stays good because exec below blocks in this scope while the timer
        // fires, and box is also the timer's context object, so its destruction would cancel the
        // call.
        const HWND window = reinterpret_cast<HWND>(box.winId());
        const LONG style = GetWindowLongW(window, GWL_STYLE);
        SetWindowLongW(window, GWL_STYLE, style & ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
        // FALSE asks for this window's own copy of the menu, so deleting the close entry affects
        // no other window.
        if (const HMENU menu = GetSystemMenu(window, FALSE))
            DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
        // Windows caches frame data, so a style change needs SWP_FRAMECHANGED to take effect; the
        // other flags keep size, position and stacking order.
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    });
#endif
    return box.exec() == QMessageBox::Yes;
}

QString save_file_name(QWidget* parent, const QString& title, const QString& filter, const QString& directory)
{
    const QString folder = folder_or_start(directory);
    const QString suffix = filter_suffix(filter);
    if (g_hook) {
        g_hook->record(Kind::SaveFile, title, filter, folder);
        // Applies the same name completion as the real dialog, so a queued "plan" with a "*.db"
        // filter comes back as "plan.db".
        return chosen(with_suffix(g_hook->take_file(), suffix));
    }
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Given to the dialog itself, so that it asks before replacing the file under the completed name.
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    // A name that the dialog has already completed has a suffix and passes through unchanged.
    return chosen(with_suffix(dialog.selectedFiles().constFirst(), suffix));
}

QString open_file_name(QWidget* parent, const QString& title, const QString& filter, const QString& directory)
{
    const QString folder = folder_or_start(directory);
    if (g_hook) {
        g_hook->record(Kind::OpenFile, title, filter, folder);
        return chosen(g_hook->take_file());
    }
    return chosen(QFileDialog::getOpenFileName(parent, title, folder, filter));
}

QStringList open_file_names(QWidget* parent, const QString& title, const QString& filter, const QString& directory)
{
    const QString folder = folder_or_start(directory);
    QStringList paths;
    if (g_hook) {
        g_hook->record(Kind::OpenFile, title, filter, folder);
        const QString answer = g_hook->take_file();
        // One queued string holds the whole selection, one path per line. Splitting an empty
        // string would give a list with one empty path, which callers would take for a chosen file
        // instead of a cancel.
        if (!answer.isEmpty())
            paths = answer.split(QLatin1Char('\n'));
    } else {
        paths = QFileDialog::getOpenFileNames(parent, title, folder, filter);
    }
    // Called only to remember the folder of the first file; the returned path is not needed.
    if (!paths.isEmpty())
        chosen(paths.constFirst());
    return paths;
}

// The result does not go through chosen, so picking a folder leaves the start of later file
// dialogs unchanged.
QString existing_folder(QWidget* parent, const QString& title, const QString& directory)
{
    const QString folder = folder_or_start(directory);
    if (g_hook) {
        g_hook->record(Kind::Folder, title, QString(), folder);
        return g_hook->take_file();
    }
    return QFileDialog::getExistingDirectory(parent, title, folder);
}

TestHook::TestHook()
{
    // Thrown before g_hook is touched. The destructor does not run for an object whose constructor
    // threw, so the hook already active stays registered.
    if (g_hook)
        throw std::logic_error("only one message box test hook may be active");
    g_hook = this;
    g_last_folder.clear();
}

TestHook::~TestHook()
{
    g_hook = nullptr;
}

TestHook* TestHook::active()
{
    return g_hook;
}

void TestHook::answer_question(bool yes)
{
    questions_.append(yes);
}

void TestHook::answer_file(const QString& path)
{
    files_.append(path);
}

void TestHook::cancel_file()
{
    // A queued cancel counts in unused_answers until a dialog takes it, although take_file returns
    // the same empty path when nothing is queued.
    files_.append(QString());
}

QList<Shown> TestHook::shown_of(Kind kind) const
{
    QList<Shown> result;
    for (const Shown& s : shown_)
        if (s.kind == kind)
            result.append(s);
    return result;
}

bool TestHook::has_shown(Kind kind, const QString& title) const
{
    for (const Shown& s : shown_)
        if (s.kind == kind && s.title == title)
            return true;
    return false;
}

bool TestHook::take_question()
{
    // Answers leave in the order they were queued: after yes and no, three questions get true,
    // false and then the default false. The empty check is required because takeFirst must not be
    // called on an empty list.
    return questions_.isEmpty() ? false : questions_.takeFirst();
}

QString TestHook::take_file()
{
    return files_.isEmpty() ? QString() : files_.takeFirst();
}

} // namespace tolvane::message_box

#include "widgets/message_box.h"

#include <QFileDialog>
#include <QMessageBox>

#include <stdexcept>

namespace tolvane::message_box {

namespace {

TestHook* g_hook = nullptr;

// True when the hook took the message, so nothing is to be shown.
bool hooked(Kind kind, const QString& title, const QString& text)
{
    if (!g_hook)
        return false;
    g_hook->record(kind, title, text);
    return true;
}

} // namespace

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
    warning(parent, NOT_SAVED_TITLE, QStringLiteral("The change was not saved to the project file: %1").arg(error));
}

bool question(QWidget* parent, const QString& title, const QString& text)
{
    if (hooked(Kind::Question, title, text))
        return g_hook->take_question();
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

QString save_file_name(QWidget* parent, const QString& title, const QString& filter, const QString& directory)
{
    if (hooked(Kind::SaveFile, title, filter))
        return g_hook->take_file();
    return QFileDialog::getSaveFileName(parent, title, directory, filter);
}

QString open_file_name(QWidget* parent, const QString& title, const QString& filter, const QString& directory)
{
    if (hooked(Kind::OpenFile, title, filter))
        return g_hook->take_file();
    return QFileDialog::getOpenFileName(parent, title, directory, filter);
}

TestHook::TestHook()
{
    if (g_hook)
        throw std::logic_error("only one message box test hook may be active");
    g_hook = this;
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
    return questions_.isEmpty() ? false : questions_.takeFirst();
}

QString TestHook::take_file()
{
    return files_.isEmpty() ? QString() : files_.takeFirst();
}

} // namespace tolvane::message_box

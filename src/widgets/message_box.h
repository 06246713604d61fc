#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// Every message box and file dialog of the program goes through these functions, so that tests can
// answer them in advance and read back what was shown.
namespace tolvane::message_box {

enum class Kind { Information, Warning, Critical, Question, WarningQuestion, SaveFile, OpenFile, Folder };

struct Shown
{
    Kind kind;
    QString title;
    QString text;      // the message, or the filter of a file dialog
    QString directory; // the folder a file dialog starts in
};

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);
// A write the file refused, on pages that have no failure message of their own: a warning titled
// NOT_SAVED_TITLE naming the error.
inline const QString NOT_SAVED_TITLE = QStringLiteral("Not Saved");
void not_saved(QWidget* parent, const QString& error);
// Yes/No with No as the default button; true only for Yes.
bool question(QWidget* parent, const QString& title, const QString& text);
// The same in a warning box, for a question whose Yes risks something (going on without a backup).
bool warning_question(QWidget* parent, const QString& title, const QString& text);
// The confirmation before a mark-up is deleted: DELETE_ANNOTATION_TITLE, Yes/No with No as the
// default, and a title bar without buttons, so that the only ways out are the two answers.
inline const QString DELETE_ANNOTATION_TITLE = QStringLiteral("Delete annotation");
bool confirm_delete_annotation(QWidget* parent, const QString& text);

// Empty when cancelled. Without a directory, a file dialog starts in the folder of the file last
// chosen in any file dialog during this run (kept in memory only), or at first in the user's
// documents folder. A name typed without an extension in a save dialog gets the extension of the
// filter's first pattern ("Database Files (*.db)" gives ".db"); the dialog asks before replacing a
// file under the completed name.
QString save_file_name(QWidget* parent, const QString& title, const QString& filter,
                       const QString& directory = QString());
QString open_file_name(QWidget* parent, const QString& title, const QString& filter,
                       const QString& directory = QString());
// One or more existing files; empty when cancelled. A test hook answers it with answer_files.
QStringList open_file_names(QWidget* parent, const QString& title, const QString& filter,
                            const QString& directory = QString());
// An existing folder; empty when cancelled. A test hook answers it with answer_file.
QString existing_folder(QWidget* parent, const QString& title, const QString& directory = QString());
// The folder the next file dialog without a directory starts in.
QString start_folder();

// While one exists nothing modal is shown: questions and file dialogs take the queued answers in
// order (an unanswered question is No, an unanswered file dialog is cancelled), and everything shown
// is recorded. A hook starts as a new run would: no folder remembered. One hook at a time.
class TestHook final
{
public:
    TestHook();
    ~TestHook();
    Q_DISABLE_COPY_MOVE(TestHook)

    void answer_question(bool yes);
    void answer_file(const QString& path);
    // One answer of a dialog that picks several files.
    void answer_files(const QStringList& paths) { answer_file(paths.join(QLatin1Char('\n'))); }
    void cancel_file();

    const QList<Shown>& shown() const { return shown_; }
    void clear_shown() { shown_.clear(); }
    // Shown entries of one kind, most recent last.
    QList<Shown> shown_of(Kind kind) const;
    bool has_shown(Kind kind, const QString& title) const;
    int unused_answers() const { return static_cast<int>(questions_.size() + files_.size()); }

    // Used by the wrapper functions.
    void record(Kind kind, const QString& title, const QString& text, const QString& directory = QString())
    {
        shown_.append({kind, title, text, directory});
    }
    bool take_question();
    QString take_file();

    static TestHook* active();

private:
    QList<bool> questions_;
    QList<QString> files_; // an empty path stands for Cancel
    QList<Shown> shown_;
};

} // namespace tolvane::message_box

#pragma once

#include "docx/template_value.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tolvane {

class Connection;
struct ActionCloseoutDetails;
struct ProjectInfo;

// The action a sheet is made for: its id and its number as the table shows it.
struct CloseoutAction
{
    qint64 id = 0;
    std::optional<qint64> number;
};

// The answer to "the action's folder already exists": delete what is in it first, or keep it; and
// whether that answer holds for every following action of the run.
struct FolderAnswer
{
    bool delete_existing = false;
    bool apply_to_all = false;
};

struct CloseoutCallbacks
{
    // Asked with the folder's name; without a callback existing folders are kept.
    std::function<FolderAnswer(const QString& folder_name)> ask_folder_exists;
    // Before each action: its position from 1, the total and its number.
    std::function<void(int index, int total, std::optional<qint64> number)> progress;
};

struct CloseoutResult
{
    QStringList files;     // the sheets written, in action order
    QStringList failed;    // "Action {num}" of actions without closeout data (gone, or unreadable)
    QStringList unnamed;   // "Action {num}": no closeout and no minutes number; named Action_{num}, nothing stored
    QStringList problems;  // folders that could not be deleted, numbers not stored, PDFs not written
    int attachments = 0;   // attachment PDFs written
    int drawings = 0;      // drawing PDFs written
};

// The closeout document number a sheet takes when its own is blank: the minutes number, "-" and
// the action number with at least three digits (MIN-004-007); empty without a minutes number.
QString derived_closeout_number(const QString& minutes_number, std::optional<qint64> action_num);

// Whether sheets for `actions` would store derived document numbers: an action with a number but
// no document number of its own, in a study with a minutes number. A study that may not be written
// is refused before anything is generated only then.
bool closeout_numbers_to_store(const Connection& project, const QList<CloseoutAction>& actions);

TemplateValue::Map closeout_sheet_context(const ActionCloseoutDetails& details, const ProjectInfo& info,
                                          const QString& doc_number, const QString& revision, const QDate& today,
                                          const TemplateValue& logo);
TemplateValue::Map closeout_sheet_context_shape();

// One sheet per action, rendered from the template parsed once, each into the folder "closeout" of
// `folder`, then a folder named after its document number holding the sheet and the subfolders
// "Attachments" (the closeout's PDFs as stored) and "Drawings" (the action's drawings, mark-up baked
// in). A blank document number is derived from the minutes number and stored; with neither, the
// sheet is named Action_{num} and nothing is stored. Names are sanitised and unique within the run
// (two actions numbered alike get "_1", "_2"); only a direct child of the "closeout" folder is ever
// deleted. Raises TemplateError or std::runtime_error on a failure that stops the run (sheets
// already written stay).
CloseoutResult generate_closeout_sheets(const Connection& project, const Connection& main, const QString& folder,
                                        const QByteArray& template_bytes, const QList<CloseoutAction>& actions,
                                        const CloseoutCallbacks& callbacks = {});

} // namespace tolvane

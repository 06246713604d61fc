#pragma once

#include "study_check/study_check.h"

#include <QDialog>
#include <QList>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace tolvane {

class ReviewApp;
struct RecordLocation;

// Tools > Check Study: the study's findings by kind with their counts. Choosing a finding (Enter or a
// double-click) opens the page that owns the record with its row selected; the window stays open so
// the user can work down the list.
class StudyCheckDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StudyCheckDialog)

public:
    explicit StudyCheckDialog(ReviewApp* app);

    // Checks the open project again and lists what it found.
    void run_check();
    const QList<StudyFinding>& findings() const { return findings_; }
    QTreeWidget* tree() const { return tree_; }

private:
    void _open_item(QTreeWidgetItem* item);

    ReviewApp* app_;
    QLabel* summary_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QList<StudyFinding> findings_;
};

// Where a finding leads: the record of its row on the page that owns it.
RecordLocation finding_location(const StudyFinding& finding);

} // namespace tolvane

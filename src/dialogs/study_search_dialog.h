#pragma once

#include "core/db_operations/review.h"
#include "search/study_search.h"

#include <QDialog>
#include <QList>

#include <optional>

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace tolvane {

class ReviewApp;

// Search across the study (Ctrl+Shift+F): one box, results as the user types, grouped by node and
// deviation with each record's table and the match highlighted. Enter or a double-click opens the
// page that owns the record with its row selected.
class StudySearchDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StudySearchDialog)

public:
    // At most this many results are listed; the count says when there are more.
    static constexpr qsizetype MAX_SHOWN = 500;

    explicit StudySearchDialog(ReviewApp* app);

    // Puts the cursor in the box with its text selected, ready for a new search.
    void focus_box();
    QLineEdit* box() const { return box_; }
    QTreeWidget* results() const { return results_; }
    const QList<SearchHit>& hits() const { return hits_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _search();
    bool _ensure_index();
    void _open_item(QTreeWidgetItem* item);

    ReviewApp* app_;
    QLineEdit* box_ = nullptr;
    QLabel* count_ = nullptr;
    QTreeWidget* results_ = nullptr;
    std::optional<StudySearchIndex> index_;
    std::optional<ChangeStamp> stamp_; // the file as the index read it
    QList<SearchHit> hits_;
};

// A short piece of the text around the match, as HTML with the match highlighted.
QString search_snippet_html(const SearchHit& hit);

} // namespace tolvane

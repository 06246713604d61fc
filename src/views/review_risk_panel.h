#pragma once

#include "core/connection.h"
#include "core/db_operations/review.h"

#include <QGroupBox>
#include <QList>

#include <functional>
#include <optional>

class QComboBox;
class QGridLayout;
class QLabel;

namespace tolvane {

struct Severity;

// The worksheet's "Risk Ranking" box: the current cause's likelihood, the current consequence's
// rating per criteria category and its likelihood after safeguards, every change stored at once,
// and the resulting Before and After severities shown in the matrix colours.
class ReviewRiskPanel final : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewRiskPanel)

public:
    // Where the panel reads the open project and the worksheet's current cause and consequence.
    struct Context
    {
        std::function<Connection()> project;
        std::function<std::optional<qint64>()> current_cause;
        std::function<std::optional<qint64>()> current_consequence;
        // Told after each rating is stored, with the file's stamp from before the write.
        std::function<void(const std::optional<ChangeStamp>& before)> stored_rating;
        // Shows where the project's risk ranking is set up (the panel's hint button).
        std::function<void()> open_risk_ranking;
    };

    // One category's label and combo box.
    struct CategoryRow
    {
        qint64 category_id = 0;
        QLabel* label = nullptr;
        QComboBox* combo = nullptr;
    };

    explicit ReviewRiskPanel(Context context, QWidget* parent = nullptr);

    QComboBox* likelihood_combo() const { return likelihood_; }
    QComboBox* likelihood_after_combo() const { return likelihood_after_; }
    QLabel* severity_before_label() const { return severity_before_; }
    QLabel* severity_after_label() const { return severity_after_; }
    const QList<CategoryRow>& category_rows() const { return category_rows_; }

    // Refilled at every entry to the page, so edits of the project's risk ranking are picked up.
    void load_likelihood_options();
    void load_likelihood_after_options();
    // Also shows the hint in place of the ratings when the project has no scales to rate with.
    void load_category_rows();
    QWidget* hint() const { return hint_; }

    void load_cause_likelihood();
    void clear_likelihood();
    // Ratings, then the likelihood after safeguards, then the severities.
    void load_consequence_category_ratings();
    void load_consequence_likelihood_after();
    void clear_category_ratings();

    void handle_likelihood_change();
    void handle_likelihood_after_change();
    void handle_category_rating_change(qint64 category_id, QComboBox* combo);

    void update_severity_display();

    // The label's style for a severity colour, or none for a cell without a severity.
    static QString severity_style(const std::optional<QString>& colour);

private:
    void _fill_likelihoods(QComboBox* combo);
    void _show_severity(QLabel* label, const std::optional<Severity>& severity);
    void _log(const char* function, const std::exception& e) const;
    // A rating the file refused: logged and shown.
    void _not_saved(const char* function);
    void _stored(const std::optional<ChangeStamp>& before) const;

    Context context_;
    QComboBox* likelihood_;
    QComboBox* likelihood_after_;
    QGridLayout* category_grid_;
    QLabel* likelihood_label_ = nullptr;
    QLabel* after_label_ = nullptr;
    QWidget* hint_ = nullptr;
    QList<CategoryRow> category_rows_;
    QLabel* severity_before_;
    QLabel* severity_after_;
};

} // namespace tolvane

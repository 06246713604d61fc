/*
 * Shows and edits the ratings of the worksheet's current cause and consequence, reaching the
 * project, the selection and the outside world through the Context callbacks. Options come first,
 * then the category rows, then the ratings themselves, because the rows' loader counts the
 * likelihood options and a refill leaves its combo on the empty item. A user's choice runs from
 * the combo to its handler, which takes the file's stamp, writes, reports the store and redraws
 * the severities. Choices set by code are kept from the handlers, so loading a rating causes no
 * write.
 */
#include "views/review_risk_panel.h"

#include "core/colour_contrast.h"
#include "core/db_guard.h"
#include "core/db_operations.h"
#include "core/error_log.h"
#include "core/risk_register.h"
#include "widgets/message_box.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("review_view");

// The first item of each combo is added without data, so it reads as no level, and so does a combo
// with no current item. Storing that result is how a rating is cleared.
std::optional<qint64> level_of(const QComboBox* combo)
{
    const QVariant data = combo->currentData();
    if (!data.isValid())
        return std::nullopt;
    return data.toLongLong();
}

// Selects the item carrying the level; an unrated or unknown level shows the empty item.
void show_level(QComboBox* combo, std::optional<qint64> level)
{
    // Without the blocker, showing a rating would run the combo's change handler and write the
    // value straight back to the file.
    const QSignalBlocker blocker(combo);
    // findData gives -1 for a level no longer among the options, and both that and an absent level
    // end at index 0. With items for levels 4 and 7 after the empty one, level 7 selects index 2
    // and level 9 selects index 0.
    const int index = level ? combo->findData(QVariant::fromValue(*level)) : -1;
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// Used when there is no row to rate: the old rating must not stay visible, and the disabled combo
// takes no input until a load method finds a current cause or consequence.
void reset_combo(QComboBox* combo)
{
    show_level(combo, std::nullopt);
    combo->setEnabled(false);
}

} // namespace

// The project, current_cause and current_consequence callbacks are called without a test, so the
// caller must set them. The stored_rating and open_risk_ranking callbacks may be left empty.
ReviewRiskPanel::ReviewRiskPanel(Context context, QWidget* parent)
    : QGroupBox(QStringLiteral("Risk Ranking"), parent)
    , context_(std::move(context))
    , likelihood_(new QComboBox(this))
    , likelihood_after_(new QComboBox(this))
    , category_grid_(new QGridLayout())
    , severity_before_(new QLabel(this))
    , severity_after_(new QLabel(this))
{
    setObjectName(QStringLiteral("risk_panel"));
    likelihood_->setObjectName(QStringLiteral("likelihood_combo"));
    likelihood_after_->setObjectName(QStringLiteral("likelihood_after_combo"));
    severity_before_->setObjectName(QStringLiteral("severity_before"));
    severity_after_->setObjectName(QStringLiteral("severity_after"));
    // Both combos start with just the empty item and disabled. The change signals are connected at
    // the end of the constructor, so adding this item does not reach a handler.
    for (QComboBox* combo : {likelihood_, likelihood_after_}) {
        combo->addItem(QString());
        combo->setEnabled(false);
    }

    auto* layout = new QVBoxLayout(this);

    // Without a risk ranking in the project there is nothing to rate; say so and where to get one.
    hint_ = new QWidget(this);
    hint_->setObjectName(QStringLiteral("risk_panel_hint"));
    auto* hint_layout = new QVBoxLayout(hint_);
    hint_layout->setContentsMargins(0, 0, 0, 0);
    auto* hint_text = new QLabel(QStringLiteral("This project has no risk ranking yet. Copy one from the library "
                                                "on the Project page's Risk Ranking tab."),
                                 hint_);
    hint_text->setWordWrap(true);
    auto* hint_button = new QPushButton(QStringLiteral("Open Risk Ranking"), hint_);
    hint_button->setObjectName(QStringLiteral("open_risk_ranking_button"));
    connect(hint_button, &QPushButton::clicked, this, [this] {
        if (context_.open_risk_ranking)
            context_.open_risk_ranking();
    });
    hint_layout->addWidget(hint_text);
    hint_layout->addWidget(hint_button, 0, Qt::AlignLeft);
    // Stays hidden until load_category_rows has found out whether the project has anything to rate
    // with.
    hint_->hide();
    layout->addWidget(hint_);

    // One grid for every rating, so the combos line up whatever the labels' lengths. Alt+L and
    // Alt+A reach the combos from the keyboard, since Tab on the worksheet tables moves between
    // the tables.
    likelihood_label_ = new QLabel(QStringLiteral("&Likelihood"), this);
    likelihood_label_->setBuddy(likelihood_);
    after_label_ = new QLabel(QStringLiteral("Likelihood &after safeguards"), this);
    after_label_->setBuddy(likelihood_after_);
    after_label_->setWordWrap(true); // the combo keeps a usable width in a narrow column
    category_grid_->setColumnStretch(0, 0);
    category_grid_->setColumnStretch(1, 1);
    category_grid_->addWidget(likelihood_label_, 0, 0);
    category_grid_->addWidget(likelihood_, 0, 1);
    category_grid_->addWidget(after_label_, 1, 0);
    category_grid_->addWidget(likelihood_after_, 1, 1);
    // The grid was created without a parent; adding it here gives it to the panel's layout, which
    // then owns it. load_category_rows later changes the rows of this same grid.
    layout->addLayout(category_grid_);

    auto* severity_grid = new QGridLayout();
    auto* before_header = new QLabel(QStringLiteral("Before"), this);
    auto* after_header = new QLabel(QStringLiteral("After"), this);
    before_header->setAlignment(Qt::AlignCenter);
    after_header->setAlignment(Qt::AlignCenter);
    severity_before_->setAlignment(Qt::AlignCenter);
    severity_after_->setAlignment(Qt::AlignCenter);
    severity_grid->addWidget(before_header, 0, 1);
    severity_grid->addWidget(after_header, 0, 2);
    severity_grid->addWidget(new QLabel(QStringLiteral("Severity"), this), 1, 0);
    severity_grid->addWidget(severity_before_, 1, 1);
    severity_grid->addWidget(severity_after_, 1, 2);
    severity_grid->setColumnStretch(1, 1);
    severity_grid->setColumnStretch(2, 1);
    layout->addLayout(severity_grid);
    layout->addStretch(1);

    connect(likelihood_, &QComboBox::currentIndexChanged, this, &ReviewRiskPanel::handle_likelihood_change);
    connect(likelihood_after_, &QComboBox::currentIndexChanged, this, &ReviewRiskPanel::handle_likelihood_after_change);
}

void ReviewRiskPanel::_log(const char* function, const std::exception& e) const
{
    // An exception caught in the panel ends here as a log entry without a message box, unlike a
    // write that returns false, which goes through _not_saved.
    log_error(context_.project(), UNIT, QString::fromLatin1(function), error_text(e));
}

void ReviewRiskPanel::_not_saved(const char* function)
{
    const QString error = last_db_error();
    log_error(context_.project(), UNIT, QString::fromLatin1(function), error);
    message_box::not_saved(this, error);
}

void ReviewRiskPanel::_stored(const std::optional<ChangeStamp>& before) const
{
    if (context_.stored_rating)
        context_.stored_rating(before);
}

void ReviewRiskPanel::_fill_likelihoods(QComboBox* combo)
{
    // Clearing the combo and adding the first item both move the current index. With signals on,
    // that would reach the change handler and store an empty rating for the current cause or
    // consequence.
    const QSignalBlocker blocker(combo);
    combo->clear();
    // Added before the project is asked for its list, so a project without a ranking still leaves
    // one item. load_category_rows takes a count of 1 or less to mean that there are no
    // likelihoods. The refill also drops the shown rating, so the rating has to be loaded again
    // afterwards.
    combo->addItem(QString());
    const Connection project = context_.project();
    const std::optional<qint64> list = get_project_risk_ranking_list_id(project);
    if (!list)
        return;
    for (const RiskLevel& level : get_risk_levels(project, QString::fromLatin1(RISK_LIKELIHOOD_LEVELS), *list))
        combo->addItem(level.value(0), QVariant::fromValue(level.id));
}

void ReviewRiskPanel::load_likelihood_options()
{
    try {
        _fill_likelihoods(likelihood_);
    } catch (const std::exception& e) {
        _log("load_likelihood_options", e);
    }
}

void ReviewRiskPanel::load_likelihood_after_options()
{
    try {
        _fill_likelihoods(likelihood_after_);
    } catch (const std::exception& e) {
        _log("load_likelihood_after_options", e);
    }
}

// Rebuilds the category rows between the two likelihood rows of the grid. Run it after
// load_likelihood_options, whose item count helps decide on the hint, and before
// load_consequence_category_ratings, since the new combos start empty and disabled.
void ReviewRiskPanel::load_category_rows()
{
    try {
        // The widgets are deleted at once, not later, so this must not run from inside a signal of
        // one of these combos. The list is cleared straight after, before anything can read the
        // dangling pointers.
        for (const CategoryRow& row : std::as_const(category_rows_)) {
            category_grid_->removeWidget(row.label);
            category_grid_->removeWidget(row.combo);
            delete row.label;
            delete row.combo;
        }
        category_rows_.clear();

        // The likelihood after safeguards sits below the last category, and its row number is
        // known only when the categories are in place. It is taken out here and put back by the
        // guard below.
        category_grid_->removeWidget(after_label_);
        category_grid_->removeWidget(likelihood_after_);
        // The guard runs on every way out: the normal end, the return for a project without a
        // list, and an exception on its way to the catch. The row is therefore put back each time.
        // Row 0 holds the likelihood, so three categories take rows 1 to 3 and this one goes to
        // row 4; with none it goes to row 1.
        const auto place_after_row = qScopeGuard([this] {
            const int row = static_cast<int>(category_rows_.size()) + 1;
            category_grid_->addWidget(after_label_, row, 0);
            category_grid_->addWidget(likelihood_after_, row, 1);
            // Nothing to rate without scales: the hint takes the ratings' place.
            const bool empty = likelihood_->count() <= 1 && category_rows_.isEmpty();
            hint_->setVisible(empty);
            for (QWidget* w : {static_cast<QWidget*>(likelihood_label_), static_cast<QWidget*>(likelihood_),
                               static_cast<QWidget*>(after_label_), static_cast<QWidget*>(likelihood_after_)})
                w->setVisible(!empty);
        });

        const Connection project = context_.project();
        const std::optional<qint64> list = get_project_risk_ranking_list_id(project);
        if (!list)
            return;
        // The levels are the same for every category, so they are read once; the criteria texts
        // differ by category and are read inside the loop.
        const QList<RiskLevel> levels = get_risk_levels(project, QString::fromLatin1(RISK_CONSEQUENCE_LEVELS), *list);
        int grid_row = 1;
        for (const RiskCategory& category : get_risk_criteria_categories(project, *list)) {
            // Criteria texts by level id, for the tooltips below. A level without a text gets no
            // entry and so no tooltip.
            QHash<qint64, QString> criteria;
            for (const RiskCriteriaRow& row : get_risk_consequence_criteria(project, *list, category.name))
                if (row.criteria_text)
                    criteria.insert(row.level_id, *row.criteria_text);

            const QString code = category.code.value_or(QString());
            // The short code is preferred as the label; the full name stands in when the code is
            // missing or empty.
            auto* label = new QLabel(code.isEmpty() ? category.name : code, this);
            auto* combo = new QComboBox(this);
            combo->setObjectName(QStringLiteral("category_combo_%1").arg(category.id));
            combo->addItem(QString());
            for (const RiskLevel& level : levels) {
                combo->addItem(level.value(0), QVariant::fromValue(level.id));
                if (criteria.contains(level.id))
                    combo->setItemData(combo->count() - 1, criteria.value(level.id), Qt::ToolTipRole);
            }
            combo->setEnabled(false);
            const qint64 category_id = category.id;
            // Connected after the items are in, so filling the combo stores nothing. The id and
            // the pointer are captured by value because the loop variables are gone when the
            // signal comes; the connection ends when the combo is deleted.
            connect(combo, &QComboBox::currentIndexChanged, this,
                    [this, category_id, combo] { handle_category_rating_change(category_id, combo); });
            category_grid_->addWidget(label, grid_row, 0);
            category_grid_->addWidget(combo, grid_row, 1);
            ++grid_row;
            category_rows_.append({category_id, label, combo});
        }
        // Tab runs down the panel: likelihood, the categories in order, likelihood after.
        QWidget* previous = likelihood_;
        for (const CategoryRow& row : std::as_const(category_rows_)) {
            setTabOrder(previous, row.combo);
            previous = row.combo;
        }
        setTabOrder(previous, likelihood_after_);
    } catch (const std::exception& e) {
        _log("load_category_rows", e);
    }
}

// Puts the current cause's rating in the combo, or the empty item when there is no cause or no
// rating. An unrated cause still leaves the combo enabled, so that it can be rated.
void ReviewRiskPanel::load_cause_likelihood()
{
    try {
        const std::optional<qint64> cause = context_.current_cause();
        show_level(likelihood_, cause ? get_cause_likelihood(context_.project(), *cause) : std::nullopt);
        likelihood_->setEnabled(cause.has_value());
        update_severity_display();
    } catch (const std::exception& e) {
        _log("load_cause_likelihood", e);
    }
}

void ReviewRiskPanel::clear_likelihood()
{
    reset_combo(likelihood_);
    update_severity_display();
}

void ReviewRiskPanel::load_consequence_category_ratings()
{
    try {
        const std::optional<qint64> consequence = context_.current_consequence();
        const Connection project = context_.project();
        // Without a consequence the map is empty, so the loop below finds no rating for any
        // category and shows the empty item in each combo.
        const QMap<qint64, std::optional<qint64>> ratings =
            consequence ? get_consequence_category_ratings(project, *consequence) : QMap<qint64, std::optional<qint64>>();
        for (const CategoryRow& row : std::as_const(category_rows_)) {
            show_level(row.combo, ratings.value(row.category_id, std::nullopt));
            row.combo->setEnabled(consequence.has_value());
        }
        // Comes last because it ends by redrawing the severities, which are worked out from the
        // category combos set just above.
        load_consequence_likelihood_after();
    } catch (const std::exception& e) {
        _log("load_consequence_category_ratings", e);
    }
}

void ReviewRiskPanel::load_consequence_likelihood_after()
{
    try {
        const std::optional<qint64> consequence = context_.current_consequence();
        show_level(likelihood_after_,
                   consequence ? get_consequence_likelihood_after(context_.project(), *consequence) : std::nullopt);
        likelihood_after_->setEnabled(consequence.has_value());
        update_severity_display();
    } catch (const std::exception& e) {
        _log("load_consequence_likelihood_after", e);
    }
}

void ReviewRiskPanel::clear_category_ratings()
{
    // Every combo is reset before the severities are redrawn, so both labels come out for an empty
    // set of ratings.
    for (const CategoryRow& row : std::as_const(category_rows_))
        reset_combo(row.combo);
    reset_combo(likelihood_after_);
    update_severity_display();
}

void ReviewRiskPanel::handle_likelihood_change()
{
    try {
        const std::optional<qint64> cause = context_.current_cause();
        if (!cause)
            return;
        // The stamp has to be read before the write: the listener is given the file's state from
        // before this change, to compare with the state after it.
        const std::optional<ChangeStamp> before = get_change_stamp(context_.project());
        // Choosing the empty item passes no level here, which clears the stored rating.
        if (!update_cause_likelihood(context_.project(), *cause, level_of(likelihood_))) {
            // The combo goes back to the rating the file holds.
            load_cause_likelihood();
            _not_saved("handle_likelihood_change");
            return;
        }
        _stored(before);
        update_severity_display();
    } catch (const std::exception& e) {
        _log("handle_likelihood_change", e);
    }
}

void ReviewRiskPanel::handle_likelihood_after_change()
{
    try {
        // The consequence is asked for when the change arrives, so the rating goes to the row that
        // is current now. With none current there is nowhere to store it.
        const std::optional<qint64> consequence = context_.current_consequence();
        if (!consequence)
            return;
        const std::optional<ChangeStamp> before = get_change_stamp(context_.project());
        if (!update_consequence_likelihood_after(context_.project(), *consequence, level_of(likelihood_after_))) {
            // The combo goes back to the rating the file holds.
            load_consequence_likelihood_after();
            _not_saved("handle_likelihood_after_change");
            return;
        }
        _stored(before);
        update_severity_display();
    } catch (const std::exception& e) {
        _log("handle_likelihood_after_change", e);
    }
}

// Serves every category combo. The category id was bound when the row was built, and together with
// the current consequence it names the rating to write.
void ReviewRiskPanel::handle_category_rating_change(qint64 category_id, QComboBox* combo)
{
    try {
        const std::optional<qint64> consequence = context_.current_consequence();
        if (!consequence)
            return;
        const std::optional<ChangeStamp> before = get_change_stamp(context_.project());
        if (!set_consequence_category_rating(context_.project(), *consequence, category_id, level_of(combo))) {
            // The combo goes back to the rating the file holds.
            load_consequence_category_ratings();
            _not_saved("handle_category_rating_change");
            return;
        }
        _stored(before);
        update_severity_display();
    } catch (const std::exception& e) {
        _log("handle_category_rating_change", e);
    }
}

void ReviewRiskPanel::update_severity_display()
{
    try {
        // The shown ratings resolved by the register's own rule, so the worksheet and the reports
        // can never disagree about a severity.
        QMap<qint64, std::optional<qint64>> ratings;
        for (const CategoryRow& row : std::as_const(category_rows_))
            ratings.insert(row.category_id, level_of(row.combo));
        // The scales are read from the project only when at least one category has a level. With
        // none rated, empty scales go to the resolver and the read is saved.
        const bool rated = std::any_of(ratings.cbegin(), ratings.cend(), [](const auto& level) { return level.has_value(); });
        const RiskScales scales = rated ? load_risk_scales(context_.project()) : RiskScales{};
        // Both severities use the same category ratings and differ only in the likelihood, so a
        // change to a category can move both labels while a change to one likelihood moves one.
        _show_severity(severity_before_, resolve_severity(scales, ratings, level_of(likelihood_)));
        _show_severity(severity_after_, resolve_severity(scales, ratings, level_of(likelihood_after_)));
    } catch (const std::exception& e) {
        _log("update_severity_display", e);
    }
}

void ReviewRiskPanel::_show_severity(QLabel* label, const std::optional<Severity>& severity)
{
    // The style is cleared along with the text, or the colour of the previous severity would stay
    // behind on an empty label.
    if (!severity) {
        label->clear();
        label->setStyleSheet(QString());
        return;
    }
    label->setText(severity->label);
    label->setStyleSheet(severity_style(severity->color));
}

// A missing colour and one that cannot be parsed are treated alike: light grey with black text,
// giving "background-color: #EEEEEE; color: #000000;" and the same padding and corners. White text
// is used only when the background parsed and the contrast rule picks white for it.
QString ReviewRiskPanel::severity_style(const std::optional<QString>& colour)
{
    const std::optional<QColor> background = colour ? colour_from_hex(*colour) : std::nullopt;
    const QString bg = background ? background->name(QColor::HexRgb).toUpper() : QStringLiteral("#EEEEEE");
    const QString text = background && contrast_text_colour(*background) == QColor(Qt::white) ? QStringLiteral("#FFFFFF")
                                                                                              : QStringLiteral("#000000");
    return QStringLiteral("background-color: %1; color: %2; padding: 2px; border-radius: 3px;").arg(bg, text);
}

} // namespace tolvane

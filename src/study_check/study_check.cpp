/*
 * Reads a whole study from its database into memory, looks in it for gaps, risk that safeguards do
 * not lower, near-duplicate entries and misspelt words, and returns the findings, which can also
 * be turned into JSON. check_study loads the rows and the risk scales first, then hands both to
 * one Checker. The worksheet, action, duplicate and spelling checks work on the loaded rows, while
 * attendance and drawings are queried directly. Findings are collected per kind and come out in
 * the order of study_finding_kinds(), whatever order the checks ran in.
 */
#include "study_check.h"

#include "core/connection.h"
#include "core/db_operations/nodes.h"
#include "core/risk_register.h"
#include "core/sql_text.h"
#include "spellcheck/engine/spell_tokenizer.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace tolvane {

namespace {

// These strings are the keys for grouping, ordering and titles, and they go out unchanged as
// "kind" in the JSON, so changing one changes the output for whoever reads it.
const QString K_DEVIATION_WITHOUT_CAUSE = QStringLiteral("deviation_without_cause");
const QString K_CAUSE_WITHOUT_CONSEQUENCE = QStringLiteral("cause_without_consequence");
const QString K_CONSEQUENCE_WITHOUT_SAFEGUARD = QStringLiteral("consequence_without_safeguard");
const QString K_UNRATED_CONSEQUENCE = QStringLiteral("unrated_consequence");
const QString K_AFTER_NOT_LOWER = QStringLiteral("after_not_lower");
const QString K_ACTION_WITHOUT_TEXT = QStringLiteral("action_without_text");
const QString K_ACTION_WITHOUT_RESPONSIBLE = QStringLiteral("action_without_responsible");
const QString K_ACTION_WITHOUT_DUE_DATE = QStringLiteral("action_without_due_date");
const QString K_ACTION_UNLINKED = QStringLiteral("action_unlinked");
const QString K_PLACEHOLDER_ACTION = QStringLiteral("placeholder_action");
const QString K_NEAR_DUPLICATE = QStringLiteral("near_duplicate");
const QString K_MISSPELT_WORDS = QStringLiteral("misspelt_words");
const QString K_PARTICIPANT_NEVER_PRESENT = QStringLiteral("participant_never_present");
const QString K_SESSION_WITHOUT_ATTENDANCE = QStringLiteral("session_without_attendance");
const QString K_DRAWING_UNLINKED = QStringLiteral("drawing_unlinked");

// A record with text under a parent (the parent is 0 where the study itself is the parent).
struct Entry
{
    qint64 id = 0;
    qint64 parent = 0;
    QString text;
};

struct Cause
{
    qint64 id = 0;
    QString text;
    // The likelihood before safeguards. It belongs to the cause, so all consequences of that cause
    // share it; empty when no level is set.
    std::optional<qint64> likelihood;
};

struct Consequence
{
    qint64 id = 0;
    QString text;
    // The likelihood after safeguards is held per consequence, unlike the one before them, which
    // comes from the cause.
    std::optional<qint64> likelihood_after;
};

struct Action
{
    qint64 id = 0;
    QString text;
    bool has_responsible = false;
    bool has_due_date = false;
    std::optional<qint64> num;
};

// A snapshot of the study, with child rows grouped by the id of their parent. The checks look
// groups up with value(), so a parent without children simply gives an empty list. The worksheet
// walk starts at the nodes and follows ids downwards; the spelling check goes over whole hashes
// instead, so it also sees rows whose parent is null (filed under 0) or does not exist.
struct Study
{
    QList<Entry> nodes; // natural order; text is the name
    QHash<qint64, QString> node_descriptions;
    QHash<qint64, QList<Entry>> deviations; // by node, display order
    QHash<qint64, QList<Cause>> causes; // by deviation
    QHash<qint64, QList<Consequence>> consequences; // by cause
    QHash<qint64, QList<Entry>> safeguards; // by cause
    QHash<qint64, QList<Entry>> review_notes; // by cause
    QHash<qint64, QList<Entry>> node_notes; // by node
    QHash<qint64, QList<qint64>> cause_actions; // cause -> actions
    QSet<qint64> linked_actions;
    QList<Action> actions; // register order
    // A category whose level is null stays in the map with an empty value, so having an entry here
    // does not mean that the category is rated.
    QHash<qint64, QMap<qint64, std::optional<qint64>>> ratings; // consequence -> category -> level
    QList<Entry> participants;
    QList<Entry> general_notes;
};

// The query must return id, parent and text in that order. A null parent becomes 0 and a null text
// an empty string; tables without a parent select a literal 0 for the second column.
QList<Entry> read_entries(const Connection& c, const QString& sql)
{
    QList<Entry> entries;
    Query q(c, sql);
    while (q.next())
        entries.append({q.int64(0), q.opt_int64(1).value_or(0), q.opt_text(2).value_or(QString())});
    return entries;
}

// Appending keeps the row order within each group, so the ORDER BY of the query carries over to
// every list. The duplicate check depends on that order to decide which of two entries is the
// earlier one.
QHash<qint64, QList<Entry>> by_parent(const QList<Entry>& entries)
{
    QHash<qint64, QList<Entry>> grouped;
    for (const Entry& e : entries)
        grouped[e.parent].append(e);
    return grouped;
}

Study read_study(const Connection& c)
{
    Study s;
    {
        Query q(c, QStringLiteral("SELECT id, name, description FROM nodes ORDER BY id"));
        while (q.next()) {
            s.nodes.append({q.int64(0), 0, q.opt_text(1).value_or(QString())});
            s.node_descriptions.insert(q.int64(0), q.opt_text(2).value_or(QString()));
        }
        // The rows arrive in id order and the sort is stable, so nodes whose names compare as
        // equal stay in id order and the findings come out in the same sequence on each run.
        std::stable_sort(s.nodes.begin(), s.nodes.end(),
                         [](const Entry& a, const Entry& b) { return natural_less(a.text, b.text); });
    }
    s.deviations = by_parent(
        read_entries(c,
                     QStringLiteral(
                         "SELECT id, node_id, deviation_text FROM node_deviations ORDER BY display_order, id")));
    {
        Query q(c, QStringLiteral("SELECT id, deviation_id, cause_text, likelihood_level_id FROM causes ORDER BY id"));
        while (q.next())
            s.causes[q.opt_int64(1).value_or(0)].append(
                {q.int64(0), q.opt_text(2).value_or(QString()), q.opt_int64(3)});
    }
    {
        Query q(c,
                QStringLiteral(
                    "SELECT id, cause_id, consequence_text, likelihood_after_level_id FROM consequences ORDER BY id"));
        while (q.next())
            s.consequences[q.opt_int64(1).value_or(0)].append(
                {q.int64(0), q.opt_text(2).value_or(QString()), q.opt_int64(3)});
    }
    s.safeguards =
        by_parent(read_entries(c, QStringLiteral("SELECT id, cause_id, safeguard_text FROM safeguards ORDER BY id")));
    s.review_notes =
        by_parent(read_entries(c, QStringLiteral("SELECT id, cause_id, note_text FROM review_notes ORDER BY id")));
    s.node_notes =
        by_parent(read_entries(c, QStringLiteral("SELECT id, node_id, note_text FROM node_notes ORDER BY id")));
    {
        // The links are kept twice: by cause, to compare the actions of one cause with each other,
        // and as a flat set, to tell quickly whether an action is linked at all.
        Query q(c, QStringLiteral("SELECT cause_id, action_id FROM cause_actions ORDER BY cause_id, action_id"));
        while (q.next()) {
            const qint64 action = q.opt_int64(1).value_or(0);
            s.cause_actions[q.opt_int64(0).value_or(0)].append(action);
            s.linked_actions.insert(action);
        }
    }
    {
        // A responsible person who has since been deleted counts as none.
        Query q(c,
                QStringLiteral("SELECT a.id, a.action_text, p.id IS NOT NULL, ") +
                    sql_has_text(QStringLiteral("a.due_date")) +
                    QStringLiteral(", a.action_num FROM actions a LEFT JOIN participants p ON p.id = a.responsible_id "
                                   "ORDER BY a.action_num IS NULL, a.action_num, a.id"));
        // "action_num IS NULL" yields 0 for numbered actions and 1 for the others, so numbered
        // ones come first in the order of their numbers and unnumbered ones follow by id. The
        // third and fourth columns are truth values that SQL returns as 0 or 1.
        while (q.next())
            s.actions.append(
                {q.int64(0), q.opt_text(1).value_or(QString()), q.int64(2) != 0, q.int64(3) != 0, q.opt_int64(4)});
    }
    {
        Query q(c,
                QStringLiteral(
                    "SELECT consequence_id, category_id, consequence_level_id FROM consequence_category_ratings"));
        // One entry per consequence and category: should a pair occur twice, the row read last
        // replaces the earlier one.
        while (q.next())
            s.ratings[q.int64(0)].insert(q.int64(1), q.opt_int64(2));
    }
    s.participants = read_entries(c, QStringLiteral("SELECT id, 0, name FROM participants ORDER BY id"));
    s.general_notes = read_entries(c, QStringLiteral("SELECT id, 0, note_text FROM general_notes ORDER BY id"));
    return s;
}

// A text as a sentence quotes it: on one line and not too long.
QString quoted(const QString& text)
{
    QString flat = text.simplified();
    // The limit includes the ellipsis: a text of 75 characters is cut to 59, trimmed so that no
    // space stands before the ellipsis, and ends up with at most 60. The quotation marks come on
    // top of that.
    constexpr int max_length = 60;
    if (flat.size() > max_length)
        flat = flat.left(max_length - 1).trimmed() + QChar(0x2026);
    return QLatin1Char('\'') + flat + QLatin1Char('\'');
}

// "Node 3" for a node named "3"; names that already say "Node" are kept as they are.
QString node_label(const QString& name)
{
    // "12" becomes "Node 12", while "node 4" stays as it is. The wording for a blank name starts
    // in lower case because the label is used in mid-sentence, after "under".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("an unnamed node");
    if (trimmed.startsWith(QStringLiteral("node"), Qt::CaseInsensitive))
        return trimmed;
    return QStringLiteral("Node ") + trimmed;
}

// Uses the action's number and not its database id. Both forms start with a capital because they
// open the sentence of a finding.
QString action_label(const Action& a)
{
    return a.num ? QStringLiteral("Action %1").arg(*a.num) : QStringLiteral("An unnumbered action");
}

// Letters and digits only, case folded: texts equal under this differ only in case, spaces or
// punctuation.
QString duplicate_key(const QString& text)
{
    // "No Flow" and "no-flow!" both give "noflow". A text without any letter or digit, such as
    // "---", gives an empty key, which duplicates_among skips; otherwise all such texts would
    // count as duplicates of each other.
    QString key;
    key.reserve(text.size());
    for (const QChar ch : text)
        if (ch.isLetterOrNumber())
            key.append(ch.toCaseFolded());
    return key;
}

// A position in the worksheet, from the node down. An id of 0 means that the path stops above that
// level, and a default Place, with an empty text, stands for the study as a whole.
struct Place
{
    qint64 node_id = 0;
    qint64 deviation_id = 0;
    qint64 cause_id = 0;
    QString text; // "Node 3 / No Flow / Pump trips"
};

// Runs the checks over one study. It holds references to the connection, the study and the scales,
// so these must outlive it. found_ is filled during run() and not cleared, so an instance serves
// for a single run; a second one would return the first run's findings again along with its own.
class Checker
{
public:
    Checker(const Connection& connection, const Study& study, const RiskScales& scales)
        : connection_(connection)
        , s_(study)
        , scales_(scales)
    {
        // Finds the two highest distinct ranks above zero. Ranks 0, 1, 3, 3 and 4 reduce to 4, 3
        // and 1, of which 4 and 3 are kept. The minimum guards against scales with fewer than two
        // such ranks; with none, the set stays empty and no consequence is reported for lacking a
        // safeguard.
        QList<qint64> ranks;
        for (const qint64 rank : scales.severity_ranks)
            if (rank > 0 && !ranks.contains(rank))
                ranks.append(rank);
        std::sort(ranks.begin(), ranks.end(), std::greater<>());
        top_ranks_ = QSet<qint64>(ranks.begin(), ranks.begin() + std::min<qsizetype>(2, ranks.size()));
        // Both a scale list and at least one category are required. Without them check_cause does
        // not report unrated consequences, since otherwise every consequence in such a study would
        // be listed.
        has_risk_ranking_ = scales.list_id.has_value() && !scales.categories.isEmpty();
    }

    QList<StudyFinding> run(const MisspeltPredicate& is_misspelt)
    {
        // Each kind of finding comes from just one of these steps, so their order does not affect
        // the result. An empty predicate skips the spelling check and leaves the others as they
        // are.
        walk_worksheet();
        check_actions();
        check_duplicates();
        if (is_misspelt)
            check_spelling(is_misspelt);
        check_attendance_and_drawings();
        // Regroups the findings by the published order of kinds. Within a kind they keep the order
        // in which they were found; a kind without findings adds an empty list.
        QList<StudyFinding> ordered;
        for (const QString& kind : study_finding_kinds())
            ordered += found_.value(kind);
        return ordered;
    }

private:
    void add(StudyFinding f) { found_[f.kind].append(std::move(f)); }

    // Fills in the fields that each finding has. Ids, table, record ids, count and words keep
    // their defaults until the caller sets those that apply to its kind.
    static StudyFinding finding(const QString& kind, const QString& message, FindingTarget target, qint64 target_id)
    {
        StudyFinding f;
        f.kind = kind;
        f.message = message;
        f.target = target;
        f.target_id = target_id;
        return f;
    }

    // Adds the ids from the outside in and leaves out zeros, so a Place that stops at a deviation
    // gives node_id and deviation_id but no cause_id.
    static void add_place_ids(StudyFinding& f, const Place& p)
    {
        if (p.node_id)
            f.ids.append({QStringLiteral("node_id"), p.node_id});
        if (p.deviation_id)
            f.ids.append({QStringLiteral("deviation_id"), p.deviation_id});
        if (p.cause_id)
            f.ids.append({QStringLiteral("cause_id"), p.cause_id});
    }

    // Visits nodes in natural order, their deviations in display order and the causes by id, and
    // this becomes the order of the findings within each worksheet kind. A deviation without
    // causes gets its finding here; everything below a cause is left to check_cause.
    void walk_worksheet()
    {
        for (const Entry& node : s_.nodes) {
            const QString node_text = node_label(node.text);
            for (const Entry& deviation : s_.deviations.value(node.id)) {
                const Place dev_place{node.id, deviation.id, 0,
                                      node_text + QStringLiteral(" / ") + deviation.text.simplified()};
                const QList<Cause> causes = s_.causes.value(deviation.id);
                if (causes.isEmpty()) {
                    // Both texts go into one arg() call, which fills the placeholders in a single
                    // pass. With chained calls, a "%2" typed into a deviation's text would be
                    // taken for a placeholder.
                    StudyFinding f = finding(K_DEVIATION_WITHOUT_CAUSE,
                                             QStringLiteral("Deviation %1 under %2 has no cause")
                                                 .arg(quoted(deviation.text), node_text),
                                             FindingTarget::Deviation, deviation.id);
                    add_place_ids(f, {node.id, deviation.id, 0, {}});
                    add(std::move(f));
                }
                for (const Cause& cause : causes)
                    check_cause(dev_place, cause);
            }
        }
    }

    // Checks one cause and its consequences. A cause without consequences yields one finding, and
    // the loop below then has nothing to do. Otherwise each consequence is tested for a missing
    // safeguard, a missing rating and a risk that does not fall, and may appear under more than
    // one kind.
    void check_cause(const Place& dev_place, const Cause& cause)
    {
        const QList<Consequence> consequences = s_.consequences.value(cause.id);
        if (consequences.isEmpty()) {
            StudyFinding f =
                finding(K_CAUSE_WITHOUT_CONSEQUENCE,
                        QStringLiteral("Cause %1 under %2 has no consequence").arg(quoted(cause.text), dev_place.text),
                        FindingTarget::Cause, cause.id);
            add_place_ids(f, dev_place);
            // dev_place stops at the deviation, so its cause id is 0 and add_place_ids leaves it
            // out; the id has to be added by hand.
            f.ids.append({QStringLiteral("cause_id"), cause.id});
            add(std::move(f));
        }
        // Safeguards are recorded per cause, so a single one counts for all consequences of this
        // cause.
        const bool has_safeguards = !s_.safeguards.value(cause.id).isEmpty();
        const Place place{dev_place.node_id, dev_place.deviation_id, cause.id,
                          dev_place.text + QStringLiteral(" / ") + cause.text.simplified()};
        for (const Consequence& consequence : consequences) {
            const QMap<qint64, std::optional<qint64>> ratings = s_.ratings.value(consequence.id);
            // Both severities use the same category ratings and differ only in the likelihood
            // passed in: the cause's own before safeguards, the consequence's after them. Either
            // may come back empty, and the tests that need it are then skipped.
            const std::optional<Severity> before = resolve_severity(scales_, ratings, cause.likelihood);
            const std::optional<Severity> after = resolve_severity(scales_, ratings, consequence.likelihood_after);
            const QString subject = QStringLiteral("Consequence %1 under %2").arg(quoted(consequence.text), place.text);
            auto make = [&](const QString& kind, const QString& message) {
                StudyFinding f = finding(kind, message, FindingTarget::Consequence, consequence.id);
                add_place_ids(f, place);
                f.ids.append({QStringLiteral("consequence_id"), consequence.id});
                add(std::move(f));
            };
            // Applies to the two highest ranks of the scales. Here and below, arg() is called on
            // the literal before it is joined to subject, so percent signs in the user's text are
            // not read as placeholders.
            if (!has_safeguards && before && top_ranks_.contains(before->rank))
                make(K_CONSEQUENCE_WITHOUT_SAFEGUARD,
                     subject + QStringLiteral(" is %1 before safeguards and has no safeguard").arg(before->label));
            if (has_risk_ranking_) {
                const bool rated = worst_rated_level(scales_, ratings).has_value();
                const bool likely = cause.likelihood.has_value();
                // One finding covers both gaps, and its wording names the one that applies: no
                // category rating, no likelihood on the cause, or both.
                if (!rated || !likely) {
                    const QString why = !rated && !likely
                        ? QStringLiteral("has no category rating and its cause has no likelihood")
                        : !rated ? QStringLiteral("has no category rating")
                                 : QStringLiteral("has no likelihood on its cause");
                    make(K_UNRATED_CONSEQUENCE, subject + QLatin1Char(' ') + why);
                }
            }
            // An equal rank counts as not lowered: 3 before and 3 after is reported, 3 before and
            // 2 after is not. As this needs a safeguard, it cannot occur together with the
            // missing-safeguard finding for the same consequence.
            if (has_safeguards && before && after && after->rank >= before->rank)
                make(K_AFTER_NOT_LOWER,
                     subject +
                         QStringLiteral(" is %1 after safeguards, not lower than %2 before them")
                             .arg(after->label, before->label));
        }
    }

    void check_actions()
    {
        for (const Action& a : s_.actions) {
            const bool blank = a.text.trimmed().isEmpty();
            // A blank text is left out of the subject, so the sentence does not show an empty pair
            // of quotation marks after the action's label.
            const QString subject = blank ? action_label(a) : action_label(a) + QLatin1Char(' ') + quoted(a.text);
            auto make = [&](const QString& kind, const QString& message) {
                StudyFinding f = finding(kind, message, FindingTarget::Action, a.id);
                f.ids.append({QStringLiteral("action_id"), a.id});
                add(std::move(f));
            };
            const bool linked = s_.linked_actions.contains(a.id);
            // An empty action on no cause is what a workbook import leaves for a gap in its
            // numbering: one finding says so, instead of three about its missing parts.
            if (blank && !linked && !a.has_responsible && !a.has_due_date) {
                make(K_PLACEHOLDER_ACTION,
                     subject +
                         QStringLiteral(" is an empty placeholder (no text, responsible person, due date or "
                                        "cause), as a workbook import leaves for a gap in its numbering"));
                // Skips the separate tests below, of which three would otherwise apply to the same
                // empty action.
                continue;
            }
            // Missing text is reported for linked actions. A blank, unlinked action that has a due
            // date but no responsible person is no placeholder and gets two findings: no
            // responsible person, and linked to no cause.
            if (linked && blank)
                make(K_ACTION_WITHOUT_TEXT, subject + QStringLiteral(" is linked to a cause but has no text"));
            if (!a.has_responsible)
                make(K_ACTION_WITHOUT_RESPONSIBLE, subject + QStringLiteral(" has no responsible person"));
            if (!a.has_due_date)
                make(K_ACTION_WITHOUT_DUE_DATE, subject + QStringLiteral(" has no due date"));
            if (!linked)
                make(K_ACTION_UNLINKED, subject + QStringLiteral(" is linked to no cause"));
        }
    }

    // Pairs the first entry of each key with every later one under the same parent.
    void duplicates_among(const QList<Entry>& entries, const QString& table, const QString& noun, const Place& place,
                          FindingTarget target, bool target_is_parent = false)
    {
        // The values point into the caller's list, which stays unchanged for the whole loop, so
        // the entries need not be copied.
        QHash<QString, const Entry*> first;
        for (const Entry& e : entries) {
            const QString key = duplicate_key(e.text);
            if (key.isEmpty())
                continue;
            // The first entry stays in the hash when a match turns up. For three equal texts with
            // ids 5, 8 and 9 this gives the pairs 5 and 8, and 5 and 9, but not 8 and 9, so n
            // equal texts give n - 1 findings.
            const auto it = first.constFind(key);
            if (it == first.constEnd()) {
                first.insert(key, &e);
                continue;
            }
            const Entry& earlier = **it;
            QString message = QStringLiteral("%1 %2 and %3").arg(noun, quoted(earlier.text), quoted(e.text));
            if (!place.text.isEmpty())
                message += QStringLiteral(" under ") + place.text;
            // The keys are equal at this point, so the original texts are either identical or
            // differ in what duplicate_key ignores. The comparison uses the full texts, since the
            // quoted forms may have been shortened.
            message += earlier.text == e.text ? QStringLiteral(" are the same text")
                                              : QStringLiteral(" differ only in case, spaces or punctuation");
            // With target_is_parent the finding leads to the cause in place, as for safeguards and
            // review notes; record_ids still names the two entries themselves, the earlier one
            // first.
            StudyFinding f = finding(K_NEAR_DUPLICATE, message, target, target_is_parent ? place.cause_id : e.id);
            add_place_ids(f, place);
            f.table = table;
            f.record_ids = {earlier.id, e.id};
            add(std::move(f));
        }
    }

    // Compares entries with their siblings under the same parent: the same cause text under two
    // deviations is no duplicate. Nodes and participants are compared across the whole study and
    // passed with an empty Place, so their messages name no location and carry no place ids.
    void check_duplicates()
    {
        duplicates_among(s_.nodes, QStringLiteral("nodes"), QStringLiteral("Nodes"), {}, FindingTarget::Node);
        // Indexed by id because the cause links hold nothing but ids, and the texts have to be
        // looked up for every cause.
        QHash<qint64, Entry> actions;
        for (const Action& a : s_.actions)
            actions.insert(a.id, {a.id, 0, a.text});
        for (const Entry& node : s_.nodes) {
            const QString node_text = node_label(node.text);
            const Place node_place{node.id, 0, 0, node_text};
            duplicates_among(s_.deviations.value(node.id), QStringLiteral("node_deviations"),
                             QStringLiteral("Deviations"), node_place, FindingTarget::Deviation);
            duplicates_among(s_.node_notes.value(node.id), QStringLiteral("node_notes"), QStringLiteral("Node notes"),
                             node_place, FindingTarget::Node);
            for (const Entry& deviation : s_.deviations.value(node.id)) {
                const Place dev_place{node.id, deviation.id, 0,
                                      node_text + QStringLiteral(" / ") + deviation.text.simplified()};
                QList<Entry> causes;
                // Causes and consequences have types of their own, so they are turned into entries
                // before duplicates_among can compare them.
                for (const Cause& c : s_.causes.value(deviation.id))
                    causes.append({c.id, deviation.id, c.text});
                duplicates_among(causes, QStringLiteral("causes"), QStringLiteral("Causes"), dev_place,
                                 FindingTarget::Cause);
                for (const Entry& cause : causes) {
                    const Place place{node.id, deviation.id, cause.id,
                                      dev_place.text + QStringLiteral(" / ") + cause.text.simplified()};
                    QList<Entry> consequences;
                    for (const Consequence& c : s_.consequences.value(cause.id))
                        consequences.append({c.id, cause.id, c.text});
                    duplicates_among(consequences, QStringLiteral("consequences"), QStringLiteral("Consequences"),
                                     place, FindingTarget::Consequence);
                    duplicates_among(s_.safeguards.value(cause.id), QStringLiteral("safeguards"),
                                     QStringLiteral("Safeguards"), place, FindingTarget::Cause, true);
                    duplicates_among(s_.review_notes.value(cause.id), QStringLiteral("review_notes"),
                                     QStringLiteral("Review notes"), place, FindingTarget::Cause, true);
                    QList<Entry> cause_actions;
                    // Links to actions that no longer exist are passed over. Actions are compared
                    // within one cause, so two similar actions that share two causes are reported
                    // once under each.
                    for (const qint64 id : s_.cause_actions.value(cause.id))
                        if (actions.contains(id))
                            cause_actions.append(actions.value(id));
                    duplicates_among(cause_actions, QStringLiteral("actions"), QStringLiteral("Actions"), place,
                                     FindingTarget::Action);
                }
            }
        }
        duplicates_among(s_.participants, QStringLiteral("participants"), QStringLiteral("Participants"), {},
                         FindingTarget::Participant);
    }

    void check_spelling(const MisspeltPredicate& is_misspelt)
    {
        // Remembers the answer for each word across all tables, so the predicate is asked once per
        // distinct spelling. The key is case-sensitive: "Pump" and "pump" are asked separately.
        QHash<QString, bool> verdicts;
        // Produces at most one finding per table. count includes repeats while words holds each
        // spelling once: "teh" twice and "valv" once give a count of 3 and two words.
        auto count_table = [&](const QString& table, const QString& title, const QStringList& texts) {
            int count = 0;
            QSet<QString> words;
            for (const QString& text : texts) {
                for (const SpellToken& token : tokenize_spelling(text)) {
                    auto it = verdicts.find(token.word);
                    if (it == verdicts.end())
                        it = verdicts.insert(token.word, is_misspelt(token.word));
                    if (*it) {
                        ++count;
                        words.insert(token.word);
                    }
                }
            }
            if (count == 0)
                return;
            QStringList sorted(words.begin(), words.end());
            // Sorts without regard to case and settles ties by an exact comparison. The words come
            // from a set, whose order is arbitrary, so without the second step "Teh" and "teh"
            // could change places between runs.
            std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
                const int c = a.compare(b, Qt::CaseInsensitive);
                return c != 0 ? c < 0 : a < b;
            });
            // Limits the message and not the data: with 13 distinct words the sentence lists ten
            // and ends in "and 3 more", while f.words receives all 13.
            constexpr int shown = 10;
            QString listed = sorted.mid(0, shown).join(QStringLiteral(", "));
            if (sorted.size() > shown)
                listed += QStringLiteral(" and %1 more").arg(sorted.size() - shown);
            StudyFinding f =
                finding(K_MISSPELT_WORDS,
                        QStringLiteral("%1 misspelt %2 in %3: %4")
                            .arg(count)
                            .arg(count == 1 ? QStringLiteral("word") : QStringLiteral("words"), title, listed),
                        FindingTarget::None, 0);
            f.table = table;
            f.count = count;
            f.words = sorted;
            add(std::move(f));
        };
        auto texts_of = [](const QList<Entry>& entries) {
            QStringList texts;
            for (const Entry& e : entries)
                texts << e.text;
            return texts;
        };
        // Names and descriptions of the nodes are counted together, as both are stored in the
        // nodes table.
        QStringList nodes = texts_of(s_.nodes);
        for (const Entry& node : s_.nodes)
            nodes << s_.node_descriptions.value(node.id);
        QStringList deviations, causes, consequences, safeguards, review_notes, node_notes, actions;
        // Hashes are walked in arbitrary order, which does no harm here because count_table just
        // counts the words and sorts them.
        for (const auto& list : s_.deviations)
            deviations += texts_of(list);
        for (const auto& list : s_.causes)
            for (const Cause& c : list)
                causes << c.text;
        for (const auto& list : s_.consequences)
            for (const Consequence& c : list)
                consequences << c.text;
        for (const auto& list : s_.safeguards)
            safeguards += texts_of(list);
        for (const auto& list : s_.review_notes)
            review_notes += texts_of(list);
        for (const auto& list : s_.node_notes)
            node_notes += texts_of(list);
        for (const Action& a : s_.actions)
            actions << a.text;
        // The order of these calls is the order of the spelling findings. The first argument is
        // the table name kept as data, the second the wording used in the message.
        count_table(QStringLiteral("nodes"), QStringLiteral("nodes"), nodes);
        count_table(QStringLiteral("node_deviations"), QStringLiteral("deviations"), deviations);
        count_table(QStringLiteral("causes"), QStringLiteral("causes"), causes);
        count_table(QStringLiteral("consequences"), QStringLiteral("consequences"), consequences);
        count_table(QStringLiteral("safeguards"), QStringLiteral("safeguards"), safeguards);
        count_table(QStringLiteral("actions"), QStringLiteral("actions"), actions);
        count_table(QStringLiteral("review_notes"), QStringLiteral("review notes"), review_notes);
        count_table(QStringLiteral("node_notes"), QStringLiteral("node notes"), node_notes);
        count_table(QStringLiteral("general_notes"), QStringLiteral("general notes"), texts_of(s_.general_notes));
    }

    void check_attendance_and_drawings()
    {
        const Connection& c = connection_;
        // An empty stored status is shown, and counted, as the column's default "Present".
        const QString present = QStringLiteral("COALESCE(NULLIF(TRIM(status), ''), 'Present') = 'Present'");
        {
            // The null filter in the subquery is essential: in SQL, NOT IN against a list that
            // contains a null is not true for any row, so one attendance row without a participant
            // would hide every finding. Participants without attendance rows are reported as well
            // as those with some other status, and in a study without sessions that means
            // everyone.
            Query q(c,
                    QStringLiteral(
                        "SELECT id, name FROM participants WHERE id NOT IN "
                        "(SELECT participant_id FROM session_attendance WHERE participant_id IS NOT NULL AND ") +
                        present + QStringLiteral(") ORDER BY id"));
            while (q.next()) {
                const qint64 id = q.int64(0);
                const QString name = q.opt_text(1).value_or(QString());
                StudyFinding f =
                    finding(K_PARTICIPANT_NEVER_PRESENT,
                            QStringLiteral("Participant %1 is not marked present at any session")
                                .arg(name.trimmed().isEmpty() ? QStringLiteral("without a name") : quoted(name)),
                            FindingTarget::Participant, id);
                f.ids.append({QStringLiteral("participant_id"), id});
                add(std::move(f));
            }
        }
        {
            // The same test from the other side: a session is reported when it has no attendance
            // rows or when none of them counts as present.
            Query q(c,
                    QStringLiteral("SELECT id, date, start_time, venue FROM sessions WHERE id NOT IN "
                                   "(SELECT session_id FROM session_attendance WHERE session_id IS NOT NULL AND ") +
                        present + QStringLiteral(") ORDER BY id"));
            while (q.next()) {
                const qint64 id = q.int64(0);
                QStringList said;
                // Columns 1 and 2 are the date and the start time, and blank ones are dropped. If
                // both are blank the label falls back to the session's id; the venue, where given,
                // is added in either case.
                for (int column : {1, 2})
                    if (const QString v = q.opt_text(column).value_or(QString()).trimmed(); !v.isEmpty())
                        said << v;
                QString label = said.isEmpty() ? QStringLiteral("Session %1").arg(id)
                                               : QStringLiteral("Session of ") + said.join(QLatin1Char(' '));
                if (const QString venue = q.opt_text(3).value_or(QString()).trimmed(); !venue.isEmpty())
                    label += QStringLiteral(" at ") + venue;
                StudyFinding f =
                    finding(K_SESSION_WITHOUT_ATTENDANCE, label + QStringLiteral(" has nobody marked present"),
                            FindingTarget::Session, id);
                f.ids.append({QStringLiteral("session_id"), id});
                add(std::move(f));
            }
        }
        {
            // A drawing linked to at least one node is left out. Here too the null filter keeps a
            // link row without a drawing from emptying the result.
            Query q(c,
                    QStringLiteral("SELECT id, drawing_number, revision, title FROM drawings WHERE id NOT IN "
                                   "(SELECT drawing_id FROM node_drawings WHERE drawing_id IS NOT NULL) "
                                   "ORDER BY display_order, id"));
            while (q.next()) {
                const qint64 id = q.int64(0);
                QString label = QStringLiteral("Drawing ") + quoted(q.opt_text(1).value_or(QString()));
                if (const QString rev = q.opt_text(2).value_or(QString()).trimmed(); !rev.isEmpty())
                    label += QStringLiteral(" Rev ") + rev;
                StudyFinding f = finding(K_DRAWING_UNLINKED, label + QStringLiteral(" is linked to no node"),
                                         FindingTarget::Drawing, id);
                f.ids.append({QStringLiteral("drawing_id"), id});
                add(std::move(f));
            }
        }
    }

    const Connection& connection_;
    const Study& s_;
    const RiskScales& scales_;
    // Set once in the constructor and only read afterwards, as is has_risk_ranking_.
    QSet<qint64> top_ranks_;
    bool has_risk_ranking_ = false;
    QHash<QString, QList<StudyFinding>> found_;
};

} // namespace

// The list doubles as a filter, because run() collects findings by going through it. A new kind
// has to be added here, or its findings are left out of the result; it also needs a heading in
// study_finding_kind_title.
const QStringList& study_finding_kinds()
{
    static const QStringList kinds{
        K_DEVIATION_WITHOUT_CAUSE,
        K_CAUSE_WITHOUT_CONSEQUENCE,
        K_CONSEQUENCE_WITHOUT_SAFEGUARD,
        K_UNRATED_CONSEQUENCE,
        K_AFTER_NOT_LOWER,
        K_ACTION_WITHOUT_TEXT,
        K_ACTION_WITHOUT_RESPONSIBLE,
        K_ACTION_WITHOUT_DUE_DATE,
        K_ACTION_UNLINKED,
        K_PLACEHOLDER_ACTION,
        K_NEAR_DUPLICATE,
        K_MISSPELT_WORDS,
        K_PARTICIPANT_NEVER_PRESENT,
        K_SESSION_WITHOUT_ATTENDANCE,
        K_DRAWING_UNLINKED,
    };
    return kinds;
}

QString study_finding_kind_title(const QString& kind)
{
    static const QHash<QString, QString> titles{
        {K_DEVIATION_WITHOUT_CAUSE, QStringLiteral("Deviations without causes")},
        {K_CAUSE_WITHOUT_CONSEQUENCE, QStringLiteral("Causes without consequences")},
        {K_CONSEQUENCE_WITHOUT_SAFEGUARD, QStringLiteral("High-risk consequences without safeguards")},
        {K_UNRATED_CONSEQUENCE, QStringLiteral("Unrated consequences")},
        {K_AFTER_NOT_LOWER, QStringLiteral("Risk not lowered by safeguards")},
        {K_ACTION_WITHOUT_TEXT, QStringLiteral("Actions without text")},
        {K_ACTION_WITHOUT_RESPONSIBLE, QStringLiteral("Actions without a responsible person")},
        {K_ACTION_WITHOUT_DUE_DATE, QStringLiteral("Actions without a due date")},
        {K_ACTION_UNLINKED, QStringLiteral("Actions linked to no cause")},
        {K_PLACEHOLDER_ACTION, QStringLiteral("Empty placeholder actions")},
        {K_NEAR_DUPLICATE, QStringLiteral("Near-duplicate entries")},
        {K_MISSPELT_WORDS, QStringLiteral("Misspelt words")},
        {K_PARTICIPANT_NEVER_PRESENT, QStringLiteral("Participants never present")},
        {K_SESSION_WITHOUT_ATTENDANCE, QStringLiteral("Sessions without attendance")},
        {K_DRAWING_UNLINKED, QStringLiteral("Drawings linked to no node")},
    };
    // A kind without a title is returned as it is, so a missing heading shows up as the raw key
    // and not as an empty string.
    return titles.value(kind, kind);
}

// The study and the scales are local variables that live until run() has returned, as the Checker
// refers to them without copying. The findings hold their own strings and ids, so they remain
// valid afterwards.
QList<StudyFinding> check_study(const Connection& project, const MisspeltPredicate& is_misspelt)
{
    const Study study = read_study(project);
    const RiskScales scales = load_risk_scales(project);
    Checker checker(project, study, scales);
    return checker.run(is_misspelt);
}

// Writes one object per finding, in the order given. The target and its id are not written; a
// reader finds the record through the id keys instead.
QJsonArray study_findings_json(const QList<StudyFinding>& findings)
{
    QJsonArray array;
    for (const StudyFinding& f : findings) {
        QJsonObject o;
        o.insert(QStringLiteral("kind"), f.kind);
        o.insert(QStringLiteral("message"), f.message);
        // The ids become keys of the object itself: a finding on a consequence carries node_id,
        // deviation_id, cause_id and consequence_id next to kind and message.
        for (const auto& [key, id] : f.ids)
            o.insert(key, id);
        // The table is needed to make sense of "ids", which holds the two record ids with the
        // earlier entry first. The place ids above say where the pair stands, not which records it
        // consists of.
        if (f.kind == K_NEAR_DUPLICATE) {
            o.insert(QStringLiteral("table"), f.table);
            QJsonArray ids;
            for (const qint64 id : f.record_ids)
                ids.append(id);
            o.insert(QStringLiteral("ids"), ids);
        }
        // Gives the full sorted list of words, including those the message sums up as "and n
        // more". count can exceed the length of the list, since it includes repeats.
        if (f.kind == K_MISSPELT_WORDS) {
            o.insert(QStringLiteral("table"), f.table);
            o.insert(QStringLiteral("count"), f.count);
            o.insert(QStringLiteral("words"), QJsonArray::fromStringList(f.words));
        }
        array.append(o);
    }
    return array;
}

} // namespace tolvane

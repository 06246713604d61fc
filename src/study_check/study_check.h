#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace tolvane {

class Connection;

// The record a finding is about, so that a screen can open the page that owns it.
enum class FindingTarget { None, Node, Deviation, Cause, Consequence, Action, Participant, Session, Drawing };

// One thing a reviewer of the study would flag.
struct StudyFinding
{
    QString kind; // stable key, e.g. "cause_without_consequence"
    QString message; // one plain sentence
    // The ids the finding concerns, as (JSON key, id) in a fixed order, e.g. {"node_id", 3}.
    QList<std::pair<QString, qint64>> ids;
    FindingTarget target = FindingTarget::None;
    qint64 target_id = 0;
    // Near duplicates: the table and the two records; misspelt words: the table, the count of
    // misspelt occurrences and the distinct words.
    QString table;
    QList<qint64> record_ids;
    int count = 0;
    QStringList words;

    bool operator==(const StudyFinding&) const = default;
};

// The finding kinds in the order the check reports them.
const QStringList& study_finding_kinds();
// A short heading for a kind, for the panel ("Deviations without causes").
QString study_finding_kind_title(const QString& kind);

// Tells whether a word is misspelt; the check asks once per distinct word.
using MisspeltPredicate = std::function<bool(const QString& word)>;

// Reads the whole study and lists its findings, kind by kind, each kind in worksheet order (nodes in
// natural order, deviations in display order, the rest as stored). Reads only; raises DbError when
// the file cannot be read. Without a predicate there is no spelling check.
QList<StudyFinding> check_study(const Connection& project, const MisspeltPredicate& is_misspelt = {});

// The findings as the command line prints them with --json: one object per finding with its kind,
// message and ids (plus table, count and words where they apply).
QJsonArray study_findings_json(const QList<StudyFinding>& findings);

} // namespace tolvane

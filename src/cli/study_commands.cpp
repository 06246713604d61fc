/*
 * Implements the two read-only study commands, one listing findings and one listing text matches.
 * Both strip the JSON switch, check the argument count, then pass the file through open_study and
 * vet_study before the check or the search index reads the connection. Results go to `out`, while
 * usage, refusals and warnings go to `err`, so that JSON on `out` stays parseable. A
 * std::exception raised after the arguments are accepted becomes one line on `err` and exit code
 * 1.
 */
#include "study_commands.h"

#include "study_file.h"

#include "core/connection.h"
#include "core/db_operations/settings.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/version.h"
#include "search/study_search.h"
#include "spellcheck/engine/spell_engine.h"
#include "study_check/study_check.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <optional>

namespace tolvane::cli {

namespace {

const char* const CHECK_USAGE = "Usage: tolvane-cli check-study STUDY.db [--json]\n";
const char* const SEARCH_USAGE = "Usage: tolvane-cli search STUDY.db TEXT [--json]\n";

} // namespace

int command_check_study(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList rest = arguments;
    // The switch may stand anywhere and may be repeated: `--json a.db` and `a.db --json` both
    // leave one argument.
    const bool json = rest.removeAll(QStringLiteral("--json")) > 0;
    // A leading dash means an unknown option, which must not be taken for a file name.
    if (rest.size() != 1 || rest.first().startsWith(QLatin1Char('-'))) {
        err << CHECK_USAGE;
        return 2;
    }
    const QString file = rest.first();
    try {
        std::optional<Connection> project = open_study(file, StudyAccess::Read, QStringLiteral("Cannot read"), err);
        // Whichever call refused has already written the reason, so nothing is added here.
        if (!project || !vet_study(*project, file, StudyAccess::Read, QStringLiteral("Cannot read"), err))
            return 1;
        // The user's own dictionary lives in the main database; it is read, never created here.
        // Without the word list the engine could only log its absence, into a file opened read-only.
        const SpellEngine::Sources sources = SpellEngine::Sources::standard();
        const bool have_words = std::any_of(sources.frequency_files.begin(), sources.frequency_files.end(),
                                            [](const QString& f) { return QFileInfo(f).isFile(); });
        // Stays a closed connection when there is no word list or no main database. Declared
        // before the engine, so it is destroyed after it.
        Connection main;
        if (have_words && QFileInfo(main_db_path()).isFile())
            main = Connection::open(main_db_path(), Connection::OpenMode::ReadOnly);
        SpellEngine engine(main, sources);
        MisspeltPredicate misspelt;
        if (have_words)
            engine.wait_for_dictionaries();
        // A word file can exist and still fail to load, hence the second test after the wait. The
        // lambda holds the engine by reference, so the engine must outlive check_study.
        if (have_words && engine.is_loaded())
            misspelt = [&engine](const QString& word) { return engine.is_misspelled(word); };
        else
            err << "Spelling not checked: the spelling dictionary is not installed\n";
        const QList<StudyFinding> findings = check_study(*project, misspelt);
        project->close();
        if (json) {
            out << QString::fromUtf8(QJsonDocument(study_findings_json(findings)).toJson(QJsonDocument::Indented));
            return 0;
        }
        QString kind;
        for (const StudyFinding& f : findings) {
            // A heading is written whenever the kind differs from the previous finding, but the
            // count runs over the whole list. This relies on findings of one kind standing
            // together: kinds A, A, B give "A (2)" and then "B (1)".
            if (f.kind != kind) {
                kind = f.kind;
                const auto n = std::count_if(findings.begin(), findings.end(),
                                             [&](const StudyFinding& g) { return g.kind == kind; });
                out << study_finding_kind_title(kind) << " (" << n << ")\n";
            }
            out << "  " << f.message << "\n";
        }
        out << (findings.isEmpty() ? QStringLiteral("No findings") : QStringLiteral("%1 findings").arg(findings.size()))
            << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << "Cannot check " << file << ": " << error_text(e) << "\n";
        return 1;
    }
}

int command_search(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList rest = arguments;
    const bool json = rest.removeAll(QStringLiteral("--json")) > 0;
    // Only the file is tested for a dash, so a search text such as "-5" is accepted.
    if (rest.size() != 2 || rest.first().startsWith(QLatin1Char('-'))) {
        err << SEARCH_USAGE;
        return 2;
    }
    const QString file = rest.at(0);
    try {
        std::optional<Connection> project = open_study(file, StudyAccess::Read, QStringLiteral("Cannot read"), err);
        if (!project || !vet_study(*project, file, StudyAccess::Read, QStringLiteral("Cannot read"), err))
            return 1;
        // The index keeps what it needs in memory, which lets the study be closed before the
        // search runs.
        const StudySearchIndex index = StudySearchIndex::load(*project);
        project->close();
        const QList<SearchHit> hits = index.search(rest.at(1));
        if (json) {
            out << QString::fromUtf8(QJsonDocument(search_hits_json(hits)).toJson(QJsonDocument::Indented));
            return 0;
        }
        for (const SearchHit& hit : hits) {
            // A hit may have a node, a deviation, both or neither; the brackets appear only when
            // there is something to put in them.
            QStringList where;
            if (hit.node)
                where << *hit.node;
            if (hit.deviation)
                where << *hit.deviation;
            out << hit.table << " " << hit.id;
            if (!where.isEmpty())
                out << " [" << where.join(QStringLiteral(" / ")) << "]";
            // simplified() folds line breaks and runs of spaces, which keeps each hit on one line.
            out << ": " << hit.text.simplified() << "\n";
        }
        out << hits.size() << (hits.size() == 1 ? " match\n" : " matches\n");
        return 0;
    } catch (const std::exception& e) {
        err << "Cannot search " << file << ": " << error_text(e) << "\n";
        return 1;
    }
}

} // namespace tolvane::cli

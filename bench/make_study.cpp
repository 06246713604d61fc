// Writes a project file of study size for the review benchmarks: nodes with deviations, causes,
// consequences, safeguards, actions and notes, every cause and consequence ranked against the
// "Default Risk Matrix" copied from a main database made in a temporary data folder.
//   make_study OUTPUT.db [--nodes 200] [--deviations 12] [--causes 4] [--consequences 3]
//                        [--safeguards 3] [--seed 1] [--participants 8] [--sessions 4]
//                        [--closeouts 500] [--drawings 2]
// The team, the sessions with everyone's attendance, closeout records for the first actions, node
// drawings (numbers only, no PDFs), notes and the project's details make every report of the
// Reports page meaningful on the file.
// Texts come from phrase lists combined with each node's own equipment tags, so that, as in a real
// study, some texts recur all over the file and most recur only within a node.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/db_setup.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

using namespace tolvane;

namespace {

// {P} pump, {V} vessel, {FV}/{LV}/{PV} control valves, {E} exchanger, {T} transmitter: the node's tags.
const char* const CAUSES[] = {
    "{FV} fails closed",
    "{FV} fails open",
    "{LV} fails open, draining {V}",
    "{P} trips on loss of power",
    "Blocked outlet downstream of {V}",
    "Loss of cooling water to {E}",
    "{PV} controller malfunction",
    "Tube rupture in {E}",
    "External fire near {V}",
    "{T} reads low, control valve opens fully",
    "Manual isolation valve on {P} discharge left closed after maintenance",
    "Loss of instrument air",
    "Upstream pressure surge",
    "Incorrect line-up during start-up",
    "Loss of power supply",
    "Hydrate formation in the line",
    "Operator error during sampling",
    "Corrosion of piping",
};

// Six of these twelve carry a tag and differ from node to node; the other six read the same
// wherever they are drawn.
const char* const CONSEQUENCES[] = {
    "Overpressure of {V} above design pressure, potential loss of containment",
    "{P} runs dry, seal damage and possible leak of hydrocarbons",
    "Liquid carry-over from {V} to downstream equipment",
    "Gas blow-by through {LV} to the low-pressure system",
    "High temperature downstream of {E}, degradation of product",
    "Reverse flow through {P} when stopped",
    "Release of flammable gas to atmosphere, potential fire or explosion",
    "Production loss until the unit is restarted",
    "Off-specification product sent to storage",
    "Operator exposure to hazardous material",
    "Damage to equipment with extended shutdown",
    "Environmental release to the drain system",
};

// pick takes the length from the array's type, so a phrase can be added without further changes,
// but the same seed then gives other texts.
const char* const SAFEGUARDS[] = {
    "PSV on {V} sized for blocked outlet",
    "High pressure alarm on {T}",
    "High-high level trip closes {FV}",
    "Low flow trip stops {P}",
    "Non-return valve on {P} discharge",
    "Temperature alarm downstream of {E}",
    "Operator rounds every shift",
    "Gas detection and ESD system",
    "Permit to work and isolation procedure",
    "Design pressure of downstream piping exceeds maximum source pressure",
    "Fire and gas detection with deluge",
    "Bunded area draining to closed drain",
};

// Each of these carries a tag, so two nodes never share an action text.
const char* const ACTIONS[] = {
    "Confirm that the PSV on {V} is sized for the blocked outlet case and update the relief study",
    "Review the set point of the high pressure alarm on {T} against the design pressure",
    "Consider an independent high-high level trip on {V}",
    "Verify the fail position of {FV} and record it in the cause and effect chart",
    "Add a low flow trip on {P} to protect against dry running",
    "Check the cooling water supply to {E} for a single failure point",
    "Update the start-up procedure to include a line-up check of {P}",
    "Assess whether a non-return valve is needed on the discharge of {P}",
};

// Two of the four have no tag, so about half of the notes on causes repeat across the file.
const char* const NOTES[] = {
    "Discussed with operations; scenario considered credible.",
    "Refer to the relief study for {V}.",
    "Vendor data for {P} to be confirmed.",
    "No further discussion.",
};

// Draws a phrase and fills in the tags of `node`. Each call advances `random`, so adding, dropping
// or moving a call changes the texts and levels drawn after it.
template <std::size_t N>
QString pick(std::mt19937& random, const char* const (&phrases)[N], int node)
{
    // Both bounds are included, hence N - 1.
    std::uniform_int_distribution<std::size_t> which(0, N - 1);
    QString text = QString::fromLatin1(phrases[which(random)]);
    // Pads to three digits: node 7 becomes 007 and its pump P-007A. Node 1000 keeps its four
    // digits, so tags stay distinct.
    const QString n = QStringLiteral("%1").arg(node, 3, 10, QLatin1Char('0'));
    // The braces are part of what is searched for, so {V} does not match inside {FV}, {LV} or
    // {PV}, and the order of the replacements does not matter.
    text.replace(QStringLiteral("{P}"), QStringLiteral("P-%1A").arg(n));
    text.replace(QStringLiteral("{V}"), QStringLiteral("V-%1").arg(n));
    text.replace(QStringLiteral("{FV}"), QStringLiteral("FV-%1").arg(n));
    text.replace(QStringLiteral("{LV}"), QStringLiteral("LV-%1").arg(n));
    text.replace(QStringLiteral("{PV}"), QStringLiteral("PV-%1").arg(n));
    text.replace(QStringLiteral("{E}"), QStringLiteral("E-%1").arg(n));
    text.replace(QStringLiteral("{T}"), QStringLiteral("PT-%1").arg(n));
    return text;
}

// Sixteen names, taken in order and from the start again when they run out: the default of 12 ends
// with "Contamination", and 20 would repeat the first four.
const char* const DEVIATIONS[] = {"No Flow",          "More Flow",        "Less Flow",       "Reverse Flow",
                                  "More Pressure",    "Less Pressure",    "More Temperature", "Less Temperature",
                                  "More Level",       "Less Level",       "Composition Change", "Contamination",
                                  "Start-up",         "Shutdown",         "Maintenance",     "Loss of Utilities"};

// The data layer logs a failure and gives null; a study with holes would measure nothing useful.
qint64 must(const std::optional<qint64>& id, const char* what)
{
    if (!id) {
        std::fprintf(stderr, "failed to insert a %s (see the project's error log)\n", what);
        // Calls to this function come after the transaction has begun and before its commit, so
        // ending here leaves no partly filled study behind.
        std::exit(1);
    }
    return *id;
}

// Zero is accepted, so a part of the study can be left out. Negative numbers and text such as
// "12x" end the program with code 2, before the output file is touched.
int option_int(const QCommandLineParser& parser, const QString& name)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < 0) {
        std::fprintf(stderr, "--%s needs a whole number\n", qPrintable(name));
        std::exit(2);
    }
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a study-size project file for the review benchmarks."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The project file to write (replaced)."));
    // Declares an option whose name also serves as its help text. Defaults are given as text
    // because the parser stores them so, and option_int reads them like typed values.
    const auto number = [&](const char* name, const char* fallback) {
        parser.addOption({QString::fromLatin1(name), QString::fromLatin1(name), QStringLiteral("n"),
                          QString::fromLatin1(fallback)});
    };
    number("nodes", "200");
    number("deviations", "12");
    number("causes", "4");
    number("consequences", "3");
    number("safeguards", "3");
    number("seed", "1");
    number("participants", "8");
    number("sessions", "4");
    number("closeouts", "500");
    number("drawings", "2");
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    const QString output = parser.positionalArguments().first();
    const int nodes = option_int(parser, QStringLiteral("nodes"));
    const int deviations = option_int(parser, QStringLiteral("deviations"));
    const int causes = option_int(parser, QStringLiteral("causes"));
    const int consequences = option_int(parser, QStringLiteral("consequences"));
    const int safeguards = option_int(parser, QStringLiteral("safeguards"));
    // The same seed and counts repeat the same draws, so studies can be made again for a later
    // comparison. The generator's numbers are fixed by the C++ standard but the distributions' are
    // not, so another standard library may give other texts.
    std::mt19937 random(static_cast<std::mt19937::result_type>(option_int(parser, QStringLiteral("seed"))));
    const int participants = option_int(parser, QStringLiteral("participants"));
    const int sessions = option_int(parser, QStringLiteral("sessions"));
    const int closeouts = option_int(parser, QStringLiteral("closeouts"));
    const int drawings_per_node = option_int(parser, QStringLiteral("drawings"));

    QElapsedTimer timer;
    timer.start();
    // The main database (with its default risk matrix) lives only as long as this run.
    QTemporaryDir data_dir;
    if (!data_dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    QDir(data_dir.path()).mkpath(QStringLiteral("data"));
    // Has to come before setup_main_database, so that the main database is made in the temporary
    // folder and not in the user's own data.
    set_data_root(data_dir.path());
    Connection main = setup_main_database(QString::fromLatin1(VERSION));
    if (main.is_null()) {
        std::fprintf(stderr, "cannot set up the main database\n");
        return 1;
    }
    // The matrix is found by its name, and its id is valid in the main database only.
    std::optional<qint64> matrix;
    for (const RiskRankingList& list : get_risk_ranking_lists(main))
        if (list.name == QStringLiteral("Default Risk Matrix"))
            matrix = list.id;
    if (!matrix) {
        std::fprintf(stderr, "the main database has no Default Risk Matrix\n");
        return 1;
    }

    // Removes an earlier study first, so that its rows do not mix with the new ones. A file that
    // does not exist is no error here.
    QFile::remove(output);
    // Declared outside the try block because the rest of main works on it.
    Connection project;
    try {
        project = open_project_file(output, {});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(output), e.what());
        return 1;
    }
    // The copy has an id of its own in the project. Levels and categories below are read from the
    // project with *list; *matrix would point into the wrong database.
    const std::optional<qint64> list = copy_risk_ranking_to_project(*matrix, main, project);
    if (!list) {
        std::fprintf(stderr, "cannot copy the risk matrix into the project\n");
        return 1;
    }
    QList<qint64> likelihoods;
    for (const RiskLevel& level : get_risk_levels(project, QString::fromLatin1(RISK_LIKELIHOOD_LEVELS), *list))
        likelihoods << level.id;
    QList<qint64> consequence_levels;
    for (const RiskLevel& level : get_risk_levels(project, QString::fromLatin1(RISK_CONSEQUENCE_LEVELS), *list))
        consequence_levels << level.id;
    const QList<RiskCategory> categories = get_risk_criteria_categories(project, *list);
    // One level in six stays unrated, as in a study still being worked through.
    const auto level_or_none = [&](const QList<qint64>& levels) -> std::optional<qint64> {
        // The bound is included and lies past the last index: five levels give draws from 0 to 6,
        // of which 5 and 6 mean "no level". An empty list draws 0 and also gives none.
        std::uniform_int_distribution<int> which(0, static_cast<int>(levels.size()) * 6 / 5);
        const int index = which(random);
        if (levels.isEmpty() || index >= levels.size())
            return std::nullopt;
        return levels.at(index);
    };

    // One transaction for the whole file: the data layer's statements join it.
    Transaction transaction(project);
    ProjectInfo info;
    info.project_number = QStringLiteral("P-24017");
    info.project_name = QStringLiteral("Gas Compression Upgrade");
    info.description = QStringLiteral("Upgrade of the gas compression train and its utilities.");
    info.location = QStringLiteral("North Field");
    info.facility = QStringLiteral("Central Processing Facility");
    info.review_type = QStringLiteral("HAZOP");
    info.minutes_doc_number = QStringLiteral("MIN-004");
    if (!update_project_info(project, info)) {
        std::fprintf(stderr, "cannot store the project details\n");
        return 1;
    }
    const char* const ROLES[] = {"Facilitator", "Scribe", "Process Engineer", "Operations Supervisor",
                                 "Instrument Engineer", "Mechanical Engineer", "HSE Advisor", "Client Representative"};
    // Ids in order of creation; responsible persons and closeout signatories are picked from it by
    // position.
    QList<qint64> team;
    // Roles start again after the eighth, so participant 9 is a Facilitator once more. Numbers 3,
    // 6, 9 and so on belong to the client's company.
    for (int p = 1; p <= participants; ++p)
        team << must(insert_participant(project, QStringLiteral("Participant %1").arg(p),
                                        QString::fromLatin1(ROLES[(p - 1) % std::size(ROLES)]),
                                        p % 3 == 0 ? QStringLiteral("Client Co.") : QStringLiteral("Consultancy Ltd"),
                                        QStringLiteral("participant%1@example.com").arg(p),
                                        QStringLiteral("+44 20 7946 %1").arg(p, 4, 10, QLatin1Char('0'))),
                     "participant");
    // Session 1 falls on 2026-03-02 in Conference Room 2 and session 2 on the next day in Room 1;
    // the rooms keep alternating.
    for (int d = 1; d <= sessions; ++d) {
        const qint64 session = must(insert_session(project, QStringLiteral("2026-03-%1").arg(d + 1, 2, 10, QLatin1Char('0')),
                                                   QStringLiteral("08:30"), QStringLiteral("16:30"),
                                                   QStringLiteral("Conference Room %1").arg(1 + d % 2)),
                                    "session");
        // Everyone but one attends; the last one has no record and counts as absent.
        for (qsizetype p = 0; p + 1 < team.size(); ++p)
            must(insert_attendance(project, session, team[p], QString::fromLatin1(ATTENDANCE_PRESENT),
                                   p % 4 == 3 ? QStringLiteral("Remote") : QString::fromLatin1(ATTENDANCE_IN_PERSON),
                                   p % 5 == 4 ? QStringLiteral("Part time") : QString::fromLatin1(ATTENDANCE_FULL_TIME)),
                 "attendance");
    }
    for (const char* note : {"The review was held against the design basis of revision B.",
                             "Actions are to be closed out before the pre-start-up safety review."})
        must(insert_general_note(project, QString::fromLatin1(note)), "general note");
    // The fields go by position. Revision A leaves the last two empty, while revision 0 below
    // fills them with the client and a date, so the file has both kinds.
    must(insert_minutes_rev(project, {QStringLiteral("A"), QStringLiteral("Issued for review"), QStringLiteral("P1"),
                                      QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("2026-03-20"), {}, {}}),
         "revision");
    must(insert_minutes_rev(project, {QStringLiteral("0"), QStringLiteral("Issued for use"), QStringLiteral("P1"),
                                      QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("2026-04-02"),
                                      QStringLiteral("Client"), QStringLiteral("2026-04-09")}),
         "revision");
    // Gathers the actions of all nodes in order of creation; the closeout loop at the end works
    // from its front.
    QList<qint64> actions;
    qint64 rows = 0;
    for (int n = 1; n <= nodes; ++n) {
        // The first arg fills %1 and the second all three %2, so node 7 names V-007, P-007A and
        // E-007, the same tags that pick puts into its texts.
        const qint64 node =
            must(insert_node(project, QStringLiteral("Node %1").arg(n),
                             QStringLiteral("Node %1: vessel V-%2 with pump P-%2A and exchanger E-%2.")
                                 .arg(n)
                                 .arg(n, 3, 10, QLatin1Char('0'))),
                 "node");
        // A drawing is stored as a record of its own and then linked to the node. Node 7 gets
        // PID-007-1 and PID-007-2 by default.
        for (int k = 1; k <= drawings_per_node; ++k) {
            const qint64 drawing = must(insert_drawing(project, QStringLiteral("PID-%1-%2").arg(n, 3, 10, QLatin1Char('0')).arg(k),
                                                       QStringLiteral("B"), QStringLiteral("Node %1 sheet %2").arg(n).arg(k)),
                                        "drawing");
            insert_node_drawing(project, node, drawing);
        }
        insert_node_note(project, node, QStringLiteral("Node %1 reviewed with the full team.").arg(n));
        for (int d = 0; d < deviations; ++d)
            must(insert_node_deviation(project, node, QString::fromLatin1(DEVIATIONS[d % std::size(DEVIATIONS)])),
                 "deviation");
        // Reads the deviations back from the project to get their ids, as the loop above does not
        // keep them.
        for (const NodeDeviation& deviation : get_node_deviations(project, node)) {
            for (int c = 0; c < causes; ++c) {
                const qint64 cause = must(insert_cause(project, deviation.id, pick(random, CAUSES, n)), "cause");
                // An empty level is passed on too: it stands for a cause that is not yet rated.
                update_cause_likelihood(project, cause, level_or_none(likelihoods));
                for (int k = 0; k < consequences; ++k) {
                    const qint64 consequence =
                        must(insert_consequence(project, cause, pick(random, CONSEQUENCES, n)), "consequence");
                    // Each category has its own draw, so one consequence can be rated in some
                    // categories and not in others. Without a level, no rating is stored.
                    for (const RiskCategory& category : categories)
                        if (const auto level = level_or_none(consequence_levels))
                            set_consequence_category_rating(project, consequence, category.id, level);
                    // Drawn from the likelihood levels, independently of the cause's own
                    // likelihood above.
                    update_consequence_likelihood_after(project, consequence, level_or_none(likelihoods));
                }
                // Safeguards hang on the cause, so their number does not grow with the
                // consequences.
                for (int k = 0; k < safeguards; ++k)
                    insert_safeguard(project, cause, pick(random, SAFEGUARDS, n));
                // One action per cause makes 200 x 12 x 4 = 9,600 by default, far more than the
                // 500 closeouts.
                const qint64 action = must(insert_action(project, pick(random, ACTIONS, n)), "action");
                actions << action;
                // Goes round the team. The action is already in the list, so with eight members
                // the first goes to team[1] and the eighth to team[0]. The test for an empty team
                // prevents a division by zero.
                if (!team.isEmpty())
                    update_action_responsible(project, action, team[actions.size() % team.size()]);
                update_action_due_date(project, action, QStringLiteral("2026-06-30"));
                // insert_action was given only a text; this link is what ties the action to its
                // cause.
                link_action_to_cause(project, cause, action);
                insert_note_for_cause(project, cause, pick(random, NOTES, n));
                // The cause, its action and its note make 3. With 3 consequences and 3 safeguards
                // that is 9 per cause, or 86,400 for the default 9,600 causes.
                rows += 3 + consequences + safeguards;
            }
        }
    }
    // The second bound lets --closeouts exceed the number of actions; each action then has one.
    for (int k = 0; k < closeouts && k < actions.size(); ++k) {
        CloseoutValues values;
        values.doc_number = QStringLiteral("CO-%1").arg(k + 1, 4, 10, QLatin1Char('0'));
        values.revision = QStringLiteral("A");
        values.response = QStringLiteral("The recommendation was reviewed with operations and implemented as "
                                         "described in the attached evidence.");
        // The four signatories are four different people, so a smaller team leaves these ids as
        // they were, and the closeout is stored without them.
        if (team.size() >= 4) {
            values.originator_id = team[0];
            values.reviewer_id = team[1];
            values.approver_id = team[2];
            values.client_approver_id = team[3];
        }
        const qint64 closeout = must(upsert_action_closeout(project, actions[k], values), "closeout");
        insert_closeout_note(project, closeout, QStringLiteral("Verified on site."));
    }
    // Makes the rows inserted since the transaction began permanent together; it has to come
    // before the project is closed.
    transaction.commit();
    project.close();
    // Closed before data_dir goes out of scope and removes the folder that holds this database.
    main.close();
    // The time includes setting up the temporary main database and the commit, since the timer
    // started before both.
    std::printf("wrote %s: %d nodes x %d deviations x %d causes (%lld worksheet rows) in %.1f s\n",
                qPrintable(output), nodes, deviations, causes, static_cast<long long>(rows),
                static_cast<double>(timer.elapsed()) / 1000.0);
    return 0;
}

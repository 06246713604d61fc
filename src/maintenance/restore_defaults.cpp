/*
 * Puts chosen default content from a parsed seed asset back into the database, and builds the
 * texts that describe this before and after. The restore first derives the lists and the client it
 * needs from the seed blocks, then deletes and reinserts rows inside one transaction that is
 * committed last. Review types are the exception: they are only added, and existing ones stay. The
 * confirmation text runs the same asset readers against the current database without writing, so a
 * change to what the restore deletes has to be repeated there. The summary text works only from
 * the counts the restore returns.
 */
#include "maintenance/restore_defaults.h"

#include "core/connection.h"
#include "core/error_log.h"
#include "core/risk_defaults.h"

#include <algorithm>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("seed_restore");
const QString REVIEW_TYPES = QStringLiteral("review_types");
// Serves both as a block name in the asset and as the table name compared in run_seed_statement,
// which lowercases first, so it has to stay in lower case. The same holds for the two names below.
const QString DEVIATION_LISTS = QStringLiteral("deviation_lists");
const QString DEVIATIONS = QStringLiteral("deviations");
const QString CLIENTS = QStringLiteral("clients");
const QString FALLBACK_CLIENT_NAME = QStringLiteral("NimboE");

// The asset's client: the first statement of its block.
struct SeedClient
{
    // Points into the SeedBlocks passed to seed_client and owns nothing, so those blocks must
    // outlive this struct.
    const SeedStatement* statement = nullptr;
    qint64 id = 0;
    std::optional<QString> guid;
    QString short_name;
};

// Finds the value by column name, ignoring case, so these columns may stand anywhere in the
// statement. A missing column and a NULL both give none. The index found in columns also fits
// values, because the parser refuses a statement whose two counts differ.
std::optional<QString> column_text(const SeedStatement& statement, const char* column)
{
    for (qsizetype i = 0; i < statement.columns.size(); ++i)
        if (statement.columns.at(i).compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return statement.values.at(i).text();
    return std::nullopt;
}

// An asset without client statements gives none, and the restore then leaves the clients table
// alone. Only the first statement of the block is used.
std::optional<SeedClient> seed_client(const SeedBlocks& blocks)
{
    const QList<SeedStatement> statements = blocks.value(CLIENTS);
    if (statements.isEmpty())
        return std::nullopt;
    // Refers to the statement inside blocks, not to the one in the local copy above, because its
    // address is returned and the copy ends with this function.
    const SeedStatement& first = blocks.find(CLIENTS)->first();
    // The id and guid are read below as the first and last values, so their columns are checked to
    // be exactly there.
    require_seed_column(first, 0, "id");
    require_seed_column(first, first.columns.size() - 1, "guid");
    const std::optional<qint64> id = first.values.first().integer();
    if (!id)
        throw SeedFormatError(QStringLiteral("Malformed seed statement (line %1: a "
                                             "client needs its id first): %2")
                                  .arg(first.line)
                                  .arg(first.text.left(120)));
    // The guid may be none when the asset holds NULL. The fallback name applies both to a NULL
    // short_name and to a statement without that column.
    return SeedClient{&first, *id, first.values.last().text(),
                      column_text(first, "short_name").value_or(FALLBACK_CLIENT_NAME)};
}

// Runs one asset statement with its values bound; only the tables a restore writes are accepted.
void run_seed_statement(const Connection& connection, const SeedStatement& statement)
{
    // The table and column names become part of the SQL text, since only values can be bound. The
    // table is therefore held to this fixed set. Review types are absent from it because they are
    // written by their own INSERT OR IGNORE.
    const QString table = statement.table.toLower();
    if (table != DEVIATION_LISTS && table != DEVIATIONS && table != CLIENTS)
        throw SeedFormatError(QStringLiteral("A restore does not write the table %1").arg(statement.table));
    QStringList columns;
    QStringList marks;
    for (const QString& column : statement.columns) {
        // The parser admits only names of letters, digits and underscores.
        columns << QLatin1Char('"') + column + QLatin1Char('"');
        marks << QStringLiteral("?");
    }
    Query query(connection,
                QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                    .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    for (int i = 0; i < statement.values.size(); ++i) {
        // The visitor is compiled once for each alternative, so an integer, real, text or blob
        // reaches bind with its own type instead of as text. NULL has no value to pass and is
        // bound as nullptr. Parameters count from 1, hence i + 1.
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    query.bind(i + 1, nullptr);
                else
                    query.bind(i + 1, v);
            },
            statement.values.at(i).value);
    }
    query.run();
}

// Meant to be nested in the DELETE statements below, with the list name as parameter 1. It selects
// by name, so several lists of the same name are all covered.
const QString DEFAULT_MATRIX_IDS = QStringLiteral("SELECT id FROM risk_ranking_lists WHERE name = ?1");

// Deletes from the innermost rows outwards, because each step finds its rows through tables that a
// later step empties. Cells and criteria are found through the consequence levels, and the levels
// through the lists. Were the lists deleted first, the subqueries would match nothing and the
// dependent rows would stay behind. It opens no transaction itself and relies on the caller's.
void delete_default_risk_matrices(const Connection& connection)
{
    const QString name = QString::fromLatin1(DEFAULT_RISK_MATRIX_NAME);
    const QString levels
        = QStringLiteral("SELECT id FROM risk_consequence_levels WHERE list_id IN (%1)").arg(DEFAULT_MATRIX_IDS);
    exec(connection, QStringLiteral("DELETE FROM risk_matrix_cells WHERE consequence_level_id IN (%1)").arg(levels),
         name);
    exec(connection,
         QStringLiteral("DELETE FROM risk_consequence_criteria WHERE "
                        "consequence_level_id IN (%1)")
             .arg(levels),
         name);
    for (const char* table :
         {"risk_criteria_categories", "risk_consequence_levels", "risk_likelihood_levels", "risk_severity_levels"})
        exec(connection,
             QStringLiteral("DELETE FROM %1 WHERE list_id IN (%2)").arg(QLatin1String(table), DEFAULT_MATRIX_IDS),
             name);
    // Comes last, since the subqueries above look up their ids in this table.
    exec(connection, QStringLiteral("DELETE FROM risk_ranking_lists WHERE name = ?"), name);
}

// Sorts the ids and drops repeats, so {7, 3, 7} becomes {3, 7}. Otherwise a list chosen twice
// would be replaced twice and counted twice in the summary. The caller's choices are left as they
// are.
QList<qint64> chosen_list_ids(const RestoreChoices& choices)
{
    QList<qint64> ids = choices.deviation_list_ids;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Only a count of exactly 1 takes the bare noun: 1 gives "1 deviation", while 0 gives "0
// deviations". The suffix is a plain "s", so the noun must form its plural that way.
QString plural(int count, const QString& noun)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(noun, count == 1 ? QString() : QStringLiteral("s"));
}

// Blank details are dropped and the others trimmed, so the name A with {"", " B ", "C"} gives "A"
// (B; C), and without details only the quoted name remains.
QString client_details_text(const QString& short_name, const QStringList& details)
{
    QStringList parts;
    for (const QString& d : details)
        if (!d.trimmed().isEmpty())
            parts << d.trimmed();
    const QString quoted = QStringLiteral("\"%1\"").arg(short_name);
    return parts.isEmpty() ? quoted : QStringLiteral("%1 (%2)").arg(quoted, parts.join(QStringLiteral("; ")));
}

} // namespace

RestoreSummary restore_defaults(const Connection& main, const RestoreChoices& choices, const SeedBlocks& blocks)
{
    RestoreSummary summary;
    if (choices.empty())
        return summary;
    Connection connection = main;
    try {
        // Everything the restore needs from the asset is read before the first write.
        const QStringList review_types = choices.review_types ? default_review_types(blocks) : QStringList();
        // Read even when no deviation list is chosen. This call also verifies that the id is the
        // first value of each deviation_lists statement and the list id the second value of each
        // deviations statement, which the loops below rely on when they read by position.
        const QList<DefaultDeviationList> lists = default_deviation_lists(blocks);
        const std::optional<SeedClient> client = choices.client ? seed_client(blocks) : std::nullopt;

        // Declared inside the try block, so that an exception destroys it before the handler runs.
        Transaction transaction(connection);
        for (const QString& type : review_types)
            summary.review_types
                += exec(connection, QStringLiteral("INSERT OR IGNORE INTO review_types (review_type) VALUES (?)"),
                        type);

        for (const qint64 id : chosen_list_ids(choices)) {
            const auto list = std::find_if(lists.begin(), lists.end(),
                                           [id](const DefaultDeviationList& l) { return l.list_id == id; });
            // An id the asset does not know is skipped before any delete, so a list of the user's
            // own with that id is kept.
            if (list == lists.end())
                continue;
            // Written ahead of the list, so the review type it names exists by then even if the
            // review types were not chosen. This insert is not counted in the summary.
            if (list->review_type)
                exec(connection, QStringLiteral("INSERT OR IGNORE INTO review_types (review_type) VALUES (?)"),
                     *list->review_type);
            // Deviations go before their list and come back after it, so none is ever left
            // pointing at a list that is gone.
            exec(connection, QStringLiteral("DELETE FROM deviations WHERE list_id = ?"), id);
            exec(connection, QStringLiteral("DELETE FROM deviation_lists WHERE id = ?"), id);
            for (const SeedStatement& statement : blocks.value(DEVIATION_LISTS))
                if (statement.values.at(0).integer() == id)
                    run_seed_statement(connection, statement);
            ++summary.deviation_lists;
            for (const SeedStatement& statement : blocks.value(DEVIATIONS)) {
                // An empty optional compares unequal to any id, so a value that is not an integer
                // would be skipped here as well.
                if (statement.values.at(1).integer() != id)
                    continue;
                run_seed_statement(connection, statement);
                ++summary.deviations;
            }
        }

        // The old lists must be gone before seeding, or the rebuilt one would stand beside them.
        // The summary says 1 however many lists of that name were removed.
        if (choices.risk_ranking) {
            delete_default_risk_matrices(connection);
            seed_default_risk_ranking(connection);
            summary.risk_ranking = 1;
        }

        if (client) {
            // A row that matches on any one of the three is removed, so one shipped client can
            // take the place of several existing ones. The query in restore_confirmation_text uses
            // the same condition to list them beforehand.
            exec(connection, QStringLiteral("DELETE FROM clients WHERE id = ? OR short_name = ? OR guid = ?"),
                 client->id, client->short_name, client->guid);
            run_seed_statement(connection, *client->statement);
            summary.client = 1;
        }
        transaction.commit();
    } catch (const std::exception& e) {
        // The transaction has rolled back by now; logging commits, so it comes after.
        connection.rollback();
        log_error(connection, UNIT, QStringLiteral("restore_defaults"), error_text(e));
        // Rethrows the original exception, so a caller can still catch SeedFormatError by its own
        // type.
        throw;
    }
    return summary;
}

RestoreSummary restore_defaults(const Connection& main, const RestoreChoices& choices)
{
    if (choices.empty())
        return {};
    // The parsed blocks are a temporary that lives until this whole expression ends, so the client
    // pointer into them stays valid throughout the restore.
    return restore_defaults(main, choices, load_seed_blocks(read_seed_sql()));
}

QString restore_confirmation_text(const Connection& main, const RestoreChoices& choices, const SeedBlocks& blocks)
{
    QStringList labels;
    // The indexes follow the order of RESTORE_CHOICES: review types, risk ranking, client.
    // Reordering that array would put the wrong labels here.
    if (choices.review_types)
        labels << QString::fromUtf8(RESTORE_CHOICES[0].label);
    if (choices.risk_ranking)
        labels << QString::fromUtf8(RESTORE_CHOICES[1].label);
    if (choices.client)
        labels << QString::fromUtf8(RESTORE_CHOICES[2].label);
    const QList<qint64> ids = chosen_list_ids(choices);
    if (!ids.isEmpty())
        labels << QStringLiteral("%1 deviation list(s)").arg(ids.size());

    QStringList details;
    if (choices.review_types) {
        const QStringList missing = [&] {
            QStringList names;
            // Collects the types for which the query finds no row, which are the ones INSERT OR
            // IGNORE would add.
            for (const QString& type : default_review_types(blocks))
                if (!scalar_int(main, QStringLiteral("SELECT 1 FROM review_types WHERE review_type = ?"), type))
                    names << type;
            return names;
        }();
        details << (missing.isEmpty()
                        ? QStringLiteral("Review types: every shipped type is "
                                         "present; none is added.")
                        : QStringLiteral("Review types added: %1.").arg(missing.join(QStringLiteral(", "))));
    }
    if (!ids.isEmpty()) {
        details << QStringLiteral("Deviation lists (the lists and all their deviations are replaced):");
        for (const DefaultDeviationList& list : default_deviation_lists(blocks)) {
            if (!ids.contains(list.list_id))
                continue;
            // Passing the texts to a single arg call replaces the markers in one pass, so a list
            // name that itself contains "%2" is shown as it is.
            const QString shipped = QStringLiteral("\"%1\" (%2, %3)")
                                        .arg(list.name, list.review_type.value_or(QStringLiteral("no review type")),
                                             plural(list.deviation_count, QStringLiteral("deviation")));
            // Both places use ?1, so the id is bound once. The subquery counts the deviations the
            // user would lose along with the list.
            Query q(main,
                    QStringLiteral("SELECT name, review_type, (SELECT COUNT(*) "
                                   "FROM deviations WHERE list_id = ?1) "
                                   "FROM deviation_lists WHERE id = ?1"));
            q.bind_all(list.list_id);
            if (q.next())
                details << QStringLiteral("  • %1 replaces your list \"%2\" (%3, %4)")
                               .arg(shipped, q.text(0), q.opt_text(1).value_or(QStringLiteral("no review type")),
                                    plural(static_cast<int>(q.int64(2)), QStringLiteral("deviation")));
            else
                details << QStringLiteral("  • %1 is added").arg(shipped);
        }
    }
    if (choices.risk_ranking) {
        const qint64 count = scalar_int(main, QStringLiteral("SELECT COUNT(*) FROM risk_ranking_lists WHERE name = ?"),
                                        QString::fromLatin1(DEFAULT_RISK_MATRIX_NAME))
                                 .value_or(0);
        // A count of 0 announces an addition, 1 reads "the list", and 3 reads "3 lists", since the
        // restore deletes all lists of that name.
        details << (count == 0
                        ? QStringLiteral("Risk ranking: the list \"Default Risk "
                                         "Matrix\" is added.")
                        : QStringLiteral("Risk ranking: %1 named \"Default Risk "
                                         "Matrix\" rebuilt from the shipped "
                                         "definition (other lists are kept).")
                              .arg(count == 1 ? QStringLiteral("the list") : QStringLiteral("%1 lists").arg(count)));
    }
    if (choices.client) {
        if (const std::optional<SeedClient> client = seed_client(blocks)) {
            const SeedStatement& s = *client->statement;
            // Missing or NULL columns become empty strings here, which client_details_text then
            // leaves out.
            details << QStringLiteral("Client: %1")
                           .arg(client_details_text(client->short_name,
                                                    {column_text(s, "full_name").value_or(QString()),
                                                     column_text(s, "contact_person").value_or(QString()),
                                                     column_text(s, "email").value_or(QString()),
                                                     column_text(s, "phone").value_or(QString())}));
            Query q(main,
                    QStringLiteral("SELECT short_name, full_name, contact_person, email, phone "
                                   "FROM clients "
                                   "WHERE id = ? OR short_name = ? OR guid = ? ORDER BY id"));
            q.bind_all(client->id, client->short_name, client->guid);
            QStringList replaced;
            while (q.next())
                replaced << QStringLiteral("  • %1").arg(
                    client_details_text(q.text(0),
                                        {q.opt_text(1).value_or(QString()), q.opt_text(2).value_or(QString()),
                                         q.opt_text(3).value_or(QString()), q.opt_text(4).value_or(QString())}));
            if (replaced.isEmpty())
                details << QStringLiteral("  is added; no client of yours is replaced.");
            else
                details << QStringLiteral("  replaces, with the details you gave them:") << replaced;
        }
    }

    return QStringLiteral("This will replace the following with the defaults "
                          "Tolvane ships with:\n\n%1\n\n%2\n\nContinue?")
        .arg(labels.join(QStringLiteral(", ")), details.join(QLatin1Char('\n')));
}

// Counts of zero are left out, so 2 review types and 1 client give "2 review types restored" and
// "1 client restored" on two lines. With no count above zero, the text says that everything was up
// to date.
QString restore_summary_text(const RestoreSummary& summary, const std::optional<QString>& backup_path)
{
    QStringList lines;
    const std::array<std::pair<int, const char*>, 5> entries{{{summary.review_types, "review type"},
                                                              {summary.deviation_lists, "deviation list"},
                                                              {summary.deviations, "deviation"},
                                                              {summary.risk_ranking, "risk ranking list"},
                                                              {summary.client, "client"}}};
    for (const auto& [count, noun] : entries)
        if (count > 0)
            lines << plural(count, QString::fromLatin1(noun)) + QStringLiteral(" restored");
    QString text = lines.isEmpty() ? QStringLiteral("Everything selected was already up to date.")
                                   : lines.join(QLatin1Char('\n'));
    if (backup_path)
        text += QStringLiteral("\n\nBackup saved to:\n") + *backup_path;
    return text;
}

} // namespace tolvane

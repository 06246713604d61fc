// Restore Defaults reads the seed asset: whatever its bytes, parsing raises a format error or gives blocks,
// and a restore from those blocks either completes or leaves the main database exactly as it was. No crash,
// leak or undefined behaviour either way.
#include "core/connection.h"
#include "core/db_setup.h"
#include "core/paths.h"
#include "core/version.h"
#include "maintenance/restore_defaults.h"
#include "maintenance/seed_sql.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace tolvane;

// A main database with the fallback content only (no seed asset in reach).
struct MainDatabase
{
    QTemporaryDir dir;
    Connection connection;
    MainDatabase()
    {
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        QDir(dir.path()).mkpath(QStringLiteral("assets"));
        set_data_root(dir.path());
        set_resource_root(dir.path());
        connection = setup_main_database(QString::fromLatin1(VERSION));
        if (connection.is_null())
            std::abort();
    }
};

QByteArray snapshot(const Connection& c)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const char* sql : {"SELECT * FROM review_types ORDER BY id", "SELECT * FROM deviation_lists ORDER BY id",
                            "SELECT * FROM deviations ORDER BY id", "SELECT * FROM clients ORDER BY id"}) {
        Query q(c, QString::fromLatin1(sql));
        while (q.next())
            for (int i = 0; i < q.column_count(); ++i) {
                hash.addData(q.is_null(i) ? QByteArray("\x01<null>") : q.blob(i));
                hash.addData(QByteArray("\x00", 1));
            }
    }
    return hash.result();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MainDatabase main;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SeedBlocks blocks;
    RestoreChoices choices;
    choices.review_types = true;
    choices.client = true;
    QList<DefaultDeviationList> lists;
    try {
        blocks = load_seed_blocks(text);
        default_review_types(blocks);
        lists = default_deviation_lists(blocks);
    } catch (const SeedFormatError&) {
        return 0;
    }
    for (const DefaultDeviationList& list : lists)
        choices.deviation_list_ids << list.list_id;

    const QByteArray before = snapshot(main.connection);
    try {
        restore_defaults(main.connection, choices, blocks);
    } catch (const std::exception&) {
        if (main.connection.in_transaction() || snapshot(main.connection) != before)
            std::abort(); // a failed restore must change nothing
        return 0;
    }
    // A completed restore holds every chosen list with its own deviations.
    for (const DefaultDeviationList& list : lists) {
        const auto n = scalar_int(main.connection, QStringLiteral("SELECT COUNT(*) FROM deviations WHERE list_id = ?"),
                                  list.list_id);
        if (n.value_or(-1) != list.deviation_count)
            std::abort();
    }
    return 0;
}

// A writer that dies in the middle of a transaction, as after a crash or a kill: it begins a
// transaction on the given SQLite file in rollback-journal mode, changes enough pages that some of
// them reach the file before any commit (a tiny page cache spills them), says "ready" and waits to be
// killed. What it leaves is a hot journal beside a file holding half of an unfinished write.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: interrupted_writer FILE\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], sqlite3_errmsg(db));
        return 1;
    }
    const char* const script =
        "PRAGMA journal_mode = DELETE;"
        "PRAGMA cache_size = 10;"
        "BEGIN;"
        "UPDATE settings SET value = 'half-written' WHERE key = 'version';"
        "CREATE TABLE half_written (data BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO half_written SELECT randomblob(3000) FROM n;";
    char* error = nullptr;
    if (sqlite3_exec(db, script, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "write failed: %s\n", error);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

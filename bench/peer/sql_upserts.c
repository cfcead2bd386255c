/* The peer of bench/sql: the sync store's putRow upsert on threads, prepared once and run COUNT times in a
 * C loop, each in its own transaction, on a connection opened as the SQL plugin opens its databases
 * (foreign keys on, the WAL journal, a busy timeout). Prints the elapsed microseconds of the loop.
 *
 *   morvo-sql-peer DATABASE COUNT */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static const char *SCHEMA =
    "CREATE TABLE IF NOT EXISTS threads (id TEXT PRIMARY KEY, data TEXT NOT NULL, rev INTEGER NOT NULL, origin TEXT "
    "NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, updatedAt INTEGER NOT NULL)";
static const char *PUT_ROW =
    "INSERT INTO threads (id, data, rev, origin, deleted, updatedAt) VALUES ($1, $2, $3, $4, $5, $6) ON "
    "CONFLICT(id) DO UPDATE SET data=$2, rev=$3, origin=$4, deleted=$5, updatedAt=$6";

static int fail(sqlite3 *db, const char *what) {
  fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "out of memory");
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: morvo-sql-peer DATABASE COUNT\n");
    return 2;
  }
  long count = strtol(argv[2], NULL, 10);
  sqlite3 *db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, NULL) != SQLITE_OK)
    return fail(db, "open");
  sqlite3_busy_timeout(db, 5000);
  if (sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;", NULL, NULL, NULL) != SQLITE_OK) return fail(db, "pragmas");
  if (sqlite3_exec(db, SCHEMA, NULL, NULL, NULL) != SQLITE_OK) return fail(db, "schema");
  sqlite3_stmt *put = NULL;
  if (sqlite3_prepare_v2(db, PUT_ROW, -1, &put, NULL) != SQLITE_OK) return fail(db, "prepare");

  char id[32], data[64];
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long i = 0; i < count; i++) {
    snprintf(id, sizeof id, "t%ld", i % 2000);
    snprintf(data, sizeof data, "{\"dev\":\"record %ld\"}", i);
    sqlite3_bind_text(put, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put, 2, data, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(put, 3, i);
    sqlite3_bind_text(put, 4, "bench", -1, SQLITE_STATIC);
    sqlite3_bind_int(put, 5, 0);
    sqlite3_bind_int64(put, 6, 1700000000000LL + i);
    if (sqlite3_step(put) != SQLITE_DONE) return fail(db, "step");
    sqlite3_reset(put);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  sqlite3_finalize(put);
  sqlite3_close(db);
  printf("%.0f\n", (end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3);
  return 0;
}

// Rows read with lock ahead of their reads, in one statement.
#ifndef TP_FRAMEWORK_DB_LOCK_AHEAD_H_
#define TP_FRAMEWORK_DB_LOCK_AHEAD_H_

namespace fw {

// Reads with lock, in one statement, the rows of a described table opened
// for update whose key 1 (unique; `from` and `to` given as to dbi_read) lies
// from `from` to `to` and that meet the SQL condition (none for ""), and
// keeps them for the transaction's reads with lock by key 1, as the inserts
// through a handle marked by dbi_hold_written are kept: such a read of one
// of them is answered without a statement, once, while the transaction has
// changed the table only by inserts since (and by rewrites and deletes of
// the rows read); any other change or a rollback sends the reads to the
// database again. Rows another session holds are passed over (their reads
// find them locked as before). The locks last until the transaction ends,
// as any read with lock inside a transaction. On PostgreSQL inside a
// transaction only; elsewhere nothing is read (SQLite's transaction holds
// the database's write lock, and its reads need no server). 0 with the
// number of rows held in *count (may be null), or a negative status (-2 a
// condition refused).
int DBLockRowsAhead(int handle, const char* from, const char* to, const char* condition,
                    long* count);

}  // namespace fw

#endif  // TP_FRAMEWORK_DB_LOCK_AHEAD_H_

// Work tables kept for the run. A routine that needs the same work table for
// every document of a run (named from uniqueno, so the same name each time)
// makes it on first use, empties it at every later use and leaves its removal
// to the end of the run: making and dropping a table changes the database's
// schema, which costs far more than the rows the table holds.
#ifndef TP_FRAMEWORK_RUN_TABLES_H_
#define TP_FRAMEWORK_RUN_TABLES_H_

#include <string>

namespace fw {

// Makes the work table at `path` empty for a new use: the table must have
// been made (dbi_create) with the layout the caller needs; an existing table
// of that layout keeps its name and loses its rows. Marks the table for
// removal at the end of the run (after the database layer has closed the
// run's tables and rolled back an aborted run's transaction). Returns 0 or a
// negative status (the table is then left as it was).
int run_work_table_reset(const std::string& path);

// The work tables marked for removal at the end of the run (tests).
int run_work_tables_kept();

}  // namespace fw

#endif  // TP_FRAMEWORK_RUN_TABLES_H_

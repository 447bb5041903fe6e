// Schema upgrades: bringing an existing company's database up to the table
// definitions of the running release (resources/dictionary/*.def).
//
// A company's catalogue (tp_catalog) records the layout each described SQL
// table was made with (the storage part of its definition) and a fingerprint
// of the definition files its dictionary was last loaded from. When the
// shipped definitions differ, an upgrade
//   - adds the columns a definition gained (their values come from the row
//     bytes the table kept beside its columns; past the old row length they
//     are empty),
//   - lengthens text columns, adds, changes or drops keys (the key-string
//     columns tp_k<n> are computed for every existing row, the indexes made
//     again),
//   - stores the new definitions in the company's dictionary tables and
//     creates the tables that are new to it,
// all in one transaction. A change that would lose data (a column removed,
// shortened, moved or given another type; a shorter row) is refused with a
// message naming the table and column, and nothing is changed. Rows are
// never deleted. Tables the new definitions no longer describe are kept as
// they are.
#ifndef TP_FRAMEWORK_DB_UPGRADE_H_
#define TP_FRAMEWORK_DB_UPGRADE_H_

#include <string>
#include <vector>

namespace fw {

// What an upgrade changed (or would change), one line per change, and why it
// was refused.
struct SchemaUpgrade {
  std::vector<std::string> changes;
  std::string refusal;
};

// Upgrades the current company's database to the definitions in `defs_dir`
// ("" for the shipped ones, definitions_dir()). With `check_only` the same
// work is done and rolled back, so report->changes lists what an upgrade
// would change. Returns true when the database matches the definitions
// afterwards (or would), false with report->refusal when the upgrade is
// refused or failed; then nothing is changed.
// REQUIRES: no transaction is open. Every handle on the company's tables is
// closed (layouts are read again afterwards).
bool db_upgrade(bool check_only, SchemaUpgrade* report, const std::string& defs_dir = "");

// The check made when a run opens the current company: when its definitions
// fingerprint differs from the shipped definitions, upgrades it (writing the
// changes to the run log). True when the company is up to date (or is no
// company), false with *error when the upgrade was refused.
bool db_upgrade_on_open(std::string* error);

// True when opening the current company (or its master data directory) would
// upgrade it: its definitions fingerprint differs from the shipped
// definitions, or a table lacks a column its catalogue records. Reads only.
bool db_upgrade_pending();

// Records the current layouts of the company's described tables and the
// fingerprint of `defs_dir` ("" for the shipped definitions) in its
// catalogue, as company creation does. False with *error on failure.
bool db_record_schema(std::string* error, const std::string& defs_dir = "");

}  // namespace fw

#endif  // TP_FRAMEWORK_DB_UPGRADE_H_

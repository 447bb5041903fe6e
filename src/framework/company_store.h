// Companies: creating one (directories, database, data dictionary, system
// keys, registration with its master data directory), removing one, and the
// table loads and dumps of the administration tool.
#ifndef TP_FRAMEWORK_COMPANY_STORE_H_
#define TP_FRAMEWORK_COMPANY_STORE_H_

#include <ostream>
#include <string>
#include <vector>

namespace fw {

struct CompanyOptions {
  // "" or "sqlite": SQLite (<dir>/tallyport.db); otherwise a libpq connection
  // string naming the PostgreSQL database (created when it does not exist).
  std::string db;
  // Master data directory (an existing company); "" makes the company its own.
  std::string master;
  // Row layout setting: "sql" or "native".
  std::string layout = "sql";
  // Demo data wanted: the system keys, table rows and sample input files of
  // resources/demo.
  bool demo = false;
};

// The demo data's text with its date fields filled in for today (the
// settings' date), so that a demo company opens the period of the day it is
// made (the demo calendar's periods are the months):
//   {YYYY}, {YYYY-1}, {YYYY+1}   today's year, the year before, the year after
//   {YY}, {MM}                   today's year in two digits, today's month
//   {-NNDAY}                     the date NN days before today ("dd/mm/yy"),
//                                but not before the first of today's month;
//                                {-00DAY} is today. Eight characters, as the
//                                date, so fixed columns stay in place.
// Any other text, braces included, stays as it is.
std::string demo_text(const std::string& text);

// A directory key of a new company and its value (relative, ending in "/").
struct DirectoryKey {
  const char* name;
  const char* value;
};

// Every directory key a new company gets.
const std::vector<DirectoryKey>& company_directory_keys();

// True when `dir` holds a company (its settings file "tallyport.conf").
bool is_company_dir(const std::string& dir);

// Creates a company in `dir` (created when missing; refused when it already
// holds a company): "tallyport.conf" recording engine, connection, layout and
// master; a folder per directory key; the database with the system-key table
// holding the directory keys and the dictionary tables loaded from
// resources/dictionary/; the company's row in its master's table "tpcomp.m".
// The current company directory is the same afterwards as before. Returns
// true, or false with *error (what was made is left for inspection).
bool create_company(const std::string& dir, const CompanyOptions& options, std::string* error);

// Removes the company in `dir`: its directory tree and, for PostgreSQL, its
// database. Handles and connections of this process on it are closed first.
bool remove_company(const std::string& dir, std::string* error);

// Loads the rows of a CSV file (a header line of column names, then one row
// per line; quotes as RFC 4180) into table `table` (dictionary or file name)
// of the current company, in one transaction: any bad field, unknown column,
// short or long row or duplicate key loads nothing and gives false with
// *error naming the line. *rows receives the number of rows loaded. A
// non-empty `file` (a plain file name: letters, digits, "_", "-" and one dot)
// loads into that file of the table's directory instead, with the table's
// definition: one definition serves a family of tables such as one per
// language.
bool load_csv(const std::string& table, const std::string& csv_path, int* rows, std::string* error,
              const std::string& file = "");

// Writes the rows of table `table` in key order as CSV with a header of the
// dictionary's column names (texts without trailing blanks).
bool dump_csv(const std::string& table, std::ostream& out, std::string* error);

// Writes one line per dictionary table of the current company: name, path
// relative to the company directory and description, separated by tabs.
bool list_tables(std::ostream& out, std::string* error);

}  // namespace fw

#endif  // TP_FRAMEWORK_COMPANY_STORE_H_

// Test helpers of the nominal posting units: system keys, rows of the
// nominal tables and balances read back with plain SQL.
#ifndef TP_TESTS_NOMINAL_NL_TEST_ENV_H_
#define TP_TESTS_NOMINAL_NL_TEST_ENV_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/refuse_writes.h"
#include "foundation/codes_test_env.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "framework/db.h"
#include "framework/syskeys.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tptest {

// Sets system key `name` to `value`.
inline void NlKey(const char* name, const char* value) {
  ASSERT_EQ(fw::syskey_write(name, value), 0) << name;
}

// The value of system key `name` as stored.
inline std::string NlKeyValue(const char* name) {
  return fw::syskey(name, 1);
}

// A posting code of "nlmast.m" with its currency, posting flag and
// summarise flag.
inline Row MasterRow(const char* code, const char* currency = "", const char* posting = "",
                     const char* summarise = "Y") {
  Row row(tp::kNlMastRowLength);
  row.Text(0, code).Text(18, code).Text(tp::kNlmastCcFieldOffset, currency);
  row.Text(tp::kNlmastDirectOffset, posting).Text(124, summarise);
  return row;
}

inline void PutRow(int table, const Row& row) {
  ASSERT_EQ(tp::file_write(table, 2, row.data(), 1), 1)
      << "table " << table << " status " << *fw::Geterrcode();
}

// Runs `sql` on the company database and returns its result lines after the
// line of column names, joined by "|".
inline std::string Sql(const std::string& sql) {
  std::string out, error;
  EXPECT_EQ(fw::db_exec_sql(sql, &out, &error), 0) << sql << ": " << error;
  std::istringstream in(out);
  std::string line, result;
  std::getline(in, line);
  while (std::getline(in, line)) result += (result.empty() ? "" : "|") + line;
  return result;
}

// A number read back with SQL.
inline double SqlNumber(const std::string& sql) { return std::atof(Sql(sql).c_str()); }

// The SQL table of a nominal table.
inline std::string NlTable(const char* file) {
  return "\"" + fw::db_table_name((std::string("nlfiles/") + file).c_str()) + "\"";
}

// A balance column of a posting code of "nlmast.m" (trailing blanks of the
// code are ignored).
inline double MastBalance(const char* code, const std::string& column) {
  return SqlNumber("SELECT " + column + " FROM " + NlTable("nlmast.m") +
                   " WHERE rtrim(nominal_code) = '" + fw::DBStringToSQL(code, 16) + "'");
}

inline double AccBalance(const char* code, const std::string& column) {
  return SqlNumber("SELECT " + column + " FROM " + NlTable("nlacc.m") +
                   " WHERE rtrim(account_code) = '" + fw::DBStringToSQL(code, 16) + "'");
}

// Writes a line into the company's settings file and drops the cache.
inline void NlSetting(const std::string& line) {
  std::ofstream out(fw::company_dir() + "/tallyport.conf", std::ios::app);
  out << line << "\n";
  out.close();
  ReloadSettings();
}

// Makes the switches in `list` ("DA0651 DA0659") the installed ones.
inline void Features(const char* list) {
  setenv("TALLYPORT_FEATURES", list[0] ? list : " ", 1);
  tp::features_reset_caches();
}

}  // namespace tptest

#endif  // TP_TESTS_NOMINAL_NL_TEST_ENV_H_

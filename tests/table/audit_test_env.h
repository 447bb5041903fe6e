// Helpers of the audit tests: control rows, test tables of a chosen record
// length, and readers that render the audit tables' contents.
#ifndef TP_TESTS_TABLE_AUDIT_TEST_ENV_H_
#define TP_TESTS_TABLE_AUDIT_TEST_ENV_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "table/catalogue.h"
#include "table/rowops.h"

namespace tptest {

// Two catalogue tables that the audit tests describe themselves: a record of
// 100 bytes ("oplastpr.m", 67) and one of 300 bytes ("opcos.m", 79), each
// with a 10-character code (the primary key) and three 20-character texts.
inline constexpr int kShortTable = 67;
inline constexpr int kLongTable = 79;

// Defines the two tables in the company's dictionary.
inline void DefineAuditTestTables() {
  std::vector<fw::DbDefinition> defs;
  const struct {
    const char* name;
    const char* file;
    int reclen;
  } tables[] = {{"tp_audit_short", "oplastpr.m", 100}, {"tp_audit_long", "opcos.m", 300}};
  for (const auto& t : tables) {
    const std::string text =
        std::string("table ") + t.name + "\ndescription Audit test rows\nfile " + t.file +
        "\ntype S\ndirkey OPFILESDD\nreclen " + std::to_string(t.reclen) +
        "\ncolumn code 1 0 10\ncolumn text1 1 10 20\ncolumn text2 1 30 20\n"
        "column text3 1 50 20\ncolumn amount 5 72 8\nkey by_code unique code\n";
    fw::DbDefinition def;
    std::string error;
    ASSERT_TRUE(fw::parse_definition(text, &def, &error)) << error;
    defs.push_back(def);
  }
  std::string error;
  ASSERT_TRUE(fw::dictionary_store(defs, &error)) << error;
}

// A 65-byte control row: table and column, the four levels (write, rewrite,
// delete, drop/clear) and the four notes types.
inline std::vector<char> ControlRow(const char* table, const char* column, const char* levels,
                                    const char* notes = "") {
  std::vector<char> row(tp::kAuditControlStored, '\0');
  std::snprintf(row.data(), 41, "%-20.20s%-20.20s", table, column);
  for (int i = 0; i < 4; ++i) row[41 + 2 * i] = levels[i];
  for (int i = 0; i < 4 && notes[0] != '\0'; ++i) std::snprintf(&row[49 + 4 * i], 4, "%s", notes);
  return row;
}

inline void WriteControl(const char* table, const char* column, const char* levels,
                         const char* notes = "") {
  const std::vector<char> row = ControlRow(table, column, levels, notes);
  ASSERT_EQ(tp::file_write(tp::kAuditControlTable, 2, row.data(), 0), 1);
}

// Every row of ROWKEY or plain table `table` read through slot 3 into records
// of type T.
template <typename T>
std::vector<T> ReadAll(int table) {
  std::vector<T> rows;
  T row{};
  char key[256] = "";
  int found = tp::file_read(table, 3, 'F', 1, key, 0, &row, 0);
  while (found) {
    rows.push_back(row);
    row = T{};
    found = tp::file_read(table, 3, 'N', 1, key, 0, &row, 0);
  }
  return rows;
}

// "A/R B/E" : the events' letters and saved levels in reference order.
inline std::string EventsText() {
  std::string text;
  for (const tp::AuditEventRecord& e : ReadAll<tp::AuditEventRecord>(tp::kAuditEventTable)) {
    if (!text.empty()) text += " ";
    text += std::string(1, e.audit_event) + "/" + std::string(1, e.audit_saved);
  }
  return text;
}

}  // namespace tptest

#endif  // TP_TESTS_TABLE_AUDIT_TEST_ENV_H_

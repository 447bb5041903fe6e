// The resource-ledger deletion checks and calendar check on both engines.
#include "maintenance/rl_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "table/catalogue.h"
#include "table/key_codecs.h"
#include "table/rowops.h"

namespace tp {
namespace {

class RlChecksTest : public tptest::EngineTest {
 protected:
  // A row of `table` with `texts` placed at their offsets.
  static void WriteRow(int table, std::vector<std::pair<int, std::string>> texts) {
    std::vector<char> row(static_cast<size_t>(file_reclen(table)), '\0');
    for (const auto& [offset, text] : texts) {
      std::memcpy(row.data() + offset, text.c_str(), text.size());
    }
    ASSERT_EQ(file_write(table, 2, row.data(), 0), 1);
  }
  static std::string IdKey(const char* prefix, char digit, const char* code, const char* second) {
    char structure[rl::kIdStructSize] = {};
    std::snprintf(structure, 5, "%-4.4s", prefix);
    structure[5] = digit;
    std::snprintf(structure + 7, 21, "%-20.20s", code);
    std::snprintf(structure + 28, 21, "%-20.20s", second);
    char key[64] = {};
    rk_pack_4_1_20_20(key, structure);
    return key;
  }
};

TEST_P(RlChecksTest, ResourcesRefuseACodeInEitherKind3Field) {
  WriteRow(rl::kRsTable, {{0, "RES1"}, {209, "TYPEA"}, {84, "UNIT"}});
  WriteRow(rl::kRsTable, {{0, "RES2"}, {220, "TYPEB"}});
  struct Case {
    const char* code;
    int kind;
    int used;
  } cases[] = {{"TYPEA", 3, 1}, {"TYPEB", 3, 1}, {"TYPEC", 3, 0},
               {"UNIT", 5, 1},  {"UNIT", 3, 0},  {"TYPEA", 7, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(rl_check_deletion_rs(c.code, c.kind), c.used) << c.code << " kind " << c.kind;
  }
}

TEST_P(RlChecksTest, TimesheetLinesAreSearchedThroughTheirHeaderOnly) {
  // A line row in the header table holding the code is not a header.
  WriteRow(rl::kThTable, {{0, "TS0001"}, {86, "L"}, {88, "ACT1"}});
  EXPECT_EQ(rl_check_deletion_th("ACT1", 3), 0);
  WriteRow(rl::kThTable, {{0, "TS0002"}, {86, "H"}});
  WriteRow(rl::kTdTable, {{0, "TS0002"}, {10, "0001"}, {102, "ACT2"}});
  WriteRow(rl::kTdTable, {{0, "TS0003"}, {10, "0001"}, {102, "ACT3"}});
  EXPECT_EQ(rl_check_deletion_th("ACT2", 3), 1);
  EXPECT_EQ(rl_check_deletion_th("ACT3", 3), 0);  // its header does not exist
  EXPECT_EQ(rl_check_deletion_th("ACT2", 6), 0);  // kind 6 has no line field
}

TEST_P(RlChecksTest, IdentificationStructuresAreLookedUpOrScanned) {
  // Kind fields in the order 46 48 50 52 62 54 56 58 60.
  WriteRow(rl::kIgTable, {{0, "ID01"}, {50, "4"}, {54, "X"}, {56, "7"}, {58, "7"}});
  // kind 3 -> digit '4' (own structure); kind 6 -> 'X'; kind 7 -> '7' and kind 8 -> '7' shared.
  WriteRow(rl::kIdTable, {{0, IdKey("ID01", '4', "CODE4", "")}});
  WriteRow(rl::kIdTable, {{0, IdKey("ID01", '7', "OTHER", "CODE7")}});
  EXPECT_EQ(rl_check_deletion_ig("CODE4", 3), 1);
  EXPECT_EQ(rl_check_deletion_ig("CODE5", 3), 0);
  EXPECT_EQ(rl_check_deletion_ig("X", 6), 0);      // not a digit: never refuses
  EXPECT_EQ(rl_check_deletion_ig("CODE7", 8), 1);  // shared digit: scanned by second code
  EXPECT_EQ(rl_check_deletion_ig("CODE7", 7), 0);  // first use of the digit: looked up by code

  char kinds[10];
  char row[64] = {};
  std::memcpy(row + 46, "1 2 3 1 2 3 3 3 3", 17);
  EXPECT_STREQ(rl_ig_kinds(row, kinds), "123132333");
  EXPECT_EQ(rl_id_digit_repeats("12313", 4), 1);
  EXPECT_EQ(rl_id_digit_repeats("12313", 2), 0);
}

TEST_P(RlChecksTest, CalendarPairsAcceptADayWithinOne) {
  auto calendar = [&](const char* resource, const char* code, const char* date) {
    char structure[17] = {};
    std::snprintf(structure, 11, "%-10.10s", resource);
    std::snprintf(structure + 11, 6, "%-5.5s", code);
    char key[32] = {};
    rk_pack_10_5(key, structure);
    WriteRow(rl::kClTable, {{0, key}, {38, date}});
  };
  calendar("RES1", "FROM", "01/01/26");
  calendar("RES1", "TO", "31/01/26");
  char row[64] = {};
  std::memcpy(row, "RES1", 4);
  std::memcpy(row + 38, "15/01/26", 8);
  std::vector<char> record(900, '\0');
  EXPECT_EQ(rl_calendar_valid(row, record.data()), -1);  // six blank codes
  std::memcpy(record.data() + 764 + 6, "FROM", 4);
  std::memcpy(record.data() + 782 + 6, "TO", 2);
  EXPECT_EQ(rl_calendar_valid(row, record.data()), -1);
  std::memcpy(row + 38, "15/02/26", 8);
  EXPECT_EQ(rl_calendar_valid(row, record.data()), 0);
  std::memcpy(record.data() + 782 + 6, "\0\0", 2);  // open to-date
  EXPECT_EQ(rl_calendar_valid(row, record.data()), -1);
  std::memcpy(record.data() + 764, "NONE", 4);  // a pair with a missing calendar
  std::memcpy(record.data() + 764 + 6, "\0\0\0\0", 4);
  EXPECT_EQ(rl_calendar_valid(row, record.data()), 0);
}

TEST_P(RlChecksTest, CalendarCheckOfACount) {
  char structure[17] = {};
  std::snprintf(structure, 11, "%-10.10s", "RES1");
  std::snprintf(structure + 11, 6, "%-5.5s", "00012");
  char key[32] = {};
  rk_pack_10_5(key, structure);
  WriteRow(rl::kClTable, {{0, key}, {38, "01/01/26"}});
  std::vector<char> row(400, '\0');
  RlCalendarContext context{};
  std::snprintf(context.code, sizeof context.code, "RES1");
  struct Case {
    const char* part;
    int count, threshold, want;
  } cases[] = {
      {"00012", 5, 10, 0},   // below the threshold: not checked
      {"", 12, 10, -1},      // no calendar part
      {"00012", 12, 10, -1}, // the calendar reaches the count
      {"00012", 13, 10, 0},  // it does not
  };
  for (const Case& c : cases) {
    std::memset(row.data() + rl::kCalendarPart, 0, 6);
    std::memcpy(row.data() + rl::kCalendarPart, c.part, std::strlen(c.part));
    EXPECT_EQ(rl_calendar_check(&context, row.data(), c.count, c.threshold, 0, 0), c.want)
        << c.part << " " << c.count;
    EXPECT_EQ(context.status, 0) << c.part << " " << c.count;
  }
  std::memcpy(row.data() + rl::kCalendarPart, "00099", 5);
  EXPECT_EQ(rl_calendar_check(&context, row.data(), 12, 10, 1, 1), 0);
  EXPECT_EQ(context.status, 4) << "a missing calendar marks the context";
}

INSTANTIATE_TEST_SUITE_P(Engines, RlChecksTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp

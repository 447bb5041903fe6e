// Nominal code browses: which rows each mode offers, on the row filter and
// on the SQL condition alike.
#include "foundation/code_browses.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/nl_validation.h"
#include "foundation/scripted_keys.h"
#include "foundation/vat_codes.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "maintenance/app_utils.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// One expected row of a browse. Rows that must stay hidden are listed with shown = false, so a
// case proves what a mode keeps out as well as what it lets in. Rows a case does not list are not
// checked.
struct Shown {
  const char* description;
  bool shown;
};

class CodeBrowsesTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    fw::use_db_browse_source();
  }
  // Writes one posting-code row and also returns its bytes, so that the same row can later be
  // handed straight to the row filter. The row starts as all NULs, which is why a flag passed as 0
  // means "not set". EXPECT is used because ASSERT needs a function that returns void.
  static std::vector<char> Posting(const char* code, const char* desc, char direct,
                                   char suspended) {
    std::vector<char> row(kNlMastRowLength, '\0');
    std::snprintf(row.data(), 19, "%s", code);
    std::snprintf(row.data() + kNlmastDescOffset, 32, "%s", desc);
    row[kNlmastDirectOffset] = direct;
    row[kNlmastSuspendedOffset] = suspended;
    EXPECT_EQ(file_write(kNlmastTable, 2, row.data(), 0), 1);
    return row;
  }
  static void Account(const char* code, const char* desc, char direct, char create) {
    std::vector<char> row(1190, '\0');
    std::snprintf(row.data(), 19, "%s", code);
    std::snprintf(row.data() + kNlaccDescOffset, 32, "%s", desc);
    // The direct flag is the third byte from kNlaccFlagOffset, while the create flag has an offset
    // of its own.
    row[kNlaccFlagOffset + 2] = direct;
    row[kNlaccCreateOffset] = create;
    ASSERT_EQ(file_write(kNlaccTable, 2, row.data(), 0), 1);
  }
  static void CostCentre(const char* code, const char* desc) {
    std::vector<char> row(244, '\0');
    std::snprintf(row.data(), 22, "%s", code);
    std::snprintf(row.data() + kNlcostDescOffset, 32, "%s", desc);
    ASSERT_EQ(file_write(kNlcostTable, 2, row.data(), 0), 1);
  }
  static void Expect(const tptest::ScriptedKeys& keys, const std::vector<Shown>& rows,
                     const std::string& label) {
    for (const Shown& s : rows) {
      EXPECT_EQ(keys.Shows(s.description), s.shown) << label << ": " << s.description << "\n"
                                                    << keys.Transcript();
    }
  }
};

TEST_P(CodeBrowsesTest, PostingCodesOfferWhatTheModesAllow) {
  // Each row differs from a plainly offered one in a single respect: direct flag, suspension,
  // number of segments or prefix. The map keeps the bytes under the description, which is also the
  // text looked for on the screen.
  std::map<std::string, std::vector<char>> rows = {
      {"Direct lower g", Posting("1000-0001", "Direct lower g", 'g', 0)},
      {"Not direct", Posting("1000-0002", "Not direct", 'N', 0)},
      {"Suspended code", Posting("1000-0003", "Suspended code", 'Y', 'Y')},
      {"First segment only", Posting("1000", "First segment only", 'Y', 0)},
      {"Other prefix", Posting("2000-0001", "Other prefix", 'Y', 0)},
      {"Quoted prefix", Posting("O'NE-0001", "Quoted prefix", 'Y', 0)},
  };
  const int widths[5] = {4, 4, 0, 0, 0};
  const int handle = file_handle(kNlmastTable, 1);
  ASSERT_GE(handle, 0);
  // An empty mode sets no condition on the direct flag or the prefix, but an empty status still
  // hides suspended rows; "S" lets them in. Structure "D" drops "1000", which fills only the first
  // of the two segments. A lower-case 'g' counts as direct. The prefix O'NE must reach the SQL
  // condition with its quote intact.
  struct Case {
    const char* structure;
    const char* direct;
    const char* status;
    const char* prefix;
    std::vector<Shown> rows;
  } cases[] = {
      {"D", "D", "", "1000",
       {{"Direct lower g", true}, {"Not direct", false}, {"Suspended code", false},
        {"First segment only", false}, {"Other prefix", false}}},
      {"", "", "S", "",
       {{"Suspended code", true}, {"First segment only", true}, {"Other prefix", true}}},
      {"", "", "", "O'NE",
       {{"Quoted prefix", true}, {"Direct lower g", false}, {"Other prefix", false}}},
      {"D", "", "", "",
       {{"Not direct", true}, {"First segment only", false}, {"Suspended code", false}}},
  };
  for (const Case& c : cases) {
    // F1 leaves the browse without a choice, which is the result 0 expected below; by then the
    // offered rows have been shown.
    tptest::ScriptedKeys keys({"<F1>"});
    std::vector<char> row(kNlMastRowLength, '\0');
    EXPECT_EQ(browse_posting_codes_w(handle, row.data(), widths, 0, c.structure, c.direct,
                                     c.status, c.prefix),
              0);
    Expect(keys, c.rows, std::string(c.structure) + c.direct + c.status + c.prefix);
    // The full row filter of tables SQL cannot name offers the same rows.
    for (const Shown& shown : c.rows) {
      // The filter receives only the row, so it judges by the modes given to the browse just
      // before it. It must therefore run inside the loop: the suspended row is refused after the
      // first case and accepted after the second. Each description must be a key of the map, since
      // operator[] would otherwise add an empty row.
      EXPECT_EQ(posting_code_filter(rows[shown.description].data()) != 0, shown.shown)
          << c.structure << c.direct << c.status << c.prefix << ": " << shown.description;
    }
  }
  // A choice leaves the row and F9.
  tptest::ScriptedKeys keys({"<F9>"});
  std::vector<char> row(kNlMastRowLength, '\0');
  // The start code is given without its dash. F9 is the first key, so the browse must open at this
  // code to choose it: 1000-0001 sorts before it and is offered too. The row comes back holding
  // the dashed form.
  std::snprintf(row.data(), 19, "20000001");
  browse_posting_codes_w(handle, row.data(), widths, 0, "D", "", "", "");
  EXPECT_EQ(*fw::Getfnkey(), 9);
  EXPECT_STREQ(row.data(), "2000-0001");
}

TEST_P(CodeBrowsesTest, AccountsAndCostCentres) {
  // The structures are stored before app_utils_reset, and the codes below follow them: 1000-01 for
  // 4-2 and ABC-001 for 3-3.
  fw::syskey_write("NLACSTR", "4-2");
  fw::syskey_write("NLCCSTR", "3-3");
  app_utils_reset();
  Account("1000-01", "Direct creatable", 'Y', 'Y');
  Account("1000-02", "Direct not creatable", 'G', 'N');
  Account("1100-01", "Creatable only", 'N', 'y');
  CostCentre("ABC", "Top ABC");
  CostCentre("ABC-001", "Below ABC");
  CostCentre("DEF", "Top DEF");
  // "D" and "C" narrow the list independently and together. With both, only the row carrying both
  // flags is left. 'G' passes as direct, and a lower-case 'y' passes as creatable.
  struct Case {
    const char* direct;
    const char* create;
    std::vector<Shown> rows;
  } accounts[] = {
      {"D", "C", {{"Direct creatable", true}, {"Direct not creatable", false},
                  {"Creatable only", false}}},
      {"D", "", {{"Direct creatable", true}, {"Direct not creatable", true}}},
      {"", "C", {{"Creatable only", true}, {"Direct not creatable", false}}},
  };
  const int acc = file_handle(kNlaccTable, 1);
  for (const Case& c : accounts) {
    tptest::ScriptedKeys keys({"<F1>"});
    std::vector<char> row(1190, '\0');
    browse_accounts(acc, row.data(), 0, 7, "D", c.direct, "", c.create, "");
    Expect(keys, c.rows, std::string("accounts ") + c.direct + c.create);
  }
  const int cost = file_handle(kNlcostTable, 1);
  tptest::ScriptedKeys keys({"<F1>"});
  std::vector<char> row(244, '\0');
  // Here the last argument works the opposite way from the prefix of the posting codes: naming
  // "ABC" keeps ABC itself out of the list, and DEF remains.
  browse_cost_centres(cost, row.data(), 0, 7, "H", "", "ABC");
  Expect(keys, {{"Top DEF", true}, {"Top ABC", false}, {"Below ABC", false}}, "header");
}

INSTANTIATE_TEST_SUITE_P(Engines, CodeBrowsesTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp

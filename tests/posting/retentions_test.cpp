// The retention calculator (retention lines derived from the goods lines of
// a purchase invoice, and checked), the browses of retention codes, types
// and nominal codes, and the retention lines of a registration compared
// with its history.
#include "posting/ret_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "nominal/nl_test_env.h"
#include "posting/plipst_register.h"
#include "posting/ret_codes.h"
#include "posting/retentions.h"
#include "programs/pl_test_env.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Each expected value is minus the percentage of the net line amount, rounded to the given
// decimals. 33.33 at 7.5 % is 2.49975, which gives -2.5 with two decimals and -2 with none. The
// sign follows the line, so a credit of -40 at 5 % gives +2. With the discount on, 100 less 10
// leaves 90, and 5 % of that is -4.5; a line of 50 loses a share of 2.5, and 10 % of 47.5 is
// -4.75. The same gross and discount figures with the switch off leave the full -5.
TEST(RetentionOfALine, IsTheTypesPercentageOfTheLineLessItsDiscount) {
  struct Case {
    const char* name;
    double amount, percent;
    int decimals;
    bool discounted;
    double gross, discount, divisor;
    double want;
  } cases[] = {
      {"plain", 100, 5, 2, false, 100, 10, 100, -5},
      {"rounded to the decimals", 33.33, 7.5, 2, false, 0, 0, 0, -2.5},
      {"no decimals", 33.33, 7.5, 0, false, 0, 0, 0, -2},
      {"a credit gives a positive retention", -40, 5, 2, false, 0, 0, 0, 2},
      {"discount share of the only line", 100, 5, 2, true, 100, 10, 100, -4.5},
      {"discount share of one of two lines", 50, 10, 2, true, 100, 10, 100, -4.75},
      {"a discount switched off", 100, 5, 2, false, 100, 10, 100, -5},
      {"no gross amount, no discount", 50, 10, 2, true, 0, 10, 100, -5},
      {"a divisor of 0 counts as 1", 10, 10, 2, true, 100, 1, 0, -0.9},
      {"a 0 % type", 100, 0, 2, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ret_line_retention(c.amount, c.percent, c.decimals, c.discounted, c.gross,
                                        c.discount, c.divisor),
                     c.want)
        << c.name;
  }
}

// A line of a batch row: nominal code, line type, amount, and the line's
// own retention code and type (extension row).
struct RetTestLine {
  // Written into a slot 18 bytes wide, terminator included.
  const char* code;
  // 'G' is a goods line and counts for retention, 'V' is VAT and does not, 'R' is a retention
  // line.
  char type;
  double amount;
  // The defaults let a short initialiser such as {"5000", 'G', 100} stand for a line without its
  // own retention code; its extension fields are then written empty.
  const char* ret_code = "";
  const char* ret_type = "";
};

// Fixture for the tests that need tables. It sets up two retention codes and two types, and offers
// writers for batch rows and a reader that collects the retention lines back. The amounts expected
// in the tests rest on the percentages and nominal codes written in SetUp.
class RetentionsTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    // A skip in the base SetUp does not stop this function by itself, so it has to leave before it
    // touches the tables.
    if (IsSkipped()) return;
    tptest::Features("");
    ASSERT_EQ(fw::syskey_write("CESETTDISC", "NO"), 0);
    // The key was just written to the table; clearing the cache makes the next lookup read the new
    // value instead of an older one.
    syskey_cache_clear();
    // R1 holds T5 before T2, yet the release and check tests expect T2 first, so results do not
    // come in the order of the types here. T5 is 5 % under R1 and 10 % under R2: the percentage
    // belongs to the code, the nominal account to the type.
    Code("R1", "Standard", {{"T5", 5}, {"T2", 2}});
    Code("R2", "Double", {{"T5", 10}});
    Type("T5", "Five percent", "5990");
    Type("T2", "Two percent", "5991");
  }
  void TearDown() override {
    // The environment outlives the test. The variable goes first and the caches are reset after
    // it, so that a later test does not see the features of this one.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }

  // The DELETE has no condition and empties the whole table. The tests call this before they open
  // their own handles on it.
  static void Clear(const char* table) {
    fw::dbi_close(AOpen(table, nullptr, fw::kOpenRead, nullptr, 1, 0));
    tptest::Sql("DELETE FROM \"" + fw::db_table_name(table) + "\"");
  }
  // An ASSERT leaves only this helper, not the test that called it: after a failed write the test
  // is marked as failed but runs on.
  static void Put(const char* table, const std::vector<char>& row) {
    const int h = AOpen(table, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, row.data(), static_cast<int>(row.size()), 0), 0) << table;
    fw::dbi_close(h);
  }
  // Types and percentages are two parallel arrays in the row: type t lies at kTypes + 11 * t and
  // its percentage at kPercents + 8 * t. T2, the second type of R1, is thus found 11 and 8 bytes
  // after the starts. The two must keep the same index, or a type gets another's percentage.
  static void Code(const char* code, const char* description,
                   const std::vector<std::pair<const char*, double>>& types) {
    std::vector<char> row(rcoderow::kRowLength, '\0');
    std::snprintf(row.data(), 4, "%s", code);
    std::snprintf(row.data() + rcoderow::kDescription, 21, "%s", description);
    for (size_t t = 0; t < types.size(); ++t) {
      std::snprintf(row.data() + rcoderow::kTypes + 11 * t, 11, "%s", types[t].first);
      // Doubles are copied bytewise, because an offset in a row need not be aligned for a double.
      std::memcpy(row.data() + rcoderow::kPercents + 8 * t, &types[t].second, sizeof(double));
    }
    Put("cefiles/cercode.m", row);
  }
  // The row is three terminated texts with no gaps: type at 0 (11 bytes), description at 11 (21)
  // and nominal code at 32 (17), which makes the 49 bytes.
  static void Type(const char* type, const char* description, const char* nominal) {
    std::vector<char> row(49, '\0');
    std::snprintf(row.data(), 11, "%s", type);
    std::snprintf(row.data() + 11, 21, "%s", description);
    std::snprintf(row.data() + 32, 17, "%s", nominal);
    Put("cefiles/certype.m", row);
  }
  // A batch row and its retention extension row.
  static void Row(const char* key, const std::vector<RetTestLine>& lines,
                  const char* default_code, const char* currency = "", double rate = 0) {
    std::vector<char> row(plinvrow::kRowLength, '\0');
    // The key is exactly 28 characters: the 24 of the document, a slash and a three-digit row
    // number. No terminator is copied.
    std::memcpy(row.data(), key, 28);
    std::snprintf(row.data() + plinvrow::kCurrency, 4, "%s", currency);
    std::memcpy(row.data() + plinvrow::kRate, &rate, sizeof rate);
    double gross = 0;
    // At most ten lines fit. An eleventh type in the extension row would start at 34 + 110 = 144,
    // where the codes begin.
    for (size_t n = 0; n < lines.size(); ++n) {
      const RetTestLine& l = lines[n];
      std::snprintf(row.data() + plinvrow::kCodes + 18 * n, 18, "%s", l.code);
      row[plinvrow::kLineTypes + 2 * n] = l.type;
      std::memcpy(row.data() + plinvrow::kLineValues + 8 * n, &l.amount, sizeof(double));
      // The base amount is the same as the transaction amount whatever the rate, so a converted
      // amount found later was not written here.
      std::memcpy(row.data() + plinvrow::kLineBase + 8 * n, &l.amount, sizeof(double));
      gross += l.amount;
    }
    // The row total adds up every line passed in, VAT and retention lines included.
    std::memcpy(row.data() + plinvrow::kValue, &gross, sizeof gross);
    Put("plfiles/plinv.m", row);
    // Layout of the extension row: the key of its batch row, the document's retention code at 30,
    // ten types of 11 bytes from 34, and ten codes of 4 bytes from 144. Slot n here belongs to
    // line n of the batch row.
    std::vector<char> ext(362, '\0');
    std::memcpy(ext.data(), key, 28);
    std::snprintf(ext.data() + 30, 4, "%s", default_code);
    for (size_t n = 0; n < lines.size(); ++n) {
      std::snprintf(ext.data() + 34 + 11 * n, 11, "%s", lines[n].ret_type);
      std::snprintf(ext.data() + 144 + 4 * n, 4, "%s", lines[n].ret_code);
    }
    Put("plfiles/plinvg.m", ext);
  }
  // Both tables are emptied together, so that no extension row stays behind to be matched with a
  // new batch row of the same key.
  static void Fresh() {
    for (const char* t : {"plfiles/plinv.m", "plfiles/plinvg.m"}) Clear(t);
  }
  // An "R" line found in the document's rows.
  struct Found {
    std::string row;  // the row number
    int slot;
    std::string nominal, code, type;
    // The amount in the document's currency and the amount in base currency; at a rate of 2 they
    // are -5 and -2.5.
    double trans, base;
  };
  // Walks the batch rows, pairs each row of the document with the extension row of the same
  // 28-character key, and returns its 'R' lines in row and slot order. The argument must be the
  // full 24 characters, padding included, since it is compared whole.
  std::vector<Found> RetentionLines(const char* doc) {
    std::vector<Found> found;
    auto exts = cbtest::TableRows("plfiles/plinvg.m", 362);
    for (auto& r : Pages()) {
      if (r.compare(0, 24, doc) != 0) continue;
      // Starts from zeros for each batch row, so that a row without an extension gives an empty
      // code and type and not those of the row before.
      std::string ext(362, '\0');
      for (auto& e : exts) {
        if (e.compare(0, 28, r.substr(0, 28)) == 0) ext = e;
      }
      for (int n = 0; n < 10; ++n) {
        if (r[plinvrow::kLineTypes + 2 * n] != 'R') continue;
        // Position 24 holds the slash, so the row number starts at 25: "/001" gives "001".
        found.push_back({r.substr(25, 3), n, Text(r, plinvrow::kCodes + 18 * n, 18),
                         Text(ext, 144 + 4 * n, 4), Text(ext, 34 + 11 * n, 11),
                         Value(r, plinvrow::kLineValues + 8 * n),
                         Value(r, plinvrow::kLineBase + 8 * n)});
      }
    }
    return found;
  }
};

// Batch (6), supplier (8) and reference (10), padded with blanks. Keys are compared byte by byte,
// so the padding must stay exact.
constexpr const char* kDoc = "PI0001SUPP01  T1        ";
constexpr const char* kFirst = "PI0001SUPP01  T1        /001";
// A second document in the same batch, used to show that a release stays within its own document.
constexpr const char* kOther = "PI0001SUPP02  T2        /001";

TEST_P(RetentionsTest, ReleaseReplacesTheRetentionLinesOfTheDocument) {
  struct Case {
    const char* name;
    std::vector<RetTestLine> lines;
    const char* default_code;
    const char* currency;
    double rate;
    char company;
    std::vector<Found> want;
  };
  // Ten goods lines of 10 fill every slot of row 001, so the retention lines need a row 002. The
  // total of 100 gives -2 and -5.
  const std::vector<RetTestLine> ten(10, RetTestLine{"5000", 'G', 10});
  // In the first case the goods lines add up to 150, so T2 is -3 and T5 is -7.5; the VAT of 20 has
  // no part in it. Three lines fill slots 0 to 2 and the new ones follow in 3 and 4. In the second
  // case the old line is dropped and its slot 1 used again. With a rate of 2, -5 USD becomes -2.5,
  // and company '9' turns 5990 into 9990. With line codes only, the 100 under R2 gives -10 and the
  // line of 50 without a code adds nothing.
  const Case cases[] = {
      {"two types from the goods lines, the VAT line left out",
       {{"5000", 'G', 100}, {"2200", 'V', 20}, {"5001", 'G', 50}},
       "R1", "", 0, '\0',
       {{"001", 3, "5991", "R1", "T2", -3, -3}, {"001", 4, "5990", "R1", "T5", -7.5, -7.5}}},
      {"an old retention line is replaced",
       {{"5000", 'G', 100}, {"5990", 'R', -1, "R1", "T5"}},
       "R1", "", 0, '\0',
       {{"001", 1, "5991", "R1", "T2", -2, -2}, {"001", 2, "5990", "R1", "T5", -5, -5}}},
      {"a currency converts by its rate; the company character replaces the first",
       {{"5000", 'G', 100}}, "R1", "USD", 2, '9',
       {{"001", 1, "9991", "R1", "T2", -2, -1}, {"001", 2, "9990", "R1", "T5", -5, -2.5}}},
      {"a full row: the lines go to a new row", ten, "R1", "", 0, '\0',
       {{"002", 0, "5991", "R1", "T2", -2, -2}, {"002", 1, "5990", "R1", "T5", -5, -5}}},
      {"the lines' own codes without a document code",
       {{"5000", 'G', 100, "R2"}, {"5001", 'G', 50}}, "", "", 0, '\0',
       {{"001", 2, "5990", "R2", "T5", -10, -10}}},
      {"no code at all: no retention", {{"5000", 'G', 100}}, "", "", 0, '\0', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Row(kFirst, c.lines, c.default_code, c.currency, c.rate);
    // This document carries code R1 as well, so a release that looked at the whole batch would
    // give it retention lines and fail the last check of the loop.
    Row(kOther, {{"5000", 'G', 200}}, "R1");
    const int batch = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    const int plinvg = AOpen("plfiles/plinvg.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(batch, 0);
    ASSERT_GE(plinvg, 0);
    // The release also succeeds when there is no code and therefore no line to write.
    EXPECT_TRUE(ret_lines_release(batch, plinvg, kFirst, 2, 100, c.company, nullptr));
    // A second release finds the same lines.
    EXPECT_TRUE(ret_lines_release(batch, plinvg, kFirst, 2, 100, c.company, nullptr));
    fw::dbi_close(plinvg);
    fw::dbi_close(batch);
    const std::vector<Found> got = RetentionLines(kDoc);
    // The number of lines must match before they are compared by index. It also shows the effect
    // of the second release: lines added instead of replaced would be too many here.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].row, c.want[i].row);
      EXPECT_EQ(got[i].slot, c.want[i].slot);
      EXPECT_EQ(got[i].nominal, c.want[i].nominal);
      EXPECT_EQ(got[i].code, c.want[i].code);
      EXPECT_EQ(got[i].type, c.want[i].type);
      EXPECT_DOUBLE_EQ(got[i].trans, c.want[i].trans);
      EXPECT_DOUBLE_EQ(got[i].base, c.want[i].base);
    }
    // The next document is not the released one's.
    EXPECT_TRUE(RetentionLines("PI0001SUPP02  T2        ").empty());
  }
}

// Covers the three outcomes of the check: all lines correct, one line wrong, and nothing to check.
// The last two differ from the first in that no success message appears.
TEST_P(RetentionsTest, CheckComparesTheRetentionLinesWithTheGoodsLines) {
  Fresh();
  // The goods line of 100 under R1 asks for -2 (T2) and -5 (T5), which is what the two 'R' lines
  // hold. The VAT line does not count.
  Row(kFirst,
      {{"5000", 'G', 100}, {"2200", 'V', 20}, {"5991", 'R', -2, "R1", "T2"},
       {"5990", 'R', -5, "R1", "T5"}},
      "R1");
  int batch = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  int plinvg = AOpen("plfiles/plinvg.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(batch, 0);
  const std::vector<RetEntry> entries = ret_lines_collect(batch, plinvg, kFirst, false, 2, 100);
  // Stops here unless there are two entries, because both are read by index below.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].type, "T2");
  EXPECT_EQ(entries[0].nominal, "5991");
  EXPECT_EQ(entries[0].description, "Two percent");
  // An entry carries the amount found on the document and the amount worked out from the goods
  // lines side by side; the check compares these.
  EXPECT_DOUBLE_EQ(entries[0].existing, -2);
  EXPECT_DOUBLE_EQ(entries[1].computed, -5);
  {
    // The keys are queued before the call that waits for them. The block ends their scope, so each
    // check starts with its own script and transcript.
    tptest::ScriptedKeys keys({"<RETURN>"});
    EXPECT_TRUE(ret_lines_check(batch, plinvg, kFirst, 2, 100, true));
    EXPECT_TRUE(keys.Shows("The retention lines are correct")) << keys.Transcript();
  }
  fw::dbi_close(plinvg);
  fw::dbi_close(batch);
  // The T5 line says -4.00: shown with both amounts, the answer false.
  Fresh();
  Row(kFirst,
      {{"5000", 'G', 100}, {"5991", 'R', -2, "R1", "T2"}, {"5990", 'R', -4, "R1", "T5"}}, "R1");
  // The handles were closed before the rows were replaced, so the second check works on newly
  // opened ones.
  batch = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  plinvg = AOpen("plfiles/plinvg.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  {
    tptest::ScriptedKeys keys({"<RETURN>", "<RETURN>"});
    EXPECT_FALSE(ret_lines_check(batch, plinvg, kFirst, 2, 100, true));
    EXPECT_TRUE(keys.Shows("The retention of code R1, type T5 is not correct"))
        << keys.Transcript();
    // The computed amount and the one on the line are both shown. T2 is still right and must not
    // be named.
    EXPECT_TRUE(keys.Shows("-5.00")) << keys.Transcript();
    EXPECT_TRUE(keys.Shows("-4.00"));
    EXPECT_FALSE(keys.Shows("type T2"));
    EXPECT_FALSE(keys.Shows("The retention lines are correct"));
  }
  // A document without retention codes checks nothing: no success shown.
  {
    tptest::ScriptedKeys keys({"<RETURN>"});
    // No row exists for this document. The answer is true all the same, so a caller cannot tell
    // from it that anything was compared.
    EXPECT_TRUE(ret_lines_check(batch, plinvg, "PI0001SUPP09  T9        /001", 2, 100, true));
    EXPECT_FALSE(keys.Shows("The retention lines are correct"));
  }
  fw::dbi_close(plinvg);
  fw::dbi_close(batch);
}

TEST_P(RetentionsTest, CodeAndTypeBrowsesGiveTheChoice) {
  {
    // The browse opens on the code passed in: one step down from R1 is R2, and <F9> takes it. The
    // return value is 1 for a choice and 0 for none.
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    char code[4] = "R1";
    EXPECT_EQ(ret_code_browse(code), 1);
    EXPECT_STREQ(code, "R2");
    EXPECT_TRUE(keys.Shows("Standard")) << keys.Transcript();
    EXPECT_TRUE(keys.Shows("Double"));
  }
  {
    // <F9> alone gives back T5 although T2 is in the list too, so the list starts at the value
    // passed in.
    tptest::ScriptedKeys keys({"<F9>"});
    char type[11] = "T5";
    EXPECT_EQ(ret_type_browse(type), 1);
    EXPECT_STREQ(type, "T5");
    EXPECT_TRUE(keys.Shows("Two percent")) << keys.Transcript();
  }
  {
    // Abandoned: the type stays.
    tptest::ScriptedKeys keys({"<F1>"});
    char type[11] = "T2";
    EXPECT_EQ(ret_type_browse(type), 0);
    EXPECT_STREQ(type, "T2");
  }
  // With no codes left the browse reports this and returns 0.
  Clear("cefiles/cercode.m");
  {
    tptest::ScriptedKeys keys({"<RETURN>"});
    char code[4] = "R1";
    EXPECT_EQ(ret_code_browse(code), 0);
    EXPECT_TRUE(keys.Shows("There is nothing to show")) << keys.Transcript();
  }
}

TEST_P(RetentionsTest, NominalBrowseNeedsTheNominalLedger) {
  fw::use_db_browse_source();
  ASSERT_EQ(fw::syskey_write("NLCODESTR", "4"), 0);
  // The accounts exist before the ledger is switched off, so the refusal below comes from the
  // installation key and not from an empty table.
  for (const char* code : {"5990", "5991"}) tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  ASSERT_EQ(fw::syskey_write("NL_INSTAL", "NO"), 0);
  syskey_cache_clear();
  {
    tptest::ScriptedKeys keys({"<RETURN>"});
    char code[17] = "5990";
    EXPECT_EQ(ret_nl_browse(code), 0);
    EXPECT_TRUE(keys.Shows("the nominal ledger is not installed")) << keys.Transcript();
  }
  ASSERT_EQ(fw::syskey_write("NL_INSTAL", "YES"), 0);
  // Without this the browse could still work with the cached "NO".
  syskey_cache_clear();
  {
    tptest::ScriptedKeys keys({"<F9>"});
    char code[17] = "5991";
    EXPECT_EQ(ret_nl_browse(code), 1) << keys.Transcript();
    EXPECT_STREQ(code, "5991");
  }
}

// Registration history: the retention flag of the comparison, and deletion.
TEST_P(RetentionsTest, ARegistrationsRetentionLinesAreComparedUnderRetentions) {
  // The history key has the same 24 characters as the document, followed by a four-digit number in
  // place of the slash and row number.
  const char* hist_key = "PI0001SUPP01  T1        0001";
  struct Case {
    const char* name;
    const char* features;
    double goods, retention;  // of the invoice; the registration had 100 and -5
    // The comparison gives 1 when the document still equals its registration, 2 when it differs
    // and 0 when there is no history.
    int result;
    // Expected flags. Only a changed retention line with the feature on sets ret; a changed goods
    // line, or the same change with the feature off, gives 2 with both flags false.
    bool vat, ret;
  } cases[] = {
      {"unchanged", "DA0370", 100, -5, 1, false, false},
      {"a changed retention line", "DA0370", 100, -4, 2, false, true},
      {"a changed goods line", "DA0370", 90, -5, 2, false, false},
      {"a changed retention line without retentions", "", 100, -4, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tptest::Features(c.features);
    for (const char* t : {"plfiles/plinv.m", "plfiles/plinvg.m", "plfiles/plreghst.m",
                          "plfiles/plreghsg.m"}) {
      Clear(t);
    }
    Row(kFirst, {{"5000", 'G', 100}, {"5990", 'R', -5}}, "");
    int batch = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    int history = AOpen("plfiles/plreghst.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(history, 0);
    std::vector<char> row(kRegHistRowLength + 1, '\0');
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", kFirst);
    ASSERT_GE(ARead(batch, fw::kReadDirect, key, 1, 0, row.data(), kRegHistRowLength), 0);
    char suffix = '\0';
    // The history is written from the row as it stands now, with 100 and -5. This has to come
    // before the amounts are changed, or there would be no difference to find.
    ASSERT_TRUE(plipst_reg_hist_write(history, row.data(), "2601", &suffix));
    // The invoice as approved.
    ASSERT_GE(ARead(batch, fw::kReadDirect, key, 1, 1, row.data(), kRegHistRowLength), 0);
    // Slot 0 is the goods line and slot 1 the retention line. Only the transaction amounts change;
    // the base amounts stay as registered.
    std::memcpy(row.data() + plinvrow::kLineValues, &c.goods, sizeof(double));
    std::memcpy(row.data() + plinvrow::kLineValues + 8, &c.retention, sizeof(double));
    ASSERT_GE(ARewrite(batch, row.data(), kRegHistRowLength, 0), 0);
    fw::dbi_unlock(batch);
    // Both start as true, so the checks for false pass only if the comparison sets the flags
    // itself.
    bool vat = true, ret = true;
    EXPECT_EQ(plipst_reg_compare(batch, history, kDoc, &vat, &ret), c.result);
    EXPECT_EQ(vat, c.vat);
    EXPECT_EQ(ret, c.ret);
    // Deleting the registration's history row leaves no history.
    const std::string extension_count =
        "SELECT count(*) FROM \"" + fw::db_table_name("plfiles/plreghsg.m") + "\"";
    // The extension row of the history is expected only with the feature on; the case without
    // features makes no claim here.
    if (*c.features != '\0') {
      EXPECT_EQ(tptest::SqlNumber(extension_count), 1);
    }
    EXPECT_TRUE(plipst_reg_hist_delete(history, hist_key, false, -1, nullptr));
    // A second deletion finds nothing and returns false.
    EXPECT_FALSE(plipst_reg_hist_delete(history, hist_key, false, -1, nullptr));
    EXPECT_EQ(plipst_reg_compare(batch, history, kDoc, &vat, &ret), 0);
    EXPECT_TRUE(cbtest::TableRows("plfiles/plreghst.m", kRegHistRowLength).empty());
    // Its extension rows go with it.
    EXPECT_EQ(tptest::SqlNumber(extension_count), 0);
    fw::dbi_close(history);
    fw::dbi_close(batch);
  }
}

// Runs each TEST_P of the fixture once for every database engine; the plain calculation test above
// needs no table and runs once.
INSTANTIATE_TEST_SUITE_P(Engines, RetentionsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp

// The posting engines' small units: posting totals, control accounts, split
// posting files and the supplier dated bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "fixtures/refuse_writes.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "programs/cb_test_env.h"
#include "posting/control_accounts.h"
#include "posting/order_line_fields.h"
#include "posting/order_pay_fields.h"
#include "posting/plipst_projects.h"
#include "posting/plcit.h"
#include "posting/plipst.h"
#include "posting/plxref.h"
#include "posting/posting_totals.h"
#include "posting/split_files.h"
#include "posting/vat_cash.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

using tptest::NlKey;

class PostingUnitsTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    tptest::Features("");
    unsetenv("INTPHASE");
    calendar_reset_caches();
  }
  void TearDown() override {
    tptest::TableEngineTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    unsetenv("INTPHASE");
    calendar_reset_caches();
    features_reset_caches();
  }
};

SumcurrEntry Entry(const char* code, double value, double trans, double rate) {
  SumcurrEntry e;
  e.type = "1";
  e.currency = "USD";
  e.value = value;
  e.trans = trans;
  e.rate = rate;
  e.rate_op = "/";
  e.year = "26";
  e.period = "03";
  e.code = code;
  e.reference = "REF";
  e.date = "05/03/26";
  e.anal_a = "A1";
  return e;
}

TEST_P(PostingUnitsTest, TotalsAddUpByKeyAndComeBackReversed) {
  SumcurrList list;
  sumcurr_create(&list);
  bool first = true;
  SumcurrEntry e;
  EXPECT_FALSE(sumcurr_next(&list, &first, &e, ""));  // empty list
  sumcurr_add(&list, Entry("2100", 10, 15, 1.5));
  sumcurr_add(&list, Entry("2100", 20, 32, 1.6));  // same key, new rate
  sumcurr_add(&list, Entry("2200", 5, 5, 1));
  first = true;
  ASSERT_TRUE(sumcurr_next(&list, &first, &e, ""));
  EXPECT_EQ(e.code, "2100");
  EXPECT_DOUBLE_EQ(e.value, -30);
  EXPECT_DOUBLE_EQ(e.trans, -47);
  EXPECT_DOUBLE_EQ(e.rate, 1.6);
  EXPECT_EQ(e.anal_a, "A1");
  EXPECT_EQ(e.year, "26");
  EXPECT_EQ(e.period, "03");
  EXPECT_EQ(e.currency, "USD");
  ASSERT_TRUE(sumcurr_next(&list, &first, &e, "BATCH"));
  EXPECT_EQ(e.code, "2200");
  EXPECT_EQ(e.anal_a, "");  // control lines per batch carry no analysis
  EXPECT_FALSE(sumcurr_next(&list, &first, &e, ""));

  // In single-file mode code, reference and party are not given back.
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  first = true;
  ASSERT_TRUE(sumcurr_next(&list, &first, &e, ""));
  EXPECT_EQ(e.code, "");
  EXPECT_EQ(e.reference, "");
  sumcurr_close(&list);
}

// Under currency conversion each record keeps the conversion its first
// entry was made with and gives it back, in memory and past the memory
// bound alike: a control line's rates are its own documents', never those
// of whichever document came last.
TEST_P(PostingUnitsTest, TotalsKeepTheConversionOfTheirRecords) {
  tptest::Features("DA0659");
  auto conv = [](const char* source, double rate1, const char* op1) {
    cur_conv c{};
    std::snprintf(c.target, sizeof c.target, "GBP");
    std::snprintf(c.source, sizeof c.source, "%s", source);
    c.target_dec = 2;
    c.source_dec = 3;
    c.rate1 = rate1;
    std::snprintf(c.op1, sizeof c.op1, "%s", op1);
    c.rate2 = 0.5;
    std::snprintf(c.op2, sizeof c.op2, "*");
    return c;
  };
  for (size_t memory : {size_t{1024}, size_t{1}}) {
    SCOPED_TRACE(memory);
    SumcurrList list;
    list.memory_records = memory;
    sumcurr_create(&list);
    SumcurrEntry usd = Entry("2100", 10, 15, 0);
    usd.conv = conv("USD", 1.5, "/");
    SumcurrEntry eur = Entry("2200", 10, 12, 0);
    eur.currency = "EUR";
    eur.conv = conv("EUR", 1.2, "*");
    sumcurr_add(&list, usd);
    sumcurr_add(&list, eur);
    SumcurrEntry later = usd;  // the same key again, made later
    later.conv = conv("USD", 9, "/");
    sumcurr_add(&list, later);
    // The records come in key order: EUR before USD.
    std::vector<SumcurrEntry> read;
    bool first = true;
    SumcurrEntry e;
    while (sumcurr_next(&list, &first, &e, "")) read.push_back(e);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].code, "2100");
    EXPECT_STREQ(read[1].conv.source, "USD");
    EXPECT_STREQ(read[1].conv.target, "GBP");
    EXPECT_DOUBLE_EQ(read[1].conv.rate1, 1.5);
    EXPECT_STREQ(read[1].conv.op1, "/");
    EXPECT_DOUBLE_EQ(read[1].conv.rate2, 0.5);
    EXPECT_STREQ(read[1].conv.op2, "*");
    EXPECT_EQ(read[1].conv.source_dec, 3);
    EXPECT_DOUBLE_EQ(read[1].trans, -30);
    EXPECT_EQ(read[0].code, "2200");
    EXPECT_STREQ(read[0].conv.source, "EUR");
    EXPECT_DOUBLE_EQ(read[0].conv.rate1, 1.2);
    EXPECT_STREQ(read[0].conv.op1, "*");
    sumcurr_close(&list);
  }
}

// Entries over many keys, some coming back after many others (a document's
// control and exchange entries, a batch control key hit all along):
// amounts whose sums depend on the order of addition in binary, rates and
// operators that change, dates and analysis codes that differ between the
// entries of one key.
std::vector<SumcurrEntry> MixedEntries() {
  std::vector<SumcurrEntry> entries;
  for (int i = 0; i < 90; ++i) {
    SumcurrEntry e = Entry(i % 6 == 0 ? "2100" : ("21" + std::to_string(i % 17)).c_str(),
                           0.1 * (i % 9 + 1), 0.7 - 0.3 * (i % 4), 1 + 0.01 * i);
    e.type = i % 10 == 3 ? "3" : "1";
    e.reference = i % 6 == 0 ? "BATCH" : "R" + std::to_string(i % 13);
    e.party = i % 3 == 0 ? "S1" : "";
    e.currency = i % 4 == 0 ? "EUR" : "USD";
    e.rate_op = i % 2 == 0 ? "/" : "*";
    e.date = "0" + std::to_string(i % 9 + 1) + "/03/26";
    e.posting_date = "1" + std::to_string(i % 9) + "/03/26";
    e.anal_a = "A" + std::to_string(i);
    e.anal_c = "C" + std::to_string(i % 5);
    entries.push_back(e);
  }
  return entries;
}

// Every record of `list` read from the first, each field exactly (amounts
// and rate in hexadecimal floating point).
std::vector<std::string> ReadAll(SumcurrList* list, const char* control_mode) {
  std::vector<std::string> out;
  bool first = true;
  SumcurrEntry e;
  while (sumcurr_next(list, &first, &e, control_mode)) {
    char amounts[128];
    std::snprintf(amounts, sizeof amounts, "%a|%a|%a", e.value, e.trans, e.rate);
    out.push_back(e.type + "|" + e.year + "|" + e.period + "|" + e.currency + "|" + e.code + "|" +
                  e.reference + "|" + e.party + "|" + e.posting_date + "|" + e.date + "|" +
                  e.rate_op + "|" + amounts + "|" + e.anal_a + "|" + e.anal_b + "|" + e.anal_c);
  }
  return out;
}

TEST_P(PostingUnitsTest, TotalsPastTheMemoryBoundReadAsTheyWouldInMemory) {
  struct Mode {
    const char* features;
    const char* intphase;  // null: split-file mode
    const char* control_mode;
  };
  for (const Mode& m : std::vector<Mode>{{"", nullptr, ""},
                                         {"", nullptr, "BATCH"},
                                         {"", "4", ""},
                                         {"DA0659", nullptr, ""}}) {
    tptest::Features(m.features);
    if (m.intphase != nullptr) {
      setenv("INTPHASE", m.intphase, 1);
    } else {
      unsetenv("INTPHASE");
    }
    calendar_reset_caches();
    const std::string mode = std::string(m.features) + "/" + (m.intphase ? m.intphase : "-") + "/" +
                             m.control_mode;
    SumcurrList whole;
    whole.memory_records = 1000000;
    sumcurr_create(&whole);
    for (const SumcurrEntry& e : MixedEntries()) sumcurr_add(&whole, e);
    const std::vector<std::string> expected = ReadAll(&whole, m.control_mode);
    ASSERT_GT(expected.size(), 40u) << mode;
    sumcurr_close(&whole);

    for (size_t bound : {0, 1, 2, 3, 7, 20, 60}) {
      SumcurrList list;
      list.memory_records = bound;
      sumcurr_create(&list);
      // Twice over: a cleared list that had written runs starts afresh.
      for (int pass = 0; pass < 2; ++pass) {
        for (const SumcurrEntry& e : MixedEntries()) {
          sumcurr_add(&list, e);
          ASSERT_LE(static_cast<size_t>(list.memory.record_count), std::max<size_t>(bound, 1))
              << mode << " bound " << bound;
        }
        EXPECT_EQ(ReadAll(&list, m.control_mode), expected) << mode << " bound " << bound;
        // A second reading gives the same records.
        EXPECT_EQ(ReadAll(&list, m.control_mode), expected) << mode << " bound " << bound;
        sumcurr_clear(&list);
        EXPECT_TRUE(ReadAll(&list, m.control_mode).empty());
      }
      sumcurr_close(&list);
    }
  }
}

TEST_P(PostingUnitsTest, TotalsSumEachKeyInTheOrderOfItsEntriesAcrossRuns) {
  // 0.1, 0.2 and 0.3 give a different double summed from the left than
  // with the last two summed first: a list that summed the entries after a
  // run apart and then added them to the run's total would show it.
  ASSERT_NE((0.1 + 0.2) + 0.3, 0.1 + (0.2 + 0.3));
  SumcurrList list;
  list.memory_records = 3;
  sumcurr_create(&list);
  SumcurrEntry e = Entry("2100", 0.1, 0.1, 1);
  e.anal_a = "FIRST";
  sumcurr_add(&list, e);
  // Three other keys fill the memory: the first three records go to a run.
  for (const char* code : {"2200", "2300", "2400"}) sumcurr_add(&list, Entry(code, 1, 1, 1));
  for (double amount : {0.2, 0.3}) {
    e = Entry("2100", amount, amount, amount * 10);
    e.anal_a = "LATER";
    sumcurr_add(&list, e);
  }
  ASSERT_LE(list.memory.record_count, 3);
  bool first = true;
  ASSERT_TRUE(sumcurr_next(&list, &first, &e, ""));
  EXPECT_EQ(e.code, "2100");
  EXPECT_EQ(e.value, -((0.1 + 0.2) + 0.3));
  EXPECT_EQ(e.trans, -((0.1 + 0.2) + 0.3));
  EXPECT_EQ(e.rate, 3);          // the last entry's
  EXPECT_EQ(e.anal_a, "FIRST");  // the first entry's
  std::vector<std::string> others;
  while (sumcurr_next(&list, &first, &e, "")) {
    EXPECT_EQ(e.value, -1) << e.code;
    others.push_back(e.code);
  }
  EXPECT_EQ(others, (std::vector<std::string>{"2200", "2300", "2400"}));
  sumcurr_close(&list);
}

// The key of a record is its parts cut to their widths and blank-padded:
// parts that differ only past their width share a record, and a shorter
// part sorts before a longer one that begins with it. The texts of a new
// record are cut one short of their field, which keeps its NUL.
TEST_P(PostingUnitsTest, TotalsKeyPartsAreCutAndPaddedToTheirWidths) {
  struct Case {
    const char* name;
    std::vector<SumcurrEntry> entries;
    std::vector<std::string> codes;  // the records read back, in key order
    std::vector<std::string> references;
    std::vector<double> values;
  };
  auto with = [](const char* code, const char* reference, const char* party, double value) {
    SumcurrEntry e = Entry(code, value, value, 1);
    e.reference = reference;
    e.party = party;
    return e;
  };
  const std::vector<Case> cases = {
      {"a code past 16 bytes is cut",
       {with("ABCDEFGHIJKLMNOPQ", "R", "P", 1), with("ABCDEFGHIJKLMNOPZ", "R", "P", 2)},
       {"ABCDEFGHIJKLMNOP"}, {"R"}, {-3}},
      {"a reference past 10 bytes is cut",
       {with("2100", "REFERENCE1X", "P", 1), with("2100", "REFERENCE1Y", "P", 4)},
       {"2100"}, {"REFERENCE1"}, {-5}},
      {"a party past 8 bytes is cut",
       {with("2100", "R", "SUPPLIER1", 1), with("2100", "R", "SUPPLIER2", 1)},
       {"2100"}, {"R"}, {-2}},
      {"a shorter code sorts first",
       {with("2100", "R", "P", 1), with("21", "R", "P", 2)},
       {"21", "2100"}, {"R", "R"}, {-2, -1}},
      {"a part ends at its first NUL",
       {with("2100", "R", "P", 1), [&] {
          SumcurrEntry e = with("2100", "R", "P", 2);
          e.code = std::string("2100\0X", 6);
          return e;
        }()},
       {"2100"}, {"R"}, {-3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SumcurrList list;
    sumcurr_create(&list);
    for (const SumcurrEntry& e : c.entries) sumcurr_add(&list, e);
    std::vector<std::string> codes, references;
    std::vector<double> values;
    bool first = true;
    SumcurrEntry e;
    while (sumcurr_next(&list, &first, &e, "")) {
      codes.push_back(e.code);
      references.push_back(e.reference);
      values.push_back(e.value);
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(references, c.references);
    EXPECT_EQ(values, c.values);
    sumcurr_close(&list);
  }

  // A new record's date and operator are cut one short of their fields.
  SumcurrList list;
  sumcurr_create(&list);
  SumcurrEntry e = Entry("2100", 1, 1, 1);
  e.date = "05/03/2026XYZ";
  e.rate_op = "/*";
  e.anal_a = "ANALYSIS-CODE";
  sumcurr_add(&list, e);
  bool first = true;
  ASSERT_TRUE(sumcurr_next(&list, &first, &e, ""));
  EXPECT_EQ(e.date, "05/03/2026");
  EXPECT_EQ(e.rate_op, "/");
  EXPECT_EQ(e.anal_a, "ANALYSIS-C");
  sumcurr_close(&list);
}

TEST_P(PostingUnitsTest, ControlKeysFollowTheMethod) {
  struct Case {
    int method;
    const char* key;
  };
  for (const Case& c : std::vector<Case>{{0, "P         "},
                                         {1, "PA01B02GBP"},
                                         {2, "PA01B02   "},
                                         {3, "PA01      "},
                                         {4, "PA01   GBP"},
                                         {5, "P   B02GBP"},
                                         {6, "P      GBP"},
                                         {7, "P         "},
                                         {-1, "P         "}}) {
    char key[16];
    cont_key('P', c.method, "A01", "B02", "GBP", key);
    EXPECT_EQ(std::string(key), c.key) << c.method;
  }
}

TEST_P(PostingUnitsTest, ControlRowsFallBackToTheBlankLevels) {
  NlKey("PLCONTMETH", "2");
  int h = AOpen("cefiles/cecont.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  char row[cecont::kRowLength] = {};
  std::snprintf(row, sizeof row, "%-11.11s", "P");
  std::snprintf(row + cecont::kCa, 17, "%s", "2100");
  ASSERT_GE(AWrite(h, row, cecont::kRowLength, 0), 0);
  char found[cecont::kRowLength];
  EXPECT_EQ(cont_read("P", "A01", "B02", "GBP", found, nullptr, h, ""), -1);
  EXPECT_STREQ(found + cecont::kCa, "2100");
  std::snprintf(row, sizeof row, "%-11.11s", "PA01B02");
  std::snprintf(row + cecont::kCa, 17, "%s", "2101");
  ASSERT_GE(AWrite(h, row, cecont::kRowLength, 0), 0);
  EXPECT_EQ(cont_read("P", "A01", "B02", "USD", found, nullptr, h, ""), -1);
  EXPECT_STREQ(found + cecont::kCa, "2101");
  // Mode "C" wants an exchange account: the rows have none.
  EXPECT_EQ(cont_read("P", "A01", "B02", "USD", found, nullptr, h, "C"), 0);
  // No row for the ledger at all: not found, and the row is blank.
  EXPECT_EQ(cont_read("R", "A01", "B02", "USD", found, nullptr, h, ""), 0);
  EXPECT_STREQ(found + cecont::kCa, "");
  fw::dbi_close(h);
}

TEST_P(PostingUnitsTest, ExchangeAccountBySign) {
  char row[cecont::kRowLength] = {};
  char ext[cecont::kExtLength] = {};
  std::snprintf(row + cecont::kEd, 17, "%s", "ED");
  std::snprintf(ext + cecont::kExDiffGainsBs, 17, "%s", "GAINS");
  std::snprintf(ext + cecont::kExDiffLossesBs, 17, "%s", "LOSSES");
  EXPECT_STREQ(cont_acc_side("pl", row, ext, 0, -0.01), "ED");
  tptest::Features("DA0331");
  EXPECT_STREQ(cont_acc_side("pl", row, ext, 0, -0.01), "LOSSES");
  EXPECT_STREQ(cont_acc_side("pl", row, ext, 0, 0.01), "GAINS");
  EXPECT_STREQ(cont_acc_side("sl", row, ext, 0, -0.01), "GAINS");
  EXPECT_STREQ(cont_acc_side("sl", row, ext, 0, 0.01), "LOSSES");
}

TEST_P(PostingUnitsTest, SplitFilesByYearGroupAndPeriodPostInOrder) {
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"NLBASECURR", "GBP"}, {"BASECURR", "GBP"}, {"NLCURRTYPE", "1"}, {"NLYEAR", "20"},
           {"NLPERIOD", "03"}, {"LOCALDEC", "2"}, {"NLSEQUENCE", "0000000000"},
           {"NLSEQGROUP", "0000000000"}}) {
    NlKey(k, v);
  }
  PostfileSet set;
  postfiles_init(&set);
  const std::string base = fw::rmc("work/pln00001");
  int group = -1, index = -1;
  const char* t = "HEADERT\n";
  const char* n = "HEADERN\n";
  ASSERT_NE(postfile_open(&set, "20", "20", "12", t, n, base.c_str(), &group, &index), nullptr);
  EXPECT_EQ(group, 0);
  EXPECT_EQ(index, 11);
  ASSERT_NE(postfile_open(&set, "20", "2021", "1", t, n, base.c_str(), &group, &index), nullptr);
  EXPECT_EQ(group, 1);  // 2021 is cut to 21: the next year
  ASSERT_NE(postfile_open(&set, "20", "20", "03", t, n, base.c_str(), &group, &index), nullptr);
  EXPECT_EQ(set.names[0][2], base + ".T03");
  // The same file again; periods outside 1-18 open nothing.
  EXPECT_EQ(postfile_open(&set, "20", "20", "3", t, n, base.c_str(), &group, &index),
            set.files[0][2]);
  for (const char* bad : {"0", "19", "", "-1"}) {
    EXPECT_EQ(postfile_open(&set, "20", "20", bad, t, n, base.c_str(), &group, &index), nullptr)
        << bad;
    EXPECT_EQ(*fw::Geterrcode(), -2);
  }
  postfiles_abort(&set);
  std::string posted;
  fw::dbi_beginx();
  EXPECT_EQ(postfiles_close(&set, "", &posted), -1);
  fw::dbi_commitx();
  EXPECT_EQ(posted, base + ".T03\n" + base + ".T12\n" + base + ".N01\n");
}

double Total(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
int Count(const char* row, int offset) {
  int v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

std::vector<std::string> Bands() {
  return cbtest::TableRows("plfiles/plcit.m", plcit::kRowLength);
}

TEST_P(PostingUnitsTest, SupplierBandsAddAndSubtract) {
  // Only a flag beginning with "Y" touches the table.
  EXPECT_TRUE(plcit_update("S1", "05/01/26", 120, 0, "3", "N", 20));
  EXPECT_TRUE(Bands().empty());
  // "YES": the global record only.
  EXPECT_TRUE(plcit_update("S1", "05/01/26", 120, 0, "3", "YES", 20));
  auto rows = Bands();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, 16), "S1      00000000");
  EXPECT_DOUBLE_EQ(Total(rows[0].data(), plcit::kTotalNet), 100);
  EXPECT_DOUBLE_EQ(Total(rows[0].data(), plcit::kNet + 8 * 3), 100);
  EXPECT_EQ(Count(rows[0].data(), plcit::kInvoices + 4 * 3), 1);
  // "Y": the global record and, with no band, the expired record.
  EXPECT_TRUE(plcit_update("S1", "05/01/26", 60, 0, "3", "Y", 10));
  rows = Bands();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].substr(0, 16), "S1      99999999");
  EXPECT_DOUBLE_EQ(Total(rows[1].data(), plcit::kTotalVat), 10);
  // Mode 2 with the same arguments restores totals and counts.
  EXPECT_TRUE(plcit_update("S1", "05/01/26", 60, 2, "3", "Y", 10));
  rows = Bands();
  EXPECT_DOUBLE_EQ(Total(rows[0].data(), plcit::kTotalNet), 100);
  EXPECT_EQ(Count(rows[0].data(), plcit::kInvoices + 4 * 3), 1);
  EXPECT_DOUBLE_EQ(Total(rows[1].data(), plcit::kTotalVat), 0);
  EXPECT_EQ(Count(rows[1].data(), plcit::kInvoices + 4 * 3), 0);
  // Periods outside 1-18 are refused and change nothing.
  EXPECT_FALSE(plcit_update("S1", "05/01/26", 60, 0, "19", "Y", 10));
  EXPECT_FALSE(plcit_update("S1", "05/01/26", 60, 0, "0", "Y", 10));
  EXPECT_EQ(Bands(), rows);
  EXPECT_EQ(std::string(pl_tran_key("SUPP01", "INV1")), "SUPP01  INV1      ");
}

// A band whose write the database refuses is not reported as kept: the
// caller's posting would otherwise stand without it.
TEST_P(PostingUnitsTest, ARefusedBandWriteIsReported) {
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  ASSERT_TRUE(plcit_update("S1", "05/01/26", 120, 0, "3", "Y", 20));
  for (const char* event : {"UPDATE", "INSERT"}) {
    SCOPED_TRACE(event);
    tptest::RefuseWrites(postgres, "plfiles/plcit.m", event);
    // S1 has its global and expired records (rewritten); S2 has none yet
    // (written).
    EXPECT_FALSE(plcit_update(std::strcmp(event, "UPDATE") == 0 ? "S1" : "S2", "05/01/26", 60, 0,
                              "3", "Y", 10));
    tptest::DropRefusal(postgres, "plfiles/plcit.m");
  }
}

// A link from an invoice to an advance turned round to point from the
// advance to the invoice; with the currency switches its currency row goes
// with it (carried over under the new key when flagged "Y", else dropped),
// without them the currency rows are not touched.
TEST_P(PostingUnitsTest, CrossReferenceTurnedRoundTakesItsCurrencyRow) {
  struct Case {
    const char* features;
    char flag;
    const char* rows_after;  // the currency rows' keys, "|" between
  };
  const std::string old_key = "S1      INV1           ADV1      ";
  const std::string new_key = "S1      ADV1           INV1      ";
  const Case cases[] = {
      {"DA0659 DA0813", 'Y', "S1      ADV1           INV1      "},
      {"DA0659 DA0813", 'N', ""},
      {"DA0813", 'Y', "S1      INV1           ADV1      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.features) + " " + c.flag);
    tptest::Features(c.features);
    const int xref = AOpen("plfiles/plxref.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    const int mc = AOpen("plfiles/plxrefmc.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(xref, 0);
    ASSERT_GE(mc, 0);
    char link[plxrefrow::kRowLength] = {};
    std::snprintf(link, 19, "%s", pl_tran_key("S1", "INV1"));
    std::snprintf(link + plxrefrow::kSecond, 11, "%-10.10s", "ADV1");
    const double allocation = -40;
    std::memcpy(link + plxrefrow::kAmount, &allocation, 8);
    ASSERT_GE(AWrite(xref, link, plxrefrow::kRowLength, 0), 0);
    char row[plxrefmcrow::kRowLength] = {};
    std::snprintf(row, 37, "%s", old_key.c_str());
    row[plxrefmcrow::kFlag] = c.flag;
    std::snprintf(row + 37, 4, "USD");
    const double usd = -44;
    std::memcpy(row + 41, &usd, 8);
    ASSERT_GE(AWrite(mc, row, plxrefmcrow::kRowLength, 0), 0);

    char invoice[plitemrow::kRowLength] = {};
    std::snprintf(invoice, 19, "%s", pl_tran_key("S1", "INV1"));
    bool first = true;
    char read[plxrefrow::kRowLength + 1] = {};
    char currency[plxrefmcrow::kRowLength] = {};
    ASSERT_TRUE(plxref_read(&first, read, xref, invoice, currency));
    const bool switches = std::string(c.features) == "DA0659 DA0813";
    EXPECT_EQ(std::string(currency, 3) == old_key.substr(0, 3), switches)
        << "the currency row is read with the switches only";
    ASSERT_TRUE(plxref_rewrite(read, xref, invoice));
    first = true;
    EXPECT_FALSE(plxref_read(&first, read, xref, invoice)) << "the invoice's link is gone";
    std::string keys;
    for (const std::string& r : cbtest::TableRows("plfiles/plxrefmc.m", plxrefmcrow::kRowLength)) {
      if (!keys.empty()) keys += "|";
      keys += r.substr(0, plxrefmcrow::kKeyLength);
      EXPECT_DOUBLE_EQ([&] {
        double d;
        std::memcpy(&d, r.data() + 41, 8);
        return d;
      }(), -44);
    }
    EXPECT_EQ(keys, c.rows_after);
    fw::dbi_close(xref);
    fw::dbi_close(mc);
    for (const char* t : {"plfiles/plxref.m", "plfiles/plxrefmc.m"}) {
      tptest::Sql("DELETE FROM \"" + fw::db_table_name(t) + "\"");
    }
  }
}

// VAT-inclusive amounts: only a code marked inclusive (its flag in
// "cevati.m", active under DA0940) adds or parts its VAT.
TEST_P(PostingUnitsTest, InclusiveCodesAddAndPartTheirVat) {
  tptest::Features("DA0940");
  const std::string dir = fw::company_dir();
  for (auto [table, csv] : {std::pair{"cevat.m", "code,descr,rate,ledger,nl_account\n"
                                                 "I,Inclusive,20,I,2200\nJ,Lower case,25,I,2200\n"
                                                 "E,Exclusive,20,I,2200\n"},
                            std::pair{"cevati.m", "code,inclusive\nI,Y\nJ,y\nE,N\n"}}) {
    const std::string file = dir + "/" + table + ".csv";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(csv, f);
    std::fclose(f);
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file, nullptr, &error)) << error;
  }
  struct Case {
    const char* code;
    double added;  // 100 with the code's VAT added
    double gross, part;  // a gross amount and its VAT part
  };
  for (const Case& c : {Case{"I", 120, 120, 20}, Case{"J", 125, 125, 25}, Case{"E", 100, 120, 0},
                        Case{"X", 100, 120, 0}, Case{"", 100, 120, 0}}) {
    EXPECT_DOUBLE_EQ(vat_add_inclusive(100, c.code), c.added) << c.code;
    EXPECT_NEAR(vat_part_inclusive(c.gross, c.code), c.part, 1e-9) << c.code;
  }
  // Without the extension active no code is inclusive.
  tptest::Features("");
  EXPECT_DOUBLE_EQ(vat_add_inclusive(100, "I"), 100);
  EXPECT_DOUBLE_EQ(vat_part_inclusive(120, "I"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, PostingUnitsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp

// VAT on cash: the share of pending VAT a payment moves, and the VAT clawed
// back from a paid document.
namespace tp {
namespace {

// The order lines of project lines (switch DA0589): the order programs'
// reader fills the record from the key the line's text holds.
int ReadTestOrderLine(const char* key, OrderLineFields* out) {
  if (std::string(key) != "PO0001/003") return 0;
  std::snprintf(out->code1, sizeof out->code1, "%s", "PO0001");
  std::snprintf(out->code2, sizeof out->code2, "%s", "Order line three, 12 units");
  return 1;
}

TEST(OrderLineFields, TheInstalledReaderFillsTheRecordByKey) {
  OrderLineFields f;
  // No reader: blank fields.
  order_line_reader_set(OrderLedger::kPurchase, nullptr);
  EXPECT_FALSE(order_line_fields(OrderLedger::kPurchase, "PO0001/003", &f));
  EXPECT_STREQ(f.code1, "");
  order_line_reader_set(OrderLedger::kPurchase, ReadTestOrderLine);
  const struct {
    OrderLedger ledger;
    const char* key;
    bool found;
    const char* code1;
  } cases[] = {
      {OrderLedger::kPurchase, "PO0001/003", true, "PO0001"},
      {OrderLedger::kPurchase, "PO0001/004", false, ""},
      {OrderLedger::kPurchase, "   ", false, ""},
      {OrderLedger::kSales, "PO0001/003", false, ""},  // each ledger its own reader
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::snprintf(f.code1, sizeof f.code1, "%s", "stale");
    EXPECT_EQ(order_line_fields(c.ledger, c.key, &f), c.found);
    EXPECT_STREQ(f.code1, c.code1);
  }
  order_line_reader_set(OrderLedger::kPurchase, nullptr);
}

// The payment fields of sales orders: the order programs' reader fills the
// record; a reader's text that overruns its field is cut at the field.
int ReadTestOrderPay(const char* order, OrderPayHeader* out) {
  if (std::string(order) != "ORD1") return 0;
  std::snprintf(out->method, sizeof out->method, "CH");
  std::memset(out->pay_class, 'X', sizeof out->pay_class);
  out->charge = 1.5;
  return 1;
}

TEST(OrderPayFields, TheInstalledReaderFillsTheRecord) {
  OrderPayHeader h;
  order_pay_reader_set(nullptr);
  EXPECT_FALSE(order_pay_fields("ORD1", &h));
  order_pay_reader_set(ReadTestOrderPay);
  EXPECT_FALSE(order_pay_fields("   ", &h));
  std::snprintf(h.method, sizeof h.method, "ZZ");
  EXPECT_FALSE(order_pay_fields("ORD2", &h));
  EXPECT_STREQ(h.method, "") << "a missing order leaves a blank record";
  ASSERT_TRUE(order_pay_fields("ORD1", &h));
  EXPECT_STREQ(h.method, "CH");
  EXPECT_EQ(std::string(h.pay_class), std::string(8, 'X'));
  EXPECT_DOUBLE_EQ(h.charge, 1.5);
  order_pay_reader_set(nullptr);
}

// Under DA0589 a purchase project line takes its order line's fields
// instead of the key in its line description; without it the description
// stays.
TEST(OrderLineFields, PurchaseProjectLinesCarryTheOrderFields) {
  order_line_reader_set(OrderLedger::kPurchase, ReadTestOrderLine);
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    tptest::Features(on ? "DA0589" : "");
    PlipstProjectLine l;
    l.project = "PROJ1";
    l.expense = "EXP1";
    l.line_desc = "PO0001/003";
    plipst_project_order_fields(&l);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    plipst_project_line(f, l);
    std::rewind(f);
    char buffer[2048] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    const std::string text(buffer, n);
    EXPECT_EQ(text.find("Order line three, 12 units") != std::string::npos, on) << text;
    EXPECT_EQ(text.find("PO0001/003") != std::string::npos, !on) << text;
    EXPECT_EQ(l.line_desc.empty(), on);
  }
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
  order_line_reader_set(OrderLedger::kPurchase, nullptr);
}

TEST(VatCashShare, ModesMoveTheirShare) {
  struct Case {
    const char* mode;
    double outstanding, paid;
    double vat, net;
    bool moved;
  };
  // An item of 120 with 20 of VAT pending on a net of 100.
  const Case cases[] = {
      {"PART", 120, 60, 10, 50, true},   // the paid half
      {"PART", 60, 60, 20, 50, true},    // paid in full: all that is pending
      {"END", 120, 60, 0, 0, false},     // part paid: nothing yet
      {"END", 60, 60, 20, 50, true},     // the final payment: everything
      {"ALL", 120, 60, 20, 50, true},    // everything at the first payment
      {"NONE", 120, 60, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.outstanding));
    VatCashShare s = vatreg_cash_share(c.mode, 20, 20, 100, 120, c.outstanding, c.paid, 2, 2);
    EXPECT_EQ(s.moved, c.moved);
    EXPECT_DOUBLE_EQ(s.trans, c.vat);
    EXPECT_DOUBLE_EQ(s.base, c.vat);
    EXPECT_DOUBLE_EQ(s.net_trans, c.net);
  }
  // A second payment of 60 moves the 10 still pending after the first.
  VatCashShare second = vatreg_cash_share("PART", 10, 10, 100, 120, -60, 60, 2, 2);
  EXPECT_DOUBLE_EQ(second.trans, 10);
}

TEST(ClawCodeAmounts, SalesAndPurchases) {
  // Sales: gross 120 (net 100, VAT 20 at 20 %) paid 60.
  ClawAmounts s = claw_code_amounts(true, 120, 100, 20, 0, 60, 120, 1, 2, 2);
  EXPECT_DOUBLE_EQ(s.vat, 10);
  EXPECT_DOUBLE_EQ(s.net, 50);
  // The whole gross paid gives the whole VAT.
  EXPECT_DOUBLE_EQ(claw_code_amounts(true, 120, 100, 20, 0, 120, 120, 1, 2, 2).vat, 20);
  // VAT that rounds to 0 gives zeros.
  EXPECT_DOUBLE_EQ(claw_code_amounts(true, 100.001, 100, 20, 0, 50, 100, 1, 2, 2).vat, 0);
  // Purchases: minus the paid part of the recoverable VAT, at the rate.
  ClawAmounts p = claw_code_amounts(false, 120, 100, 20, 4, 60, 120, 2, 2, 2);
  EXPECT_DOUBLE_EQ(p.vat, -8);
  EXPECT_DOUBLE_EQ(p.vat_base, -4);
  EXPECT_DOUBLE_EQ(p.net, -40);
  EXPECT_DOUBLE_EQ(p.net_base, -20);
  EXPECT_DOUBLE_EQ(claw_code_amounts(false, 100, 100, 0, 0, 60, 100, 1, 2, 2).vat, 0);
}

// Running VAT of a total: each update adds the amount, sets the VAT of the
// new total (of a gross total or of a net one) and answers its change, so
// the changes add up to the VAT of the whole without rounding drift.
TEST(VatTotalUpdates, InclusiveAndExclusive) {
  double out = 0, total = 0;
  EXPECT_DOUBLE_EQ(vat_incl_update(&out, &total, 60, 20, 2), 10);
  EXPECT_DOUBLE_EQ(total, 60);
  EXPECT_DOUBLE_EQ(out, 10);
  EXPECT_DOUBLE_EQ(vat_incl_update(&out, &total, 0.01, 20, 2), 0);
  EXPECT_DOUBLE_EQ(vat_incl_update(&out, &total, 0.05, 20, 2), 0.01);
  EXPECT_DOUBLE_EQ(out, 10.01);
  double changes = 0;
  out = 0, total = 0;
  for (int i = 0; i < 3; ++i) changes += vat_excl_update(&out, &total, 0.1, 17.5, 2);
  EXPECT_NEAR(changes, 0.05, 1e-9);  // 0.3 at 17.5 %, not three times 0.02
  EXPECT_NEAR(out, 0.05, 1e-9);
  // A negative amount takes VAT back.
  EXPECT_NEAR(vat_excl_update(&out, &total, -0.3, 17.5, 2), -0.05, 1e-9);
  EXPECT_DOUBLE_EQ(out, 0);
}

}  // namespace
}  // namespace tp

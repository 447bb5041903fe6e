// The VAT, project and contra side of the cash-book module on both engines:
// the VAT lines of an item checked against its goods lines and written anew
// on request (kept, recalculated, or brought back when they no longer add
// up), a VAT line rounded by its code's rounding rule, the NL posting table
// without nominal posting, the goods lines analysed to projects at entry and
// their project lines posted with the batch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cashbook/cb_batch_entry.h"
#include "cashbook/cbm_test_env.h"
#include "framework/program.h"
#include "cashbook/cbv_entry.h"
#include "foundation/features.h"
#include "foundation/vat_codes.h"
#include "posting/vat_register.h"
#include "foundation/project_validation.h"
#include "projects/cbproj.h"
#include "table/accessors.h"

namespace tp {
namespace {

using cbmtest::CbmTest;
namespace fs = std::filesystem;

class CbvVatProjectsTest : public CbmTest {
 protected:
  void SetUp() override {
    CbmTest::SetUp();
    if (IsSkipped()) return;
    // The module is attended: its screens take the scripted keys.
    fw::set_unattended(false);
    // L: a lower rate of 5 %; R: 20 %, its VAT rounded down to 0.05.
    LoadCsv("cevat.m", "code,descr,rate,ledger,nl_account\nL,Lower rate,5,I,2200\n"
                       "R,Rounded rate,20,I,2200\n");
  }
  void LoadCsv(const char* table, const std::string& csv) {
    const fs::path file = Dir() / (std::string(table) + ".csv");
    cbtest::WriteFile(file, csv);
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  // The start of a payments batch by cheque on BANK1.
  static std::vector<std::string> BatchStart() {
    return {"", "BANK1", "C", "10/01/26", "10/01/26"};
  }
  static void Append(std::vector<std::string>* keys, const std::vector<std::string>& more) {
    keys->insert(keys->end(), more.begin(), more.end());
  }
  // The item rows of a batch (not the control row).
  std::vector<std::string> ItemRows(const std::string& batch = "00000001") {
    std::vector<std::string> items;
    for (auto& r : BatchRows()) {
      if (r.compare(0, 8, batch) == 0 && r[8] != ' ') items.push_back(r);
    }
    return items;
  }
  // A batch of one item whose goods line is analysed to project `project`
  // with expense AB-CD, entered before projects were in use; then they are.
  // Only project P1 is on file.
  void EnterBatchWithProjectLine(const char* project_code = "P1") {
    std::vector<std::string> keys = BatchStart();
    Append(&keys, ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "120.00",
                           {{"Paper", "100.00", "S", "G", "5000"},
                            {"VAT", "20.00", "S", "V", "2200"}}));
    Append(&keys, {"<F1>", "<F1>"});
    const fw::ProgramEnd end = RunModule("P", "", keys);
    ASSERT_EQ(end.status, 0) << end.message << transcript_;
    std::vector<char> prcb(prcbrow::kLength, '\0');
    const std::string key = cbm_item_key("00000001", "PAY1", "SUPP01", 1);
    std::memcpy(prcb.data(), key.data(), 32);
    std::snprintf(prcb.data() + prcbrow::kProject, 21, "%s", project_code);
    std::snprintf(prcb.data() + prcbrow::kExpense, 21, "AB-CD");
    ASSERT_EQ(prcb_write(prcb.data(), 2, 1), 1);
    std::vector<char> project(2048, '\0');
    std::snprintf(project.data(), 21, "%-20.20s", "P1");
    project[kPrpjStatusOffset] = 'O';
    ASSERT_EQ(prpj_write(project.data(), 2, 1), 1);
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"PR_INSTAL", "YES"}, {"PRSEQNUM", "0000000000"}, {"PRPERIOD", "2601"}}) {
      Key(k, v);
    }
  }
  // Opening batch 00000001 and posting it from cheque 100001.
  static std::vector<std::string> PostKeys() {
    return {"C", "10/01/26", "10/01/26", "<F3>", "<F9>", "100001", "<F1>"};
  }
  // The VAT lines of a row: VAT code and amount.
  static std::map<std::string, double> VatLines(const std::string& row) {
    std::map<std::string, double> lines;
    for (int i = 0; i < 10; ++i) {
      if (cbm_text(row.data(), cbbatch::kCodes + 18 * i, 17).empty()) continue;
      if (cbm_text(row.data(), cbbatch::kLineFlags + 2 * i, 2) != "V") continue;
      lines[cbm_text(row.data(), cbbatch::kVatCodes + 4 * i, 4)] +=
          cbm_double(row.data(), cbbatch::kLineValues + 8 * i);
    }
    return lines;
  }
};

// The VAT entered on an item is checked per VAT code against the VAT of its
// goods lines when the item is left.
TEST_P(CbvVatProjectsTest, VatLinesAreCheckedAndWrittenAnewOnRequest) {
  using Lines = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    const char* total;
    Lines lines;
    std::vector<std::string> answers;  // after the first pop-up
    bool written;
    std::map<std::string, double> vat;  // VAT lines of the item written
    const char* shown;                  // the beginning of a text the user sees
  };
  const Lines swapped = {{"Paper", "100.00", "R", "G", "5000"},
                         {"Food", "100.00", "L", "G", "5001"},
                         {"VAT", "5.00", "R", "V", "2200"},
                         {"VAT", "20.00", "L", "V", "2200"}};
  const Case cases[] = {
      {"agreeing VAT stands", "120.00",
       {{"Paper", "100.00", "S", "G", "5000"}, {"VAT", "20.00", "S", "V", "2200"}},
       {}, true, {{"S", 20}}, "The VAT lines agree with the goods lines"},
      {"VAT of swapped codes calculated again", "225.00", swapped, {"<ENTER>", "y"}, true,
       {{"R", 20}, {"L", 5}}, "The VAT lines differ from the VAT of the goods lines"},
      {"VAT of swapped codes kept as entered", "225.00", swapped, {"<ENTER>", "n"}, true,
       {{"R", 5}, {"L", 20}}, "VAT of code R entered"},
      // 100 + 20 no longer makes 119: the item is not written, the lines
      // come back with the new VAT and the user leaves them.
      {"new VAT that does not add up brings the lines back", "119.00",
       {{"Paper", "100.00", "R", "G", "5000"}, {"VAT", "19.00", "R", "V", "2200"}},
       {"y", "<ENTER>", "<F1>"}, false, {}, "The lines add up to 120.00"},
      // S names no VAT account: its VAT cannot get a line of its own.
      {"VAT of a code without an account stays as entered", "119.00",
       {{"Paper", "100.00", "S", "G", "5000"}, {"VAT", "19.00", "S", "V", "2200"}},
       {"y", "<ENTER>"}, true, {{"S", 19}}, "VAT code S names no VAT account"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes a new batch.
    char batch[12];
    std::snprintf(batch, sizeof batch, "%08d", ++number);
    std::vector<std::string> keys = BatchStart();
    Append(&keys, ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", c.total, c.lines));
    Append(&keys, c.answers);
    Append(&keys, {"<F1>", "<F1>"});
    const fw::ProgramEnd end = RunModule("P", "", keys);
    EXPECT_EQ(end.status, 0) << end.message << transcript_;
    EXPECT_TRUE(Shows(c.shown)) << transcript_;
    const std::vector<std::string> items = ItemRows(batch);
    if (!c.written) {
      EXPECT_TRUE(items.empty()) << "the write was undone";
      continue;
    }
    ASSERT_EQ(items.size(), 1u) << transcript_;
    EXPECT_EQ(VatLines(items[0]), c.vat);
    EXPECT_DOUBLE_EQ(cbm_double(items[0].data(), cbbatch::kValue), std::atof(c.total));
  }
}

// With DA0370 a VAT line is rounded by its code's rounding rule before the
// item's lines are added up: 20.03 rounded down to 0.05 makes 20.00.
TEST_P(CbvVatProjectsTest, VatLineIsRoundedByItsCodesRule) {
  tptest::Features("DA0370");
  Key("CEVATROUND", "TRANSACTION");
  LoadCsv("cevatg.m", "code,round_rule,line_code,cevatg_ledger,pending_account\nR,RD5,,,\n");
  cerrule_row rule{};
  std::snprintf(rule.rule, sizeof rule.rule, "RD5");
  rule.method[0] = '1';
  rule.smallest_unit = 0.05;
  ASSERT_EQ(file_write(kCerruleTable, 2, &rule, 0), 1);
  std::vector<std::string> item = ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "120.00",
                                           {{"Paper", "100.00", "R", "G", "5000"},
                                            {"VAT", "20.03", "R", "V", "2200"}});
  item.insert(item.begin() + 11, "");  // the item's VAT register
  std::vector<std::string> keys = BatchStart();
  Append(&keys, item);
  Append(&keys, {"<F1>", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_FALSE(Shows(Msg("unequal_totals", "120.03"))) << transcript_;
  const std::vector<std::string> items = ItemRows();
  ASSERT_EQ(items.size(), 1u) << transcript_;
  EXPECT_EQ(VatLines(items[0]), (std::map<std::string, double>{{"R", 20}}));
}

// With DA0370 the item's VAT register gives the item's VAT-register
// entries its next protocol number when the batch is posted.
TEST_P(CbvVatProjectsTest, PostedItemTakesTheProtocolNumberOfItsRegister) {
  tptest::Features("DA0370");
  LoadCsv("ceregs.m", "register,description,reg_type,normal_reg\nR1,Register,N,\n");
  LoadCsv("cevprot.m", "register,protno,last_date\nR1,0000000001,0\n");
  std::vector<std::string> item = ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "120.00",
                                           {{"Paper", "100.00", "S", "G", "5000"},
                                            {"VAT", "20.00", "S", "V", "2200"}});
  item.insert(item.begin() + 11, "R1");  // the item's VAT register
  std::vector<std::string> keys = BatchStart();
  Append(&keys, item);
  Append(&keys, {"<F3>", "<F9>", "100001", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  const auto rows = Rows("cefiles/cevatrg.m", kCevatrgRowLength);
  ASSERT_FALSE(rows.empty()) << transcript_;
  for (const auto& r : rows) {
    VatregRecord rec{};
    vatreg_rowx_to_record(&rec, r.data(), nullptr);
    EXPECT_STREQ(rec.reg, "R1");
    EXPECT_STREQ(rec.reg_protno, "0000000002");
  }
  // The item's row is marked as registered.
  const std::vector<std::string> items = ItemRows();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0][cbmrow::kRegistered], 'Y');
}

// With DA0789 a batch whose item's VAT register is closed for the item's
// date is not posted ("vat_reg_close"); a register closed only up to the
// day before, or without a closing row, lets it post. The register is kept
// in the item's extension row, not in the header fields of the row.
TEST_P(CbvVatProjectsTest, ClosedVatRegisterStopsThePosting) {
  tptest::Features("DA0370,DA0789");
  LoadCsv("ceregs.m", "register,description,reg_type,normal_reg\nR1,Register,N,\n");
  LoadCsv("cevprot.m", "register,protno,last_date\nR1,0000000001,0\n");
  struct Case {
    const char* closed_to;  // R1's closing date; null: R1 has no row
    bool posted;
  };
  const Case cases[] = {
      {"31/01/26", false},
      {"10/01/26", false},
      {"09/01/26", true},
      {nullptr, true},
  };
  LoadCsv("cevregc.m", "register,closed_to\nR2,31/01/26\n");
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closed_to ? c.closed_to : "no row");
    char batch[12];
    std::snprintf(batch, sizeof batch, "%08d", ++number);
    // R1's closing row as the case has it.
    fw::dbi_beginx();
    char key[kMaxKeyLength + 1] = "R1";
    char row[32] = {};
    const bool found = file_read(kCevregcTable, 2, 'D', 1, key, 1, row, 0) == 1;
    std::memset(row, 0, sizeof row);
    std::snprintf(row, 4, "R1");
    if (c.closed_to != nullptr) {
      std::snprintf(row + 4, 11, "%s", c.closed_to);
      ASSERT_EQ(found ? file_rewrite(kCevregcTable, 2, row) : file_write(kCevregcTable, 2, row, 0),
                1);
    } else if (found) {
      ASSERT_EQ(file_delete(kCevregcTable, 2), 1);
    }
    fw::dbi_commitx();
    // A reference of its own: a posted case's entry is in the VAT register.
    std::vector<std::string> item =
        ItemKeys("PAY" + std::to_string(number), "SUPP01", "Office Supplies Ltd", "120.00",
                 {{"Paper", "100.00", "S", "G", "5000"}, {"VAT", "20.00", "S", "V", "2200"}});
    item.insert(item.begin() + 11, "R1");  // the item's VAT register
    std::vector<std::string> keys = BatchStart();
    Append(&keys, item);
    // Refused, the pop-up takes a key and the item screen comes back.
    if (c.posted) {
      Append(&keys, {"<F3>", "<F9>", "100001", "<F1>"});
    } else {
      Append(&keys, {"<F3>", "<ENTER>", "<F1>", "<F1>"});
    }
    const fw::ProgramEnd end = RunModule("P", "", keys);
    EXPECT_EQ(end.status, 0) << end.message << transcript_;
    EXPECT_EQ(Shows(Msg("vat_reg_close", "R1").substr(0, 20)), !c.posted) << transcript_;
    const std::string control = Control(batch);
    ASSERT_FALSE(control.empty()) << transcript_;
    EXPECT_EQ(control[cbmrow::kStatus] == 'y', c.posted) << transcript_;
    const std::vector<std::string> items = ItemRows(batch);
    ASSERT_EQ(items.size(), 1u) << transcript_;
    CbItemExt ext;
    ASSERT_TRUE(cbm_item_ext_read(items[0].substr(0, 32), &ext));
    EXPECT_EQ(ext.vat_register, "R1");
    EXPECT_EQ(cbm_text(items[0].data(), cbbatch::kHeaderCode, 10), "");
  }
  EXPECT_EQ(cb_vat_reg_closed("R1", "not a date"), 0);
  EXPECT_EQ(cb_vat_reg_closed("", "10/01/26"), 0);
}

// The item's register lies in its extension row of cbbatchg.m, which goes
// with the batch when the batch is deleted.
TEST_P(CbvVatProjectsTest, ExtensionRowsGoWithTheDeletedBatch) {
  tptest::Features("DA0370");
  LoadCsv("ceregs.m", "register,description,reg_type,normal_reg\nR1,Register,N,\n");
  std::vector<std::string> item = ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "120.00",
                                           {{"Paper", "100.00", "S", "G", "5000"},
                                            {"VAT", "20.00", "S", "V", "2200"}});
  item.insert(item.begin() + 11, "R1");
  std::vector<std::string> keys = BatchStart();
  Append(&keys, item);
  Append(&keys, {"<F1>", "<F1>"});
  fw::ProgramEnd end = RunModule("P", "", keys);
  ASSERT_EQ(end.status, 0) << end.message << transcript_;
  std::vector<std::string> ext = Rows("cbfiles/cbbatchg.m", 198);
  ASSERT_EQ(ext.size(), 1u) << transcript_;
  EXPECT_EQ(ext[0].substr(0, 32), ItemRows()[0].substr(0, 32));
  EXPECT_EQ(cbm_text(ext[0].data(), 34, 4), "R1");
  end = RunModule("P", "00000001", {"C", "10/01/26", "10/01/26", "<F5>", "y", "<F1>"});
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_TRUE(BatchRows().empty()) << transcript_;
  EXPECT_TRUE(Rows("cbfiles/cbbatchg.m", 198).empty()) << transcript_;
}

// An item whose write is undone (its VAT written anew no longer adds up)
// leaves the extension tables in place for the next item of the run.
TEST_P(CbvVatProjectsTest, UndoneItemKeepsTheExtensionTables) {
  tptest::Features("DA0370");
  LoadCsv("ceregs.m", "register,description,reg_type,normal_reg\nR1,Register,N,\n");
  std::vector<std::string> undone = ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "119.00",
                                             {{"Paper", "100.00", "R", "G", "5000"},
                                              {"VAT", "19.00", "R", "V", "2200"}});
  undone.insert(undone.begin() + 11, "R1");
  std::vector<std::string> kept = ItemKeys("PAY2", "SUPP02", "Cleaning Co", "50.00",
                                           {{"Cleaning", "50.00", "", "G", "5001"}});
  kept.insert(kept.begin() + 11, "R1");
  std::vector<std::string> keys = BatchStart();
  Append(&keys, undone);
  Append(&keys, {"y", "<ENTER>", "<F1>"});
  Append(&keys, kept);
  Append(&keys, {"<F1>", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  const std::vector<std::string> items = ItemRows();
  ASSERT_EQ(items.size(), 1u) << transcript_;
  EXPECT_EQ(items[0].substr(8, 4), "PAY2");
  const std::vector<std::string> ext = Rows("cbfiles/cbbatchg.m", 198);
  ASSERT_EQ(ext.size(), 1u) << transcript_;
  EXPECT_EQ(cbm_text(ext[0].data(), 34, 4), "R1");
}

// With DA0370 the VAT lines written anew keep their base amounts in the
// extension rows of the item's row (0 for the goods lines), and a posting
// takes a VAT line's stored base amount, as a code's rounding rule gives it,
// instead of converting the line again.
TEST_P(CbvVatProjectsTest, VatLinesKeepTheirBaseAmounts) {
  tptest::Features("DA0370");
  Key("CBNLPOST", "NO");
  LoadCsv("cevatg.m", "code,round_rule,line_code,cevatg_ledger,pending_account\nR,,,,\nL,,,,\n");
  const std::vector<std::vector<std::string>> swapped = {{"Paper", "100.00", "R", "G", "5000"},
                         {"Food", "100.00", "L", "G", "5001"},
                         {"VAT", "5.00", "R", "V", "2200"},
                         {"VAT", "20.00", "L", "V", "2200"}};
  std::vector<std::string> item =
      ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "225.00", swapped);
  item.insert(item.begin() + 11, "");  // the item's VAT register
  std::vector<std::string> keys = BatchStart();
  Append(&keys, item);
  Append(&keys, {"<ENTER>", "y", "<F1>", "<F1>"});
  fw::ProgramEnd end = RunModule("P", "", keys);
  ASSERT_EQ(end.status, 0) << end.message << transcript_;
  std::vector<std::string> items = ItemRows();
  ASSERT_EQ(items.size(), 1u) << transcript_;
  ASSERT_EQ(VatLines(items[0]), (std::map<std::string, double>{{"R", 20}, {"L", 5}}))
      << transcript_;
  const std::string key = items[0].substr(0, 32);
  CbItemExt ext;
  ASSERT_TRUE(cbm_item_ext_read(key, &ext));
  int vat_line = -1;
  for (int i = 0; i < 10; ++i) {
    const double value = cbm_double(items[0].data(), cbbatch::kLineValues + 8 * i);
    if (cbm_text(items[0].data(), cbbatch::kLineFlags + 2 * i, 2) == "V") {
      EXPECT_DOUBLE_EQ(ext.base_vat[i], value) << i;
      if (vat_line < 0) vat_line = i;
    } else {
      EXPECT_DOUBLE_EQ(ext.base_vat[i], 0) << i;
    }
  }
  ASSERT_GE(vat_line, 0);
  // A rule's base amount of one VAT line, as a foreign currency would give
  // it: the posting takes it for the line and the bank contra.
  const double entered = cbm_double(items[0].data(), cbbatch::kLineValues + 8 * vat_line);
  ext.base_vat[vat_line] = entered - 0.01;
  fw::dbi_beginx();
  ASSERT_TRUE(cbm_item_ext_write(key, ext));
  fw::dbi_commitx();
  end = RunModule("P", "00000001", {"C", "10/01/26", "10/01/26", "<F3>", "<F9>", "", "<F1>"});
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  std::map<std::string, double> base, trans;
  for (const auto& r : Rows("cbfiles/cbnlpt.m", 132)) {
    base[cbm_text(r.data(), 17, 17)] += cbm_double(r.data(), 78);
    trans[cbm_text(r.data(), 17, 17)] += cbm_double(r.data(), 86);
  }
  EXPECT_DOUBLE_EQ(base["2200"], 24.99);
  EXPECT_DOUBLE_EQ(trans["2200"], 25);
  EXPECT_DOUBLE_EQ(base["1200"], -224.99);
}

// Without nominal posting the batch's lines and one contra record per year
// and period go to the NL posting table alone; the nominal ledger is not
// touched.
TEST_P(CbvVatProjectsTest, WithoutNominalPostingTheTableGetsTheLinesAndTheirContra) {
  Key("CBNLPOST", "NO");
  std::vector<std::string> keys = BatchStart();
  Append(&keys, ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "120.00",
                         {{"Paper", "100.00", "S", "G", "5000"},
                          {"VAT", "20.00", "S", "V", "2200"}}));
  Append(&keys, ItemKeys("PAY2", "SUPP02", "Cleaning Co", "50.00",
                         {{"Cleaning", "50.00", "", "G", "5001"}}));
  Append(&keys, {"<F3>", "<F9>", "100001", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  std::map<std::string, double> by_code;
  int contra = 0;
  for (const auto& r : Rows("cbfiles/cbnlpt.m", 132)) {
    const std::string code = cbm_text(r.data(), 17, 17);
    by_code[code] += cbm_double(r.data(), 78);
    if (code == "1200") {
      ++contra;
      EXPECT_EQ(cbm_text(r.data(), 112, 3), "01");
      EXPECT_EQ(cbm_text(r.data(), 56, 21), "Cash book : 00000001");
    }
  }
  EXPECT_EQ(contra, 1);
  EXPECT_EQ(by_code, (std::map<std::string, double>{
                         {"1200", -170}, {"2200", 20}, {"5000", 100}, {"5001", 50}}));
  EXPECT_DOUBLE_EQ(tptest::MastBalance("1200", "current_balance"), 0);
  EXPECT_DOUBLE_EQ(tptest::MastBalance("5000", "current_balance"), 0);
  EXPECT_EQ(Rows("cbfiles/cbtran.m", cbtranrow::kRowLength).size(), 2u);
}

// With projects and the nominal ledger installed each goods line passes the
// project detail screen: left without a project it is analysed to its
// nominal code, and the item is written with its project analysis row.
TEST_P(CbvVatProjectsTest, GoodsLinesPassTheProjectScreenAtEntry) {
  Key("PR_INSTAL", "YES");
  std::vector<std::string> item = ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "120.00",
                                           {{"Paper", "100.00", "S", "G", "5000"},
                                            {"VAT", "20.00", "S", "V", "2200"}});
  // The goods line on the project screen: no project, then its NL code.
  item.insert(item.end() - 1, {"<F9>", "<F9>"});
  std::vector<std::string> keys = BatchStart();
  Append(&keys, item);
  Append(&keys, {"<F1>", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  const std::vector<std::string> items = ItemRows();
  ASSERT_EQ(items.size(), 1u) << transcript_;
  EXPECT_EQ(cbm_text(items[0].data(), cbbatch::kCodes, 17), "5000");
  EXPECT_EQ(Rows("cbfiles/prcb.m", prcbrow::kLength).size(), 1u) << transcript_;
}

// A goods line analysed to a project reaches the project ledger when the
// batch is posted, with the line's amount and period.
TEST_P(CbvVatProjectsTest, ProjectLinesArePostedWithTheBatch) {
  EnterBatchWithProjectLine();
  const fw::ProgramEnd end = RunModule("P", "00000001", PostKeys());
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  const auto trans = cbtest::TableRows("prfiles/prtr.m", 325);
  ASSERT_EQ(trans.size(), 1u) << transcript_;
  EXPECT_EQ(trans[0].substr(0, 20), "P1                  ");
  EXPECT_EQ(trans[0].substr(50, 6), "202601");
  double amount = 0;
  std::memcpy(&amount, trans[0].data() + 317, sizeof amount);
  EXPECT_DOUBLE_EQ(amount, 100);
}

// With CBPRREMAP the project lines are validated again before posting: P1
// derives no nominal code (it has no integration codes), so the batch is
// not posted.
TEST_P(CbvVatProjectsTest, ProjectLineThatNoLongerValidatesStopsThePosting) {
  EnterBatchWithProjectLine();
  Key("CBPRREMAP", "YES");
  RunModule("P", "00000001", PostKeys());
  EXPECT_TRUE(Shows("Project P1 with expense AB-CD cannot be re-mapped")) << transcript_;
  EXPECT_NE(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_TRUE(cbtest::TableRows("prfiles/prtr.m", 325).empty());
  EXPECT_TRUE(Rows("cbfiles/cbtran.m", cbtranrow::kRowLength).empty());
}

// A project posting that fails takes the whole posting back: the batch
// stays to be posted again and nothing reached the ledgers.
TEST_P(CbvVatProjectsTest, FailedProjectPostingLeavesTheBatchUnposted) {
  EnterBatchWithProjectLine("P9");
  RunModule("P", "00000001", PostKeys());
  EXPECT_TRUE(Shows(Msg("pr_posting_abandoned"))) << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'p') << transcript_;
  EXPECT_TRUE(Rows("cbfiles/cbtran.m", cbtranrow::kRowLength).empty());
  EXPECT_DOUBLE_EQ(tptest::MastBalance("1200", "current_balance"), 0);
  EXPECT_TRUE(cbtest::TableRows("prfiles/prtr.m", 325).empty());
}

// Deleting an item deletes its project analysis too: an item entered again
// under the same reference and payee starts without projects.
TEST_P(CbvVatProjectsTest, DeletedItemTakesItsProjectAnalysisWithIt) {
  EnterBatchWithProjectLine();
  Key("PR_INSTAL", "NO");
  RunModule("P", "00000001",
            {"C", "10/01/26", "10/01/26", "PAY1", "SUPP01", "", "<F9>", "<F5>", "Y", "<F1>",
             "<F1>"});
  EXPECT_TRUE(ItemRows().empty()) << transcript_;
  EXPECT_TRUE(Rows("cbfiles/prcb.m", prcbrow::kLength).empty()) << transcript_;
}

INSTANTIATE_TEST_SUITE_P(Engines, CbvVatProjectsTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp

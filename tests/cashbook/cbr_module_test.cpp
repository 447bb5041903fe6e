// The cash-book payment and receipt module on both engines: a combined
// request taking the batch header and one item, set-up failures under a
// request, the user group's posting range at the batch dates, the posting
// method of receipts and the history work table of an abandoned posting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cashbook/cb_history.h"
#include "cashbook/cbm_test_env.h"
#include "cashbook/cbr_receipt_post.h"
#include "cashbook/cbr_request.h"
#include "fixtures/program_end.h"
#include "foundation/scripted_keys.h"
#include "framework/files.h"

namespace tp {
namespace {

using cbmtest::CbmTest;
namespace fs = std::filesystem;

// A request: "*" leaves a field out (taken already).
CbCombinedRequest MakeRequest(const char* batch, const char* date, const char* eff,
                              const char* account, const char* reference, const char* number,
                              const char* name, int function_key) {
  CbCombinedRequest r{};
  std::snprintf(r.tag, sizeof r.tag, "COMBINED");
  const char* texts[] = {batch, date, eff, account, reference, number, name};
  char* slots[] = {r.batch, r.date, r.eff_date, r.account, r.reference, r.number, r.name};
  const size_t sizes[] = {sizeof r.batch,     sizeof r.date,   sizeof r.eff_date,
                          sizeof r.account,   sizeof r.reference, sizeof r.number,
                          sizeof r.name};
  for (int f = 0; f < 7; ++f) {
    const bool given = std::strcmp(texts[f], "*") != 0;
    r.taken[f] = given ? ' ' : 'Y';
    if (given) std::snprintf(slots[f], sizes[f], "%s", texts[f]);
  }
  r.function_key = function_key;
  r.taken[kReqFunctionKey] = function_key > 0 ? ' ' : 'Y';
  return r;
}

// The text every posting-range refusal begins with.
const std::string kRangeText = "between";

class CbrModuleTest : public CbmTest {
 protected:
  // Runs the module with `keys` and the request `request` (may be null).
  fw::ProgramEnd RunWith(const char* type, const void* request,
                         const std::vector<std::string>& keys) {
    const fs::path keys_file = Dir() / "keys.txt";
    {
      std::ofstream out(keys_file, std::ios::trunc);
      for (const auto& k : keys) out << k << "\n";
    }
    setenv("TALLYPORT_KEYS", keys_file.c_str(), 1);
    fw::reset_settings();
    fw::reset_screen();
    company().MakeCurrent();
    fw::ProgramEnd end = tptest::program_end([&] { pay_receipt_entry(type, "", request); });
    fw::reset_screen();
    unsetenv("TALLYPORT_KEYS");
    fw::reset_settings();
    company().MakeCurrent();
    if (fw::dbi_in_transaction()) fw::dbi_abortx();
    close_all();
    transcript_ = cbtest::ReadFile(Dir() / "keys.txt.transcript");
    return end;
  }
  // The first row of item `reference` / `number` of `batch`, empty when none.
  std::string ItemRow(const std::string& batch, const char* reference, const char* number) {
    for (auto& r : BatchRows()) {
      if (r.compare(0, 32, cbm_item_key(batch, reference, number, 1)) == 0) return r;
    }
    return "";
  }
  // How often the transcript shows `text`.
  int Count(const std::string& text) const {
    int n = 0;
    for (size_t at = transcript_.find(text); at != std::string::npos;
         at = transcript_.find(text, at + 1)) {
      ++n;
    }
    return n;
  }
  // The entries of an item after its reference, number and name: address,
  // total, dates and one line.
  static std::vector<std::string> ItemRest(const char* total, const char* code) {
    return {"1 High Street", "<F9>", total, "10/01/26", "", "", "", "10/01/26",
            "Goods", total, "", "G", code, "<F9>"};
  }
};

// The request's batch header and item go in without being asked: the
// batch is created on the request's bank and dates, the item under the
// request's reference, payee and name; its function key (1) leaves the
// batch, and the next batch is asked on the screen again.
TEST_P(CbrModuleTest, RequestFillsTheBatchHeaderAndItemOnce) {
  tptest::Features("DA0382");
  const CbCombinedRequest request =
      MakeRequest("", "10/01/26", "10/01/26", "BANK2", "PAY7", "SUPP07", "Request Supplier", 1);
  std::vector<std::string> keys = {"C"};
  for (auto& k : ItemRest("75.00", "5000")) keys.push_back(k);
  keys.push_back("<F1>");
  const fw::ProgramEnd end = RunWith("P", &request, keys);
  EXPECT_EQ(end.status, -1) << "a request returns instead of ending" << end.message
                            << transcript_;
  const std::string control = Control("00000001");
  ASSERT_FALSE(control.empty()) << transcript_;
  EXPECT_EQ(cbm_text(control.data(), cbbatch::kBank, 18), "BANK2");
  EXPECT_EQ(cbm_text(control.data(), cbbatch::kPayDate, 10), "10/01/26");
  const std::string item = ItemRow("00000001", "PAY7", "SUPP07");
  ASSERT_FALSE(item.empty()) << transcript_;
  EXPECT_EQ(cbm_text(item.data(), cbbatch::kName, 33), "Request Supplier");
  EXPECT_DOUBLE_EQ(cbm_double(item.data(), cbbatch::kValue), 75);
  // None of the request's fields was asked; after the simulated F1 the
  // batch field is asked once, from the screen.
  for (const char* field : {"account_no", "get_date", "def_eff_date", "reference", "pay_number",
                            "pay_name"}) {
    EXPECT_EQ(Count(std::string("field 1 ") + field + " "), 0) << field << transcript_;
  }
  EXPECT_EQ(Count("field 1 batch "), 1) << transcript_;
  EXPECT_EQ(Count("field 1 get_type "), 1) << transcript_;
}

// Without feature DA0382 the request is not honoured: every field is asked
// and the run ends the program as usual.
TEST_P(CbrModuleTest, RequestIsIgnoredWithoutTheFeature) {
  const CbCombinedRequest request =
      MakeRequest("", "10/01/26", "10/01/26", "BANK2", "PAY7", "SUPP07", "Request Supplier", 1);
  const fw::ProgramEnd end = RunWith("P", &request, {"<F1>"});
  EXPECT_EQ(end.status, 0) << transcript_;
  EXPECT_TRUE(BatchRows().empty());
}

// Set-up failures close and return under a request (status -1: the
// program was not ended) and end the program without one.
TEST_P(CbrModuleTest, SetUpFailuresReturnUnderARequest) {
  tptest::Features("DA0382");
  const CbCombinedRequest request = MakeRequest("*", "*", "*", "*", "*", "*", "*", 0);
  struct Case {
    const char* type;
    const char* message;
    bool restricted;
  } cases[] = {{"X", "param_invalid", false}, {"P", "option_restricted", true}};
  for (const Case& c : cases) {
    if (c.restricted) {
      std::vector<char> row(48, '\0');
      std::snprintf(row.data(), 27, "%-4.4s%-2.2s%-20.20s", "G1", "cb", "cb_payment");
      for (int i = 0; i < 4; ++i) row[28 + 2 * i] = i == 0 ? '0' : '1';
      const int h = AOpen("restrict.m", "restrict", fw::kOpenUpdate, nullptr, 0, 0);
      ASSERT_GE(h, 0);
      ASSERT_GE(AWrite(h, row.data(), 48, 0), 0);
      fw::dbi_close(h);
      setenv("TALLYPORT_GROUP", "G1", 1);
    }
    fw::ProgramEnd end = RunWith(c.type, &request, {"<F1>"});
    EXPECT_EQ(end.status, -1) << c.message << transcript_;
    EXPECT_TRUE(Shows(Msg(c.message))) << c.message << transcript_;
    EXPECT_FALSE(fw::dbi_in_transaction());
    end = RunWith(c.type, nullptr, {"<F1>"});
    EXPECT_EQ(end.status, 0) << c.message << transcript_;
    EXPECT_TRUE(Shows(Msg(c.message))) << c.message << transcript_;
  }
}

// A request whose batch cannot be worked on (posted) takes the rest of the
// request with it: the next batch is asked on the screen, and the request's
// bank and item never reach the batch typed there.
TEST_P(CbrModuleTest, RefusedRequestBatchTakesTheWholeRequest) {
  tptest::Features("DA0382");
  PutControl("00000005", 'P', kBatchPosted);
  const CbCombinedRequest request = MakeRequest("00000005", "10/01/26", "10/01/26", "BANK2",
                                                "PAY7", "SUPP07", "Request Supplier", 3);
  std::vector<std::string> keys = {"00000006", "BANK1", "C", "10/01/26", "10/01/26", "<F1>",
                                   "<F1>"};
  const fw::ProgramEnd end = RunWith("P", &request, keys);
  EXPECT_EQ(end.status, -1) << transcript_;
  EXPECT_TRUE(Shows(Msg("batch_number_used"))) << transcript_;
  EXPECT_TRUE(ItemRow("00000006", "PAY7", "SUPP07").empty()) << transcript_;
  EXPECT_FALSE(Shows(Msg("cont_posting"))) << "the request's F3 must not run" << transcript_;
}

// An item of the request that is refused (no payee) does not let the
// request's function key run: F3 would offer a batch the item never
// reached.
TEST_P(CbrModuleTest, RefusedRequestItemDropsItsFunctionKey) {
  tptest::Features("DA0382");
  const CbCombinedRequest request =
      MakeRequest("", "10/01/26", "10/01/26", "BANK1", "PAY7", "", "", 3);
  const fw::ProgramEnd end = RunWith("P", &request, {"C", "<F1>", "<F1>"});
  EXPECT_EQ(end.status, -1) << transcript_;
  EXPECT_TRUE(Shows(Msg("invalid_payee"))) << transcript_;
  EXPECT_FALSE(Shows(Msg("no_post"))) << transcript_;
  EXPECT_FALSE(Shows(Msg("cont_posting"))) << transcript_;
}

// The request's function key after an item that went in: F3 offers the
// batch for posting.
TEST_P(CbrModuleTest, RequestFunctionKeyRunsAfterItsItem) {
  tptest::Features("DA0382");
  const CbCombinedRequest request =
      MakeRequest("", "10/01/26", "10/01/26", "BANK1", "PAY7", "SUPP07", "Request Supplier", 3);
  std::vector<std::string> keys = {"C"};
  for (auto& k : ItemRest("75.00", "5000")) keys.push_back(k);
  keys.insert(keys.end(), {"<F1>", "<F1>", "<F1>"});
  const fw::ProgramEnd end = RunWith("P", &request, keys);
  EXPECT_EQ(end.status, -1) << transcript_;
  EXPECT_TRUE(Shows(Msg("cont_posting"))) << transcript_;
  EXPECT_FALSE(ItemRow("00000001", "PAY7", "SUPP07").empty());
  EXPECT_NE(Control("00000001")[cbmrow::kStatus], kBatchPosted) << "F1 declined the posting";
}

// The batch date and the default effective date must lie within the user
// group's posting range (CBPERS and the group): with the current period
// 01 of 26 and no period forward, a February date is refused with the
// range; one period forward lets it pass.
TEST_P(CbrModuleTest, BatchDatesMustLieInTheGroupsPostingRange) {
  setenv("TALLYPORT_GROUP", "G1", 1);
  struct Case {
    const char* range;
    const char* date;
    const char* eff;
    bool date_refused, eff_refused;
  } cases[] = {
      {"0 0 0", "10/02/26", "10/01/26", true, false},
      {"0 0 0", "10/01/26", "10/02/26", false, true},
      {"0 0 1", "10/02/26", "10/02/26", false, false},
      {"", "10/01/26", "10/01/26", false, false},
  };
  for (const Case& c : cases) {
    Key("CBPERSG1", c.range);
    // A refused date is followed by one in range; then the batch is left.
    std::vector<std::string> keys = {"", "BANK1", "C", c.date};
    if (c.date_refused) keys.push_back("10/01/26");
    keys.push_back(c.eff);
    if (c.eff_refused) keys.push_back("10/01/26");
    keys.insert(keys.end(), {"<F1>", "<F1>"});
    const fw::ProgramEnd end = RunWith("P", nullptr, keys);
    EXPECT_EQ(end.status, 0) << c.range << " " << c.date << transcript_;
    const int asked_date = Count("field 1 get_date");
    const int asked_eff = Count("field 1 def_eff_date");
    EXPECT_EQ(asked_date, c.date_refused ? 2 : 1) << c.range << " " << c.date << transcript_;
    EXPECT_EQ(asked_eff, c.eff_refused ? 2 : 1) << c.range << " " << c.eff << transcript_;
    EXPECT_EQ(Shows(kRangeText), c.date_refused || c.eff_refused) << transcript_;
  }
}

// Receipts with CBRECPOST "YES": the posting method is the pop-up's F7
// (compound, "B") or F8 (one by one, "R"), F1 abandons; in single-file
// mode the posting-method form decides ("B" batch, "I" item).
TEST_P(CbrModuleTest, ReceiptPostingMethod) {
  struct Case {
    bool single_file;
    const char* key;
    char method;
  } cases[] = {{false, "<F7>", 'B'}, {false, "<F8>", 'R'}, {false, "<F1>", 0},
               {true, "B", 'B'},     {true, "I", 'R'}};
  for (const Case& c : cases) {
    cbm_state() = CbModuleState{};
    cbm_state().type = 'R';
    cbm_state().intphase4 = c.single_file;
    cbm_state().date = "10/01/26";
    std::vector<std::string> keys = {c.key};
    if (c.single_file) keys.push_back("<F9>");
    tptest::ScriptedKeys script(keys);
    char method = 'x';
    tptest::program_end([&] { method = comporpart(); });
    EXPECT_EQ(method, c.method) << c.key << script.Transcript();
  }
}

// Abandoning the posting method drops the history work table the posting
// run made; the batch stays to be posted.
TEST_P(CbrModuleTest, AbandonedReceiptPostingDropsTheHistoryWorkTable) {
  Key("CBRECPOST", "YES");
  Key("CBTRHIST", "YES");
  std::vector<std::string> keys = {"", "BANK1", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("REC1", "CUST01", "A Customer", "80.00",
                          {{"Sale", "80.00", "", "G", "4000"}})) {
    keys.push_back(k);
  }
  keys.insert(keys.end(), {"<F3>", "<F9>", "<F1>", "<F1>", "<F1>"});
  const fw::ProgramEnd end = RunModule("R", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_TRUE(Shows(Msg("compost_fnkey"))) << transcript_;
  EXPECT_NE(Control("00000001")[cbmrow::kStatus], kBatchPosted);
  char name[32];
  std::snprintf(name, sizeof name, "cbx%dt", fw::uniqueno());
  const std::string work = fw::evalpath(syskey_val("WORKDD", "01"), name);
  EXPECT_EQ(fw::dbi_exists(work.c_str()), 0) << work;
}

INSTANTIATE_TEST_SUITE_P(Engines, CbrModuleTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp

// Stock settings (the keys alone and in combination, the nominal account
// keys, the stock lock) and the price explosion lists with their stock price
// transactions, on both engines.
#include "salesdocs/stock_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixtures/program_end.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "maintenance/pb_links.h"
#include "salesdocs/price_explosion.h"
#include "table/accessors.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;

// Keys of a company whose stock settings load without complaint.
const std::map<std::string, std::string> kGoodKeys = {
    {"STBATMAN", ""},          {"ST_INSTAL", "NO"},        {"STFILESDD", "stfiles/"},
    {"STQTYDEC", "3"},         {"STVALDEC", "2"},          {"STSNCHAR", "#"},
    {"NL_INSTAL", "NO"},       {"STBINCTRL", "NONE"},      {"STBINFMT", ""},
    {"STBINCHAR", ""},         {"STCOSTTYPE", "STANDARD"}, {"STWTAVCOST", "NO"},
    {"STPERIOD", "4"},         {"STLIFOFIFO", ""},         {"STBATINFO", "NO"},
    {"STINSPECT", "NONE"},     {"BM_INSTAL", "NO"},        {"BMFILESDD", "bmfiles/"},
    {"BMWOBOMODE", "YES"},     {"BMREJCOST", "NO"},        {"OP_INSTAL", "NO"},
    {"OPFILESDD", "opfiles/"}, {"OPBACKORD", "YES"},       {"POBATCHSEL", "YES"},
    {"LOCALDEC", "2"},
};

// Each test starts from a full set of valid keys and spoils or changes only those it is about, so
// an abort can be traced to that change.
class StockSettingsTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    Features("");
    // The values are written before every test, so that none depends on what an earlier one left
    // in the keys.
    for (const auto& [name, value] : kGoodKeys) Set(name.c_str(), value.c_str());
  }
  // This runs even after a skipped SetUp. The lists, the screen and the features are put back
  // before the base class takes down its environment.
  void TearDown() override {
    price_exp_lists_close();
    fw::reset_screen();
    // The environment outlives the test, so the variable is removed and the caches are emptied.
    // Otherwise the next test in the process could start with this one's features.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    tptest::TableEngineTest::TearDown();
  }
  static void Features(const char* list) {
    // An empty list is stored as one blank, so the variable is present and not empty even when no
    // feature is meant to be on.
    setenv("TALLYPORT_FEATURES", list[0] != '\0' ? list : " ", 1);
    // The caches hold what was read before, so a changed variable counts only after they are
    // reset.
    features_reset_caches();
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0) << name;
  }
  // Runs the settings check with no buffers to fill and returns the abort's text, or "<no abort>"
  // when the keys are accepted. Tests that want the values call the function directly or look at
  // the settings block.
  static std::string Load() {
    return AbortText([] {
      lifo_fifo_settings(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }
  static std::string Msg(const char* id, const char* a, const char* b = nullptr) {
    // The text is looked up as the settings code would, under its own application, and the
    // caller's application is put back afterwards. Without that, a test that checks the
    // application would be disturbed by its own expectation.
    fw::saveapp();
    fw::setapp("st", "lifo_fifo");
    std::string text = fw::fmsg(id, a, b, nullptr);
    fw::restapp();
    return text;
  }
  // Gives system key STLOCK the value `date` and the description `text`.
  static void StockLock(const char* date, const std::string& text) {
    Set("STLOCK", date);
    const int h = fw::dbi_open("sysdir.m", 1);
    char key[16] = "STLOCK      ";
    char row[96];
    // The row is read with the fifth argument at 1 before it is rewritten, unlike the plain look
    // in LockDescription, which passes 0.
    ASSERT_EQ(fw::dbi_read(h, 1, key, 1, 1, row, 96), 1);
    // The description takes the 52 bytes from 44 to the end of the 96-byte row. Clearing them
    // first keeps the tail of a longer old text from staying behind; the new text must fit in
    // those 52 bytes.
    std::memset(row + 44, 0, 52);
    std::memcpy(row + 44, text.data(), text.size());
    ASSERT_EQ(fw::dbi_rewrt(h, row, 96), 1);
    fw::dbi_close(h);
  }
  static std::string LockDescription() {
    const int h = fw::dbi_open("sysdir.m", 0);
    char key[16] = "STLOCK      ";
    // The row starts as nulls, so a key that can't be read gives an empty description.
    char row[96] = {};
    fw::dbi_read(h, 1, key, 1, 0, row, 96);
    fw::dbi_close(h);
    // The length is bounded because a text that fills all 52 bytes has no terminator.
    return std::string(row + 44, strnlen(row + 44, 52));
  }
};

// One row of the table below: the keys that differ from the good set, and the abort they should
// cause.
struct KeyCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> keys;
  // Expected abort: message id and its two arguments; null id for none.
  const char* id;
  const char* a;
  const char* b;
};

// Two kinds of abort are told apart. A value that is wrong by itself gives bad_system_key with the
// key and the value; two valid values that exclude each other give bad_key_combo with both key
// names. So STINSPECT=WARNING is reported together with STLIFOFIFO, which is empty in the good
// set, and FORBIDDEN with FIFO set is then reported for STBATINFO, which is still NO.
const KeyCase kKeyCases[] = {
    {"good", {}, nullptr, nullptr, nullptr},
    {"fifo_without_backorders",
     {{"STLIFOFIFO", "FIFO"}, {"OPBACKORD", "NO"}},
     "bad_key_combo",
     "STLIFOFIFO",
     "OPBACKORD"},
    {"fifo_without_works_orders",
     {{"STLIFOFIFO", "LIFO"}, {"BMWOBOMODE", "NO"}},
     "bad_key_combo",
     "STLIFOFIFO",
     "BMWOBOMODE"},
    {"inspection_without_fifo",
     {{"STINSPECT", "WARNING"}},
     "bad_key_combo",
     "STLIFOFIFO",
     "STINSPECT"},
    {"batches_without_fifo", {{"STBATINFO", "YES"}}, "bad_key_combo", "STLIFOFIFO", "STBATINFO"},
    {"inspection_without_batches",
     {{"STLIFOFIFO", "FIFO"}, {"STINSPECT", "FORBIDDEN"}},
     "bad_key_combo",
     "STINSPECT",
     "STBATINFO"},
    {"fifo_with_everything",
     {{"STLIFOFIFO", "FIFO"}, {"STINSPECT", "FORBIDDEN"}, {"STBATINFO", "YES"}},
     nullptr,
     nullptr,
     nullptr},
    {"bins_warning_create", {{"STBINCTRL", "WARNING CREATE"}}, nullptr, nullptr, nullptr},
    {"bins_none_create", {{"STBINCTRL", "NONE CREATE"}}, nullptr, nullptr, nullptr},
    {"bins_none_other", {{"STBINCTRL", "NONE OTHER"}}, nullptr, nullptr, nullptr},
    {"bins_full_other", {{"STBINCTRL", "FULL X"}}, "bad_system_key", "STBINCTRL", "FULL X"},
    {"bins_unknown", {{"STBINCTRL", "SOME"}}, "bad_system_key", "STBINCTRL", "SOME"},
    {"bin_format_without_char", {{"STBINFMT", "AA99"}}, "bad_system_key", "STBINCHAR", ""},
    {"batch_manager", {{"STBATMAN", "X"}}, "bad_system_key", "STBATMAN", "X"},
    {"cost_type", {{"STCOSTTYPE", "AVERAGE"}}, "bad_system_key", "STCOSTTYPE", "AVERAGE"},
    {"weighted_average", {{"STWTAVCOST", "Y"}}, "bad_system_key", "STWTAVCOST", "Y"},
    {"fifo_value", {{"STLIFOFIFO", "FILO"}}, "bad_system_key", "STLIFOFIFO", "FILO"},
    {"rejected_cost", {{"BMREJCOST", ""}}, "bad_system_key", "BMREJCOST", ""},
    {"memo_table_missing", {{"ST_INSTAL", "YES"}}, "no_memo_file", "stmem.m", nullptr},
    {"order_memo_missing", {{"OP_INSTAL", "YES"}}, "no_memo_file", "opmem.m", nullptr},
};

TEST_P(StockSettingsTest, EachKeyAloneAndInCombination) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    // The good set is written again before each case, since the previous case's keys would
    // otherwise stay in force and be reported in place of the new ones.
    for (const auto& [name, value] : kGoodKeys) Set(name.c_str(), value.c_str());
    for (const auto& [name, value] : c.keys) Set(name, value);
    const std::string want = c.id != nullptr ? Msg(c.id, c.a, c.b) : "<no abort>";
    EXPECT_EQ(Load(), want);
  }
}

TEST_P(StockSettingsTest, TheBlockAndTheCallersBuffers) {
  Set("STBINCTRL", "WARNING CREATE");
  Set("STBINFMT", "AA99");
  Set("STBINCHAR", "ABCD");
  Set("STSNCHAR", "#*");
  Set("STWTAVCOST", "YES");
  Set("STWTCOST", "YES");
  Set("POBATCHSEL", "NO");
  // A foreign application is set first, to show that the settings code returns to the caller's and
  // doesn't stay in its own.
  fw::setapp("pl", "invoice_entry");
  int qty = 0, val = 0;
  char st_dir[32], bm_dir[32], op_dir[32], bin_fmt[12], bin_char[5], sn_char[3];
  // lifo starts as a letter because the expected result is a null: only a value written by the
  // call can pass the check.
  char lifo = 'x', bat = 0, inspect = 0, cost = 0, wtav = 0, rej = 0, bin = 0;
  lifo_fifo_settings(0, &qty, &val, st_dir, bm_dir, op_dir, &lifo, &bat, &inspect, &cost, &wtav,
                     &rej, &bin, bin_fmt, bin_char, sn_char);
  EXPECT_STREQ(fw::Get_application(), "invoice_entry") << "the caller's application again";
  EXPECT_EQ(qty, 3);
  EXPECT_EQ(val, 2);
  EXPECT_STREQ(st_dir, "stfiles/");
  EXPECT_STREQ(op_dir, "opfiles/");
  EXPECT_EQ(lifo, '\0');
  // The one key value "WARNING CREATE" gives two settings, W for the control here and C for
  // creation in the block below.
  EXPECT_EQ(bin, 'W');
  EXPECT_STREQ(bin_char, "ABCD");
  EXPECT_STREQ(sn_char, "#*");
  const StSettings& s = st_settings();
  EXPECT_EQ(s.bin_create, 'C');
  // Four characters fill the block's field completely, so it has to be read with a length. The
  // caller's buffer has five bytes and does get a terminator.
  EXPECT_EQ(std::string(s.bin_char, 4), "ABCD") << "four characters are not terminated";
  EXPECT_EQ(s.cost_mode, 1);
  EXPECT_EQ(s.batch_select, -1);
  EXPECT_EQ(s.period, 4);
  EXPECT_STREQ(st_settings_dir(), "stfiles/");
}

TEST_P(StockSettingsTest, NominalAccountKeysOfTheMovementTypes) {
  Set("NL_INSTAL", "YES");
  // Account codes now consist of two groups of three characters. The test accepts them with the
  // separator and without it, but not with the second group missing.
  Set("NLCODESTR", "3-3");
  // Nothing to check without movement types, whatever the account keys hold.
  Set("STNLMOVTYP", "");
  // This value would be refused as an account. It passes because an empty list of movement types
  // leaves the account keys unchecked.
  Set("STNLBSACC", "X");
  EXPECT_EQ(Load(), "<no abort>");

  Set("STNLMOVTYP", "AT");
  // These are the keys that the types A and T call for between them.
  const char* const needed[] = {"STNLOPIACC", "STNLAPVACC", "STNLBSACC", "STNLWOIACC"};
  for (const char* key : needed) Set(key, "ABC123");
  EXPECT_EQ(Load(), "<no abort>");
  for (const char* key : needed) {
    SCOPED_TRACE(key);
    // All four are made valid again before one is spoiled. Otherwise the key spoiled in the round
    // before would still be wrong and could be named in the message.
    for (const char* k : needed) Set(k, "ABC-123");
    Set(key, "ABC");  // a partial code
    EXPECT_EQ(Load(), Msg("bad_system_key", key, "ABC"));
    Set(key, "");
    EXPECT_EQ(Load(), Msg("bad_system_key", key, ""));
  }
  for (const char* k : needed) Set(k, "ABC-123");
  // A character that is no movement type is blamed on the list itself, with its whole value, and
  // not on an account key.
  Set("STNLMOVTYP", "A9");
  EXPECT_EQ(Load(), Msg("bad_system_key", "STNLMOVTYP", "A9"));
  Set("STNLMOVTYP", "AZ ");
  EXPECT_EQ(Load(), "<no abort>") << "Z and trailing blanks name no account";
  // The lookup answers for a single type, whatever the key STNLMOVTYP holds at the time, and gives
  // null for a character it doesn't know.
  EXPECT_STREQ(st_movtype_account_key('Q'), "STNLWOIACC");
  EXPECT_EQ(st_movtype_account_key('9'), nullptr);
}

TEST_P(StockSettingsTest, AStockLockOfAnotherKindIsIgnored) {
  // Only the description tells the kinds of lock apart: this one isn't the stock imbalance text,
  // so no question may appear.
  StockLock("01/12/26", "Period end");
  // F1 would end the program if the question were asked after all, so the key that is waiting
  // makes a wrong prompt visible.
  tptest::ScriptedKeys keys({"<F1>"});
  EXPECT_EQ(Load(), "<no abort>");
  EXPECT_EQ(keys.Transcript().find("Locked since"), std::string::npos);
}

TEST_P(StockSettingsTest, AStockLockAsksTheUser) {
  // The two texts are fetched under the application that the settings code uses; the foreign
  // application set after them is the one the calls start from.
  fw::setapp("st", "lifo_fifo");
  const std::string imbalance = fw::fmsg("stock_imbalance", nullptr);
  const std::string ignored = fw::fmsg("stock_lock_ignore", nullptr);
  fw::setapp("pl", "invoice_entry");
  StockLock("01/12/26", imbalance);
  {
    // F4 carries on and leaves the lock as it was. Each answer has a block of its own, so that one
    // script of keys is finished before the next begins.
    tptest::ScriptedKeys keys({"<F4>"});
    EXPECT_EQ(Load(), "<no abort>");
    EXPECT_NE(keys.Transcript().find("01/12/26"), std::string::npos) << keys.Transcript();
    EXPECT_EQ(LockDescription(), imbalance);
  }
  {
    tptest::ScriptedKeys keys({"<F1>"});
    // F1 is a normal end with status 0 and not an abort, so the call goes through program_end,
    // which gives the status, and not through Load.
    const fw::ProgramEnd direct = tptest::program_end([] {
      lifo_fifo_settings(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(direct.status, 0) << "F1 ends the program normally";
    EXPECT_EQ(LockDescription(), imbalance);
  }
  {
    setenv("SLEEP", "1", 1);
    // F8 carries on too, but replaces the lock's description with the "ignore" text. It comes last
    // because the two answers before it need the imbalance text still in place.
    tptest::ScriptedKeys keys({"<F8>"});
    EXPECT_EQ(Load(), "<no abort>");
    unsetenv("SLEEP");
    EXPECT_EQ(LockDescription(), ignored);
  }
}

// ---------------------------------------------------------------------------
// Price explosions

class PriceExplosionTest : public StockSettingsTest {
 protected:
  // Gives the four kinds of cost a code each, so that the tests can tell material, overhead,
  // labour and outwork apart in the entries, and starts with new lists.
  void SetUp() override {
    StockSettingsTest::SetUp();
    if (IsSkipped()) return;
    Set("STPRMATEXP", "MAT");
    Set("STPROVREXP", "OVR");
    Set("STPRLABEXP", "LAB");
    Set("STPROUTEXP", "OUT");
    price_exp_lists_create();
  }
  // The entries of a list as "first|second|third=amount" lines.
  static std::string Contents(llist* list) {
    std::string out;
    char entry[kPriceExpEntrySize];
    // F fetches the first entry and N the one after it; 0 means that there are no more, so an
    // empty list gives "".
    for (int f = ll_read(list, 'F', 0, nullptr, entry); f != 0;
         f = ll_read(list, 'N', 0, nullptr, entry)) {
      // The three key parts are fixed-width and blank-padded at 0, 20 and 40, with no terminators,
      // so each is cut out by its width and trimmed.
      auto part = [&](int at, int width) {
        std::string s(entry + at, static_cast<size_t>(width));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
      };
      double amount;
      // The amount is copied out bytewise because its place in a character buffer need not be
      // aligned for a double.
      std::memcpy(&amount, entry + kPriceExpAmount, sizeof amount);
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", amount);
      out += part(0, 20) + "|" + part(20, 20) + "|" + part(40, 16) + "=" + text + "\n";
    }
    return out;
  }
  static PriceExpCost Cost(const char* code, double total, double overhead, double labour,
                           double outwork) {
    // Everything not set below stays zero or empty, including the explosion codes and the fourth
    // analysis code, so outwork has no analysis code in these tests.
    PriceExpCost c{};
    c.total = total;
    c.overhead = overhead;
    c.labour = labour;
    c.outwork = outwork;
    std::snprintf(c.cost_code, sizeof c.cost_code, "%s", code);
    std::snprintf(c.anals[0], sizeof c.anals[0], "AN1");
    std::snprintf(c.anals[1], sizeof c.anals[1], "AN2");
    std::snprintf(c.anals[2], sizeof c.anals[2], "AN3");
    return c;
  }
  // The stprtr.m rows as "key|project|explosion|amount" lines.
  static std::string Rows() {
    std::string out;
    // The path follows from STFILESDD in the good keys; another value there would leave this
    // reading a different table from the one posted to.
    const int h = fw::dbi_open("stfiles/stprtr.m", 0);
    char key[48] = {};
    char row[kPriceTrRowLength];
    // The read mode 4 with an empty key starts the walk and 2 moves on to the following row, until
    // a read returns 0. Rows therefore come out in key order, not in the order of posting.
    for (int ok = fw::dbi_read(h, 4, key, 1, 0, row, kPriceTrRowLength); ok;
         ok = fw::dbi_read(h, 2, key, 1, 0, row, kPriceTrRowLength)) {
      double amount;
      std::memcpy(&amount, row + 714, sizeof amount);
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", amount);
      // The texts are cut at their first null or at their field's width, whichever comes first, as
      // a full field has no terminator.
      out += std::string(row, strnlen(row, 33)) + "|" + row[102] + "|" +
             std::string(row + 104, strnlen(row + 104, 22)) + "|" +
             std::string(row + 126, strnlen(row + 126, 22)) + "|" + text + "\n";
    }
    fw::dbi_close(h);
    return out;
  }
};

TEST_P(PriceExplosionTest, MaterialTotalKeepsOneEntryPerList) {
  // With TOTAL the material entry carries the full 100 and the parts of 10, 20 and 30 are not
  // listed by themselves. Without it they would be taken off, as the next test shows.
  Set("BMPRMATBRK", "TOTAL");
  PriceExpLine line{};
  PriceExpCost cost = Cost("CC1", 100, 10, 20, 30);
  // A code that is already there proves that the explosion empties it; an untouched empty field
  // would prove nothing.
  std::snprintf(cost.codes[1], sizeof cost.codes[1], "OWN");
  price_exp_explode(&line, &cost);
  EXPECT_EQ(Contents(&price_exp_costcode_list()), "CC1|MAT|AN1=100.00\n");
  EXPECT_EQ(Contents(&price_exp_project_list()), "||=100.00\n");
  EXPECT_STREQ(cost.codes[0], "MAT");
  EXPECT_STREQ(cost.codes[1], "") << "overhead, labour and outwork codes are emptied";
  EXPECT_STREQ(cost.codes[2], "");
  EXPECT_STREQ(cost.codes[3], "");
}

TEST_P(PriceExplosionTest, ExplosionsAccumulateAndZeroesAddNothing) {
  PriceExpLine line{};
  PriceExpCost cost = Cost("CC1", 100, 10, 20, 0.004);
  price_exp_explode(&line, &cost);
  // Equal keys add up. The second explosion gives 50 - 5 = 45 of material, which with the first
  // one's 70 makes 115.00, and 10 + 5 = 15.00 of overhead. Its labour of 0 leaves the 20.00 as it
  // was.
  PriceExpCost again = Cost("CC1", 50, 5, 0, 0);
  price_exp_explode(&line, &again);
  EXPECT_EQ(Contents(&price_exp_costcode_list()),
            "CC1|LAB|AN3=20.00\n"
            "CC1|MAT|AN1=115.00\n"
            "CC1|OVR|AN2=15.00\n")
      << "outwork rounds to 0 and is left out";
  // A cost code that is the line's project: no codes in the key.
  price_exp_lists_create();
  std::snprintf(line.project, sizeof line.project, "CC1");
  PriceExpCost same = Cost("CC1", 100, 10, 0, 0);
  price_exp_costcode(&line, &same);
  // Material is 100 - 10 = 90. The analysis codes still keep the two entries apart, although the
  // cost code and the explosion codes are left out.
  EXPECT_EQ(Contents(&price_exp_costcode_list()), "||AN1=90.00\n||AN2=10.00\n");
}

TEST_P(PriceExplosionTest, PostingNumbersRowsAndTurnsTheSign) {
  PriceExpLine line{};
  PriceExpCost cost = Cost("", 12.5, 0, 0, 0);
  price_exp_explode(&line, &cost);
  PriceTrSource source{};
  std::snprintf(source.code, sizeof source.code, "PROD1");
  std::snprintf(source.reference, sizeof source.reference, "REF1");
  std::snprintf(source.date, sizeof source.date, "14/12/26");
  std::snprintf(source.text, sizeof source.text, "Explosion");
  char row[kPriceTrRowLength];
  EXPECT_EQ(price_exp_post(1, 'E', &price_exp_costcode_list(), &source, row), 0);
  // The list still has its entry after the first posting, so the same call with -1 writes the
  // counter-entry. It gets a row of its own and doesn't replace the first.
  EXPECT_EQ(price_exp_post(-1, 'E', &price_exp_costcode_list(), &source, row), 0);
  // The row key is the code in 16 characters, the reference in 10 and a six-digit number that
  // counts up from 000000 within that pair.
  EXPECT_EQ(Rows(),
            "PROD1           REF1      000000| |||12.50\n"
            "PROD1           REF1      000001| |||-12.50\n");
  EXPECT_EQ(price_tr_next_seq("PROD1", "REF1"), 2);
  // A pair with no rows yet starts at 0.
  EXPECT_EQ(price_tr_next_seq("PROD1", "REF2"), 0);

  // An entry with a first key part names it as project; an analysis code
  // keys the row.
  price_exp_lists_create();
  llist& list = price_exp_project_list();
  price_exp_add(&list, "PRJ", "MAT", "ANL", 3);
  EXPECT_EQ(price_exp_post(1, 'E', &list, &source, row), 0);
  // The analysis code has taken the place of PROD1 in the key, so the numbering begins at 000000
  // again, though the reference is the same. The P in front goes with a row that names a project.
  EXPECT_NE(Rows().find("ANL             REF1      000000|P|PRJ|MAT|3.00\n"), std::string::npos)
      << Rows();
}

// With projects in use (DA0552) a row naming a project with a pb version and
// an expense code gets its pb posting link, keyed by the row's key.
TEST_P(PriceExplosionTest, ProjectRowsGetTheirPbPostingLink) {
  Features("DA0552");
  char expense[1024] = {};
  // The code is blank-padded to 20 characters; the size of 21 leaves room for the terminator, as
  // snprintf would otherwise cut off the last blank.
  std::snprintf(expense, 21, "%-20.20s", "MAT");
  std::snprintf(expense + 32, 2, "E");
  ASSERT_EQ(prer_write(expense, 4, 1), 1);
  char version[pb::kVersLength] = {};
  // The version's key is the project in 20 characters and then 001, which makes 23 and the
  // terminator.
  std::snprintf(version, 24, "%-20.20s001", "PRJ");
  ASSERT_EQ(file_write(pb::kVersTable, 4, version, 1), 1);
  PriceTrSource source{};
  std::snprintf(source.code, sizeof source.code, "PROD1");
  std::snprintf(source.reference, sizeof source.reference, "REF1");
  std::snprintf(source.date, sizeof source.date, "14/12/26");
  price_exp_lists_create();
  llist& list = price_exp_project_list();
  price_exp_add(&list, "PRJ", "MAT", "ANL", 3);
  // The second entry differs in what matters: its expense code is the same, but its project has no
  // version. A missing link can then only come from the project.
  price_exp_add(&list, "NOPB", "MAT", "AN2", 4);
  char row[kPriceTrRowLength];
  EXPECT_EQ(price_exp_post(1, 'E', &list, &source, row), 0);
  auto link = [](const char* key) {
    char k[64];
    // The link is looked up under the full 32 characters of the price transaction's key, blanks
    // included.
    std::snprintf(k, sizeof k, "%-32.32s", key);
    char post[84];
    return file_read(1136, 1, 'D', 1, k, 0, post, 0);
  };
  EXPECT_EQ(link("ANL             REF1      000000"), 1);
  EXPECT_EQ(link("AN2             REF1      000000"), 0) << "a project without a pb version";

  // A row the table refuses (a trigger, as a failing disk or a constraint
  // would) gets no posting link either.
  std::string out, error;
  ASSERT_EQ(
      fw::db_exec_sql("SELECT name FROM tp_catalog WHERE name LIKE '%stprtr.m'", &out, &error), 0)
      << error;
  // The query's output has a heading line first and ends in a newline, so the name is what lies
  // between the first and the last newline. This counts on exactly one table matching.
  const std::string name = out.substr(out.find('\n') + 1, out.rfind('\n') - out.find('\n') - 1);
  ASSERT_NE(name.find("stprtr.m"), std::string::npos) << out;
  // The name is quoted because it contains a dot, which SQL would take for a separator of schema
  // and table.
  const std::string table = "\"" + name + "\"";
  std::vector<std::string> ddl;
  // PostgreSQL keeps a trigger's body in a separate function, so two statements are needed there;
  // the quotes inside that body are doubled because it is itself a quoted string. The other engine
  // takes the condition and the refusal in the trigger itself.
  if (GetParam() == tptest::Engine::kPostgres) {
    ddl.push_back(
        "CREATE OR REPLACE FUNCTION tp_refuse_price_tr() RETURNS trigger LANGUAGE plpgsql AS "
        "'BEGIN IF NEW.trkey LIKE ''AN3%'' THEN RAISE EXCEPTION ''refused''; END IF; "
        "RETURN NEW; END'");
    ddl.push_back("CREATE TRIGGER tp_refuse BEFORE INSERT ON " + table +
                  " FOR EACH ROW EXECUTE FUNCTION tp_refuse_price_tr()");
  } else {
    ddl.push_back("CREATE TRIGGER tp_refuse BEFORE INSERT ON " + table +
                  " WHEN NEW.trkey LIKE 'AN3%' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // The triggers react only to keys that begin with AN3, so the rows posted earlier and other keys
  // are not affected.
  for (const std::string& sql : ddl) ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << error;
  // New lists leave AN3 as the only entry; the earlier two would otherwise be posted a second
  // time.
  price_exp_lists_create();
  price_exp_add(&price_exp_project_list(), "PRJ", "MAT", "AN3", 5);
  // The posting returns 0 even when the row is refused, so this status doesn't tell whether the
  // row was written. The check of the link does.
  EXPECT_EQ(price_exp_post(1, 'E', &price_exp_project_list(), &source, row), 0);
  EXPECT_EQ(link("AN3             REF1      000000"), 0) << "no price transaction, no link";
}

// Each fixture is instantiated by itself. PriceExplosionTest inherits the helpers of
// StockSettingsTest but not its tests, so those don't run a second time.
INSTANTIATE_TEST_SUITE_P(Engines, StockSettingsTest, tptest::AllEngines(), tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, PriceExplosionTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp

// Receipts: the type classes, the checks of an entry, receipt entry driven by
// scripted keys (numbering, refusal of a number of another batch, masked card
// numbers, abandoning), deletion by kind and printing, on both engines.
#include "cashbook/cb_receipts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/syskeys.h"
#include "table/rowops.h"

namespace tp {
namespace {

// The cheque list is searched before the cash list, so CHQ, which is in both, is a cheque, and CH
// matches inside CHQ. A code found in neither list falls through to card, which is why BANKDRAFT,
// and any code when both lists are empty, counts as a card.
TEST(ReceiptClassTest, CodeUpToTheFirstBlankIsLookedUpAsASubstring) {
  struct Case {
    const char* type;
    ReceiptClass expected;
  } cases[] = {
      {"CHQ", ReceiptClass::kCheque},     // in both lists: a cheque type
      {"CSH", ReceiptClass::kCash},       {"VISA", ReceiptClass::kCard},
      {"CH", ReceiptClass::kCheque},      // a short code matches inside a longer one
      {"CSH  extra", ReceiptClass::kCash}, {"BANKDRAFT", ReceiptClass::kCard},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(receipt_class(c.type, "CHQ BNK", "CHQ CSH"), c.expected) << c.type;
  }
  EXPECT_EQ(receipt_class("CHQ", "", ""), ReceiptClass::kCard) << "missing keys";
}

CerectRow Receipt(const char* type, const char* card, const char* expiry, const char* auth,
                  const char* cheque_no, const char* cheque_date) {
  // The row is cleared first, so that fields without an argument are empty; snprintf then cuts
  // each value to its field and terminates it.
  CerectRow r;
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.type, sizeof r.type, "%s", type);
  std::snprintf(r.card_number, sizeof r.card_number, "%s", card);
  std::snprintf(r.expiry, sizeof r.expiry, "%s", expiry);
  std::snprintf(r.auth_code, sizeof r.auth_code, "%s", auth);
  std::snprintf(r.cheque_number, sizeof r.cheque_number, "%s", cheque_no);
  std::snprintf(r.cheque_date, sizeof r.cheque_date, "%s", cheque_date);
  return r;
}

// Cheques need a number and a date and no card details, cash takes none of these fields, and cards
// need number, expiry and authorisation code but no cheque details. Each failing row after the
// first breaks a single rule, so the table does not settle which message wins when several apply.
// The expiry must be two digits, a slash and two digits with a month from 01 to 12: 13/26 and
// 00/26 fail on the month, 1226 and 1/226 on the slash. All four report card_num_bad_format, but
// on the expiry field.
TEST(ReceiptCheckTest, EachFailureNamesItsMessageAndField) {
  struct Case {
    CerectRow row;
    const char* message;  // null: passes
    const char* field;
  } cases[] = {
      {Receipt("", "", "", "", "", ""), "may_not_be_blank", "receipt_type"},
      {Receipt("CHQ", "4111", "", "", "1", "01/01/26"), "card_num_not_blank", "card_number"},
      {Receipt("CSH", "", "12/26", "", "", ""), "expiry_dat_not_blank", "expiry_date"},
      {Receipt("CSH", "", "", "A1", "", ""), "auth_not_blank", "auth_code"},
      {Receipt("CHQ", "", "", "", "", "01/01/26"), "cheque_num_blank", "cheque_number"},
      {Receipt("CHQ", "", "", "", "123", ""), "cheque_dat_blank", "cheque_date"},
      {Receipt("CHQ", "", "", "", "123", "01/01/26"), nullptr, nullptr},
      {Receipt("CSH", "", "", "", "123", ""), "cheque_num_not_blank", "cheque_number"},
      {Receipt("VISA", "4111", "12/26", "A1", "", "01/01/26"), "cheque_dat_not_blank",
       "cheque_date"},
      {Receipt("VISA", "4111", "13/26", "A1", "", ""), "card_num_bad_format", "expiry_date"},
      {Receipt("VISA", "4111", "00/26", "A1", "", ""), "card_num_bad_format", "expiry_date"},
      {Receipt("VISA", "4111", "1226", "A1", "", ""), "card_num_bad_format", "expiry_date"},
      {Receipt("VISA", "4111", "1/226", "A1", "", ""), "card_num_bad_format", "expiry_date"},
      {Receipt("VISA", "", "12/26", "A1", "", ""), "card_num_blank", "card_number"},
      {Receipt("VISA", "4111", "12/26", "", "", ""), "auth_blank", "auth_code"},
      {Receipt("VISA", "4111", "12/26", "A1", "", ""), nullptr, nullptr},
      {Receipt("CSH", "", "", "", "", ""), nullptr, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The preset "none" makes a check that returns a message without naming its field fail the
    // comparison below.
    const char* field = "none";
    const char* message = receipt_check(c.row, "CHQ", "CSH", false, &field);
    if (c.message == nullptr) {
      // The message is streamed only when the expectation fails, and then it is not null.
      EXPECT_EQ(message, nullptr) << "case " << n << ": " << message;
    } else {
      ASSERT_NE(message, nullptr) << "case " << n;
      EXPECT_STREQ(message, c.message) << "case " << n;
      EXPECT_STREQ(field, c.field) << "case " << n;
    }
    ++n;
  }
}

// Digits are counted from the right and blanks keep their places, so a number typed in groups
// stays in groups. A number of four digits or fewer, such as 123, has nothing to hide and is left
// alone.
TEST(ReceiptMaskTest, AllButTheLastFourDigitsAreHidden) {
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {{"4111111111111111", "************1111"},
               {"4111 1111 1111 1234", "**** **** **** 1234"},
               {"123", "123"},
               {"", ""}};
  for (const Case& c : cases) {
    char number[21];
    std::snprintf(number, sizeof number, "%s", c.typed);
    // The masking works in place and keeps the length, so the buffer needs no extra room.
    receipt_mask_card(number);
    EXPECT_STREQ(number, c.kept);
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every test runs once per database engine. Receipts are written and read here directly through
// the database layer, so the functions under test are checked against the file itself and not
// against each other.
class ReceiptsTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    // A skip in the base class returns only from its own SetUp, so without this line the rest
    // would go on for an engine that is being skipped.
    if (IsSkipped()) return;
    fw::set_unattended(false);
    fw::reset_reports();
    fw::setapp("cb", "pay_receipt_entry");
    Key("CHEQRTYPE", "CHQ");
    Key("CASHRTYPE", "CSH");
    // The last number and its form work together: after R00041 the form R##### gives R00042 as the
    // next number, which the tests below rely on.
    Key("CBLASTRECP", "R00041");
    Key("CBFORMRECP", "R#####");
  }
  void TearDown() override {
    fw::reset_reports();
    fw::set_unattended(true);
    tptest::EngineTest::TearDown();
  }
  static void Key(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  static std::string Path(const char* key, const char* file) {
    return fw::evalpath(syskey_val(key, "00"), file);
  }
  // The payer is filled with blanks and not terminated, and the number is padded to ten
  // characters. Both are parts of the key that Read builds, so the padding must match it byte for
  // byte. The ledger is two characters without a terminator.
  static void Write(const char* payer, const char* number, const char* ledger, const char* batch,
                    const char* cash_ref = "") {
    CerectRow r;
    std::memset(&r, 0, sizeof r);
    std::memset(r.payer, ' ', sizeof r.payer);
    std::memcpy(r.payer, payer, std::strlen(payer));
    std::snprintf(r.number, sizeof r.number, "%-10.10s", number);
    std::memcpy(r.ledger, ledger, 2);
    std::snprintf(r.batch, sizeof r.batch, "%s", batch);
    std::snprintf(r.printed, sizeof r.printed, "n");
    std::snprintf(r.type, sizeof r.type, "CSH");
    std::snprintf(r.cash_ref, sizeof r.cash_ref, "%s", cash_ref);
    r.amount = 25.5;
    r.decimals = 2;
    const int h = fw::dbi_genopen(Path("CEFILESDD", "cerect.m").c_str(), "cerect", fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    ASSERT_EQ(fw::dbi_write(h, &r, kCerectRowLength), 1);
    fw::dbi_close(h);
  }
  // The receipt of payer and number; false when it is not on file.
  static bool Read(const char* payer, const char* number, CerectRow* row) {
    const int h = fw::dbi_genopen(Path("CEFILESDD", "cerect.m").c_str(), "cerect", fw::kOpenRead);
    if (h < 0) return false;
    char key[kMaxKeyLength + 1];
    // The key is eight characters of payer and ten of number, both padded with blanks: CUST1 and
    // R00042 give "CUST1", three blanks, "R00042", four blanks.
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", payer, number);
    const bool found = fw::dbi_read(h, fw::kReadDirect, key, 1, 0, row, kCerectRowLength) == 1;
    fw::dbi_close(h);
    return found;
  }
  // The qualified name is needed, because a plain IsSkipped() would call this method again without
  // end.
  bool IsSkipped() { return ::testing::Test::IsSkipped(); }

  struct Entry {
    int result;
    std::string number;
    std::string transcript;
  };
  // The number goes in and out through the buffer: an empty one asks for a new number, and
  // receipt_entry leaves the assigned number there. It holds ten characters and the terminator.
  // The script must stay alive during the call, since it supplies the keys and records the
  // transcript. The result is -1 when the receipt is kept and 0 when it is refused or abandoned.
  Entry Enter(const std::vector<std::string>& keys, const char* number, const char* batch) {
    tptest::ScriptedKeys script(keys);
    char buffer[11];
    std::snprintf(buffer, sizeof buffer, "%s", number);
    Entry e;
    e.result = receipt_entry("cb", "CUST1", buffer, "CSH", batch, "BANK1", "15/12/26", "  AB",
                             "REF1", 12.5, 2, "Walk-in customer");
    e.number = buffer;
    e.transcript = script.Transcript();
    return e;
  }
};

TEST_P(ReceiptsTest, NewCardReceiptIsNumberedCheckedAndKeptWithTheCardMasked) {
  // The first F9 is refused because of month 13. ENTER answers the message and entry resumes at
  // the expiry date, so only the date and the authorisation code are typed again; the type and
  // card number stand. The typed VISA replaces the type CSH that Enter passes in.
  const Entry e = Enter({"VISA", "4111111111111111", "13/27", "A1", "<F9>", "<ENTER>", "12/27",
                         "A1", "<F9>"},
                        "", "00000007");
  EXPECT_EQ(e.result, -1) << e.transcript;
  EXPECT_EQ(e.number, "R00042");
  EXPECT_STREQ(syskey_val("CBLASTRECP", "00"), "R00042");
  EXPECT_NE(e.transcript.find(fw::fmsg("card_num_bad_format", nullptr)), std::string::npos)
      << e.transcript;
  CerectRow r;
  ASSERT_TRUE(Read("CUST1", "R00042", &r));
  EXPECT_STREQ(r.card_number, "************1111");
  EXPECT_STREQ(r.expiry, "12/27");
  EXPECT_STREQ(r.type, "VISA");
  EXPECT_STREQ(r.printed, "n");
  // The ledger field has no terminator, so exactly two characters are compared.
  EXPECT_EQ(std::string(r.ledger, 2), "cb");
  EXPECT_STREQ(r.batch, "00000007");
  EXPECT_STREQ(r.cash_ref, "REF1");
  // The code was passed in as "  AB"; its leading blanks are not kept.
  EXPECT_STREQ(r.code, "AB");
  EXPECT_STREQ(r.name, "Walk-in customer");
  EXPECT_STREQ(r.bank, "BANK1");
  // The unary plus hands the macro a copy of the value instead of a reference into the row.
  EXPECT_DOUBLE_EQ(+r.amount, 12.5);
  EXPECT_EQ(+r.decimals, 2);
}

// The existing R00042 lies in batch 3 while the entry is for batch 7: a number is taken for the
// payer whatever batch it is in.
TEST_P(ReceiptsTest, NumberTakenForThePayerIsPassedOver) {
  Write("CUST1", "R00042", "cb", "00000003");
  const Entry e = Enter({"CSH", "<F9>"}, "", "00000007");
  EXPECT_EQ(e.result, -1) << e.transcript;
  EXPECT_EQ(e.number, "R00043");
}

// The form R# has a single digit, so R0 to R9 are all the numbers there are. With every one taken,
// the search has to end when it has come round once; otherwise it would never return. The number
// stays empty.
TEST_P(ReceiptsTest, CounterWhoseEveryNumberIsTakenStopsAfterOneRound) {
  Key("CBLASTRECP", "R0");
  Key("CBFORMRECP", "R#");
  for (int i = 0; i <= 9; ++i) Write("CUST1", ("R" + std::to_string(i)).c_str(), "cb", "00000003");
  const Entry e = Enter({"<ENTER>"}, "", "00000007");
  EXPECT_EQ(e.result, 0);
  EXPECT_EQ(e.number, "");
  EXPECT_NE(e.transcript.find(std::string(fw::fmsg("next_rec_no_failed", nullptr)).substr(0, 30)), std::string::npos)
      << e.transcript;
}

// Another batch's receipt is refused with a message that names the number, and the row keeps its
// batch. From its own batch the same number opens the receipt for editing.
TEST_P(ReceiptsTest, NumberUsedInAnotherBatchIsRefusedAndInTheSameBatchEdited) {
  Write("CUST1", "R1", "cb", "00000001");
  const Entry other = Enter({"<ENTER>"}, "R1", "00000002");
  EXPECT_EQ(other.result, 0);
  EXPECT_NE(other.transcript.find(fw::fmsg("receipt_exists", "R1", nullptr)), std::string::npos)
      << other.transcript;
  CerectRow r;
  ASSERT_TRUE(Read("CUST1", "R1", &r));
  EXPECT_STREQ(r.batch, "00000001");

  // The three empty entries pass over card number, expiry and authorisation code, which must be
  // blank for a cheque; the cheque number and date follow.
  const Entry same = Enter({"CHQ", "", "", "", "000123", "01/12/26", "<F9>"}, "R1", "00000001");
  EXPECT_EQ(same.result, -1) << same.transcript;
  ASSERT_TRUE(Read("CUST1", "R1", &r));
  EXPECT_STREQ(r.type, "CHQ");
  EXPECT_STREQ(r.cheque_number, "000123");
}

// Both abandonments return 0, so only the file tells them apart: the new receipt is no longer
// there, while R7, which existed before the entry, is untouched.
TEST_P(ReceiptsTest, AbandonedNewReceiptIsTakenBackButAnEditedOneStays) {
  const Entry e = Enter({"<F1>"}, "", "00000007");
  EXPECT_EQ(e.result, 0);
  CerectRow r;
  EXPECT_FALSE(Read("CUST1", "R00042", &r));
  Write("CUST1", "R7", "cb", "00000007");
  EXPECT_EQ(Enter({"<F1>"}, "R7", "00000007").result, 0);
  EXPECT_TRUE(Read("CUST1", "R7", &r));
}

// Kind 1 goes by payer and cash reference, kind 3 by payer and number, and kind 2 takes the whole
// batch. R4 differs from R1 in its batch and R5 in its ledger, and both must survive every kind.
TEST_P(ReceiptsTest, DeleteByKindStaysInsideItsLedgerAndBatch) {
  struct Case {
    const char* name;
    int kind;
    const char* payer;
    const char* ref;
    const char* number;
    std::vector<std::string> left;
  } cases[] = {
      {"payer and cash reference", 1, "C1", "A", "", {"C2/R2", "C1/R4", "C1/R5"}},
      {"one receipt", 3, "C2", "", "R2", {"C1/R1", "C1/R3", "C1/R4", "C1/R5"}},
      {"whole batch", 2, "", "", "", {"C1/R4", "C1/R5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int h = fw::dbi_genopen(Path("CEFILESDD", "cerect.m").c_str(), "cerect", fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    fw::dbi_close(h);
    // Each case starts from an empty file, so that the five receipts can be written again without
    // meeting rows left by the case before.
    fw::dbi_drop(Path("CEFILESDD", "cerect.m").c_str(), -1);
    Write("C1", "R1", "cb", "00000001", "A");
    Write("C2", "R2", "cb", "00000001", "B");
    Write("C1", "R3", "cb", "00000001", "A");
    Write("C1", "R4", "cb", "00000002", "A");
    Write("C1", "R5", "sl", "00000001", "A");
    // The result is 1 whatever the number of receipts removed: the whole batch loses three and
    // still returns 1.
    EXPECT_EQ(receipt_delete(c.kind, "cb", "00000001", c.payer, c.ref, c.number), 1);
    std::vector<std::string> left;
    // The survivors are collected in the order of this list, so the expected lists have to follow
    // it too.
    for (const char* k : {"C1/R1", "C2/R2", "C1/R3", "C1/R4", "C1/R5"}) {
      const std::string key = k;
      CerectRow r;
      // The two characters before the slash are the payer and the rest is the number. The
      // temporary strings live until the end of the whole expression, so their pointers are valid
      // during Read.
      if (Read(key.substr(0, 2).c_str(), key.substr(3).c_str(), &r)) left.push_back(key);
    }
    EXPECT_EQ(left, c.left);
  }
}

// The returned count and the printed mark cover just the receipts of the given batch: two are
// marked, and R3 of batch 9 stays at "n".
TEST_P(ReceiptsTest, WithoutAutomaticPrintingReceiptsAreMarkedPrintedAndNothingIsSpooled) {
  Key("AUTORECPRT", "NO");
  Write("C1", "R1", "cb", "00000001", "REF1");
  Write("C2", "R2", "cb", "00000001", "REF2");
  Write("C3", "R3", "cb", "00000009", "REF3");
  EXPECT_EQ(receipt_print("cb", "00000001"), 2);
  CerectRow r;
  ASSERT_TRUE(Read("C1", "R1", &r));
  EXPECT_STREQ(r.printed, "y");
  ASSERT_TRUE(Read("C2", "R2", &r));
  EXPECT_STREQ(r.printed, "y");
  ASSERT_TRUE(Read("C3", "R3", &r));
  EXPECT_STREQ(r.printed, "n");
  std::error_code ec;
  // The directory may not exist when nothing was spooled, so its existence is tested before its
  // contents.
  EXPECT_TRUE(!std::filesystem::exists(fw::spool_dir()) ||
              std::filesystem::is_empty(fw::spool_dir(), ec));
}

TEST_P(ReceiptsTest, PrintedReceiptCarriesItsDetailsAndTheItemsDistributions) {
  Key("AUTORECPRT", "YES");
  Write("C1", "R1", "cb", "00000001", "REF1");
  // The cash-book item of the receipt: two lines.
  std::vector<char> row(1632, '\0');
  // The row starts with batch, reference, payer and a line number, 8, 10, 8 and 6 characters. The
  // first three must equal the receipt's batch, cash reference and payer, or the print would not
  // find the item's distributions.
  std::snprintf(row.data(), 33, "%-8.8s%-10.10s%-8.8s%6d", "00000001", "REF1", "C1", 1);
  std::snprintf(row.data() + 859, 18, "%s", "4000-SALES");
  std::snprintf(row.data() + 877, 18, "%s", "2200-VAT");
  const double amounts[2] = {20.0, 5.5};
  // Offset 1259 is not a multiple of eight, so the doubles are copied as bytes and not stored
  // through a double pointer. 20.00 and 5.50 add up to the 25.50 that Write gives the receipt.
  std::memcpy(row.data() + 1259, amounts, sizeof amounts);
  const int h = fw::dbi_open(Path("CBFILESDD", "cbbatch.m").c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_write(h, row.data(), 1632), 1);
  fw::dbi_close(h);

  EXPECT_EQ(receipt_print("cb", "00000001"), 1);
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(fw::spool_dir())) {
    text += ReadText(entry.path().string());
  }
  EXPECT_NE(text.find("Receipt R1"), std::string::npos) << text;
  EXPECT_NE(text.find("25.50"), std::string::npos) << text;
  EXPECT_NE(text.find("4000-SALES                        20.00"), std::string::npos) << text;
  EXPECT_NE(text.find("2200-VAT                           5.50"), std::string::npos) << text;
}

TEST_P(ReceiptsTest, ReceiptsOfACashDocumentNoLongerOnFileAreDeleted) {
  Write("C1", "R1", "sl", "000001", "DOC1");
  Write("C1", "R2", "sl", "000001", "DOC2");
  // DOC2 is still a cash document of the batch; DOC1 is gone.
  std::vector<char> cash(1266, '\0');
  // The key is 6 characters of batch, 8 of payer, 10 of document and 6 of line number, thirty in
  // all; the size 31 leaves room for the terminator.
  std::snprintf(cash.data(), 31, "%-6.6s%-8.8s%-10.10s%6d", "000001", "C1", "DOC2", 1);
  const int h = fw::dbi_open(Path("SLFILESDD", "slcash.m").c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_write(h, cash.data(), 1266), 1);
  fw::dbi_close(h);
  // The receipt is tied to the document by its cash reference. No row exists for DOC1, so R1 goes;
  // the row just written for DOC2 keeps R2.
  receipt_sync_cash("000001", "C1", "DOC1");
  receipt_sync_cash("000001", "C1", "DOC2");
  CerectRow r;
  EXPECT_FALSE(Read("C1", "R1", &r));
  EXPECT_TRUE(Read("C1", "R2", &r));
}

// The TEST_P bodies above run only through this line, once for each engine, with the engine's name
// in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, ReceiptsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp

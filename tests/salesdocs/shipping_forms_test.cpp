// Shipping details (shippers, validation, packages and weight, shipping-form
// numbers) and the legal-paper details forms and their checks, with
// scripted keys where the user answers, on both engines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/features.h"
#include "foundation/narratives.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/program.h"
#include "framework/syskeys.h"
#include "salesdocs/legal_paper.h"
#include "salesdocs/legal_paper_codes.h"
#include "salesdocs/legal_paper_forms.h"
#include "salesdocs/shipping.h"
#include "table/handles.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// Runs the shipping and legal-paper routines against small tables that the tests load from CSV
// text, then checks return values, failed field numbers, messages and stored rows. System keys
// steer much of the behaviour and are cached, so a test changes them through Key, which also drops
// the caches. Legal-paper rows are raw byte buffers addressed by offset: ValidRows builds a header
// and row that pass, and a test then spoils or moves single fields. Where a form waits for the
// user, a ScriptedKeys object that lives during the call supplies the answers and keeps the
// transcript.
class ShipFormsTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    // A skip raised in the base SetUp returns from that function alone, so it must be asked for
    // here before anything touches the company.
    if (IsSkipped()) return;
    // The forms and questions below are answered by scripted keys, so the program has to behave as
    // if a user were present.
    fw::set_unattended(false);
    Reset();
  }
  void TearDown() override {
    file_close_all();
    // Removed before Reset, so that feature caches filled after this point no longer see the
    // switch a test turned on.
    unsetenv("TALLYPORT_FEATURES");
    Reset();
    tptest::EngineTest::TearDown();
  }
  // Drops the cached features, system keys and narratives together. A test that changes a key by
  // another way than Key has to call this itself before reading it back.
  static void Reset() {
    features_reset_caches();
    syskey_cache_clear();
    narr_cache_reset();
  }
  void Key(const char* name, const char* value) {
    // Write first, then reset: in the other order a read in between could cache the old value
    // again.
    fw::syskey_write(name, value);
    Reset();
  }
  void Load(const char* table, const std::string& csv) {
    fs::path file = fs::path(company().dir()) / (std::string(table) + ".csv");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_csv opens it.
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  // The code tables and parties the details checks read.
  void LoadDetailsTables() {
    Key("LEGALPAPER", "INVOICE");
    Key("LPLOCSTATE", "SP");
    Key("LPEXPORT", "EX");
    Load("cestate.m", "statcode,state_name\nSP,Sao Paulo\nRJ,Rio\n");
    // The three codes share their last two digits, 10, and differ in the first, the transit digit:
    // 5 within the state, 1 for a return, 6 for another state.
    Load("ceopcod.m", "op_code,description,nature_of_op\n510,Sale,Sale in the state\n"
                      "110,Return,Return in the state\n610,Other,Sale to another state\n");
    Load("plsupp.m", "supplier,name\nCAR1,Fast Carriers\n");
    Load("slcust.m", "customer,name\nC1,First Customer\n");
    Load("opcomm.m", "comment,description\nCM1,Comment one\n");
    Load("cenatype.m", "natype,validation\n024,y\n047,y\n");
    // NF and ROAD are the codes that ValidRows writes into the row, so the valid case finds them
    // both here.
    Load("cenacode.m", "natype,code,description\n024,NF,Invoice\n047,ROAD,Road\n");
  }
  // A valid first document for the state of delivery SP.
  static void ValidRows(std::vector<char>* header, std::vector<char>* row) {
    // Both buffers have the full record length and start as zeros, so a field not written below
    // reads as an empty string or as 0.
    header->assign(1542, '\0');
    row->assign(511, '\0');
    char* h = header->data();
    char* r = row->data();
    std::strcpy(h, "ORD1");
    // CAR1 is the supplier loaded by LoadDetailsTables; a code missing from that table makes the
    // carrier check fail.
    std::strcpy(h + 1243, "CAR1");
    std::strcpy(h + 927, "ABC1234");
    std::strcpy(r, "ORD1");
    std::strcpy(r + 69, "SP");
    // The digit here and the two digits at 66 together form the operation code: 5 and 10 give 510,
    // which is in ceopcod.m.
    std::strcpy(r + 64, "5");
    std::strcpy(r + 66, "10");
    std::strcpy(r + 11, "NF");
    std::strcpy(r + 22, "L1");
    std::strcpy(r + 212, "1");
    std::strcpy(r + 230, "ROAD");
    std::strcpy(r + 198, "10");
    std::strcpy(r + 201, "30");
    std::strcpy(r + 283, "SP");
    // The second document.
    std::strcpy(r + 475, "C1");
    std::strcpy(r + 369, "RJ");
    std::strcpy(r + 355, "5");
    std::strcpy(r + 357, "10");
    std::strcpy(r + 302, "NF");
    // From here on the values differ from the first set (L2 for L1, 2 for 1, hour 11 for 10, RJ
    // for SP), so a test that moves one set over the other can see which one it finds.
    std::strcpy(r + 313, "L2");
    std::strcpy(r + 390, "2");
    std::strcpy(r + 376, "11");
    std::strcpy(r + 379, "00");
    std::strcpy(r + 472, "RJ");
    std::strcpy(r + 360, "CAR1");
    std::strcpy(r + 408, "XYZ9");
  }
  int Handle(const char* table, int number) {
    (void)table;
    return file_handle(number, 1);
  }
};

TEST_P(ShipFormsTest, DetailsChecksByDocumentType) {
  LoadDetailsTables();
  struct Case {
    const char* name;
    const char* mode;
    int type;
    int at;  // row offset to set, or -1 (header offsets below 0: -(offset))
    const char* value;
    // -1 is a pass and 0 a refusal. With a pass, field stays 0; with a refusal it is the number of
    // the form field at fault.
    int valid;
    int field;
    const char* message;
  } cases[] = {
      {"valid invoice", "ENTRY", 4, -1, "", -1, 0, ""},
      {"hour 25", "ENTRY", 4, 198, "25", 0, 9, "hour of shipping"},
      {"blank hour", "ENTRY", 4, 198, "", 0, 9, "hour of shipping"},
      {"hour 24", "ENTRY", 4, 198, "24", -1, 0, ""},
      {"minute 60", "ENTRY", 4, 201, "60", -1, 0, ""},
      {"minute 61", "ENTRY", 4, 201, "61", 0, 10, "minute of shipping"},
      {"surcharge 3", "ENTRY", 16, 212, "3", 0, 6, "surcharge must be"},
      {"blank surcharge", "ENTRY", 16, 212, "", 0, 6, "surcharge must be"},
      {"unknown vehicle state", "ENTRY", 5, 283, "XX", 0, 11, "State XX does not exist"},
      {"blank document type", "ENTRY", 16, 11, "", 0, 4, ""},
      {"unknown operation", "ENTRY", 4, 66, "99", 0, 1, "Operation code 599"},
      {"transit for another state", "ENTRY", 4, 64, "6", 0, 1, "local delivery: expected 5"},
      {"blank layout", "ENTRY", 16, 22, "", 0, 5, "document layout"},
      {"blank vehicle reference", "ENTRY", 4, -927, "", 0, 8, "vehicle reference"},
      {"unknown carrier", "ENTRY", 4, -1243, "NOONE", 0, 2, "carrier is not"},
      // A quotation tests neither time, vehicle, vehicle reference nor carrier.
      {"quotation hour", "ENTRY", 64, 198, "25", -1, 0, ""},
      {"quotation carrier", "ENTRY", 64, -1243, "NOONE", -1, 0, ""},
      {"quotation licence", "ENTRY", 64, -927, "", -1, 0, ""},
      {"quotation vehicle", "ENTRY", 64, 283, "XX", -1, 0, ""},
      {"second document", "ENTRY2", 16, -1, "", -1, 0, ""},
      {"blank third party", "ENTRY2", 16, 475, "", 0, 1, "third party is not"},
      {"unknown comment", "ENTRY2", 16, 492, "ZZ", 0, 18, "Standard comment ZZ"},
      {"second surcharge", "ENTRY2", 16, 390, "7", 0, 8, "surcharge must be"},
  };
  // Opened once and handed to each check; the code tables do not change between the cases.
  const int hs = file_handle(kCeStateTable, 1);
  const int ho = file_handle(kCeOpcodTable, 1);
  for (const Case& c : cases) {
    std::vector<char> header;
    std::vector<char> row;
    // Rebuilt for each case, so that one spoiled field never carries over into the next.
    ValidRows(&header, &row);
    if (c.at >= 0) {
      // With an empty value this zeroes a single byte: the hour 10 becomes a terminator followed
      // by 0, which still reads as an empty string.
      std::memset(row.data() + c.at, 0, std::strlen(c.value) + 1);
      std::strcpy(row.data() + c.at, c.value);
    } else if (c.at < -1) {
      // Subtracting the negative offset adds it: -927 reaches byte 927 of the header. Nine bytes
      // are cleared so that nothing of the longer old value is left behind the new one.
      std::memset(header.data() - c.at, 0, 9);
      std::strcpy(header.data() - c.at, c.value);
    }
    // Taken after the field was spoiled, so the comparison below is with the row exactly as the
    // check received it.
    const std::vector<char> before = row;
    int field = 0;
    // Messages are read from stderr; each capture has to be fetched before the next one starts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(lp_details_check(header.data(), row.data(), &field, hs, ho, c.mode, c.type),
              c.valid)
        << c.name;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(field, c.field) << c.name;
    // An empty expected message is found in any text, so cases with "" do not test what was said.
    EXPECT_NE(said.find(c.message), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(row, before) << c.name;  // the row leaves the check as it came
  }
  // A document that brings goods in (type 8): blank marked fields pass, its
  // transit digit is inbound.
  std::vector<char> header;
  std::vector<char> row;
  ValidRows(&header, &row);
  // Digit 1 with the 10 at offset 66 gives 110, the return code of ceopcod.m.
  std::strcpy(row.data() + 64, "1");
  // Clears hour, minute, surcharge, vehicle state, document type and the ROAD code. Three bytes
  // are enough for ROAD as well, since its first byte is then a terminator.
  for (int at : {198, 201, 212, 283, 11, 230}) std::memset(row.data() + at, 0, 3);
  std::memset(header.data() + 1243, 0, 9);
  int field = 0;
  EXPECT_EQ(lp_details_check(header.data(), row.data(), &field, hs, ho, "ENTRY", 8), -1);
  // Blank was accepted above, but an hour that is filled in must still lie in range, also for type
  // 8.
  std::strcpy(row.data() + 198, "25");
  testing::internal::CaptureStderr();
  EXPECT_EQ(lp_details_check(header.data(), row.data(), &field, hs, ho, "ENTRY", 8), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("hour of shipping"), std::string::npos);
}

TEST_P(ShipFormsTest, SecondDocumentPromotedAndDetailsCopiedIn) {
  LoadDetailsTables();
  std::vector<char> header;
  std::vector<char> row;
  ValidRows(&header, &row);
  const double ipi = 12.5;
  // The offsets need not be aligned for a double, so numbers go in and out of the row with memcpy
  // and not through a cast pointer.
  std::memcpy(row.data() + 84, &ipi, 8);
  std::memcpy(row.data() + 158, &ipi, 8);
  ASSERT_EQ(lp_write(4, 1, row.data(), kLpOrderHeader), -1);
  char out[511] = {};
  // The caller gets the row as it stood before the promotion, while the table gets the changed
  // one; the two are checked separately below.
  ASSERT_EQ(lp_details_promote("ORD1", out), -1);
  EXPECT_STREQ(out + 22, "L1");  // the row as it was
  char key[16] = "ORD1";
  char stored[511] = {};
  ASSERT_EQ(lp_read(1, 0, key, 0, stored, kLpOrderHeader), -1);
  // The second set now sits at the first set's offsets: 313 went to 22, 390 to 212, 376 to 198 and
  // 472 to 283.
  EXPECT_STREQ(stored + 22, "L2");
  EXPECT_STREQ(stored + 212, "2");
  EXPECT_STREQ(stored + 198, "11");
  EXPECT_STREQ(stored + 283, "RJ");
  EXPECT_STREQ(stored + 69, "SP");  // states are not moved
  double v;
  std::memcpy(&v, stored + 84, 8);
  // The 12.5 written at 84 belonged to the first document, so the promotion zeroes it and does not
  // leave it beside the second document's data.
  EXPECT_EQ(v, 0);
  int flag;
  // The last four bytes of the 511-byte row hold this flag; 1 says that the second set has been
  // promoted.
  std::memcpy(&flag, stored + 507, 4);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(lp_details_promote("NONE", out), 0);

  // Copying in the first set of another order clears the flag again.
  lp_details_copy_in("ORD1", row.data());
  ASSERT_EQ(lp_read(1, 0, key, 0, stored, kLpOrderHeader), -1);
  // The row in memory still has its original first set, L1 and 12.5, and that is what comes back
  // into the table.
  EXPECT_STREQ(stored + 22, "L1");
  std::memcpy(&v, stored + 158, 8);
  EXPECT_EQ(v, 12.5);
  std::memcpy(&flag, stored + 507, 4);
  EXPECT_EQ(flag, 0);
  lp_details_copy_in("NONE", row.data());  // nothing to copy into
}

// A promotion whose rewrite the table refuses (a trigger, as a failing disk
// or a constraint would) is not reported as done, and the row keeps its sets.
TEST_P(ShipFormsTest, APromotionThatCannotBeStoredIsNotReportedDone) {
  LoadDetailsTables();
  std::vector<char> header;
  std::vector<char> row;
  ValidRows(&header, &row);
  // Stored before the trigger exists; the trigger fires on updates, so the row has to be in place
  // first.
  ASSERT_EQ(lp_write(4, 1, row.data(), kLpOrderHeader), -1);
  std::string out, error;
  // The stored table name can have something before opheadl.m, so it is looked up in the catalogue
  // by its ending.
  ASSERT_EQ(fw::db_exec_sql("SELECT name FROM tp_catalog WHERE name LIKE '%opheadl.m'", &out,
                            &error),
            0)
      << error;
  // The result is a heading line followed by the name, each ended by a line feed; the text between
  // the first and the last line feed is the name. With no row found, name comes out empty and the
  // next assertion stops the test.
  const std::string name = out.substr(out.find('\n') + 1, out.rfind('\n') - out.find('\n') - 1);
  ASSERT_NE(name.find("opheadl.m"), std::string::npos) << out;
  // The name contains a dot, so SQL accepts it as one identifier only in double quotes.
  const std::string table = "\"" + name + "\"";
  std::vector<std::string> ddl;
  if (GetParam() == tptest::Engine::kPostgres) {
    // PostgreSQL needs a function for the trigger to call. Its body is itself a quoted string, so
    // the quotes within it are doubled.
    ddl.push_back(
        "CREATE OR REPLACE FUNCTION tp_refuse_lp() RETURNS trigger LANGUAGE plpgsql AS "
        "'BEGIN RAISE EXCEPTION ''refused''; END'");
    ddl.push_back("CREATE TRIGGER tp_refuse BEFORE UPDATE ON " + table +
                  " FOR EACH ROW EXECUTE FUNCTION tp_refuse_lp()");
  } else {
    // The other engine takes the refusal directly in the trigger body.
    ddl.push_back("CREATE TRIGGER tp_refuse BEFORE UPDATE ON " + table +
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // Run in the order they were added: the PostgreSQL trigger can be created only once its function
  // exists.
  for (const std::string& sql : ddl) ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << error;
  char copy[511] = {};
  EXPECT_EQ(lp_details_promote("ORD1", copy), 0);
  char key[16] = "ORD1";
  char stored[511] = {};
  // Read afresh from the table: L1 and a flag of 0 show that no half of the promotion was stored.
  ASSERT_EQ(lp_read(1, 0, key, 0, stored, kLpOrderHeader), -1);
  EXPECT_STREQ(stored + 22, "L1");
  int flag;
  std::memcpy(&flag, stored + 507, 4);
  EXPECT_EQ(flag, 0);
}

TEST_P(ShipFormsTest, DetailsFormAbandonRestoresAndAcceptStores) {
  LoadDetailsTables();
  std::vector<char> header;
  std::vector<char> row;
  ValidRows(&header, &row);
  std::strcpy(row.data() + 64, "9");  // the form sets the transit digit from the state
  std::memset(row.data() + 198, 0, 3);
  // Copied after the two edits above, so abandoning must bring back even the wrong digit 9 and the
  // blank hour.
  const std::vector<char> header_before = header;
  const std::vector<char> row_before = row;
  const int lines = file_handle(45, 1);
  char freight[21] = "";
  char insurance[21] = "";
  {
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(lp_details_form("ENTRY", header.data(), row.data(), 2, lines, freight, insurance, 4),
              0);
    EXPECT_EQ(row, row_before);
    EXPECT_EQ(header, header_before);
    // This is the text of code 510, so the form worked with digit 5 on screen although the row
    // still said 9 and got that 9 back on F1.
    EXPECT_TRUE(keys.Shows("Sale in the state")) << keys.Transcript();
  }
  {
    // F9 with a blank hour is refused and the cursor goes to the hour; the
    // hour typed there, the freight beside it, F9 again accepts.
    tptest::ScriptedKeys keys({"<F9>", "<ENTER>", "25", "<F9>", "<ENTER>", "10", "<F9>"});
    EXPECT_EQ(lp_details_form("ENTRY", header.data(), row.data(), 2, lines, freight, insurance, 4),
              0);
    // F1 and F9 both return 0 from the form, so the last function key is what tells accepting from
    // abandoning.
    EXPECT_EQ(*fw::Getfnkey(), 9);
    EXPECT_STREQ(row.data() + 198, "10");
    EXPECT_STREQ(row.data() + 64, "5");
    EXPECT_TRUE(keys.Shows("The hour of shipping must be from 0 to 24")) << keys.Transcript();
  }
  {
    // F7 leaves the form with -1, unlike the 0 of F1 and F9.
    tptest::ScriptedKeys keys({"<F7>"});
    EXPECT_EQ(lp_details_form("ENTRY", header.data(), row.data(), 2, lines, freight, insurance, 4),
              -1);
  }
  {
    // The second document: a blank third party is refused.
    std::memset(row.data() + 475, 0, 9);
    // After the refusal the cursor stands in the third-party field, so the C1 typed next lands
    // there without any key to move to it.
    tptest::ScriptedKeys keys({"<F9>", "<ENTER>", "C1", "<F9>"});
    EXPECT_EQ(lp_details_form("ENTRY2", header.data(), row.data(), 2, lines, freight, insurance,
                              4),
              0);
    EXPECT_EQ(*fw::Getfnkey(), 9);
    EXPECT_STREQ(row.data() + 475, "C1");
    EXPECT_TRUE(keys.Shows("The third party is not a customer")) << keys.Transcript();
  }
}

TEST_P(ShipFormsTest, CommentKeysFormGivesBackDigits) {
  Load("opcomm.m", "comment,description\nCM1,One\nCM2,Two\n");
  const int h = file_handle(kOpCommTable, 1);
  // The digits differ from the defaults passed below in all but ipi_o, so the values afterwards
  // show whether F4 replaced them.
  char ipi_o[2] = "1";
  char ipi_t[2] = "1";
  char icms_o[2] = "3";
  char icms_t[2] = "2";
  char ipi_c[7] = "CM1";
  char icms_c[7] = "";
  {
    // An unknown comment is refused; F4 restores the defaults; F9 accepts.
    tptest::ScriptedKeys keys({"ZZ", "<F9>", "<ENTER>", "<F4>", "<ENTER>", "<F9>"});
    EXPECT_EQ(lp_comment_keys_form("ENTRY", ipi_o, ipi_t, icms_o, icms_t, ipi_c, icms_c, "CM2",
                                   "", "4", "3", "2", "1", h),
              -1);
    EXPECT_TRUE(keys.Shows("The IPI comment is not a standard comment")) << keys.Transcript();
  }
  EXPECT_STREQ(ipi_c, "CM2");
  // The default for this comment is empty, and a blank comment is accepted by F9.
  EXPECT_STREQ(icms_c, "");
  EXPECT_STREQ(ipi_o, "1");
  // The defaults "4", "3", "2", "1" do not follow the order of the digit parameters: they go to
  // icms_t, ipi_t, icms_o and ipi_o. Swapping two of them in a call would compile and give wrong
  // digits.
  EXPECT_STREQ(ipi_t, "3");
  EXPECT_STREQ(icms_o, "2");
  EXPECT_STREQ(icms_t, "4");
  {
    // A text that is not one of the tax types is refused.
    tptest::ScriptedKeys keys({"<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>", "Nonsense", "<F9>",
                               "<ENTER>", "<F1>"});
    EXPECT_EQ(lp_comment_keys_form("ENTRY", ipi_o, ipi_t, icms_o, icms_t, ipi_c, icms_c, "", "",
                                   "1", "1", "1", "1", h),
              0);
    EXPECT_TRUE(keys.Shows("The IPI tax type is not one of the four types")) << keys.Transcript();
  }
  // Neither the refused text nor the default "1" of this call got through: F1 leaves the 3
  // accepted in the first run.
  EXPECT_STREQ(ipi_t, "3");
}

TEST_P(ShipFormsTest, ShippersSuppliersAndGeneralAddresses) {
  Key("PL_INSTAL", "YES");
  Load("plsupp.m", "supplier,name,address1\nS1,Supplier One,1 High St\n");
  Load("ceaddr.m", "code,name,address1\nLONGCODE9,Long Code Ltd,Dock Road\nS2,Address Two,Lane\n");
  ShipperBlock block{};
  // The result tells where the code was found: 1 for a supplier, 2 for a general address, 0 for
  // neither.
  EXPECT_EQ(shipper_read("S1", &block, 1), 1);
  EXPECT_STREQ(block.text[0], "Supplier One");
  EXPECT_STREQ(block.text[1], "1 High St");
  EXPECT_EQ(shipper_read("LONGCODE9", &block, 1), 2);  // never a supplier
  EXPECT_STREQ(block.text[0], "Long Code Ltd");
  // The block may be null when its flag is 0, for a caller that needs the answer and not the
  // address.
  EXPECT_EQ(shipper_read("S2", nullptr, 0), 2);
  EXPECT_EQ(shipper_read("S3", nullptr, 0), 0);
  // The blank in the middle is passed over; S3 is unknown, so its position 2 comes back in index.
  // Each code has room for ten characters and a terminator.
  const char codes[3][11] = {"S1", "", "S3"};
  int index = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(shipper_check_all(codes, &index), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Shipper S3 is neither"),
            std::string::npos);
  EXPECT_EQ(index, 2);
  // S2 counts although it is a general address and no supplier, and a blank at the end does no
  // harm.
  const char known[3][11] = {"S1", "S2", ""};
  EXPECT_EQ(shipper_check_all(known, &index), 1);
  // Under legal paper a general address is no shipper.
  Key("LEGALPAPER", "COMMERCIAL");
  EXPECT_EQ(shipper_read("S2", nullptr, 0), 0);
  EXPECT_EQ(shipper_read("S1", nullptr, 0), 1);
}

TEST_P(ShipFormsTest, ValidationOfNoteShippersAndPostcode) {
  Key("PL_INSTAL", "YES");
  Load("plsupp.m", "supplier,name\nS1,Supplier One\n");
  // Builds details that pass, for one field at a time to be changed.
  auto details = [] {
    delivery_details d{};
    std::strcpy(d.shipnote, "Y");
    std::strcpy(d.loaded_note, "N");
    std::strcpy(d.form, "none");
    // Numbers from 10 upwards make each field distinct and never 0, which in failed_field stands
    // for no failure.
    for (int i = 0; i < kShipFieldCount; ++i) d.field_no[i] = 10 + i;
    return d;
  };
  const struct {
    const char* name;
    // note is the value now entered and loaded the one the record came with. P passes when both
    // are P and fails when it replaces N; H depends on h_allowed.
    char note;
    char loaded;
    int h_allowed;
    // Goes into the third slot, shipper[2], so its failure is reported as kShipShipper1 + 2, after
    // the known S1 and a blank second shipper.
    const char* shipper3;
    int valid;
    int failed;
  } cases[] = {
      {"Y", 'Y', 'N', 0, "", 1, 0},
      {"N may not become P", 'P', 'N', 0, "", 0, 10 + kShipNote},
      {"P kept", 'P', 'P', 0, "", 1, 0},
      {"H not allowed", 'H', 'N', 0, "", 0, 10 + kShipNote},
      {"H allowed", 'H', 'N', 1, "", 1, 0},
      {"unknown shipper 3", 'Y', 'N', 0, "S3", 0, 10 + kShipShipper1 + 2},
  };
  for (const auto& c : cases) {
    delivery_details d = details();
    d.shipnote[0] = c.note;
    d.loaded_note[0] = c.loaded;
    d.h_allowed = c.h_allowed;
    std::strcpy(d.shipper[0], "S1");
    std::strcpy(d.shipper[2], c.shipper3);
    // Captured just to keep the expected messages out of the test output; the failing field is
    // what counts here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ship_validate(&d), c.valid) << c.name;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.failed_field, c.failed) << c.name;
  }
  // A printed note whose department changes asks first.
  {
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(ship_dept_confirm("A1", "B2", "P"), 0);
  }
  {
    tptest::ScriptedKeys keys({"<F9>"});
    EXPECT_EQ(ship_dept_confirm("A1", "B2", "P"), -1);
  }
  // No keys are scripted: with a note of Y, the change of department must go through without a
  // question.
  EXPECT_EQ(ship_dept_confirm("A1", "B2", "Y"), -1);
  // An empty postcode under switch DA0820: a warning F9 overrides, F1 refuses.
  setenv("TALLYPORT_FEATURES", "DA0820", 1);
  // Key comes after the environment change on purpose: its reset also drops the cached features,
  // so the switch is seen.
  Key("POSTCODWRN", "WARN");
  for (const char* answer : {"<F9>", "<F1>"}) {
    delivery_details d = details();
    // Turns the postcode check on. The cases above left it at 0, which is why their empty postcode
    // did not matter.
    d.postcode_check = -1;
    tptest::ScriptedKeys keys({answer});
    const bool accept = std::strcmp(answer, "<F9>") == 0;
    EXPECT_EQ(ship_validate(&d), accept ? 1 : 0) << answer;
    EXPECT_EQ(d.failed_field, accept ? 0 : 10 + kShipPostcode);
    EXPECT_TRUE(keys.Shows("The delivery postcode is empty")) << keys.Transcript();
  }
  // With MANDATORY there is no question to answer, so no keys are scripted; the empty postcode is
  // refused outright.
  Key("POSTCODWRN", "MANDATORY");
  delivery_details d = details();
  d.postcode_check = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ship_validate(&d), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.failed_field, 10 + kShipPostcode);
  // The same details with just the postcode filled now pass, so nothing else had caused the
  // refusal.
  std::strcpy(d.postcode, "LS1");
  EXPECT_EQ(ship_validate(&d), 1);
}

TEST_P(ShipFormsTest, ShippingFormNumbers) {
  // The key holds the last number used: 41 gives 42. The highest ten-digit number starts again at
  // 0, and a blank key gives -1, which is still a successful call.
  const struct {
    const char* value;
    long long next;
  } cases[] = {{"41", 42}, {"9999999999", 0}, {"", -1}, {"  ", -1}};
  for (const auto& c : cases) {
    Key("LASTSHFM01", c.value);
    // A start value that no case expects, so a next left unset would show.
    long long next = 5;
    EXPECT_EQ(ship_form_next("01", &next), -1) << c.value;
    EXPECT_EQ(next, c.next) << c.value;
  }
  long long next = 5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ship_form_next("99", &next), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("LASTSHFM99 is missing"),
            std::string::npos);
  // A missing key differs from a blank one: the call returns 0 and does not touch next.
  EXPECT_EQ(next, 5);
  ship_form_store("01", 77);
  // Drops the caches, so the 77 is read from the stored key and not from an earlier copy.
  Reset();
  EXPECT_STREQ(syskey_str("LASTSHFM01"), "77");
  ASSERT_EQ(ship_form_next("01", &next), -1);
  // The stored number counts as used, so the next one is 77 + 1.
  EXPECT_EQ(next, 78);
}

TEST_P(ShipFormsTest, PackagesAndWeightFromTheLines) {
  auto line = [](const char* key, char type, double qty, double unit_weight, char marker) {
    std::vector<char> row(899, '\0');
    // The key is the order number padded to ten characters followed by a three-digit line number,
    // so lines of one order stand together.
    std::snprintf(row.data(), 16, "%s", key);
    row[16] = type;
    // Quantity and unit weight are put in as raw doubles at offsets that need not be aligned,
    // hence memcpy.
    std::memcpy(row.data() + 523, &qty, 8);
    std::memcpy(row.data() + 531, &unit_weight, 8);
    row[732] = marker;
    return row;
  };
  const std::string path = std::string(syskey_str("OPFILESDD")) + "opdet.m";
  const int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  for (const auto& l : {line("ORD1      001", 'B', 10, 2, ' '), line("ORD1      002", 'P', 3, 1, ' '),
                        line("ORD1      003", 'N', 50, 1, ' '),   // not a goods line
                        line("ORD1      004", 'b', 7, 1, ' '),    // bonus: nothing
                        line("ORD1      005", 'B', 4, 1, 'B'),    // bonus marker: nothing
                        line("ORD2      001", 'B', 99, 9, ' ')}) {
    // This layer reports a successful write with 1, unlike lp_write with its -1.
    ASSERT_EQ(fw::dbi_write(h, l.data(), 899), 1);
  }
  fw::dbi_close(h);
  int packages = -1;
  double weight = -1;
  ship_totals("ORD1", -1, &packages, &weight);
  EXPECT_EQ(packages, 13);
  EXPECT_DOUBLE_EQ(weight, 23);
  // Under legal paper a line's quantity is divided by its units per package.
  Key("LEGALPAPER", "INVOICE");
  // The rows are matched to the order lines by line_key, so the keys need the same padding as
  // above.
  Load("opdetl.m", "line_key,pack_divisor\nORD1      001,4\nORD1      002,0\n");
  ship_totals("ORD1", -1, &packages, &weight);
  EXPECT_EQ(packages, 3 + 3);  // 10 / 4 rounded up; a divisor of 0 counts as 1
  // The divisor changes the number of packages alone; the weight is still quantity times unit
  // weight.
  EXPECT_DOUBLE_EQ(weight, 23);
}

TEST_P(ShipFormsTest, PackagesFormKeepsNegativeCountsOut) {
  {
    tptest::ScriptedKeys keys({"-2", "<F9>", "<ENTER>", "4", "<F9>"});
    int packages = 1;
    double weight = 1.5;
    // The 5 and 2.5 take the place of the starting 1 and 1.5: no key touches the weight, and it
    // ends as 2.5.
    EXPECT_EQ(ship_tail_form(&packages, &weight, 5, 2.5, 0), -1);
    EXPECT_EQ(packages, 4);
    EXPECT_DOUBLE_EQ(weight, 2.5);
    EXPECT_TRUE(keys.Shows("The number of packages cannot be negative")) << keys.Transcript();
  }
  {
    tptest::ScriptedKeys keys({"<ENTER>", "-1", "<F9>", "<ENTER>", "3.25", "<F9>"});
    int packages = 1;
    double weight = 1.5;
    // -1 for both offered values keeps what the caller had, so packages stays 1 while the weight
    // is typed.
    EXPECT_EQ(ship_tail_form(&packages, &weight, -1, -1, 0), -1);
    EXPECT_EQ(packages, 1);
    EXPECT_DOUBLE_EQ(weight, 3.25);
    EXPECT_TRUE(keys.Shows("The shipping weight cannot be negative")) << keys.Transcript();
  }
  {
    tptest::ScriptedKeys keys({"7", "<F1>"});
    int packages = 1;
    double weight = 1.5;
    EXPECT_EQ(ship_tail_form(&packages, &weight, -1, -1, 1), 0);
    // The 7 was typed but not accepted; F1 must leave the caller's variables alone.
    EXPECT_EQ(packages, 1);
  }
}


TEST_P(ShipFormsTest, DetailsFormRecalculatesCharges) {
  LoadDetailsTables();
  // These two keys name the products whose lines count as freight and insurance; a line with
  // another product, such as BOX, goes into the third amount.
  Key("LPFREIGHT", "FRT");
  Key("LPINSURE", "INS");
  Load("ophead.m", "order_no,carrier,licence\nORD1,CAR1,ABC1234\n");
  Load("opdet.m",
       "line_key,line_type,warehouse,product,net_amount,vat_amount\n"
       "ORD1      001,N,,FRT,30,3\nORD1      002,N,,INS,5,0\nORD1      003,N,,BOX,7,0\n"
       "ORD1      004,N,W1,FRT,99,0\n");
  Load("opdetl.m", "line_key\nORD1      001\nORD1      002\nORD1      003\nORD1      004\n");
  std::vector<char> header;
  std::vector<char> row;
  ValidRows(&header, &row);
  char freight[21] = "";
  char insurance[21] = "";
  // F4 recalculates, ENTER answers its message and F9 accepts, which brings the new amounts into
  // the row.
  tptest::ScriptedKeys keys({"<F4>", "<ENTER>", "<F9>"});
  EXPECT_EQ(lp_details_form("ENTRY", header.data(), row.data(), 2, file_handle(45, 1), freight,
                            insurance, 16),
            0);
  EXPECT_TRUE(keys.Shows("recalculated from the order lines")) << keys.Transcript();
  double v[3];
  // Freight, insurance and other charges, in that order. Each is net plus tax: 30 + 3, 5 + 0 and 7
  // + 0.
  const int at[3] = {204, 214, 222};
  for (int i = 0; i < 3; ++i) std::memcpy(&v[i], row.data() + at[i], 8);
  EXPECT_DOUBLE_EQ(v[0], 33);  // the stock line with a warehouse adds nothing
  EXPECT_DOUBLE_EQ(v[1], 5);
  EXPECT_DOUBLE_EQ(v[2], 7);
}

TEST_P(ShipFormsTest, PartiesCarryTheirTownAndCountry) {
  // The selection at the end of the test shows a list, whose rows must come from the tables loaded
  // here.
  fw::use_db_browse_source();
  Key("PL_INSTAL", "YES");
  Load("plsupp.m",
       "supplier,name,address1,town_city,county,state_region,iso_country_code,country\n"
       "S1,Supplier One,1 High St,Leeds,West Yorkshire,North,GB,United Kingdom\n");
  ShipperBlock block{};
  ASSERT_EQ(shipper_read("S1", &block, 1), 1);
  EXPECT_STREQ(block.text[1], "1 High St");
  // Slot 0 is the name and the address lines follow it; town, county, region, ISO code and country
  // sit in slots 6 to 10.
  EXPECT_STREQ(block.text[6], "Leeds");
  EXPECT_STREQ(block.text[7], "West Yorkshire");
  EXPECT_STREQ(block.text[8], "North");
  EXPECT_STREQ(block.text[9], "GB");
  EXPECT_STREQ(block.text[10], "United Kingdom");
  // A general address has none of them.
  Load("ceaddr.m", "code,name,address1\nADDR1,Depot One,Quay 1\n");
  // The block still holds S1's Leeds and United Kingdom, so the blanks show that a read clears the
  // slots it has no value for.
  ASSERT_EQ(shipper_read("ADDR1", &block, 1), 2);
  EXPECT_STREQ(block.text[6], "");
  EXPECT_STREQ(block.text[10], "");
  // A customer chosen as the delivery address.
  Key("PL_INSTAL", "NO");
  // With the purchase ledger off and the sales ledger on, the first choice of the menu is the
  // customers.
  Key("SL_INSTAL", "YES");
  Load("slcust.m",
       "customer,name,town_city,county,state_region,iso_country_code,country\n"
       "C1,First Customer,Lyon,Rhone,Auvergne,FR,France\n");
  tptest::ScriptedKeys keys({"1", "<F9>"});
  char code[11] = "";
  ShipperBlock chosen{};
  ASSERT_EQ(delivery_address_select(code, &chosen), -1);
  EXPECT_STREQ(code, "C1");
  EXPECT_STREQ(chosen.text[0], "First Customer");
  EXPECT_STREQ(chosen.text[6], "Lyon");
  EXPECT_STREQ(chosen.text[9], "FR");
  EXPECT_STREQ(chosen.text[10], "France");
}

// A plain test without the fixture: the copy works on two structures in memory and needs no
// company or engine.
TEST(ShipDetailsCopyTest, CodesAndShippersGoAcross) {
  ShipHeaderFields from{};
  std::strcpy(from.delmeth, "ROAD");
  std::strcpy(from.payer_ref, "PR1");
  std::strcpy(from.payer_resp, "RESP");
  std::strcpy(from.delreason, "SALE");
  std::strcpy(from.clientlang, "EN");
  std::strcpy(from.shipper[0], "S1");
  std::strcpy(from.shipper[2], "ADDR1");
  ShipHeaderFields to{};
  // The source has no second shipper, so this old code must disappear; otherwise the target would
  // end up with a mixture of both.
  std::strcpy(to.shipper[1], "OLD");
  ship_details_copy(&from, &to);
  EXPECT_STREQ(to.delmeth, "ROAD");
  EXPECT_STREQ(to.payer_ref, "PR1");
  EXPECT_STREQ(to.payer_resp, "RESP");
  EXPECT_STREQ(to.delreason, "SALE");
  EXPECT_STREQ(to.clientlang, "EN");
  EXPECT_STREQ(to.shipper[0], "S1");
  EXPECT_STREQ(to.shipper[1], "") << "a blank shipper is copied too";
  EXPECT_STREQ(to.shipper[2], "ADDR1");
}

TEST_P(ShipFormsTest, ShipperChosenAmongGeneralAddresses) {
  fw::use_db_browse_source();
  Key("PL_INSTAL", "YES");
  Load("plsupp.m", "supplier,name\nS1,Supplier One\n");
  Load("ceaddr.m", "code,name,address1\nADDR1,Depot One,Quay 1\n");
  {
    // The third choice: general addresses; the first row is chosen.
    tptest::ScriptedKeys keys({"3", "<F9>"});
    char code[11] = "";
    ShipperBlock block{};
    EXPECT_EQ(shipper_select(code, &block), -1);
    EXPECT_STREQ(code, "ADDR1");
    EXPECT_STREQ(block.text[0], "Depot One");
    EXPECT_STREQ(block.text[1], "Quay 1");
  }
  {
    tptest::ScriptedKeys keys({"<F1>"});
    // A code already present, to show that leaving with F1 does not blank the caller's field.
    char code[11] = "KEEP";
    ShipperBlock block{};
    EXPECT_EQ(shipper_select(code, &block), 0);
    EXPECT_STREQ(code, "KEEP");
  }
  {
    // Without the purchase ledger the general addresses come at once.
    Key("PL_INSTAL", "NO");
    // A single F9 is enough here: no menu comes first, so the key already picks the first row of
    // the list.
    tptest::ScriptedKeys keys({"<F9>"});
    char code[11] = "";
    ShipperBlock block{};
    EXPECT_EQ(delivery_address_select(code, &block), -1);
    EXPECT_STREQ(code, "ADDR1");
  }
}


TEST_P(ShipFormsTest, FieldsDeclaredDefaultedAndShownOnTheDocumentForm) {
  Key("PL_INSTAL", "YES");
  Load("plsupp.m", "supplier,name\nS1,Supplier One\n");
  // The pop-up of a field without a look-up, then the form shown.
  tptest::ScriptedKeys keys({"<ENTER>", "<F1>"});
  fw::saveapp();
  // The form belongs to another application than the current one, so that one is saved before and
  // restored at the end.
  fw::setapp("test", "shipping");
  fw::openform("delivery");
  delivery_details d{};
  std::strcpy(d.form, "delivery");
  // These flags and postcode_check decide which fields are declared, and with that the number of
  // the fields behind them; all are on here, for the full set.
  d.address_shown = 1;
  d.method_shown = 1;
  d.despatch_shown = 1;
  d.language_shown = 1;
  d.postcode_check = -1;
  std::strcpy(d.shipper[0], "S1");
  std::strcpy(d.address[0], "1 Quay Street");
  // Field numbers must start from a clean slate, since the positions below are counted from 1.
  fw::clear_declarations();
  const int last = ship_fields_declare(&d, 1);
  // 6 address lines, town, county, state, ISO code, country, method, payer
  // reference and response, note, reason, 3 shippers, two texts, department,
  // despatch date, vehicle, language, postcode.
  EXPECT_EQ(last, 26);
  // Six address lines take 1 to 6, then town 7, county 8, state 9 and ISO code 10. The three
  // shippers take 17 to 19 and the two texts 20 and 21, which puts the department at 22.
  EXPECT_EQ(d.field_no[kShipIsoCode], 10);
  EXPECT_EQ(d.field_no[kShipDelMeth], 12);
  EXPECT_EQ(d.field_no[kShipNote], 15);
  EXPECT_EQ(d.field_no[kShipShipper1], 17);
  EXPECT_EQ(d.field_no[kShipDept], 22);
  EXPECT_EQ(d.field_no[kShipPostcode], 26);
  // The four fields checked next were blank in d, so their contents come from this call.
  ship_defaults(&d);
  EXPECT_STREQ(d.shiptext, "Handle with care");
  EXPECT_STREQ(d.appear, "Boxes");
  EXPECT_STREQ(d.shipdept, "D1");
  EXPECT_STREQ(d.shipnote, "N");
  // Uses up the scripted ENTER, so F1 is left for the read of the last field below.
  EXPECT_EQ(ship_field_browse(&d, d.field_no[kShipDept], 1), 0);
  EXPECT_TRUE(keys.Shows("No list is available")) << keys.Transcript();
  ship_show(&d);
  // Waits on the last field and takes the F1; by then the form has been drawn and the transcript
  // can be searched.
  fw::get(last, 1, 0);
  EXPECT_TRUE(keys.Shows("Supplier One")) << keys.Transcript();
  EXPECT_TRUE(keys.Shows("1 Quay Street")) << keys.Transcript();
  EXPECT_TRUE(keys.Shows("Handle with care")) << keys.Transcript();
  // Undone in reverse: the form is closed while its application is still current, and then the
  // saved one returns.
  fw::closform("delivery");
  fw::restapp();
}

// Without this line the TEST_P bodies would have no engine to run on; the name function makes the
// engine visible in each test's name.
INSTANTIATE_TEST_SUITE_P(Engines, ShipFormsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp

// The supplier and customer imports "pl:plsupif" and "sl:slcusif" on both
// engines: records from fixed-width files and staging tables, contacts,
// updates and deletions with what belongs to a deleted party, the checks
// before a deletion, trial runs and their conversion.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cb_test_env.h"
#include "fixtures/company.h"
#include "fixtures/refuse_writes.h"
#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "programs/plsupif.h"
#include "programs/program_entry.h"
#include "programs/slcusif.h"
#include "salesdocs/ec_trade.h"
#include "table/handles.h"
#include "tp_paths.h"

namespace tp {
namespace {

using cbtest::ReadFile;
using cbtest::WriteFile;
namespace fs = std::filesystem;

// A fixed-width line: `fields` maps 1-based columns to their texts; the line
// ends after its last non-blank character.
std::string Line(const std::map<int, std::string>& fields) {
  // The map hands over the columns in ascending order, so the text grows from left to right and
  // the gaps fill with blanks. {1, "C1"} and {17, "Lower VAT"} give "C1", 14 blanks, then the
  // name, 25 characters in all.
  std::string s;
  for (auto& [column, text] : fields) {
    // Grows the line only as far as this field needs. The replace below then swaps equal lengths,
    // so text already placed to the right of the field would not shift.
    if (s.size() < static_cast<size_t>(column - 1 + text.size())) s.resize(column - 1 + text.size(), ' ');
    s.replace(static_cast<size_t>(column - 1), text.size(), text);
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Columns of the supplier line.
constexpr int kSuppContact = 531;
// Columns of the customer line.
constexpr int kCustContact = 372;

// A text column of a row, trailing blanks removed (the import stores the
// input fields as they stand, blank-padded).
std::string Text(const std::string& row, int offset, int width) {
  // strnlen stops at the first NUL or at `width`, so a column filled to its last byte does not run
  // on into its neighbour. `offset` must lie inside the row, which is why tests assert that a row
  // was found before reading its columns.
  std::string s(row.data() + offset, strnlen(row.data() + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Fixture run once per database engine. A test seeds tables with Load, sets system keys with Key,
// feeds one input file through Suppliers or Customers, and then compares the import log and the
// raw table rows, which Row finds and Text cuts into columns. Suppliers SUPP01 and SUPP02 and
// customers CUST01 and CUST02 are on file at the start, and updates and deletions are switched on.
class PartyImportTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    // The fixed day is what the tests expect in date columns: 15/01/2026 is stored there as
    // 15/01/26.
    setenv("TALLYPORT_TODAY", "15/01/2026", 1);
    setenv("TALLYPORT_TIME", "09:30:00", 1);
    // A key script inherited from the caller's environment would reach the unattended runs;
    // RunAttended sets the variable just for its own run.
    unsetenv("TALLYPORT_KEYS");
    tptest::EngineTest::SetUp();
    // A skip raised in the base SetUp ends that function alone, so the override has to leave by
    // itself before it touches a company directory.
    if (IsSkipped()) return;
    // The first element names std::pair so that the element type of the list can be deduced; the
    // braced pairs after it take the same type.
    for (auto [k, v] :
         {std::pair{"PLFILESDD", "plfiles/"}, {"SLFILESDD", "slfiles/"}, {"CEFILESDD", "cefiles/"},
          {"POFILESDD", "pofiles/"}, {"STFILESDD", "stfiles/"}, {"BCFILESDD", "bcfiles/"},
          {"WORKDD", "work/"}, {"PLSUPASCDD", "import/plsup/"}, {"PLSIFAUDIT", "plsupif.log"},
          {"PLSASCDONE", "import/plsup/done/"}, {"PLSUPPUPD", "YES"},
          {"SLCUSASCDD", "import/slcus/"}, {"SLCIFAUDIT", "slcusif.log"},
          {"SLCASCDONE", "import/slcus/done/"}, {"SLCUSTUPD", "YES"}}) {
      fw::syskey_write(k, v);
    }
    // The done directories must exist before a run, because the import ends with status 1 at
    // set-up when it cannot use them.
    fs::create_directories(Dir() / "import/plsup/done");
    fs::create_directories(Dir() / "import/slcus/done");
    fs::create_directories(Dir() / "work");
    // SUPP01 starts with a fax number so that an update whose line leaves the fax blank can be
    // seen to clear it.
    Load("plsupp.m", "supplier,alpha,name,fax\nSUPP01,ONE,Supplier One,FAX1\nSUPP02,TWO,Supplier Two,\n");
    Load("plcont.m", "supplier,name_1,position_1\nSUPP01,Old contact,Clerk\n");
    // The KEEP value on CUST01 is there to show that a blank field in the short layout does not
    // overwrite it.
    Load("slcust.m", "customer,alpha,name,code_1065\nCUST01,ONE,Customer One,KEEP\nCUST02,TWO,Customer Two,\n");
    Load("slcont.m", "customer,name_1\nCUST01,Old contact\n");
    // XXX is not among the currencies on file, which CustomerChecks relies on for its refusal.
    Load("cencur.m", "cur_key,description,operator,type_description,rate_basis\n\"     GBP  \",Pounds,*,,\n");
  }
  void TearDown() override {
    fw::reset_reports();
    fw::reset_screen();
    ec_trade_reset();
    features_reset_caches();
    company_dirs_reset_caches();
    tptest::EngineTest::TearDown();
    for (const char* v : {"TALLYPORT_TODAY", "TALLYPORT_TIME", "TALLYPORT_KEYS"}) unsetenv(v);
    // The settings are reset after the variables are unset, the same order as in RunAttended; the
    // other way round, a value read in between could carry over to the next test.
    fw::reset_settings();
  }
  fs::path Dir() const { return company().dir(); }
  void Load(const char* table, const std::string& csv) { cbtest::LoadCsv(Dir(), table, csv); }
  void Key(const char* name, const char* value) {
    fw::syskey_write(name, value);
    // Feature switches are cached, so without this reset a run could still act on the key's former
    // value.
    features_reset_caches();
  }
  // Runs one program with its arguments, the program name first, and returns its exit status. The
  // standard error output goes to stderr_, where the assertions pick it up for their failure text.
  int Run(std::vector<std::string> args) {
    ec_trade_reset();
    int status = cbtest::RunProgram(std::move(args), &stderr_);
    // Makes the test's company current again, so that the table reads after the run look in its
    // directory.
    company().MakeCurrent();
    return status;
  }
  // Plays a key script against the program's screen. The program gets no arguments, so the file
  // pattern, the trial answer and the function keys all come from `keys`, one entry per line.
  int RunAttended(const std::string& program, const std::string& keys) {
    fw::reset_screen();
    fw::reset_reports();
    fs::path keys_file = Dir() / "keys.txt";
    WriteFile(keys_file, keys);
    setenv("TALLYPORT_KEYS", keys_file.c_str(), 1);
    // The settings are reset once the variable is set, so that the run picks up the key file, and
    // again after it is unset, so that a later Run is unattended.
    fw::reset_settings();
    company().MakeCurrent();
    int status = Run({program});
    unsetenv("TALLYPORT_KEYS");
    fw::reset_settings();
    company().MakeCurrent();
    return status;
  }
  // Runs "pl:plsupif" / "sl:slcusif" unattended over one file of `lines`.
  int Suppliers(const std::vector<std::string>& lines) {
    // The file is written anew on each call, since a successful run moves SUP1.TXT to the done
    // directory.
    WriteFile(Dir() / "import/plsup/SUP1.TXT", cbtest::Lines(lines));
    // Without a further argument "SUP*" is a file pattern; the staging tests add "S", which makes
    // the name that of a staging table.
    return Run({"pl:plsupif", "SUP*"});
  }
  int Customers(const std::vector<std::string>& lines) {
    WriteFile(Dir() / "import/slcus/CUS1.TXT", cbtest::Lines(lines));
    return Run({"sl:slcusif", "CUS*"});
  }
  // The row of `path` under `key` ("" when none).
  static std::string Row(const char* path, const char* key, size_t length) {
    // Returns the first matching row, so tables with several rows per party are counted with
    // TableRows instead. `key` may have at most 8 characters: the pad length is unsigned, and a
    // longer key would make it wrap round and the string constructor throw.
    for (auto& r : cbtest::TableRows(path, length)) {
      if (Text(r, 0, 8) == std::string(key) + std::string(8 - std::strlen(key), ' ') ||
          Text(r, 0, 8) == key) {
        return r;
      }
    }
    return "";
  }
  static std::string Supplier(const char* code) { return Row("plfiles/plsupp.m", code, 1369); }
  static std::string Customer(const char* code) { return Row("slfiles/slcust.m", code, slcust::kRowLength); }
  // The key PLSIFAUDIT holds a bare file name; the log appears under that name in the import
  // directory.
  std::string SupplierLog() { return ReadFile(Dir() / "import/plsup/plsupif.log"); }
  std::string CustomerLog() { return ReadFile(Dir() / "import/slcus/slcusif.log"); }

  // Standard error of the latest run; each Run replaces it.
  std::string stderr_;
};

TEST_P(PartyImportTest, SuppliersCreatedUpdatedAndDeletedWithTheirContacts) {
  // Each contact takes 70 columns of the line, so contact 3 starts at 531 + 2 * 70 = 671, with its
  // position 20 columns further on at 691 and its last text here 50 further on at 721. Contact 2
  // is left blank on purpose.
  ASSERT_EQ(Suppliers({Line({{1, "NEW01"}, {9, "NEWALPHA"}, {17, "New Supplier"},
                             {kSuppContact, "Ann"}, {kSuppContact + 20, "Buyer"},
                             {kSuppContact + 140, "Carl"}, {kSuppContact + 160, "Clerk"},
                             {kSuppContact + 190, "555"}}),
                       "",  // an empty line is not counted
                       Line({{1, "SUPP01"}, {9, "X"}, {17, "Supplier One Renamed"}}),
                       "SUPP02  D"}),
            0)
      << stderr_;
  std::string log = SupplierLog();
  // A log line pads the code to 10 characters before the message, hence five blanks after NEW01
  // and four after SUPP01.
  EXPECT_NE(log.find("NEW01     Supplier created"), std::string::npos) << log;
  EXPECT_NE(log.find("SUPP01    Supplier updated"), std::string::npos) << log;
  EXPECT_NE(log.find("SUPP02    Supplier deleted"), std::string::npos) << log;
  // Four lines went in and the empty one does not count, which leaves 3. The deletion is among the
  // records read but not among the 2 accepted.
  EXPECT_NE(log.find("Records read      :    3"), std::string::npos) << log;
  EXPECT_NE(log.find("Records accepted  :    2"), std::string::npos) << log;
  std::string row = Supplier("NEW01");
  // Ends the test here when the supplier is not on file, since the column reads below would run
  // past the end of an empty row.
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(Text(row, 10, 10), "NEWALPHA");
  EXPECT_EQ(Text(row, 786, 12), "15/01/26");  // blank date created: today
  EXPECT_EQ(Text(row, 834, 2), "N");
  EXPECT_EQ(Text(row, 1100, 2), "N");
  // Contacts 1 and 3 filled: contact 3 takes position 2.
  std::string contact = Row("plfiles/plcont.m", "NEW01", 375);
  ASSERT_FALSE(contact.empty());
  // A contact row holds five names of 21 bytes from offset 10, five positions of 31 from 115 and
  // five further texts of 21 from 270, which ends at 375, the row length. The second slot of each
  // group is therefore at 31, 115 + 31 and 270 + 21.
  EXPECT_EQ(Text(contact, 10, 21), "Ann");
  EXPECT_EQ(Text(contact, 31, 21), "Carl");
  EXPECT_EQ(Text(contact, 115 + 31, 31), "Clerk");
  EXPECT_EQ(Text(contact, 270 + 21, 21), "555");
  // The third name slot stays blank: Carl was moved up, not copied.
  EXPECT_EQ(Text(contact, 52, 21), "");
  // The update cleared the fax and kept the contact row it did not carry.
  row = Supplier("SUPP01");
  EXPECT_EQ(Text(row, 20, 34), "Supplier One Renamed");
  EXPECT_EQ(Text(row, 988, 31), "");
  EXPECT_EQ(Text(Row("plfiles/plcont.m", "SUPP01", 375), 10, 21), "Old contact");
  EXPECT_TRUE(Supplier("SUPP02").empty());
  EXPECT_TRUE(fs::exists(Dir() / "import/plsup/done/SUP1.TXT"));
  // A deletion leaves a trace in the company's run log as well as in the import log.
  EXPECT_NE(ReadFile(Dir() / "log/run.log").find("Supplier SUPP02"), std::string::npos);
}

// A contact row the database refuses to store (a trigger refusing every
// insert into, and every delete from, the contact table) refuses its whole
// record: a new supplier is not created without its contacts, a deletion
// leaves the supplier, and both are counted as errors; an update without
// contacts still goes through.
TEST_P(PartyImportTest, AContactRowThatCannotBeStoredRefusesTheWholeRecord) {
  for (const char* event : {"INSERT", "DELETE"}) {
    // The trigger syntax differs between the engines, so the helper is told which one this run
    // uses.
    tptest::RefuseWrites(GetParam() == tptest::Engine::kPostgres, "plfiles/plcont.m", event);
  }
  // The three records part ways at the contact table: SUPP02 carries no contact, NEW01 has to
  // insert Ann, and SUPP01 has to delete its seeded contact row.
  Suppliers({Line({{1, "SUPP02"}, {9, "X"}, {17, "Supplier Two Renamed"}}),
             Line({{1, "NEW01"}, {9, "NEWALPHA"}, {17, "New Supplier"}, {kSuppContact, "Ann"}}),
             "SUPP01  D"});
  std::string log = SupplierLog();
  EXPECT_NE(log.find("NEW01     The supplier could not be written"), std::string::npos) << log;
  EXPECT_NE(log.find("SUPP01    The supplier could not be written"), std::string::npos) << log;
  EXPECT_NE(log.find("SUPP02    Supplier updated"), std::string::npos) << log;
  EXPECT_NE(log.find("Errors            :    2"), std::string::npos) << log;
  EXPECT_TRUE(Supplier("NEW01").empty());
  // Supplier and contact must both still be there; a deletion that stopped halfway would leave one
  // without the other.
  EXPECT_FALSE(Supplier("SUPP01").empty());
  EXPECT_EQ(Text(Row("plfiles/plcont.m", "SUPP01", 375), 10, 21), "Old contact");
  EXPECT_EQ(Text(Supplier("SUPP02"), 20, 34), "Supplier Two Renamed");
}

TEST_P(PartyImportTest, ShortDeleteLineAgainstPaddedRecord) {
  // 11 characters with "D" in column 9 delete; padded to 12 they are a
  // supplier record whose alpha code is "D".
  // A line too short to reach column 9 is a record (its code), whatever the
  // line before it held there.
  ASSERT_EQ(Suppliers({"SUPP01  D  ", "SUPP02  D   ", "SUPP03"}), 0) << stderr_;
  // SUPP03 was not on file. Its line has 6 characters and follows one with "D" in column 9, so a
  // line buffer that kept old contents would have taken it for a deletion.
  EXPECT_FALSE(Supplier("SUPP03").empty());
  EXPECT_TRUE(Supplier("SUPP01").empty());
  std::string row = Supplier("SUPP02");
  ASSERT_FALSE(row.empty());
  // Compared byte for byte, without Text, to show that the code is stored padded with blanks to
  // its 8 characters.
  EXPECT_EQ(std::string(row.data() + 10, 8), "D       ");
  // The line ends before the name columns, so the update replaced "Supplier Two" with blanks.
  EXPECT_EQ(Text(row, 20, 34), "");
}

TEST_P(PartyImportTest, UpdatesAndDeletionsRefusedWithoutTheKey) {
  Key("PLSUPPUPD", "NO");
  // Written in lower case, unlike the supplier key above, so that both spellings are seen to
  // refuse.
  Key("SLCUSTUPD", "no");
  // Refused records are reported in the log and do not change the exit status, which stays 0.
  ASSERT_EQ(Suppliers({Line({{1, "SUPP01"}, {17, "Changed"}}), "SUPP02  D"}), 0) << stderr_;
  ASSERT_EQ(Customers({Line({{1, "CUST01"}, {17, "Changed"}}), "CUST02  D"}), 0) << stderr_;
  EXPECT_NE(SupplierLog().find("SUPP01    Supplier already on file"), std::string::npos) << SupplierLog();
  EXPECT_NE(SupplierLog().find("SUPP02    Deletion of suppliers is not allowed"), std::string::npos);
  EXPECT_NE(CustomerLog().find("CUST01    Customer already on file"), std::string::npos) << CustomerLog();
  EXPECT_NE(CustomerLog().find("CUST02    Deletion of customers is not allowed"), std::string::npos);
  EXPECT_EQ(Text(Supplier("SUPP01"), 20, 34), "Supplier One");
  EXPECT_FALSE(Supplier("SUPP02").empty());
  EXPECT_FALSE(Customer("CUST02").empty());
}

// One deletion attempt on SUPP01. `level` goes into PLCHKFILES, `po` and `stock` switch the order
// and stock modules on or off, and `refusal` is the table name expected in the log.
struct CheckCase {
  const char* name;
  const char* level;
  bool po, stock;
  const char* refusal;  // "" when the supplier is deleted
};

TEST_P(PartyImportTest, ChecksBeforeADeletion) {
  // Orders, stock and a payment reference to SUPP01 are on file in every case, and levels 0 and 3
  // delete in spite of them. At level 2 the order refuses with PO_INSTAL on and the stock record
  // with ST_INSTAL on; with both off, what remains is SUPP03, which pays via SUPP01.
  const CheckCase cases[] = {
      {"level0", "0", true, true, ""},
      {"level3", "3", true, true, ""},
      {"level1_item", "1", false, false, "plitem.m"},
      {"level2_order", "2", true, false, "pohead.m"},
      {"level2_stock", "2", false, true, "stock.m"},
      {"level2_payref", "2", false, false, "plsuppm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* t : {"plfiles/plsupp.m", "plfiles/plitem.m", "pofiles/pohead.m", "stfiles/stock.m"}) {
      // The tables are rebuilt for each case, because an earlier case may have deleted SUPP01.
      fw::dbi_drop(t, -1);
    }
    Load("plsupp.m", "supplier,alpha,name,payment_ref\nSUPP01,ONE,Supplier One,\nSUPP03,THREE,Pays via,SUPP01\n");
    // Only the level1_item case gets an item. The others load the header alone, so an item cannot
    // be the reason for their refusal.
    Load("plitem.m", std::string("supplier,item_ref\n") + (std::strcmp(c.refusal, "plitem.m") == 0 ? "SUPP01,INV1\n" : ""));
    Load("pohead.m", "order_no,supplier\nPO1,SUPP01\n");
    Load("stock.m", "warehouse,product,supplier\nW1,P1,SUPP01\n");
    for (const char* t : {"plinv.m", "plcash.m", "pljrn.m"}) {
      int h = fw::dbi_open((std::string("plfiles/") + t).c_str(), fw::kOpenRead);
      if (h >= 0) fw::dbi_close(h);
    }
    Key("PLCHKFILES", c.level);
    Key("PO_INSTAL", c.po ? "YES" : "NO");
    Key("ST_INSTAL", c.stock ? "YES" : "NO");
    // Removes the log of the case before, so that a message found below was written by this run.
    fs::remove(Dir() / "import/plsup/plsupif.log");
    ASSERT_EQ(Suppliers({"SUPP01  D"}), 0) << stderr_;
    if (c.refusal[0] == '\0') {
      EXPECT_TRUE(Supplier("SUPP01").empty()) << SupplierLog();
    } else {
      EXPECT_FALSE(Supplier("SUPP01").empty());
      EXPECT_NE(SupplierLog().find(std::string("records on file in ") + c.refusal), std::string::npos)
          << SupplierLog();
    }
  }
}

TEST_P(PartyImportTest, DeletedSupplierTakesItsEcLegalPaperAndCertificateRows) {
  Key("PL_INSTAL", "YES");
  Key("LEGALPAPER", "INVOICE");
  Key("BC_INSTAL", "YES");
  Load("plsuppe.m", "supplier,vat_reg_no\nSUPP01,IT1\nSUPP02,IT2\n");
  Load("plsuppl.m", "supplier,lp_state\nSUPP01,SP\nSUPP02,RJ\n");
  Load("bcbssup.m", "supplier\nSUPP01\n");
  // SUPP01 has two certificates and SUPP02 one, to show that all rows of the deleted supplier go
  // and no one else's.
  Load("plcit.m", "supplier,reference\nSUPP01  ,C1\nSUPP01  ,C2\nSUPP02  ,C3\n");
  ASSERT_EQ(Suppliers({"SUPP01  D"}), 0) << stderr_;
  EXPECT_TRUE(Supplier("SUPP01").empty());
  EXPECT_TRUE(Row("plfiles/plsuppe.m", "SUPP01", 64).empty());
  EXPECT_TRUE(Row("plfiles/plsuppl.m", "SUPP01", 52).empty());
  EXPECT_TRUE(Row("bcfiles/bcbssup.m", "SUPP01", 70).empty());
  EXPECT_TRUE(Row("plfiles/plcont.m", "SUPP01", 375).empty());
  // Only C3 is left of the three. Row would stop at the first match, so the rows are counted.
  EXPECT_EQ(cbtest::TableRows("plfiles/plcit.m", 750).size(), 1u);
  EXPECT_FALSE(Row("plfiles/plsuppe.m", "SUPP02", 64).empty());
  EXPECT_FALSE(Row("plfiles/plsuppl.m", "SUPP02", 52).empty());
}

TEST_P(PartyImportTest, LongLineReportedOnce) {
  // The line is 20 + 1000 + 1 = 1021 characters long, and the final X makes the excess more than
  // trailing blanks.
  std::string line = Line({{1, "LONG01"}, {17, "Long"}}) + std::string(1000, ' ') + "X";
  ASSERT_EQ(Suppliers({line, Line({{1, "NEXT01"}, {17, "Next"}})}), 0) << stderr_;
  EXPECT_NE(SupplierLog().find("longer than 949"), std::string::npos) << SupplierLog();
  // A count of 3 would mean that the rest of the long line had been taken for a record of its own.
  EXPECT_NE(SupplierLog().find("Records read      :    2"), std::string::npos) << SupplierLog();
  EXPECT_TRUE(Supplier("LONG01").empty());
  EXPECT_FALSE(Supplier("NEXT01").empty());
}

TEST_P(PartyImportTest, SupplierStagingRows) {
  // Rows marked "Y" or "F" are skipped; a rejected row is marked "F", an
  // imported one "Y" with the date; address line 5 is read within its slot.
  std::string csv =
      "supplier,record_type,processed,alpha,name,address5,telephone,payment_ref\n"
      "STG01,,,A,Staged One,Fifth line,0123,\n"
      "STG02,,Y,B,Done before,,,\n"
      "STG03,,F,C,Refused before,,,\n"
      "STG04,,,D,Bad payref,,,NOBODY\n"
      "SUPP02,D,,,,,,\n";
  fs::path file = Dir() / "stage.csv";
  WriteFile(file, csv);
  std::string error;
  // Loads the rows into a staging table STAGE.m with the layout of plsupstg; the import is then
  // started on that name.
  ASSERT_TRUE(fw::load_csv("plsupstg", file.string(), nullptr, &error, "STAGE.m"))
      << error;
  ASSERT_EQ(Run({"pl:plsupif", "STAGE.m", "S"}), 0) << stderr_;
  // Five rows are loaded, and STG02 and STG03 are skipped before they are counted.
  EXPECT_NE(SupplierLog().find("Records read      :    3"), std::string::npos) << SupplierLog();
  std::string row = Supplier("STG01");
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(Text(row, 923, 65), "Fifth line");
  EXPECT_EQ(Text(row, 314, 65), "0123");
  EXPECT_TRUE(Supplier("SUPP02").empty());
  auto flags = cbtest::TableRows("import/plsup/STAGE.m", 1242);
  std::map<std::string, std::string> flag;
  // Joins the processed flag and the date into one text, so "Y|15/01/26" is a row handled today
  // and "Y|" one that was already marked and left alone.
  for (auto& r : flags) flag[Text(r, 0, 8)] = Text(r, 12, 2) + "|" + Text(r, 976, 10);
  EXPECT_EQ(flag["STG01"], "Y|15/01/26");
  EXPECT_EQ(flag["STG02"], "Y|");
  EXPECT_EQ(flag["STG03"], "F|");
  // A refused row gets the date as well; here the payment reference NOBODY is not on file.
  EXPECT_EQ(flag["STG04"], "F|15/01/26");
  EXPECT_EQ(flag["SUPP02"], "Y|15/01/26");
}

TEST_P(PartyImportTest, CustomerShortLayout) {
  // This value selects the short customer layout, in which column 372 holds an analysis code; in
  // the usual layout the contacts begin there.
  Key("SLCUSIF", "18072");
  ASSERT_EQ(Customers({Line({{1, "CUST03"}, {17, "Short"}, {227, "ABCDEF"}, {300, "100.50"},
                             {372, "ANALC"}, {382, "ZZ"}}),
                       Line({{1, "CUST01"}, {17, "Customer One"}})}),
            0)
      << stderr_;
  std::string row = Customer("CUST03");
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(std::string(row.data() + slcust::kAnalysisC, 10), "ANALC     ");
  // Six characters were given at column 227 and the first three are kept. Reading 4 bytes would
  // show a fourth if it had been stored.
  EXPECT_EQ(Text(row, slcust::kCode1449, 4), "ABC");
  EXPECT_EQ(Text(row, slcust::kCode1065, 11), "ZZ");
  double limit;
  // The limit is stored as the raw bytes of a double at an offset that need not be aligned, so it
  // is copied out and not read through a cast pointer. 100.5 has an exact binary form, which
  // allows the plain comparison.
  std::memcpy(&limit, row.data() + slcust::kCreditLimit, sizeof limit);
  EXPECT_EQ(limit, 100.5);
  EXPECT_EQ(Text(row, 874, 1), "Y");
  // No contacts in the short layout; a blank code at 1065 keeps the value.
  EXPECT_TRUE(Row("slfiles/slcont.m", "CUST03", 375).empty());
  EXPECT_EQ(Text(Customer("CUST01"), slcust::kCode1065, 11), "KEEP");
  EXPECT_EQ(Text(Row("slfiles/slcont.m", "CUST01", 375), 10, 21), "Old contact");
}

TEST_P(PartyImportTest, CustomerStagingRows) {
  // The staging row carries contacts whatever the layout; with SLCUSIF
  // "18072" the column at 1449 still takes the first 3 characters at 672.
  Key("SLCUSIF", "18072");
  fs::path file = Dir() / "stage.csv";
  WriteFile(file,
            "customer,record_type,processed,alpha,name,code_672,vat_code,contact_name_2,"
            "contact_pos_2\n"
            "STG01,,,A,Staged,ABCDEFG,,Ann,Boss\n"
            "STG02,,,B,Lower VAT,,x,,\n"
            "CUST02,D,,,,,,,\n");
  std::string error;
  ASSERT_TRUE(fw::load_csv("slcusstg", file.string(), nullptr, &error, "STAGE.m")) << error;
  ASSERT_EQ(Run({"sl:slcusif", "STAGE.m", "S"}), 0) << stderr_;
  std::string row = Customer("STG01");
  ASSERT_FALSE(row.empty()) << CustomerLog();
  EXPECT_EQ(Text(row, slcust::kCode1449, 4), "ABC");
  // Ann came in as contact 2. With contact 1 blank she moves up to the first slot, as in the
  // fixed-width import.
  EXPECT_EQ(Text(Row("slfiles/slcont.m", "STG01", 375), 10, 21), "Ann");
  EXPECT_TRUE(Customer("CUST02").empty());
  std::map<std::string, std::string> flag;
  for (auto& r : cbtest::TableRows("import/slcus/STAGE.m", slcusstg::kRowLength)) {
    flag[Text(r, 0, 8)] = Text(r, slcusstg::kProcessed, 2);
  }
  EXPECT_EQ(flag["STG01"], "Y");
  // The lower-case VAT code x is refused, like the s in CustomerChecks.
  EXPECT_EQ(flag["STG02"], "F");
  EXPECT_EQ(flag["CUST02"], "Y");
}

TEST_P(PartyImportTest, CustomerChecks) {
  // One fault per record, so each message can be tied to its cause. C2 is valid: its VAT code and
  // currency are blank, and its reference names the customer that the same record creates.
  ASSERT_EQ(Customers({Line({{1, "C1"}, {17, "Lower VAT"}, {210, "s"}}),
                       Line({{1, "C2"}, {17, "Blank VAT"}, {233, "C2"}}),  // own code as reference
                       Line({{1, "C3"}, {17, "Bad ref"}, {241, "NOBODY"}}),
                       Line({{1, "C4"}, {17, "Bad limit"}, {300, "1.234"}}),
                       Line({{1, "C5"}, {17, "Bad currency"}, {212, "XXX"}}),
                       Line({{1, "C6"}, {17, "Contacts"}, {kCustContact, "Ann"},
                             {kCustContact + 140, "Carl"}})}),
            0)
      << stderr_;
  std::string log = CustomerLog();
  EXPECT_NE(log.find("C1        Invalid VAT code s"), std::string::npos) << log;
  EXPECT_NE(log.find("C2        Customer created"), std::string::npos) << log;
  EXPECT_NE(log.find("C3        Statement reference not found"), std::string::npos) << log;
  // 1.234 has three decimals; the short layout test has 100.50 accepted.
  EXPECT_NE(log.find("C4        Invalid credit limit"), std::string::npos) << log;
  EXPECT_NE(log.find("C5        Invalid currency XXX"), std::string::npos) << log;
  // Carl is contact 3 of the line and takes the second slot, since contact 2 is blank.
  EXPECT_EQ(Text(Row("slfiles/slcont.m", "C6", 375), 31, 21), "Carl");
  EXPECT_TRUE(Customer("C1").empty());
}

TEST_P(PartyImportTest, ConvertedTrialDeleteErasesCustomerEcAndContactRows) {
  Key("SL_INSTAL", "YES");
  Load("slcuste.m", "customer,vat_reg_no\nCUST01,IT1\n");
  WriteFile(Dir() / "import/slcus/CUS1.TXT", cbtest::Lines({"CUST01  D"}));
  // An unconverted trial leaves the tables and the file alone.
  ASSERT_EQ(RunAttended("sl:slcusif", "<TAB>\nCUS*\ny\n<F9>\n<F1>\n"), 0) << stderr_;
  // The first script ends with F1, which leaves the trial as it is; the second differs in its last
  // key alone, F9, which converts it.
  EXPECT_FALSE(Customer("CUST01").empty());
  EXPECT_FALSE(Row("slfiles/slcuste.m", "CUST01", 64).empty());
  EXPECT_TRUE(fs::exists(Dir() / "import/slcus/CUS1.TXT"));
  ASSERT_EQ(RunAttended("sl:slcusif", "<TAB>\nCUS*\ny\n<F9>\n<F9>\n"), 0) << stderr_;
  EXPECT_TRUE(Customer("CUST01").empty()) << ReadFile(Dir() / "keys.txt.transcript");
  EXPECT_TRUE(Row("slfiles/slcuste.m", "CUST01", 64).empty());
  EXPECT_TRUE(Row("slfiles/slcont.m", "CUST01", 375).empty());
  EXPECT_FALSE(Customer("CUST02").empty());
  // The file is moved at the conversion, not at the trial, so the second run still found it in
  // place.
  EXPECT_TRUE(fs::exists(Dir() / "import/slcus/done/CUS1.TXT"));
}

TEST_P(PartyImportTest, NoMatchingFileLogsNoFilesAndZeroCounts) {
  // A pattern that matches nothing is not an error: the status is 0 and the totals are still
  // printed.
  ASSERT_EQ(Run({"pl:plsupif", "NONE*"}), 0) << stderr_;
  std::string log = SupplierLog();
  EXPECT_NE(log.find("No input files found"), std::string::npos) << log;
  EXPECT_NE(log.find("Records read      :    0"), std::string::npos) << log;
  EXPECT_NE(log.find("Errors            :    0"), std::string::npos) << log;
}

TEST_P(PartyImportTest, SupplierTrialConvertedAndStagingFlagsOfAnUnconvertedTrial) {
  Key("PL_INSTAL", "YES");
  Load("plsuppe.m", "supplier,vat_reg_no\nSUPP02,IT2\n");
  fs::path file = Dir() / "stage.csv";
  WriteFile(file,
            "supplier,record_type,processed,alpha,name\nNEW01,,,A,New One\nSUPP02,D,,,\n"
            "NEW01X,,,,\n");
  std::string error;
  ASSERT_TRUE(fw::load_csv("plsupstg", file.string(), nullptr, &error, "STAGE.m")) << error;
  // Lists every staging row as "code=flag;". The rows come back in code order and not as loaded,
  // so NEW01X stands before SUPP02 in the expected texts.
  auto flags = [&] {
    std::string f;
    for (auto& r : cbtest::TableRows("import/plsup/STAGE.m", plsupstg::kRowLength)) {
      f += Text(r, 0, 8) + "=" + Text(r, plsupstg::kProcessed, 2) + ";";
    }
    return f;
  };
  // Left unconverted: no table changes, the accepted rows stay to do.
  ASSERT_EQ(RunAttended("pl:plsupif", "<TAB>\nSTAGE.m\ny\nS\n<F9>\n<F1>\n"), 0) << stderr_;
  EXPECT_TRUE(Supplier("NEW01").empty());
  EXPECT_FALSE(Supplier("SUPP02").empty());
  EXPECT_EQ(flags(), "NEW01=;NEW01X=;SUPP02=;");
  // The same staging table can be run again because the unconverted trial left its flags blank; a
  // "Y" would have made the import skip the rows.
  ASSERT_EQ(RunAttended("pl:plsupif", "<TAB>\nSTAGE.m\ny\nS\n<F9>\n<F9>\n"), 0) << stderr_;
  EXPECT_EQ(Text(Supplier("NEW01"), 20, 34), "New One");
  EXPECT_TRUE(Supplier("SUPP02").empty());
  EXPECT_TRUE(Row("plfiles/plsuppe.m", "SUPP02", 64).empty());
  EXPECT_EQ(flags(), "NEW01=Y;NEW01X=Y;SUPP02=Y;");
}

// A code or name that holds control characters or bytes that are not text
// refuses its record, with a message that names which; the log shows the
// code without its control characters.
TEST_P(PartyImportTest, ACodeOrNameThatIsNotTextRefusesItsRecord) {
  // The cases cover a control character in the code, a byte that is not UTF-8, an escape sequence,
  // a tab, a Latin-1 letter and a control character that is valid UTF-8 (C2 85). UTF01 shows that
  // a properly encoded umlaut is accepted.
  const struct {
    std::string code, name;
    const char* message;  // null: accepted
  } cases[] = {
      {"CTRL\x01", "Control in code", "Supplier code holds control characters"},
      {"BAD\xFF", "Invalid code", "Supplier code holds control characters"},
      {"ESC01", "Clear\x1B[2J", "Supplier name holds control characters"},
      {"TAB01", "Tab\tName", "Supplier name holds control characters"},
      {"LAT01", "M\xFCller", "Supplier name holds control characters"},
      {"C1X01", "Next\xC2\x85Line", "Supplier name holds control characters"},
      {"UTF01", "M\xC3\xBCller", nullptr},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(Line({{1, c.code}, {17, c.name}}));
  // A delete record whose code is not text is refused as well.
  lines.push_back(std::string("SUP\x07\x02") + "   D");
  ASSERT_EQ(Suppliers(lines), 0) << stderr_;
  const std::string log = SupplierLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.code));
    EXPECT_EQ(Supplier(c.code.c_str()).empty(), c.message != nullptr);
  }
  EXPECT_EQ(Text(Supplier("UTF01"), 20, 34), "M\xC3\xBCller");
  // The control character is shown as "?" in the log.
  EXPECT_NE(log.find("CTRL?     Supplier code holds control characters or bytes that are not text"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ESC01     Supplier name holds control characters or bytes that are not text"),
            std::string::npos)
      << log;
  // Six of the seven cases are refused, and the delete record makes the seventh error.
  EXPECT_NE(log.find("Errors            :    7"), std::string::npos) << log;
  for (char c : log) {
    if (c == '\n') continue;
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there
    // and count as below 0x20.
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == '\x7F') << "control byte in the log";
  }
  // The customer import shares the check.
  WriteFile(Dir() / "import/slcus/CUS1.TXT", Line({{1, "CUS\x1B"}, {17, "Esc"}}) + "\n");
  ASSERT_EQ(Run({"sl:slcusif", "CUS*"}), 0) << stderr_;
  EXPECT_NE(CustomerLog().find("Customer code holds control characters"), std::string::npos)
      << CustomerLog();
}

// Only regular files inside the import directory are read: a symlink that
// leads out of it is refused with a message, left where it is, and counted.
TEST_P(PartyImportTest, ASymlinkLeadingOutOfTheImportDirectoryIsRefused) {
  WriteFile(Dir() / "outside.txt", Line({{1, "OUT01"}, {17, "Outside"}}) + "\n");
  // A relative link target is resolved from the directory of the link, so two steps up from
  // import/plsup lead to outside.txt in the company directory.
  fs::create_symlink("../../outside.txt", Dir() / "import/plsup/SUP2.TXT");
  fs::create_symlink("/etc/passwd", Dir() / "import/plsup/SUP3.TXT");
  // The name inside.dat does not match "SUP*", so IN01 can come in only through the link SUP4.TXT.
  WriteFile(Dir() / "import/plsup/inside.dat", Line({{1, "IN01"}, {17, "Inside"}}) + "\n");
  fs::create_symlink("inside.dat", Dir() / "import/plsup/SUP4.TXT");
  // The two refused links count as errors, yet the run goes on with the other files and ends with
  // status 0.
  ASSERT_EQ(Suppliers({Line({{1, "NEW01"}, {17, "New"}})}), 0) << stderr_;
  const std::string log = SupplierLog();
  EXPECT_NE(log.find("File import/plsup/SUP2.TXT leads outside the import directory: it is not "
                     "read"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("File import/plsup/SUP3.TXT leads outside"), std::string::npos) << log;
  EXPECT_NE(log.find("Errors            :    2"), std::string::npos) << log;
  EXPECT_FALSE(Supplier("NEW01").empty());
  EXPECT_FALSE(Supplier("IN01").empty()) << "a symlink inside the directory is read";
  EXPECT_TRUE(Supplier("OUT01").empty());
  // The first 8 characters of a passwd line would have become a supplier code.
  EXPECT_TRUE(Supplier("root:x:0").empty());
  // The two seeded suppliers plus NEW01 and IN01; any line read through a refused link would raise
  // the count.
  EXPECT_EQ(cbtest::TableRows("plfiles/plsupp.m", 1369).size(), 4u);
  EXPECT_TRUE(fs::is_symlink(Dir() / "import/plsup/SUP2.TXT")) << "not moved";
  EXPECT_TRUE(fs::is_symlink(Dir() / "import/plsup/SUP3.TXT"));
  EXPECT_FALSE(fs::exists(Dir() / "import/plsup/done/SUP2.TXT"));
  EXPECT_TRUE(fs::exists(Dir() / "import/plsup/done/SUP1.TXT"));
}

// The done directory is checked at set-up: missing, or a plain file, ends
// the run before anything is read, with status 1.
TEST_P(PartyImportTest, AnUnusableDoneDirectoryEndsTheRunAtSetUp) {
  for (bool plain_file : {false, true}) {
    SCOPED_TRACE(plain_file ? "a plain file" : "missing");
    // remove_all clears a directory as well as a plain file, so both turns start from the same
    // state.
    fs::remove_all(Dir() / "import/plsup/done");
    if (plain_file) WriteFile(Dir() / "import/plsup/done", "not a folder\n");
    EXPECT_EQ(Suppliers({Line({{1, "NEW01"}, {17, "New"}})}), 1);
    EXPECT_NE(SupplierLog().find("The directory of system key PLSASCDONE does not exist or cannot "
                                 "be written"),
              std::string::npos)
        << SupplierLog();
    EXPECT_TRUE(Supplier("NEW01").empty());
    // The input file stays in place, ready for a run after the directory has been put right.
    EXPECT_TRUE(fs::exists(Dir() / "import/plsup/SUP1.TXT"));
  }
}

// A file whose records were committed but that cannot be moved to the done
// directory is named on the log and on standard error, and the run ends
// with status 1.
TEST_P(PartyImportTest, AFileThatCannotBeMovedEndsWithStatusOne) {
  // Makes done/SUP1.TXT a directory with a file in it, so the input file cannot be moved to that
  // name.
  WriteFile(Dir() / "import/plsup/done/SUP1.TXT/in_the_way.txt", "x\n");
  EXPECT_EQ(Suppliers({Line({{1, "NEW01"}, {17, "New"}})}), 1);
  const char* text =
      "File import/plsup/SUP1.TXT could not be moved to the done directory: it stays where it is";
  EXPECT_NE(SupplierLog().find(text), std::string::npos) << SupplierLog();
  EXPECT_NE(stderr_.find(text), std::string::npos) << stderr_;
  // The records are committed before the move, so the failed move does not undo them.
  EXPECT_FALSE(Supplier("NEW01").empty()) << "the record is committed";
  EXPECT_TRUE(fs::exists(Dir() / "import/plsup/SUP1.TXT"));
}

// Runs every test above once per engine, with the engine in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, PartyImportTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp

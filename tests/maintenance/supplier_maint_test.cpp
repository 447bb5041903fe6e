// The supplier maintenance driven in-process with scripted keys on a fresh
// company of each engine: its pages, keys, sub-screens, checks and change
// log, and the rules beneath them (payment days, tax codes, settlement
// discounts, certificates, free text, contacts).
#include "maintenance/supplier_maint.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "fixtures/company.h"
#include "fixtures/program_end.h"
#include "foundation/scripted_keys.h"
#include "foundation/company_dirs.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "salesdocs/ec_trade.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "maintenance/party_services.h"
#include "maintenance/plcont.h"
#include "maintenance/plsupp.h"
#include "maintenance/setdisc.h"
#include "maintenance/text_maint.h"
#include "posting/plcit.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// A path that cannot be opened yields an empty string, just as an empty file does, so a caller
// can't tell the two apart from the result.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The search resumes one character after each match and not after its end, so overlapping matches
// count too: "aa" occurs twice in "aaa". Matching is case sensitive, which the log checks below
// rely on when they tell "Changed " from "changed".
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test gets a company from the base fixture and then works at one of two levels: Run plays a
// key script through the entire maintenance, while other tests call a single check or sub-screen
// on a bare record. Results are read back as table dumps, screen transcripts and the run log.
class SupplierMaintTest : public tptest::EngineTest {
 protected:
  // The clock variables are set before the base set-up so that whatever it starts already sees the
  // fixed day, 14/12/2026, on which the expected dated keys depend. After a skip nothing else may
  // run, since there is no company to write to. The resets drop process-wide state that an earlier
  // test could have left behind, and the key is written last, after the key cache is cleared.
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "14/12/2026", 1);
    setenv("TALLYPORT_TIME", "10:00:00", 1);
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(false);
    fw::use_db_browse_source();
    plsupp_handle_reset();
    party_services_reset();
    plcont_reset();
    features_reset_caches();
    currency_codes_reset();
    company_dirs_reset_caches();
    syskey_cache_clear();
    ec_trade_reset();
    ASSERT_EQ(fw::syskey_write("PLPAYTYPE", "C"), 0);
  }
  // The supplier handle is closed while the company still exists, and only if the set-up got far
  // enough to use it. The variables are unset for skipped tests too, because SetUp sets them
  // before it knows of the skip. Settings are reset last, so that one read again later no longer
  // sees the fixed clock.
  void TearDown() override {
    if (!IsSkipped()) {
      plsupp_handle(kHandleClose, 0);
      plsupp_handle_reset();
    }
    fw::reset_reports();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
    unsetenv("TALLYPORT_TODAY");
    unsetenv("TALLYPORT_TIME");
    fw::reset_settings();
  }
  // Each call overwrites the same load.csv in the company directory, so nothing may rely on that
  // file afterwards. A failed assertion here returns from this helper only; the calling test
  // carries on with the rows missing.
  void Load(const char* table, const std::string& csv) {
    const std::string file = company().dir() + "/load.csv";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_csv opens it. A named stream would still be holding the rows in its buffer.
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file, nullptr, &error)) << error;
  }
  // The check is an EXPECT because gtest's fatal assertions can't be used in a function that
  // returns a value. After a failed dump the caller still receives whatever text was written.
  static std::string Dump(const char* table) {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(fw::dump_csv(table, out, &error)) << error;
    return out.str();
  }
  // Rows of a dump without its heading line.
  static size_t Rows(const char* table) { return Occurrences(Dump(table), "\n") - 1; }
  // Runs the maintenance with `keys`; the transcript of its screens.
  static std::string Run(const std::vector<std::string>& keys, const char* mode = "",
                         const char* number = "") {
    // The script has to exist before the program starts asking for keys and must outlive the run,
    // as the transcript is taken from it. A status other than -1 fails the test with the program's
    // closing message, yet the transcript is still returned for the caller's own checks.
    tptest::ScriptedKeys script(keys);
    const fw::ProgramEnd end = tptest::program_end([&] { supplier_maintenance(mode, number); });
    EXPECT_EQ(end.status, -1) << end.message;
    return script.Transcript();
  }
  // A log that was never written reads as empty text, so tests that expect a line to be absent
  // also pass when nothing was logged at all. The error_code form of exists reports a file system
  // error as a missing file instead of throwing.
  static std::string RunLog() {
    std::error_code ec;
    return fs::exists(fw::run_log_path(), ec) ? ReadAll(fw::run_log_path()) : "";
  }
  // A supplier ready to be saved unchanged (payment type C, balance forward
  // and EDI N), with purchase figures.
  void LoadSupplier(const char* code, double ytd = 0, double cum = 0) {
    // std::to_string writes six decimals, so 100 is loaded as 100.000000; a dump shows it again as
    // plain 100. The leading std::string is needed because two character literals or pointers
    // can't be joined with a plus.
    Load("plsupp.m", std::string("supplier,name,payment_type,balance_forward,edi,cert_flag,") +
                         "ytd_purchases,cum_purchases\n" + code + ",Loaded," + "C,N,N,N," +
                         std::to_string(ytd) + "," + std::to_string(cum) + "\n");
  }
  // An extension record of the supplier table.
  static std::vector<char> XRecord() {
    // The length comes from the table's definition and not from a constant, so the record follows
    // any change of its fields. The zero fill makes each text field an empty string until a test
    // sets it.
    return std::vector<char>(static_cast<size_t>(fx_x_size(*fx_definition_data(plsupp::kTable))),
                             '\0');
  }
  // Makes the database refuse `event` ("INSERT" or "UPDATE") on the table of
  // `file` for the rows that meet `when` (SQL on NEW).
  void Refuse(const char* file, const char* event, const std::string& when) {
    // Both engines get a real trigger, so the code under test meets a genuine database error and
    // not a simulated one. Rows must be loaded before the trigger that would refuse them is made.
    // The event is part of the trigger's name, which lets one test refuse INSERT and UPDATE in
    // turn; repeating an event would clash on an engine whose trigger names are unique across the
    // database.
    std::string out, error;
    ASSERT_EQ(fw::db_exec_sql(std::string("SELECT name FROM tp_catalog WHERE name LIKE '%") +
                                  file + "'",
                              &out, &error),
              0)
        << error;
    // The output is a heading line and then the name, so the name lies between the first and the
    // last newline: in "name\nX\n" these are at 4 and 6, giving one character from position 5.
    // With a heading only, both are at 4, the length wraps to the maximum and the result is empty,
    // which the next assertion catches. The file name must match a single catalogue entry.
    const std::string name = out.substr(out.find('\n') + 1, out.rfind('\n') - out.find('\n') - 1);
    ASSERT_NE(name.find(file), std::string::npos) << out;
    // The table name is quoted because it contains a dot, which SQL would otherwise read as the
    // separator between a schema and a table.
    const std::string on = std::string("CREATE TRIGGER tp_refuse_") + event + " BEFORE " + event +
                           " ON \"" +
                           name + "\" FOR EACH ROW WHEN (" + when + ") ";
    std::vector<std::string> ddl;
    // PostgreSQL triggers can only call a function, so one that raises the error is made first;
    // its body is itself a quoted literal, hence the doubled quotes around the message. CREATE OR
    // REPLACE lets a second call in the same test define it again. The other engine takes the body
    // inside the trigger.
    if (GetParam() == tptest::Engine::kPostgres) {
      ddl = {"CREATE OR REPLACE FUNCTION tp_refuse_row() RETURNS trigger LANGUAGE plpgsql AS "
             "'BEGIN RAISE EXCEPTION ''refused''; END'",
             on + "EXECUTE FUNCTION tp_refuse_row()"};
    } else {
      ddl = {on + "BEGIN SELECT RAISE(ABORT, 'refused'); END"};
    }
    // The statements run in list order, since the PostgreSQL trigger names the function created
    // just before it.
    for (const std::string& sql : ddl) ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << error;
  }
  // Certificates in use, with a calendar whose next year starts 01/01/27.
  void UseCertificates() {
    // Year 26 and the calendar below fix the cap used by the certificate tests: the next year
    // starts on 01/01/27, so the ledger year ends the day before, 31/12/26. A certificate entered
    // as valid to 30/06/27 is therefore filed under 31/12/26.
    ASSERT_EQ(fw::syskey_write("PLCIT", "YES"), 0);
    ASSERT_EQ(fw::syskey_write("PLYEAR", "26"), 0);
    ASSERT_EQ(fw::syskey_write("FINPERCAL", "MONTHLY"), 0);
    Load("cecaldr.m",
         "calendar,year,period,start_date\nMONTHLY,2026,01,20260101\nMONTHLY,2027,01,20270101\n");
  }
};

// One script drives the whole life of both suppliers, and the steps depend on each other: S1's
// deletion can only be refused while S2 exists and names it as payment reference, so S2 is deleted
// last. Keys are consumed strictly in order, so adding a field to a page shifts every key after
// it.
TEST_P(SupplierMaintTest, EndToEndTwoSuppliersPayingThroughOneAndTheirDeletion) {
  UseCertificates();
  // S1 created with a certificate, contacts and free text.
  std::string shown = Run({
      "S1", "<F9>",                                  // number: a new supplier
      "Supplier one", "1 High Street",               // name, address 1
      "<F3>", "<F4>", "LIC1", "30/06/27", "<F9>",    // a certificate
      "<F1>",                                        // leave the certificates
      "<F4>", "Ann", "Buyer", "0101", "<F9>",        // contacts
      "<F6>", "First note", "Second note", "<F9>",   // free text
      "<F9>", "<F9>",                                // both pages accepted: saved
      // S1 amended: a new name.
      "S1", "<F9>", "Supplier One Ltd", "<F9>", "<F9>",
      // S2 created, paying through S1.
      "S2", "<F9>", "Supplier two", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "<TAB>",
      "S1", "<F9>", "<F9>",
      // S1's deletion is refused: S2 pays through it.
      "S1", "<F9>", "<F5>", "y", "<F9>", "<ENTER>", "<F1>",
      // S2 is deleted.
      "S2", "<F9>", "<F5>", "y", "<F9>", "<ENTER>",
      "<F1>",
  });
  const std::string suppliers = Dump("plsupp.m");
  // Only the name was typed in the amendment, so finding the new name next to the old address
  // shows that the rest of the record was kept.
  EXPECT_NE(suppliers.find("S1,,Supplier One Ltd,1 High Street"), std::string::npos)
      << suppliers << shown;
  EXPECT_EQ(suppliers.find("S2,"), std::string::npos) << suppliers;
  EXPECT_EQ(Rows("plsupp.m"), 1u);
  EXPECT_NE(Dump("plcont.m").find("S1,Ann,,,,,Buyer,,,,,0101,"), std::string::npos)
      << Dump("plcont.m") << shown;
  // The line key is the party's number padded to ten characters, followed by the line number,
  // which is why eight blanks stand between "S1" and "1".
  EXPECT_EQ(Dump("plstxt.m"),
            "line_key,text,statement\nS1        1,First note,n\nS1        2,Second note,n\n");
  // The certificate band (capped at the ledger year's last day), and the
  // global and expired bands; the supplier's flag says it has certificates.
  const std::string bands = Dump("plcit.m");
  EXPECT_EQ(Rows("plcit.m"), 3u) << bands;
  EXPECT_NE(bands.find("S1,00000000,"), std::string::npos) << bands;
  EXPECT_NE(bands.find("S1,99999999,"), std::string::npos) << bands;
  EXPECT_NE(bands.find("LIC1"), std::string::npos) << bands;
  // The date is stored as it was typed, although the key of the band is capped at the end of the
  // ledger year.
  EXPECT_NE(bands.find("30/06/27"), std::string::npos) << bands;
  EXPECT_NE(suppliers.find(",Y,"), std::string::npos) << suppliers;
  EXPECT_NE(shown.find("Another supplier is paid through this supplier"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Supplier deleted"), std::string::npos) << shown;
  // Exact counts matter here: each successful save or deletion logs one line, with the name as it
  // stood at that moment, so S1 is created as "Supplier one" and amended as "Supplier One Ltd".
  // The refused deletion of S1 must leave no line.
  const std::string log = RunLog();
  EXPECT_EQ(Occurrences(log, "Supplier S1 Supplier one created"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "Supplier S1 Supplier One Ltd amended"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "Supplier S2 Supplier two created"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "Supplier S2 Supplier two deleted"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "Supplier S1 Supplier One Ltd deleted"), 0u) << log;
}

// The details are typed while the supplier itself is still unsaved, so the test shows that they
// reach their own table once both pages are accepted. The transcript must offer the state but not
// the VAT registration, and the four values land in the order they were typed.
TEST_P(SupplierMaintTest, EcTradeDetailsEnteredFromTheSupplierPage) {
  ASSERT_EQ(fw::syskey_write("PL_INSTAL", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("NONECSTATE", "XX"), 0);
  std::string shown = Run({
      "S1", "<F9>", "Supplier one",                  // a new supplier
      "<F14>", "FR", "EXW", "11", "3", "<F9>",        // its EC-trade details
      "<F9>", "<F9>",                                // both pages accepted: saved
      "<F1>",
  });
  EXPECT_NE(shown.find("EC_state"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("EC_vatreg"), std::string::npos) << shown;
  EXPECT_NE(Dump("plsupp.m").find("S1,,Supplier one"), std::string::npos) << shown;
  EXPECT_NE(Dump("plsuppe.m").find("S1,,,FR,EXW,11,3"), std::string::npos)
      << Dump("plsuppe.m") << shown;
}

TEST_P(SupplierMaintTest, ContactsAmendedWithoutARowGetAnEmptyOneAndKeepOtherFields) {
  // Amending contacts needs a transaction opened by the caller, who also commits it; the last
  // check of this test shows what happens without one. The row is written on entry, so even
  // leaving at once with F1 produces one: the number followed by fifteen empty fields, five each
  // of names, positions and telephones.
  fw::dbi_beginx();
  {
    tptest::ScriptedKeys keys({"<F1>"});
    contact_maint(1, "S9");
    fw::dbi_commitx();
    EXPECT_EQ(Dump("plcont.m"), "supplier,name_1,name_2,name_3,name_4,name_5,position_1,"
                                "position_2,position_3,position_4,position_5,telephone_1,"
                                "telephone_2,telephone_3,telephone_4,telephone_5\n"
                                "S9,,,,,,,,,,,,,,,\n")
        << keys.Transcript();
  }
  // The third contact's telephone changed: one rewrite, the rest kept.
  fw::dbi_beginx();
  {
    tptest::ScriptedKeys keys({"Ann", "Buyer", "0101", "<F9>"});
    contact_maint(1, "S9");
    fw::dbi_commitx();
  }
  fw::dbi_beginx();
  {
    // The fields run contact by contact as name, position and telephone. Two full contacts take
    // six tabs and the third one's name and position two more, so the eight tabs end on
    // telephone_3.
    std::vector<std::string> k(8, "<TAB>");
    k.push_back("0303");
    k.push_back("<F9>");
    tptest::ScriptedKeys keys(k);
    contact_maint(1, "S9");
    fw::dbi_commitx();
  }
  EXPECT_NE(Dump("plcont.m").find("S9,Ann,,,,,Buyer,,,,,0101,,0303,,\n"), std::string::npos)
      << Dump("plcont.m");
  // Viewing a supplier without contacts only says so.
  tptest::ScriptedKeys keys({"<ENTER>"});
  // Mode 0 only views, and so it works here with no transaction open, while the same function in
  // mode 1 does not.
  contact_maint(0, "S8");
  EXPECT_TRUE(keys.Shows("The supplier has no contacts")) << keys.Transcript();
  // Amending outside a transaction ends the run.
  const fw::ProgramEnd end = tptest::program_end([] { contact_maint(1, "S9"); });
  // program_end catches the end of the run, so the test process survives and can read the message.
  EXPECT_NE(end.message.find("inside a transaction"), std::string::npos) << end.message;
}

TEST_P(SupplierMaintTest, PaymentDaysAscendWithoutGapsAndEndWithF) {
  // The result is the position, counted from 1, of the day that is refused, or 0 when all are
  // accepted. For 5, blank, 15 it is 3, since the fault is found at the day after the gap and not
  // at the gap itself; for 15, 5 it is 2.
  struct Case {
    const char* days[3];
    int result;
    const char* message;
  };
  const Case cases[] = {
      {{"5", "15", "F "}, 0, ""},
      {{"", "", ""}, 0, ""},
      {{"5", "", "15"}, 3, "No payment day may follow an empty one"},
      {{"F ", "5", ""}, 2, "No payment day may follow F"},
      {{"15", "5", ""}, 2, "Payment days must ascend"},
      {{"29", "", ""}, 1, "A payment day must be 1 to 28, or F"},
      {{"0", "", ""}, 1, "A payment day must be 1 to 28, or F"},
  };
  for (const Case& c : cases) {
    std::vector<char> x = XRecord();
    char* days = supplier_x_field(x.data(), "paydays");
    ASSERT_NE(days, nullptr);
    // The three days lie side by side, each two characters and a terminator, hence the step of 3
    // and the size limit of 3: the second day starts at offset 3, the third at 6.
    for (int i = 0; i < 3; ++i) std::snprintf(days + 3 * i, 3, "%s", c.days[i]);
    // The Enter key dismisses the message of a refused case; an accepted case leaves it unused.
    tptest::ScriptedKeys keys({"<ENTER>"});
    fw::setapp("pl", "supplier_maintenance");
    char row[plsupp::kRowLength] = {};
    EXPECT_EQ(payday_check(row, x.data()), c.result) << c.days[0] << "," << c.days[1];
    if (c.message[0] != '\0') {
      EXPECT_TRUE(keys.Shows(c.message)) << keys.Transcript();
    }
  }
}

TEST_P(SupplierMaintTest, TaxCodesMustExistAndDifferAndForeignCurrencyDropsThem) {
  Load("cestax.m", "code,description\nT1,Tax one\nT3,Tax three\n");
  Load("cewtax.m", "code,description\nW1,Withholding one\n");
  // The first three codes are looked up in cestax.m and the last three in cewtax.m. Here 1 means
  // accepted and 0 refused, the reverse of payday_check. The field is the position, from 1, of the
  // offending code, and for a duplicate that is the later one: T1, T3, T1 gives 3, and W1 in
  // places four and five gives 5. Blanks are allowed between codes and never count as duplicates.
  struct Case {
    const char* codes[6];
    int result;
    int field;
    const char* message;
  };
  const Case cases[] = {
      {{"T1", "", "", "", "", ""}, 1, 0, ""},
      {{"T1", "", "T1", "", "", ""}, 0, 3, "The same tax code is given twice"},
      {{"T1", "T3", "T1", "", "", ""}, 0, 3, "The same tax code is given twice"},
      {{"T1", "T9", "", "", "", ""}, 0, 2, "Tax code not found"},
      {{"", "", "", "W1", "W1", ""}, 0, 5, "The same tax code is given twice"},
      {{"", "", "", "W1", "", ""}, 1, 0, ""},
  };
  for (const Case& c : cases) {
    char work[24] = {};
    // Each code takes three characters and a terminator, so code i starts at 4 * i and the first
    // withholding code at offset 12.
    for (int i = 0; i < 6; ++i) std::snprintf(work + 4 * i, 4, "%s", c.codes[i]);
    tptest::ScriptedKeys keys({"<ENTER>"});
    fw::setapp("pl", "supplier_maintenance");
    int field = 0;
    EXPECT_EQ(taxcode_check(work, &field), c.result) << c.codes[0] << c.codes[1] << c.codes[2];
    EXPECT_EQ(field, c.field);
    if (c.message[0] != '\0') {
      EXPECT_TRUE(keys.Shows(c.message)) << keys.Transcript();
    }
  }
  // A foreign currency with a withholding-tax code is cleared; the home and
  // the valid currency keep their codes.
  ASSERT_EQ(fw::syskey_write("BASECURR", "GBP"), 0);
  ASSERT_EQ(fw::syskey_write("VALIDCURR", "EUR"), 0);
  std::vector<char> x = XRecord();
  std::snprintf(supplier_x_field(x.data(), "wtax_code"), 4, "W1");
  // A blank currency stands beside the home and valid ones because it too must pass with its codes
  // kept and the field left as it is.
  for (const char* home : {"GBP", "EUR", ""}) {
    char currency[4] = {};
    std::snprintf(currency, sizeof currency, "%s", home);
    EXPECT_EQ(currency_tax_check('C', currency, x.data()), 1) << home;
    EXPECT_STREQ(currency, home);
  }
  tptest::ScriptedKeys keys({"<ENTER>", "<ENTER>"});
  char currency[4] = "USD";
  EXPECT_EQ(currency_tax_check('C', currency, x.data()), 0);
  EXPECT_STREQ(currency, "");
  EXPECT_TRUE(keys.Shows("A foreign currency cannot carry tax codes")) << keys.Transcript();
  // The call with 'C' emptied the field, so the currency is set again before the call with 'T'.
  // Both calls refuse it, but only 'C' clears it.
  std::snprintf(currency, sizeof currency, "USD");
  EXPECT_EQ(currency_tax_check('T', currency, x.data()), 0);
  EXPECT_STREQ(currency, "USD");
}

// Terms of a document of 1000.00 dated 01/01/27, due `due` ("" none).
SetdiscTerms Terms(const char* due) {
  // The zeroed struct leaves the category, the days, the rates and their texts empty, so each test
  // fills in just what it is about.
  SetdiscTerms t{};
  std::snprintf(t.doc_date, sizeof t.doc_date, "01/01/27");
  std::snprintf(t.due_date, sizeof t.due_date, "%s", due);
  t.doc_amount = 1000.00;
  t.decimals = 2;
  return t;
}

TEST_P(SupplierMaintTest, SettlementDiscountStepsFromACategory) {
  // Rates are percentages of the document amount and days count from its date. For 1000.00 dated
  // 01/01/27, 3 within 10 days gives 30.00 until 11/01/27, and 2 within 20 days gives 20.00 until
  // 21/01/27.
  SettCatRow cat{};
  std::snprintf(cat.category, sizeof cat.category, "A1");
  cat.days[0] = 10;
  cat.days[1] = 20;
  cat.rates[0] = 3;
  cat.rates[1] = 2;
  // A new category: amounts and dates of both steps, 3 and 4 empty.
  SetdiscTerms t = Terms("");
  setdisc_apply_pl(&t, &cat, "A1", "PL");
  EXPECT_DOUBLE_EQ(+t.amounts[0], 30.00);
  EXPECT_DOUBLE_EQ(+t.amounts[1], 20.00);
  EXPECT_STREQ(t.step_dates[0], "11/01/27");
  EXPECT_STREQ(t.step_dates[1], "21/01/27");
  EXPECT_STREQ(t.step_dates[2], "");
  // The unary plus makes a temporary copy, so that the reference parameters of EXPECT_EQ bind to
  // the copy and not to the member of the struct.
  EXPECT_EQ(+t.days[2], 0);
  EXPECT_DOUBLE_EQ(+t.amounts[3], 0);
  // Due after 15 days: the purchase ledger moves step 2 to the due date,
  // order processing clears it.
  SetdiscTerms pl = Terms("16/01/27");
  setdisc_apply_pl(&pl, &cat, "A1", "PL");
  EXPECT_EQ(+pl.days[1], 15);
  EXPECT_STREQ(pl.step_dates[1], "16/01/27");
  EXPECT_EQ(+pl.days[0], 10);
  SetdiscTerms op = Terms("16/01/27");
  setdisc_apply_op(&op, &cat, "A1");
  EXPECT_EQ(+op.days[1], 0);
  EXPECT_DOUBLE_EQ(+op.rates[1], 0);
  EXPECT_STREQ(op.step_dates[1], "");
  EXPECT_EQ(+op.days[0], 10);
  // The same category again after step 1 became 25.00: the amount stays and
  // its rate follows.
  std::snprintf(t.category, sizeof t.category, "A1");
  // With the terms already carrying the code being applied, a typed amount wins over the category:
  // 25.00 of 1000.00 is 2.5 per cent, where the category would give 3 and 30.00. The category text
  // therefore has to be set before the call.
  t.amounts[0] = 25.00;
  setdisc_apply_pl(&t, &cat, "A1", "PL");
  EXPECT_DOUBLE_EQ(+t.amounts[0], 25.00);
  EXPECT_DOUBLE_EQ(+t.rates[0], 2.5);
  // Rates may not grow from one step to the next.
  SetdiscTerms v = Terms("");
  // Validation reads the days and rates from their text fields, as typed on a screen, so the
  // numeric members may stay zero here.
  std::snprintf(v.category, sizeof v.category, "A1");
  std::snprintf(v.days_texts[0], sizeof v.days_texts[0], "10");
  std::snprintf(v.days_texts[1], sizeof v.days_texts[1], "20");
  std::snprintf(v.rate_texts[0], sizeof v.rate_texts[0], "2");
  std::snprintf(v.rate_texts[1], sizeof v.rate_texts[1], "3");
  {
    tptest::ScriptedKeys keys({"<ENTER>"});
    fw::setapp("sy", "settlement_discount");
    int field = 0;
    EXPECT_EQ(setdisc_validate("PL", &v, &field), 0);
    EXPECT_TRUE(keys.Shows("A step's rate may not be above the one before it"))
        << keys.Transcript();
  }
  std::snprintf(v.rate_texts[1], sizeof v.rate_texts[1], "1");
  int field = 0;
  // Acceptance is -1 and refusal 0. Validation also works out the dates of the steps, so 20 days
  // after 01/01/27 appears as 21/01/27 without a category having been applied.
  EXPECT_EQ(setdisc_validate("PL", &v, &field), -1);
  EXPECT_STREQ(v.step_dates[1], "21/01/27");
  char text[64];
  // Each step is printed as rate and then days. The empty second step is still printed as "0 0"
  // because a used one follows it, whereas the empty step at the end is left out.
  SettCatRow gap{};
  gap.days[0] = 10;
  gap.days[2] = 30;
  gap.rates[0] = 3;
  gap.rates[2] = 1.5;
  sett_cat_text(text, &gap);
  EXPECT_STREQ(text, "3 10, 0 0, 1.5 30");
}

TEST_P(SupplierMaintTest, CertificatesCappedAtTheYearEndAndTheirFlag) {
  UseCertificates();
  fw::setapp("pl", "supplier_maintenance");
  char row[plsupp::kRowLength] = {};
  std::snprintf(row, 9, "S1");
  std::snprintf(row + srow::kCertFlag, 2, "N");
  {
    // Both typed dates lie beyond the ledger year, so both certificates would be filed under
    // 31/12/26. The date in the key decides, which is why the second is refused although its
    // reference and typed expiry differ.
    tptest::ScriptedKeys keys({"<F4>", "LIC1", "30/06/27", "<F9>",     // capped to 31/12/26
                               "<F4>", "LIC2", "31/03/28", "<F9>",     // capped the same: refused
                               "<ENTER>", "<F1>",                      // back to the list
                               "<F5>", "<ENTER>",                      // the global band stays
                               "<F1>"});
    cit_maint(row, 2);
    EXPECT_TRUE(keys.Shows("A certificate with this expiry already exists")) << keys.Transcript();
    EXPECT_TRUE(keys.Shows("The global and expired bands cannot be deleted")) << keys.Transcript();
  }
  char day[16];
  // The key holds the day number padded with zeros to eight digits, so compared as text it lies
  // between the global band 00000000 and the expired band 99999999.
  std::snprintf(day, sizeof day, "%08d", fw::datchk("31/12/26"));
  std::string bands = Dump("plcit.m");
  EXPECT_EQ(Rows("plcit.m"), 3u) << bands;
  EXPECT_NE(bands.find(std::string("S1,") + day + ",30/06/27,LIC1"), std::string::npos) << bands;
  EXPECT_EQ(row[srow::kCertFlag], 'Y');
  // The last certificate deleted: the flag becomes N.
  {
    // The list starts on the global band, which can't be deleted, so the cursor has to move down
    // to the certificate first.
    tptest::ScriptedKeys keys({"<F2>", "<DOWN>", "<F9>", "<F5>", "<F5>", "<F1>"});
    cit_maint(row, 2);
  }
  bands = Dump("plcit.m");
  EXPECT_EQ(bands.find("LIC1"), std::string::npos) << bands;
  // The two rows that remain are the global and the expired band. They don't count as
  // certificates, so the flag in the caller's record goes back to N.
  EXPECT_EQ(Rows("plcit.m"), 2u) << bands;
  EXPECT_EQ(row[srow::kCertFlag], 'N');
}

// A certificate the database refuses to store is said on the screen; an
// amendment of figures that is refused logs no change line.
TEST_P(SupplierMaintTest, ACertificateThatCannotBeStoredSaysSoAndLogsNothing) {
  UseCertificates();
  fw::setapp("pl", "supplier_maintenance");
  char row[plsupp::kRowLength] = {};
  std::snprintf(row, 9, "S1");
  std::snprintf(row + srow::kCertFlag, 2, "N");
  Load("plcit.m", "supplier,reference,band_code,record_flag\nS1,00000000,GLOBAL,G\n");
  // The condition refuses only this certificate, so other bands can still be inserted while the
  // screen is in use.
  Refuse("plcit.m", "INSERT", "NEW.band_code = 'LIC1'");
  {
    tptest::ScriptedKeys keys({"<F4>", "LIC1", "30/06/27", "<F9>", "<ENTER>",  // refused
                               "<F1>"});
    cit_maint(row, 2);
    EXPECT_TRUE(keys.Shows("Certificate LIC1 could not be written")) << keys.Transcript();
  }
  // The flag may only turn to Y once a certificate has really been stored.
  EXPECT_EQ(row[srow::kCertFlag], 'N');
  // The refused statement ends the transaction's use (PostgreSQL).
  if (fw::dbi_in_transaction()) fw::dbi_abortx();
  // In PostgreSQL a failed statement makes every later one in the same transaction fail until it
  // is rolled back, so the dump can only be read after the abort above.
  EXPECT_EQ(Dump("plcit.m").find("LIC1"), std::string::npos) << Dump("plcit.m");
  Refuse("plcit.m", "UPDATE", "1 = 1");
  {
    tptest::ScriptedKeys keys({"<F8>", "55", "<F9>", "<ENTER>",  // refused
                               "<F1>"});
    cit_maint(row, 2);
    EXPECT_TRUE(keys.Shows("Certificate GLOBAL could not be written")) << keys.Transcript();
  }
  EXPECT_EQ(RunLog().find("Invoice value period 1"), std::string::npos) << RunLog();
}

// A failed write of the text or of the allowed currencies is reported to
// the caller; the text editor then stays open.
TEST_P(SupplierMaintTest, TextAndCurrenciesThatCannotBeStoredAreReported) {
  Load("plstxt.m", "line_key,text,statement\nS1        1,one,n\nS1        2,two,n\n");
  Refuse("plstxt.m", "UPDATE", "1 = 1");
  {
    // Saving with no change still rewrites the kept lines, which is enough to hit the trigger.
    // Enter dismisses the message, and F1 is then needed because the refused save has not closed
    // the editor.
    tptest::ScriptedKeys keys({"<F9>", "<ENTER>", "<F1>"});
    text_maintenance("pl", "S1", 0);
    EXPECT_TRUE(keys.Shows("The text could not be written")) << keys.Transcript();
  }
  const int work = apcs_open(company().dir().c_str());
  ASSERT_GE(work, 0);
  char code[4] = {};
  for (const char* currency : {"EUR", "USD"}) {
    std::snprintf(code, sizeof code, "%s", currency);
    ASSERT_GE(AWrite(work, code, 4, 1), 0);
  }
  Load("plsuppap.m", "supp_curr\nS9      GBP\n");
  // The trigger refuses every insert, so the row of S9 has to be loaded before it is made.
  Refuse("plsuppap.m", "INSERT", "1 = 1");
  // A result of 0 tells the caller that the currencies were not stored. The work file is still
  // open at this point, and closing and dropping it is left to the caller.
  EXPECT_EQ(apcs_store("S1"), 0);
  apcs_close_drop();
}

TEST_P(SupplierMaintTest, FreeTextRewritesKeptLinesAndDeletesTheRest) {
  Load("plstxt.m", "line_key,text,statement\n"
                   "S1        1,one,n\nS1        2,two,n\nS1        3,three,n\n"
                   "S1        4,four,n\nS1        5,five,n\nS2        1,other,y\n");
  {
    tptest::ScriptedKeys keys({"<TAB>", "<TAB>", "<TAB>", "", "", "<F9>"});
    text_maintenance("pl", "S1", 0);
  }
  EXPECT_EQ(Dump("plstxt.m"), "line_key,text,statement\nS1        1,one,n\nS1        2,two,n\n"
                              "S1        3,three,n\nS2        1,other,y\n");
  // A party without text saved at once: nothing written.
  {
    tptest::ScriptedKeys keys({"<F9>"});
    text_maintenance("pl", "S3", 0);
  }
  // Four rows are the three kept lines of S1 and the one of S2, so S3 added none.
  EXPECT_EQ(Rows("plstxt.m"), 4u);
  // Deleting every line of a party leaves none; the other party keeps its.
  text_delete_all("S1");
  EXPECT_EQ(Dump("plstxt.m"), "line_key,text,statement\nS2        1,other,y\n");
}

TEST_P(SupplierMaintTest, PageChecksCurrencyTermsAndPaymentReference) {
  Load("cencur.m", "cur_key,description,operator,type_description,rate_basis\n"
                   "\"     GBP  \",Pounds,*,,\n\"     USD  \",Dollars,*,,\n");
  ASSERT_EQ(fw::syskey_write("BASECURR", "GBP"), 0);
  // After the name is typed the cursor is on the first address line, and thirteen tabs lead from
  // there to the currency. The other scripts count in the same way, six to the payment reference
  // and sixteen to the terms, so these numbers must follow any change to the order of fields on
  // the page.
  const std::vector<std::string> to_currency(13, "<TAB>");
  std::vector<std::string> keys = {"S3", "<F9>", "Three"};
  keys.insert(keys.end(), to_currency.begin(), to_currency.end());
  for (const char* k : {"GBP", "<F9>", "<ENTER>", "<F9>", "<F1>"}) keys.push_back(k);
  std::string shown = Run(keys);
  EXPECT_NE(shown.find("The base currency is held as blank"), std::string::npos) << shown;
  {
    // The currency is kept as three blanks.
    plsupp_handle(kHandleOpen, fw::kOpenRead);
    char stored[plsupp::kRowLength] = {};
    char key[kMaxKeyLength + 1] = "S3";
    ASSERT_EQ(plsupp_read_key(key, 1, 0, stored), 1);
    // Three blanks and an empty string are different values here: a reader that tests for an empty
    // currency would not recognise the base currency.
    EXPECT_STREQ(stored + srow::kCurrency, "   ");
    plsupp_handle(kHandleClose, 0);
  }
  // Payment terms: I30 passes without a question, X30 asks and is kept on F9.
  for (const char* term : {"I30", "X30"}) {
    std::vector<std::string> k = {"S4", "<F9>", "Four"};
    for (int i = 0; i < 16; ++i) k.push_back("<TAB>");
    k.push_back(term);
    k.push_back("<F9>");
    // The question raised for X30 takes one more F9 than I30 needs; without it the following F9
    // would be used up as the answer and the save would not be reached.
    if (std::string(term) == "X30") k.push_back("<F9>");
    k.push_back("<F9>");
    k.push_back("<F1>");
    shown = Run(k);
    // Both sides are truth values, so the one line checks that the message is absent for I30 and
    // present for X30.
    EXPECT_EQ(shown.find("do not have the form") == std::string::npos, std::string(term) == "I30")
        << term << shown;
    EXPECT_NE(Dump("plsupp.m").find(std::string(",") + term + ","), std::string::npos) << term;
  }
  // An unknown payment reference is refused on page 1...
  std::vector<std::string> k = {"S5", "<F9>", "Five"};
  for (int i = 0; i < 6; ++i) k.push_back("<TAB>");
  for (const char* key : {"ZZ", "<F9>", "<ENTER>", "<F1>", "<F1>"}) k.push_back(key);
  shown = Run(k);
  EXPECT_NE(shown.find("The payment reference is not a supplier"), std::string::npos) << shown;
  EXPECT_EQ(Dump("plsupp.m").find("S5,"), std::string::npos);
  // ...and on page 2.
  SupplierContext ctx;
  // Page 2 is checked by a direct call, because in a scripted run page 1 would already have
  // refused the unknown reference.
  char row[plsupp::kRowLength] = {};
  char lp[lprec::kLength] = {};
  std::vector<char> x = XRecord();
  std::snprintf(row, 9, "S6");
  std::snprintf(row + srow::kPayRef, 9, "ZZ");
  fw::setapp("pl", "supplier_maintenance");
  tptest::ScriptedKeys page2({"<ENTER>"});
  int field = 0;
  EXPECT_EQ(supplier_validate(&ctx, row, lp, &field, 2, x.data()), 0);
  EXPECT_TRUE(page2.Shows("The payment reference is not a supplier")) << page2.Transcript();
}

TEST_P(SupplierMaintTest, BankDetailsAreCheckedOnThePageThatShowsThem) {
  // Bank details validated by the first national rule, for a category that
  // asks for it; the terms are entered on page 1, the bank on page 2.
  setenv("TALLYPORT_FEATURES", "DA0417", 1);
  // The features are cached, so the cache has to be dropped after the variable is set for the new
  // value to be seen, and again after it is unset at the end, or the feature would stay on for
  // later tests.
  features_reset_caches();
  ASSERT_EQ(fw::syskey_write("CMVALBANK", "1"), 0);
  Load("cmpaycat.m", "code,description,terms_flag,days,rule,inst_count\n"
                     "BANK,Bank transfer,Y,30,,0\nCASH,Cash,N,0,,0\n");
  fw::setapp("pl", "supplier_maintenance");
  struct Case {
    const char* name;
    const char* term;
    const char* control;
    bool accepted;
  };
  // 2085 0100 / 0123456789: the control digits are 51.
  const Case cases[] = {
      {"wrong_control_digits", "BANK", "99", false},
      {"right_control_digits", "BANK", "51", true},
      {"category_without_bank_check", "CASH", "99", true},
  };
  // The first and third cases have the same wrong digits and differ only in the payment category,
  // which shows that the category decides whether the bank details are checked at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SupplierContext ctx;
    char row[plsupp::kRowLength] = {};
    char lp[lprec::kLength] = {};
    std::vector<char> x = XRecord();
    std::snprintf(row, 9, "S7");
    std::snprintf(row + srow::kPayTerm, 11, "%s", c.term);
    std::snprintf(row + srow::kPayType, 2, "C");
    std::snprintf(row + srow::kSortCode, 21, "2085");
    std::snprintf(row + srow::kBankBranch, 31, "0100");
    std::snprintf(row + srow::kBankAccount, 21, "0123456789");
    // The extension fields are found through the table's definition, as their offsets are not
    // constants like those of the main record.
    std::strcpy(x.data() + fx_x_offset(plsupp::kTable, "bank_country"), "ES");
    std::strcpy(x.data() + fx_x_offset(plsupp::kTable, "control_digit"), c.control);
    tptest::ScriptedKeys page2({"<ENTER>"});
    int field = 0;
    // Later checks of the page may refuse this bare row: only the bank
    // check's own refusal is looked at.
    const int valid = supplier_validate(&ctx, row, lp, &field, 2, x.data());
    EXPECT_EQ(page2.Shows("The control digits do not match the bank details"), !c.accepted)
        << page2.Transcript();
    if (!c.accepted) {
      EXPECT_EQ(valid, 0);
    }
  }
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
}

TEST_P(SupplierMaintTest, SavingLogsAmendAndChangedPurchaseFigures) {
  LoadSupplier("S6", 100, 200);
  Run({"S6", "<F9>", "<F9>", "<F9>", "<F1>"});
  std::string log = RunLog();
  EXPECT_EQ(Occurrences(log, "Supplier S6 Loaded amended"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "purchases"), 0u) << log;
  // With the figures editable, only the cumulative one changed.
  ASSERT_EQ(fw::syskey_write("PLTURNOVER", "YES"), 0);
  // The figures become editable only through the key written above. No name is typed this time, so
  // the nineteen tabs are counted from the name field itself.
  std::vector<std::string> k = {"S6", "<F9>"};
  for (int i = 0; i < 19; ++i) k.push_back("<TAB>");
  for (const char* key : {"250", "<F9>", "<F9>", "<F1>"}) k.push_back(key);
  const std::string shown = Run(k);
  log = RunLog();
  EXPECT_EQ(Occurrences(log, "Supplier S6 cumulative purchases changed from 200.00 to 250.00"),
            1u)
      << log << shown;
  EXPECT_EQ(Occurrences(log, "purchases to date changed"), 0u) << log;
  EXPECT_EQ(Occurrences(log, "Changed "), 1u) << log;
  // The log grows from run to run, so the total of two is one amendment from each run. The first
  // run changed nothing and was logged all the same.
  EXPECT_EQ(Occurrences(log, "Supplier S6 Loaded amended"), 2u) << log;
  EXPECT_NE(Dump("plsupp.m").find(",100,250,"), std::string::npos) << Dump("plsupp.m");
}

// A save whose rewrite the database refuses is said on the screen and logs
// no amendment.
TEST_P(SupplierMaintTest, ASaveThatCannotBeStoredSaysSoAndLogsNothing) {
  LoadSupplier("S6");
  Refuse("plsupp.m", "UPDATE", "1 = 1");
  // The Enter key dismisses the error message, after which F1 leaves without a second attempt to
  // save.
  const std::string shown = Run({"S6", "<F9>", "Renamed", "<F9>", "<F9>", "<ENTER>", "<F1>"});
  EXPECT_NE(shown.find("Supplier S6 could not be written"), std::string::npos) << shown;
  EXPECT_EQ(RunLog().find("amended"), std::string::npos) << RunLog();
  EXPECT_EQ(Dump("plsupp.m").find("Renamed"), std::string::npos) << Dump("plsupp.m");
}

TEST_P(SupplierMaintTest, DeletionRefusedForLedgerItemsAndAddressNeedsAReference) {
  LoadSupplier("S6");
  Load("plitem.m", "supplier,item_ref\nS6,INV1\n");
  // The ledger items are checked before the question is asked, so the question must never appear.
  // The seven tabs then lead from the name to the payment reference, which is empty, and there F8
  // has no supplier whose address it could show.
  std::string shown = Run({"S6", "<F9>", "<F5>", "<ENTER>",
                           "<TAB>", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "<TAB>",
                           "<F8>", "<ENTER>", "<F1>", "<F1>"});
  EXPECT_NE(shown.find("The supplier has ledger items"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Delete this record?"), std::string::npos) << shown;
  EXPECT_NE(shown.find("There is no payment reference"), std::string::npos) << shown;
  EXPECT_EQ(Rows("plsupp.m"), 1u);
}

TEST_P(SupplierMaintTest, NewSupplierAbandonedLeavesNoRows) {
  UseCertificates();
  // The sub-screens write their rows before the supplier itself is saved, so leaving the page with
  // F1 has to take them back. The zero rows expected below include the global and expired bands as
  // well as the certificate.
  Run({"S7", "<F9>", "Seven",
       "<F3>", "<F4>", "LIC7", "30/06/26", "<F9>", "<F1>",   // a certificate
       "<F4>", "<F1>",                                        // an empty contacts row
       "<F6>", "Some text", "<F9>",                           // a text line
       "<F1>", "<F1>"});
  for (const char* table : {"plsupp.m", "plcont.m", "plstxt.m", "plcit.m", "plsuppl.m"}) {
    EXPECT_EQ(Rows(table), 0u) << table << "\n" << Dump(table);
  }
  for (const char* ext : {"plsuppg.m", "plsusf.m", "plsuppo.m", "plsuppcx.m", "plsuppmc.m"}) {
    EXPECT_EQ(Dump(ext).find("S7"), std::string::npos) << ext;
  }
}

TEST_P(SupplierMaintTest, SequentialNumberingRefusesTypedNumbers) {
  ASSERT_EQ(fw::syskey_write("PLSEQSUPP", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("PLLASTSUPP", "S00100"), 0);
  ASSERT_EQ(fw::syskey_write("PLSUPPFORM", "S#####"), 0);
  // Both typed numbers are refused, which accounts for the two messages. F6 takes the next number
  // instead: the last one, S00100, plus one, set into the five digit places of the form, gives
  // S00101.
  const std::string shown =
      Run({"NEW1", "<F9>", "<ENTER>", "<F6>", "Numbered", "<F9>", "<F9>", "NEW2", "<F9>",
           "<ENTER>", "<F1>"});
  EXPECT_EQ(Occurrences(shown, "Suppliers are numbered in sequence"), 2u) << shown;
  const std::string suppliers = Dump("plsupp.m");
  EXPECT_EQ(Rows("plsupp.m"), 1u) << suppliers;
  EXPECT_NE(suppliers.find("S00101,,Numbered"), std::string::npos) << suppliers << shown;
  EXPECT_EQ(suppliers.find("NEW"), std::string::npos) << suppliers;
}

TEST_P(SupplierMaintTest, DeletionWaitsWhenACheckTableCannotBeRead) {
  LoadSupplier("S6");
  // Purchase orders kept where no company is: their table cannot be opened.
  ASSERT_EQ(fw::syskey_write("PO_INSTAL", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("POFILESDD", "/nonexistent/pofiles/"), 0);
  const std::string shown =
      Run({"S6", "<F9>", "<F5>", "y", "<F9>", "<F1>", "<ENTER>", "<F1>", "<F1>"});
  // A table that can't be opened is not taken as holding no orders. The deletion stops even though
  // it was already confirmed, because nobody can tell whether orders still refer to the supplier.
  EXPECT_NE(shown.find("pohead.m cannot be read: the supplier is not deleted"), std::string::npos)
      << shown;
  EXPECT_EQ(Rows("plsupp.m"), 1u);
  EXPECT_EQ(RunLog().find("deleted"), std::string::npos);
}

TEST_P(SupplierMaintTest, OutputFormatsAndDatedKeys) {
  ASSERT_EQ(fw::syskey_write("BA_INSTAL", "YES"), 0);
  Load("baotpt.m", "format,description\nFMT1,Format one\n");
  // The format check finds the directory itself when nothing asked before.
  EXPECT_EQ(output_format_exists("FMT1"), -1);
  // As in several other checks here, -1 means found and 0 not found, so a result may be used
  // directly as a condition.
  EXPECT_EQ(output_format_exists("FMT2"), 0);
  // Dated keys: the next sequence of today's prefix, none after 99.
  const std::string work = company().dir() + "/dated.t";
  // The rows are 201 bytes long and their key is the first 26: a prefix padded to 16, the date in
  // 8 digits and a sequence of 2.
  ASSERT_EQ(fw::dbi_create(work.c_str(), 0, 201, -1, 1, 0, 26, 0, 0), 0);
  const int h = fw::dbi_open(work.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  char key[32] = "PREFIX";
  ASSERT_EQ(next_dated_key(h, key, -1), 1);
  EXPECT_EQ(std::string(key), "PREFIX          2026121401");
  char row[201] = {};
  std::snprintf(row, sizeof row, "%-16.16s%s", "PREFIX", "2026121407");
  ASSERT_EQ(fw::dbi_write(h, row, sizeof row), 1);
  // A successful call replaces the prefix in the buffer with the full key, so the prefix has to be
  // set again before the next call.
  std::snprintf(key, sizeof key, "PREFIX");
  ASSERT_EQ(next_dated_key(h, key, -1), 1);
  EXPECT_EQ(std::string(key), "PREFIX          2026121408");
  std::snprintf(row, sizeof row, "%-16.16s%s", "PREFIX", "2026121499");
  ASSERT_EQ(fw::dbi_write(h, row, sizeof row), 1);
  std::snprintf(key, sizeof key, "PREFIX");
  // After 99 the two digits are used up. The call returns 0 and leaves the prefix as it was, so a
  // caller must test the result before using the buffer as a key.
  EXPECT_EQ(next_dated_key(h, key, -1), 0);
  EXPECT_STREQ(key, "PREFIX");
  EXPECT_EQ(next_dated_key(h, key, 0), 0);
  fw::dbi_close(h);
  fw::dbi_drop(work.c_str(), 0);
  char date[16];
  // The two-digit year 98 is taken as 1998, while 26 stands for 2026 elsewhere in these tests.
  // With year, month and day in that order the keys sort by date as plain text.
  date_key("05/11/98", date);
  EXPECT_STREQ(date, "19981105");
}

// Each test runs once per engine, and GetParam, which Refuse uses to choose its SQL, tells which
// one it is.
INSTANTIATE_TEST_SUITE_P(Engines, SupplierMaintTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp

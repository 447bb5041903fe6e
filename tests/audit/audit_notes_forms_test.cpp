// The field routines of the audit notes screens: key values (dates from day
// numbers), the notes head, the notes input, saved values as text and a
// notes record declared for a screen or a printed section.
#include "audit/audit_notes_forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_screens_env.h"
#include "foundation/date_helpers.h"
#include "foundation/narratives.h"
#include "foundation/scripted_keys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// Tests the routines that fill, read and declare the fields of the audit notes screens, mostly by
// opening a form, calling one routine and searching the screen lines for the result. The fixture
// stores one narrative type and one code in the database, since the notes head and the input look
// up titles and the code picture there. Narratives has to run before a test that relies on them,
// and it resets the narrative cache so that the new rows are found. The value tests need no form:
// they pass raw bytes with a column type and compare the text that comes back.
constexpr int kNatype = 1;
constexpr int kNacode = 2;

// A table keyed by a text and a date held as a day number in text (type 8).
constexpr const char* kDatedDef =
    "table tp_ndated\ndescription Dated rows\nfile tp_ndated.m\ntype S\ndirkey OPFILESDD\n"
    "reclen 100\ncolumn code 1 0 4\ncolumn since 8 4 8\ncolumn note 1 20 20\n"
    "key by_code unique code since\n";

class AuditNotesFormsTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    fw::setapp("au", "tables");
    // Narratives cached by an earlier test would otherwise answer lookups in this one.
    narr_cache_reset();
  }
  void TearDown() override {
    // An ASSERT that fails in mid-test can leave a form open, so the screen is reset before the
    // base class takes its environment down.
    fw::reset_screen();
    TableEnvTest::TearDown();
  }
  // Narrative type 011 with code picture `picture` and code ABC.
  static void Narratives(const char* picture) {
    // The row is zero-filled at its full length and the texts are copied in without terminators;
    // the zeros that remain end them.
    std::vector<char> type(kNatypeRowLength, '\0');
    std::memcpy(type.data(), "011", 3);
    type[kNatypeFlagOffset] = ' ';
    std::memcpy(type.data() + kNatypeCodePicOffset, picture, std::strlen(picture));
    std::memcpy(type.data() + kNatypeDescPicOffset, "S60", 3);
    ASSERT_EQ(file_write(kNatype, 2, type.data(), 0), 1);
    std::vector<char> code(kNacodeRowLength, '\0');
    // The key is the three-character type followed by the code padded with blanks to ten
    // characters, 13 bytes in all: "011", then "ABC" and seven blanks.
    std::memcpy(code.data(), "011ABC       ", 13);
    std::memcpy(code.data() + kNacodeDescOffset, "Raised by audit", 15);
    ASSERT_EQ(file_write(kNacode, 2, code.data(), 0), 1);
    // Reset once more after the writes, as a lookup made before them could have been cached
    // without these rows.
    narr_cache_reset();
  }
  // The column "ALL" stands for notes on the whole event, and another name for notes on that
  // column. The code may be empty.
  static AuditNotesRecord Notes(const char* column, const char* code) {
    AuditNotesRecord notes{};
    std::snprintf(notes.audit_reference, sizeof notes.audit_reference, "000000000001");
    std::snprintf(notes.column_name, sizeof notes.column_name, "%s", column);
    std::snprintf(notes.notes_type, sizeof notes.notes_type, "011");
    std::snprintf(notes.notes_code, sizeof notes.notes_code, "%s", code);
    std::snprintf(notes.notes_text1, sizeof notes.notes_text1, "first line");
    std::snprintf(notes.notes_text2, sizeof notes.notes_text2, "second line");
    return notes;
  }
  static std::string Screen() {
    std::string text;
    for (const std::string& line : fw::screen_lines()) text += line + "\n";
    return text;
  }
  // Returns the first screen line that holds the text, or an empty string when there is none, so a
  // search in the result fails as a check instead of needing a guard.
  static std::string LineWith(const std::string& text) {
    for (const std::string& line : fw::screen_lines()) {
      if (line.find(text) != std::string::npos) return line;
    }
    return "";
  }
};

TEST_F(AuditNotesFormsTest, KeyFieldsShowADateColumnFromItsDayNumber) {
  tptest::DefineAuditScreenTable(kDatedDef);
  fw::DbDescription* description = fw::db_describe("tp_ndated");
  ASSERT_NE(description, nullptr);
  const int day = fw::datchk("15/06/24");
  ASSERT_GT(day, 0);
  struct Case {
    const char* name;
    std::string day_text;
    bool refresh;
    std::string shown;
  };
  char date[16] = "";
  // The expected date is made by the framework's own conversion, so the test does not fix how a
  // date is written.
  fw::datconv(date, day);
  const std::vector<Case> cases = {
      {"a_day", std::to_string(day), true, date},
      {"day_zero", "0", true, ""},
      // Without refresh the date slot is shown as it stands.
      {"kept_slot", std::to_string(day), false, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The form is opened and closed for each case, so text shown by one case cannot satisfy the
    // next.
    ASSERT_EQ(fw::openform("Aaudit_notes_entry"), 0);
    AuditKeyRecord key{};
    std::snprintf(key.key_values[0], sizeof key.key_values[0], "AB");
    std::snprintf(key.key_values[1], sizeof key.key_values[1], "%s", c.day_text.c_str());
    // The marker tells the two modes apart: with refresh it is replaced by the date, or emptied
    // for day 0; without refresh it has to survive and be shown.
    std::snprintf(key.key_dates[1], sizeof key.key_dates[1], "kept");
    audit_notes_key_fields("Aaudit_notes_entry", &key, "", *description, c.refresh);
    EXPECT_EQ(std::string(key.key_dates[1]), c.shown);
    // Row 8 holds key values 1 and 2 side by side.
    const std::string line = fw::screen_lines()[7];
    EXPECT_NE(line.find("AB"), std::string::npos) << line;
    if (!c.shown.empty()) {
      EXPECT_NE(line.find(c.shown), std::string::npos) << line;
    }
    // The raw day number must not reach the screen. For day 0 the search is for a blank and a
    // zero, since a bare "0" could match a digit elsewhere in the line.
    EXPECT_EQ(line.find(c.day_text == "0" ? " 0" : c.day_text), std::string::npos) << line;
    fw::closform("Aaudit_notes_entry");
  }
  fw::db_undescribe(description);
}

TEST_F(AuditNotesFormsTest, TheHeadNamesTheColumnOnlyForColumnNotes) {
  Narratives("U6");
  struct Case {
    const char* name;
    const char* column;
    const char* code;
    bool column_shown;
    const char* code_desc;
  };
  const std::vector<Case> cases = {
      {"all_with_code", "ALL", "ABC", false, "Raised by audit"},
      {"column_without_code", "amount", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(fw::openform("Aaudit_notes_entry"), 0);
    const AuditNotesRecord notes = Notes(c.column, c.code);
    audit_notes_head_fields("Aaudit_notes_entry", notes, "");
    const std::string column_line = fw::screen_lines()[11];
    // Comparing two truth values checks both directions: the caption has to be there for "amount"
    // and has to be absent for "ALL".
    EXPECT_EQ(column_line.find(fw::fmsg("notes_column_name_:", nullptr)) != std::string::npos,
              c.column_shown)
        << Screen();
    EXPECT_EQ(column_line.find("amount") != std::string::npos, c.column_shown) << Screen();
    EXPECT_NE(LineWith("011").find(natype_title("011")), std::string::npos) << Screen();
    // The line is found by its caption, which stands there with or without a code, so the second
    // case can show that the description is missing.
    const std::string code_line = LineWith(fw::fmsg("notes_code_:", nullptr));
    ASSERT_FALSE(code_line.empty()) << Screen();
    EXPECT_EQ(code_line.find("Raised by audit") != std::string::npos, c.code_desc[0] != '\0')
        << code_line;
    fw::closform("Aaudit_notes_entry");
  }
}

TEST_F(AuditNotesFormsTest, TheInputTakesTheCodeUnderTheTypesPicture) {
  Narratives("U6");
  ASSERT_EQ(fw::openform("Aaudit_notes_entry"), 0);
  AuditNotesRecord notes = Notes("ALL", "");
  // Both texts are emptied so that the values checked at the end can have come from the scripted
  // keys alone.
  notes.notes_text1[0] = '\0';
  notes.notes_text2[0] = '\0';
  int pressed = 0;
  std::string transcript;
  {
    // "abcdefgh" has eight characters and is refused under "U6"; "abcd" is then taken and stored
    // as "ABCD". The two lines of text follow, and F9 ends the input with the result 9.
    tptest::ScriptedKeys keys({"abcdefgh", "abcd", "line one", "line two", "<F9>"});
    ASSERT_EQ(fw::openform("Aaudit_notes_entry"), 0);
    pressed = audit_notes_get("Aaudit_notes_entry", 1, 0, &notes);
    // Taken inside the block because the keys object, and its transcript with it, ends there.
    transcript = keys.Transcript();
  }
  EXPECT_EQ(pressed, 9) << transcript;
  // "U6": at most six characters, upper case.
  EXPECT_NE(transcript.find("at most 6 characters"), std::string::npos) << transcript;
  EXPECT_STREQ(notes.notes_code, "ABCD") << transcript;
  EXPECT_STREQ(notes.notes_text1, "line one");
  EXPECT_STREQ(notes.notes_text2, "line two");
}

// The bytes are the value as stored in the audit record. An empty expected text also means that
// audit_value_ptr has to return null for the type.
struct ValueCase {
  const char* name;
  const char* table;
  const char* column;
  int type;
  std::vector<char> bytes;
  const char* precision;
  std::string expected;  // "" : the text of "unknown_value"
};

// Copies the object's memory as it stands, so numbers keep the byte order of the machine. For a
// text the size has to include the terminator: "hello" is passed with 6.
std::vector<char> Bytes(const void* value, size_t size) {
  const char* p = static_cast<const char*>(value);
  return std::vector<char>(p, p + size);
}

TEST_F(AuditNotesFormsTest, ValuesAreShownByTheirColumnType) {
  const int32_t count = 42;
  const double amount = 3.14159;
  const int16_t small = -7;
  const int32_t day = fw::datchk("01/02/24");
  char date[16] = "";
  fw::datconv(date, day);
  const std::string unit_text = period_unit_text("002");
  // An empty unit text would turn the period_unit case into one that expects "unknown_value", so
  // it is ruled out first.
  ASSERT_FALSE(unit_text.empty());
  const std::vector<ValueCase> cases = {
      {"text", "tp_any", "note", fw::kTypeText, Bytes("hello", 6), nullptr, "hello"},
      {"long", "tp_any", "n", fw::kTypeLong, Bytes(&count, 4), nullptr, "42"},
      {"double", "tp_any", "x", fw::kTypeDouble, Bytes(&amount, 8), "2", "3.14"},
      {"short", "tp_any", "s", fw::kTypeShort, Bytes(&small, 2), nullptr, "-7"},
      {"day_number", "tp_any", "d", fw::kTypeDayNumber, Bytes(&day, 4), nullptr, date},
      {"money", "tp_any", "m", 6, Bytes(&amount, 8), nullptr, ""},
      {"unit", "tp_any", "u", 12, Bytes(&amount, 8), nullptr, ""},
      {"period_unit", "rb_charge", "charge_period_unit", fw::kTypeText, Bytes("002", 4), nullptr,
       unit_text},
      // The same code in a column that holds no unit is shown as it is.
      {"not_a_unit", "rb_charge", "note", fw::kTypeText, Bytes("002", 4), nullptr, "002"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    AuditValueRecord value{};
    std::snprintf(value.column_name, sizeof value.column_name, "%s", c.column);
    value.column_type = c.type;
    std::memcpy(value.prev_value, c.bytes.data(), c.bytes.size());
    char text[kAuditValueTextWidth + 1];
    // Filled with a visible character so that a routine that wrote nothing, or left out the
    // terminator, cannot pass by luck.
    std::memset(text, 'x', sizeof text);
    audit_notes_value_text(c.table, value, value.prev_value, c.precision, text);
    const std::string expected =
        c.expected.empty() ? std::string(fw::fmsg("unknown_value", nullptr)) : c.expected;
    EXPECT_EQ(std::string(text), expected);
    // Types 6 and 12 yield no pointer and so the unknown text, although their bytes hold a valid
    // double; the other cases yield a pointer into the value.
    EXPECT_EQ(audit_value_ptr(value.prev_value, c.type) != nullptr, !c.expected.empty());
  }
}

TEST_F(AuditNotesFormsTest, ALongTextValueIsCutTo80Characters) {
  AuditValueRecord value{};
  std::snprintf(value.column_name, sizeof value.column_name, "note");
  value.column_type = fw::kTypeText;
  // The value has exactly 80 characters with its terminator at index 80, and it has to come back
  // whole.
  std::memset(value.new_value, 'a', 80);
  value.new_value[80] = '\0';
  char text[kAuditValueTextWidth + 1];
  audit_notes_value_text("tp_any", value, value.new_value, nullptr, text);
  EXPECT_EQ(std::string(text), std::string(80, 'a'));
}

// The notes of an event and of a column shown together on the notes pop-up
// form: each set under its own prefix, the column named once.
TEST_F(AuditNotesFormsTest, DeclaredNotesShowOnAFormAndInAPrintedSection) {
  Narratives("S10");
  const AuditNotesRecord event = Notes("ALL", "ABC");
  AuditNotesRecord column = Notes("amount", "");
  std::snprintf(column.notes_text1, sizeof column.notes_text1, "column text");
  ASSERT_EQ(fw::openform("Aaudit_notes"), 0);
  // Declarations are numbered from 0 below, so leftovers of an earlier screen have to go first.
  fw::clear_declarations();
  int count = audit_notes_show_fields(&event, 0, "");
  EXPECT_EQ(count, 8);  // no column fields for "ALL"
  // The routine takes the number of declarations so far and returns the new total. The event adds
  // 8 (0 to 8) and the column notes add 10 (8 to 18), the two extra ones being the column's
  // caption and name. The "col_" prefix keeps the second set apart from the first.
  count = audit_notes_show_fields(&column, count, "col_");
  EXPECT_EQ(count, 18);
  // Without a record nothing is declared and the count comes back unchanged, so a caller may chain
  // calls without testing for null.
  EXPECT_EQ(audit_notes_show_fields(nullptr, count, "col_"), count);
  fw::newput(count);
  const std::string screen = Screen();
  EXPECT_NE(LineWith("first line").find("first line"), std::string::npos) << screen;
  EXPECT_NE(LineWith("column text").find("column text"), std::string::npos) << screen;
  EXPECT_NE(LineWith("Raised by audit").find(fw::fmsg("notes_code_:", nullptr)), std::string::npos)
      << screen;
  // The column caption and name stand on the column notes' line.
  EXPECT_NE(LineWith("amount").find(fw::fmsg("notes_column_name_:", nullptr)), std::string::npos)
      << screen;
  EXPECT_NE(screen.find(fw::fmsg("free_text_:", nullptr)), std::string::npos);
  // The same declarations print a section.
  int spool = -1;
  int output = -1;
  ASSERT_EQ(fw::spoolopn(fw::kSpoolReport, "tp_notes", &spool, &output, ""), 0);
  ASSERT_EQ(fw::useprint("Aaudit_print_column", spool), 0);
  // Uses the same 18 declarations that newput has shown, so they may not be cleared between the
  // form and the print.
  EXPECT_EQ(fw::newprintout("column_notes", count), 0);
  fw::endprint("Aaudit_print_column");
  fw::spoolcl(spool, output);
  fw::clear_declarations();
  fw::print_unbind_fields();
  // Read after spoolcl, when the section has been written out completely.
  const std::string printed = tptest::SpoolText();
  EXPECT_NE(printed.find("column text"), std::string::npos) << printed;
  EXPECT_NE(printed.find("amount"), std::string::npos) << printed;
  EXPECT_NE(printed.find(fw::fmsg("free_text_:", nullptr)), std::string::npos) << printed;
  fw::closform("Aaudit_notes");
}

}  // namespace
}  // namespace tp

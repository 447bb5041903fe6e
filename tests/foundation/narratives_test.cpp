/*
 * Checks how narrative types and their codes are looked up, validated, described and browsed. The
 * fixture's helpers write or delete table rows directly, and the tests then compare return values,
 * mostly -1 for success and 0 for refusal, with the message text captured from stderr. Lookups
 * remember earlier answers, so the order of writes, deletes and reads within a test is part of
 * what it proves. The browse tests at the end add seeded rows and scripted keys.
 */
#include "foundation/narratives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/codes_test_env.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/program.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

using tptest::Msg;
using tptest::Row;

constexpr int kNatype = 1;
constexpr int kNacode = 2;

class NarrativesTest : public tptest::CodesTest {
 protected:
  // The default pictures equal those given for a type that has no row. A test that must tell a
  // stored picture from the fallback has to pass other values, such as S8 and S40.
  static void Type(const char* type, const char* flag, const char* code_pic = "S10",
                   const char* desc_pic = "S60") {
    Row row(kNatypeRowLength);
    row.Text(0, type)
        .Text(kNatypeFlagOffset, flag)
        .Text(kNatypeCodePicOffset, code_pic)
        .Text(kNatypeDescPicOffset, desc_pic);
    Put(kNatype, row);
  }
  // The type fills bytes 0 to 2 and the code bytes 3 to 12, both blank padded. Erase has to build
  // the same 13 characters to find the row.
  static void Code(const char* type, const char* code, const char* description) {
    Row row(kNacodeRowLength);
    row.Padded(0, type, 3).Padded(3, code, 10).Text(kNacodeDescOffset, description);
    Put(kNacode, row);
  }
  // The row is read first because file_delete takes no key: it acts on the row just read under the
  // same number, 2. The delete bypasses nacode_read, so an answer cached there survives it.
  static void Erase(const char* type, const char* code) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-3.3s%-10.10s", type, code);
    char row[kNacodeRowLength];
    ASSERT_EQ(file_read(kNacode, 2, 'D', 1, key, 1, row, 0), 1);
    ASSERT_EQ(file_delete(kNacode, 2), 1);
  }
  // Runs f between the start and end of the capture. Google Test allows one stderr capture at a
  // time, so f must not start another.
  template <typename F>
  static std::string Stderr(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }
};

// The name becomes part of the test name, so it must be unique and hold only letters, digits or
// underscores.
struct CheckCase {
  const char* name;
  const char* type;
  const char* code;
  int popup;
  int blank_allowed;
  int answer;
  const char* message;  // message id shown, or null for none
};

class NacodeCheckTest : public NarrativesTest, public ::testing::WithParamInterface<CheckCase> {};

// The three types carry the flags blank, "m" and "n". Type 083 also has a row with a blank code,
// which is why a blank looked up there is found, while the same lookup under 082 fails. A case
// without a message requires stderr to be empty, so an unexpected message fails it too.
TEST_P(NacodeCheckTest, ValidatesAgainstTheType) {
  Type("082", " ");
  Type("083", "m");
  Type("084", "n");
  Code("082", "SALES", "Sales department");
  Code("083", "", "A blank code row");
  const CheckCase& c = GetParam();
  int answer = 0;
  std::string shown =
      Stderr([&] { answer = nacode_check(c.type, c.code, c.popup, c.blank_allowed); });
  EXPECT_EQ(answer, c.answer);
  if (c.message) {
    EXPECT_NE(shown.find(Msg(c.message, c.code)), std::string::npos) << shown;
  } else {
    EXPECT_EQ(shown, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NacodeCheckTest,
    ::testing::Values(CheckCase{"ExistingCode", "082", "SALES", 1, 0, -1, nullptr},
                      CheckCase{"ExistingCodeBlankAllowed", "082", "SALES", 0, 1, -1, nullptr},
                      CheckCase{"MissingCodeWithPopup", "082", "NOPE", 1, 1, 0, "miss_nacode_082"},
                      CheckCase{"MissingCodeSilent", "082", "NOPE", 0, 1, 0, nullptr},
                      CheckCase{"BlankAllowed", "082", "  ", 1, 1, -1, nullptr},
                      CheckCase{"BlankRefusedWithPopup", "082", "", 1, 0, 0, "blank_nacode_082"},
                      CheckCase{"BlankNotAllowedLookedUp", "082", "", 0, 0, 0, nullptr},
                      CheckCase{"MandatoryBlankRefused", "083", "", 1, 1, 0, "blank_nacode_083"},
                      // Without the pop-up flag a mandatory type looks the blank code up.
                      CheckCase{"MandatoryBlankLookedUp", "083", "", 0, 1, -1, nullptr},
                      CheckCase{"NotValidatedType", "084", "ANYTHING", 1, 0, -1, nullptr},
                      CheckCase{"MissingType", "099", "ANYTHING", 1, 0, -1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// With flag "n" the answer is -1 for a code that has no row and even for a blank that is not
// allowed. The same code X under type 082 gets 0.
TEST_F(NarrativesTest, UnvalidatedTypeNeverReadsTheCodeTable) {
  Type("084", "n");
  // Every read of the code table fails from here on.
  ASSERT_EQ(fw::DBFilter(file_handle(kNacode, 1), "natype = 'zzz'"), 0);
  EXPECT_EQ(nacode_check("084", "X", 0, 0), -1);
  EXPECT_EQ(nacode_check("084", "", 0, 0), -1);
  Type("082", " ");
  EXPECT_EQ(nacode_check("082", "X", 0, 0), 0) << "a validated type does read it";
}

// Only the latest lookup is remembered. Reading B pushes out A, so the deleted A is then missed,
// and that miss is remembered in turn: writing A back does not show until the lookup is forgotten.
TEST_F(NarrativesTest, RepeatedLookupIsAnsweredFromTheCache) {
  Type("082", " ");
  Code("082", "A", "First");
  Code("082", "B", "Second");
  char row[kNacodeRowLength];
  ASSERT_EQ(nacode_read("082", "A", row), -1);
  EXPECT_STREQ(row + kNacodeDescOffset, "First");
  Erase("082", "A");
  EXPECT_EQ(nacode_read("082", "A", row), -1) << "the same lookup again: no read";
  EXPECT_EQ(nacode_read("082", "B", row), -1);
  EXPECT_EQ(nacode_read("082", "A", nullptr), 0) << "after another code it is read again";
  Code("082", "A", "Back");
  EXPECT_EQ(nacode_read("082", "A", nullptr), 0) << "cached miss";
  EXPECT_EQ(nacode_read("000", "", nullptr), -1);
  EXPECT_EQ(nacode_read("082", "A", row), -1) << "type 000 forgot the previous lookup";
  EXPECT_STREQ(row + kNacodeDescOffset, "Back");
}

// Without EndRun the second lookup would repeat the first and still answer -1 from the cache.
TEST_F(NarrativesTest, RunEndDropsTheCaches) {
  Type("082", " ");
  Code("082", "A", "First");
  ASSERT_EQ(nacode_read("082", "A", nullptr), -1);
  Erase("082", "A");
  tptest::EndRun();
  EXPECT_EQ(nacode_read("082", "A", nullptr), 0);
}

// A code that is not found gives an empty string and not null. NORTH exists under 011 only, so
// asking for it under 012 shows that the type counts in the match.
TEST_F(NarrativesTest, DescriptionsOfCodes) {
  Code("011", "NORTH", "Northern region");
  EXPECT_STREQ(nacode_desc("011", "NORTH"), "Northern region");
  EXPECT_STREQ(nacode_desc("011", "SOUTH"), "");
  const char* kept = nacode_desc("012", "NORTH");
  EXPECT_STREQ(kept, "");
  EXPECT_STREQ(nacode_desc("011", "NORTH"), "Northern region") << "each type has its slot";
}

// Type 077 is asked for before it has a row, so the defaults S10 and S60 are cached and the row
// written later stays unseen. Calling natype_format with 000 clears only that function's cache,
// giving S4 while the description picture stays S60. narr_cache_reset then lets S20 through.
TEST_F(NarrativesTest, TitlesAndPicturesAreCachedPerType) {
  Type("082", " ", "S8", "S40");
  EXPECT_STREQ(natype_title("082"), Msg("na_type_082").c_str());
  EXPECT_STREQ(natype_format("082"), "S8");
  EXPECT_STREQ(natype_desc_format("082"), "S40");
  EXPECT_STREQ(natype_format("077"), "S10") << "a missing type has the default";
  EXPECT_STREQ(natype_desc_format("077"), "S60");

  Type("077", " ", "S4", "S20");
  EXPECT_STREQ(natype_format("077"), "S10") << "cached for the run";
  EXPECT_STREQ(natype_format("000"), "S10");
  EXPECT_STREQ(natype_format("077"), "S4") << "type 000 cleared the cache";
  EXPECT_STREQ(natype_desc_format("077"), "S60") << "the other caches are kept";
  narr_cache_reset();
  EXPECT_STREQ(natype_desc_format("077"), "S20");

  char title[kNatypeTitleWidth + 1];
  EXPECT_EQ(std::string(natype_title_fmt(title, "999")).size(), std::string("na_type_999").size())
      << "a title without message text is the id";
  EXPECT_STREQ(natype_title("000"), "");
}

// Numbers 001 to 080 are accepted without a type row being written for them here. Both 000 and 081
// fail with the upper limit in the message, while "8a" gets the message about its form instead.
TEST_F(NarrativesTest, TypeExistsAndTypeNumbers) {
  Type("082", " ");
  EXPECT_EQ(natype_exists("082", 1), -1);
  std::string shown = Stderr([] { EXPECT_EQ(natype_exists("050", 1), 0); });
  EXPECT_NE(shown.find(Msg("invalid_narr_type", "050")), std::string::npos);

  EXPECT_EQ(natype_number_check("001"), -1);
  EXPECT_EQ(natype_number_check("080"), -1);
  shown = Stderr([] { EXPECT_EQ(natype_number_check("081"), 0); });
  EXPECT_NE(shown.find(Msg("out_of_range", "080")), std::string::npos);
  shown = Stderr([] { EXPECT_EQ(natype_number_check("000"), 0); });
  EXPECT_NE(shown.find(Msg("out_of_range", "080")), std::string::npos);
  shown = Stderr([] { EXPECT_EQ(natype_number_check("8a"), 0); });
  EXPECT_NE(shown.find(Msg("three_char_code")), std::string::npos);
}

// The buffer starts as A, B, a terminator and ten x's. The terminator at index 2 becomes a blank,
// the seven x's up to index 9 stay, and the string ends at index 10. The caller's buffer therefore
// needs at least 11 bytes.
TEST_F(NarrativesTest, PadCode10) {
  char buffer[16] = "AB";
  std::memset(buffer + 3, 'x', 10);
  EXPECT_EQ(pad_code10(buffer), -1);
  EXPECT_STREQ(buffer, "AB xxxxxxx");
}

// The code browse, driven by scripted keys.
class NarrativeBrowseTest : public NarrativesTest {
 protected:
  // ADMIN exists under both 082 and 083, so a browse that mixed up the types would show the wrong
  // description. Type 084 has a code but no type row.
  void SetUp() override {
    NarrativesTest::SetUp();
    fw::set_unattended(false);
    fw::use_db_browse_source();
    Type("082", " ");
    Type("083", " ");
    Code("082", "ADMIN", "Administration");
    Code("082", "SALES", "Sales");
    Code("083", "ADMIN", "Other admin");
    Code("084", "LATER", "A later type");
  }
};

// The list opens on ADMIN and one step down reaches SALES. The code comes back blank padded to ten
// characters, which with the terminator fills the 11 bytes.
TEST_F(NarrativeBrowseTest, SelectChoosesACodeOfTheType) {
  tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
  char code[11] = "";
  char description[61] = "";
  EXPECT_EQ(nacode_select("082", code, description), -1);
  EXPECT_STREQ(code, "SALES     ");
  EXPECT_EQ(std::string(description).substr(0, 5), "Sales");
  EXPECT_FALSE(keys.Shows("Other admin")) << "only the codes of the type";
  EXPECT_FALSE(keys.Shows("A later type"));
  EXPECT_TRUE(keys.Shows(Msg("na_type_082")));
}

// KEEP stays unpadded, so the buffer was not rewritten. The null shows that a caller may leave out
// the description.
TEST_F(NarrativeBrowseTest, AbandonLeavesTheBuffers) {
  tptest::ScriptedKeys keys({"<F1>"});
  char code[11] = "KEEP";
  EXPECT_EQ(nacode_select("082", code, nullptr), 0);
  EXPECT_STREQ(code, "KEEP");
}

// Two steps down reach LATER, so the lines run by code before type: ADMIN 082, ADMIN 083, LATER
// 084, SALES 082. Ordered by type first, the third line would have been ADMIN of 083. The chosen
// key comes back in result, where its 13 characters are compared by length.
TEST_F(NarrativeBrowseTest, BlankTypeListsEveryTypeWithItsColumn) {
  tptest::ScriptedKeys keys({"<DOWN>", "<DOWN>", "<F9>"});
  char result[kNacodeRowLength] = {};
  std::snprintf(result, sizeof result, "%-3.3s%-10.10s", "", "");
  EXPECT_EQ(nacode_browse_build(result, ""), -1);
  EXPECT_TRUE(keys.Shows("Other admin")) << "codes of every type, a shared code twice";
  EXPECT_TRUE(keys.Shows("A later type"));
  EXPECT_EQ(std::string(result, 13), "084LATER     ") << keys.Transcript();
}

}  // namespace
}  // namespace tp

/*
 * Checks how message texts are found and filled in, first with a small catalogue written for the
 * test and then with the shipped one. setapp names a module and application; a lookup then tries
 * that application's file, next the common file, and finally returns the id itself. saveapp and
 * restapp keep earlier choices on a stack. The choice lasts from call to call, so the order of
 * calls within a test matters.
 */
#include "framework/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run_test_env.h"

namespace {

using fw_test::write_file;

class MessagesTest : public fw_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    // The own home must be in place before home() is read below, so that the files are written
    // where the lookups will search.
    use_own_home();
    std::string root = home() + "/resources/messages/";
    // The doubled backslash puts a backslash and an n into the file, and the lookup turns them
    // into a line break. An id with nothing after its = is known and has an empty text, unlike an
    // unknown id.
    write_file(root + "common.msg",
               "# shared texts\n"
               "shared = Common text\n"
               "greet = Hello %s\n"
               "column = [%-8.8s]\n"
               "count = %d items\n"
               "padded = [%5d]\n"
               "two = %s owes %s\n"
               "percent = 100%% done\n"
               "lines = first\\nsecond\n"
               "empty =\n"
               "left = [%-s]\n");
    write_file(root + "tt/app.msg", "shared = Application text\nown = Only here %s\n");
    write_file(root + "tt/other.msg", "own = Other application\n");
  }
};

struct LookupCase {
  const char* id;
  std::vector<std::string> args;
  const char* expected;
};

TEST_F(MessagesTest, TextsTakeTheirArgumentsInOrder) {
  // Arguments are passed as text even for number formats: "7" in %5d gives four blanks and the 7.
  // %-8.8s both cuts and pads, so ABCDEFGHIJ loses two letters and AB gains six blanks.
  const LookupCase cases[] = {
      {"greet", {"Ann"}, "Hello Ann"},
      {"column", {"ABCDEFGHIJ"}, "[ABCDEFGH]"},
      {"column", {"AB"}, "[AB      ]"},
      {"count", {"42"}, "42 items"},
      {"padded", {"7"}, "[    7]"},
      {"two", {"SUPP01", "120.00"}, "SUPP01 owes 120.00"},
      {"two", {"SUPP01"}, "SUPP01 owes "},  // a missing argument is empty
      {"percent", {}, "100% done"},
      {"lines", {}, "first\nsecond"},
      {"empty", {}, ""},
      {"no_such_id", {"x"}, "no_such_id"},  // unknown: the id itself
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(fw::message_text(c.id, c.args), c.expected) << c.id;
  }
}

TEST_F(MessagesTest, FmsgAndChgetmsgTakeNullEndedTexts) {
  // The call carries no argument count, so the nullptr at the end is required; without it the
  // function would read past its arguments.
  EXPECT_STREQ(fw::fmsg("two", "A", "B", nullptr), "A owes B");
  char buf[8];
  // Eight bytes hold seven characters and the NUL, so Hello Bartholomew stops after its B. The
  // result is buf itself, not a separate text.
  EXPECT_EQ(fw::chgetmsg(buf, sizeof buf, "greet", "Bartholomew", nullptr), buf);
  EXPECT_STREQ(buf, "Hello B") << "cut to the buffer and NUL-ended";
  // Two texts in one statement stay apart.
  const char* a = fw::fmsg("greet", "A", nullptr);
  const char* b = fw::fmsg("greet", "B", nullptr);
  EXPECT_STREQ(a, "Hello A");
  EXPECT_STREQ(b, "Hello B");
}

TEST_F(MessagesTest, LongArgumentIsNotCut) {
  std::string path(700, 'p');
  EXPECT_EQ(fw::message_text("greet", {path}), "Hello " + path);
  // %-s has a flag but no width or precision, so it must not cut or pad either.
  EXPECT_EQ(fw::message_text("left", {path}), "[" + path + "]");
}

TEST_F(MessagesTest, ApplicationFileComesBeforeTheCommonFile) {
  EXPECT_EQ(fw::message_text("shared", {}), "Common text") << "no application named";
  fw::setapp("tt", "app", 10);
  EXPECT_EQ(fw::message_text("shared", {}), "Application text");
  EXPECT_EQ(fw::message_text("greet", {"Ann"}), "Hello Ann") << "falls back to common";
  EXPECT_TRUE(fw::message_known("own"));
  EXPECT_FALSE(fw::message_known("no_such_id"));
  // An application without a catalogue file leaves only the common one, and the previous
  // application's texts are no longer found.
  fw::setapp("tt", "missing_app", 10);
  EXPECT_EQ(fw::message_text("shared", {}), "Common text");
  EXPECT_FALSE(fw::message_known("own"));
}

// Two saves hold app and then other, and restapp returns them last first. The third setapp is not
// saved, so the first restapp drops it. Lookups follow each restore at once: own reads from
// other.msg and then from app.msg.
TEST_F(MessagesTest, SaveappAndRestappNest) {
  fw::setapp("tt", "app", 10);
  fw::saveapp();
  fw::setapp("tt", "other", 10);
  fw::saveapp();
  fw::setapp("xx", "third", 10);
  EXPECT_STREQ(fw::Get_module(), "xx");
  fw::restapp();
  EXPECT_STREQ(fw::Get_application(), "other");
  EXPECT_EQ(fw::message_text("own", {}), "Other application");
  fw::restapp();
  EXPECT_STREQ(fw::Get_module(), "tt");
  EXPECT_STREQ(fw::Get_application(), "app");
  EXPECT_EQ(fw::message_text("own", {"x"}), "Only here x");
  fw::restapp();  // nothing saved: stays
  EXPECT_STREQ(fw::Get_application(), "app");
}

// The shipped common catalogue.
class CommonCatalogueTest : public fw_test::RunTest {};

// This test names no application, so the common file has to supply the texts. Only their presence
// is checked here, not their wording.
TEST_F(CommonCatalogueTest, HasEveryFrameworkId) {
  // clang-format off
  const char* ids[] = {
      "yes", "no", "separator", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10",
      "out_of_memory", "call_nesting", "call_unnesting", "subr_fall_through", "syskey_locked",
      "period_error", "no_files", "press_label", "invalid_date", "hours_word", "minutes_word",
      "seconds_word", "unknown_value", "too_many_characters", "too_many_dec", "cannot_valid_dbtype",
      "db_describe_failed", "access_error", "onclose_too_many", "no_system_key", "key_not_found",
      "key_too_long", "seq_key_not_found", "format_too_long", "record_locked", "system_key_missing",
      "system_key_locked", "invalid_yes", "invalid_range", "invalid_date_range", "cant_get_next_batch",
      "field_change", "pop_debug_keys", "contains_non_digit", "greater_than_max", "two_values_needed",
      "mrfences_invalid", "invalid_MRREQSTAT", "both_zero", "run_aborted",
  };
  // clang-format on
  for (const char* id : ids) EXPECT_TRUE(fw::message_known(id)) << id;
}

TEST_F(CommonCatalogueTest, KeyLabelsAndArguments) {
  // These comparisons fix the exact wording, so editing one of these texts in the shipped
  // catalogue means changing it here too.
  EXPECT_STREQ(fw::fmsg("f1", nullptr), "F1 Abandon");
  EXPECT_STREQ(fw::fmsg("f6", nullptr), "F6 Next number");
  EXPECT_STREQ(fw::fmsg("f9", nullptr), "F9 Accept");
  EXPECT_STREQ(fw::fmsg("separator", nullptr), ",");
  EXPECT_STREQ(fw::fmsg("out_of_memory", "AssociateHandle", nullptr),
               "Not enough memory to continue (in AssociateHandle)");
  EXPECT_STREQ(fw::fmsg("access_error", "ann", "SALES", "4000", nullptr),
               "User ann (group SALES) has no access to 4000");
}

}  // namespace

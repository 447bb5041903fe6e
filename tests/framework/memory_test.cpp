/*
 * Checks that the allocation helpers return blocks usable to their full size, and that a failed
 * allocation ends the program with a message naming the helper. DyPtr holds each block and
 * releases it at the end of the test. The failure test relies on that end arriving as a ProgramEnd
 * exception, which carries the status and text to compare.
 */
#include "framework/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "framework/globals.h"
#include "run_test_env.h"

namespace {

class MemoryTest : public fw_test::RunTest {};

TEST_F(MemoryTest, BlocksAreUsable) {
  fw::DyPtr<char> block(static_cast<char*>(fw::dy_alloc(1249)));
  std::memset(block.get(), 'x', 1249);
  fw::DyPtr<unsigned char> zeroed(static_cast<unsigned char*>(fw::dy_calloc(4, 16)));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(zeroed.get()[i], 0) << i;
  const char* text = "PATH=/srv/import";
  fw::DyPtr<char> copy(fw::dy_strsave(text));
  EXPECT_STREQ(copy.get(), text);
  EXPECT_NE(copy.get(), text);
  fw::DyPtr<char> empty(fw::dy_strsave(nullptr));
  EXPECT_STREQ(empty.get(), "");
  fw::DyPtr<void> none(fw::dy_alloc(0));
  EXPECT_NE(none.get(), nullptr);
  fw::dy_free(nullptr);
}

// The abort text of an allocation that cannot succeed.
template <typename Alloc>
std::string failure(Alloc alloc) {
  testing::internal::CaptureStderr();
  std::string message = "no abort";
  try {
    alloc();
  } catch (const fw::ProgramEnd& end) {
    message = std::to_string(end.status) + " " + end.message;
  }
  testing::internal::GetCapturedStderr();
  return message;
}

TEST_F(MemoryTest, FailureEndsTheProgramNamingTheOperation) {
  EXPECT_EQ(failure([] { fw::dy_alloc(SIZE_MAX); }),
            "1 Not enough memory to continue (in dy_alloc)");
  // Each factor fits in size_t but their product does not, so the helper must report failure and
  // not allocate a wrapped size.
  EXPECT_EQ(failure([] { fw::dy_calloc(SIZE_MAX / 2, 4); }),
            "1 Not enough memory to continue (in dy_calloc)");
}

}  // namespace

// Runs a piece of the report language that may end the program, and tells
// how it ended.
#ifndef TP_TESTS_REPORTLANG_PROGRAM_END_H_
#define TP_TESTS_REPORTLANG_PROGRAM_END_H_

#include <gtest/gtest.h>

#include <string>

#include "framework/globals.h"

namespace tptest {

// Runs `body` and returns the exit status it ended with (-1: it returned),
// with its standard error in *err.
template <typename Body>
int Ends(Body body, std::string* err) {
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    body();
  } catch (const fw::ProgramEnd& end) {
    status = end.status;
  }
  *err = testing::internal::GetCapturedStderr();
  return status;
}

}  // namespace tptest

#endif  // TP_TESTS_REPORTLANG_PROGRAM_END_H_

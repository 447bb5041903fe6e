/*
 * Lets an operator pick an address row through the framework's browse, and works out which row of
 * the analysis array holds the cursor. The browse columns point straight into the caller's row
 * buffer, so whatever the browse leaves there is both what is shown and what is returned.
 */
#include "maintenance/addr_browse.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/browse.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "table/handles.h"

namespace tp {

namespace {
constexpr int kCodeLength = 10;
constexpr int kKeyLength = 11;
constexpr int kDescription = 11;
constexpr int kName = 72;
constexpr int kAnalysisRows = 10;
}  // namespace

int addr_browse(char* code, char* row, const char* title) {
  const int handle = file_handle(kAddrTable, 1);
  if (handle < 0) return 0;
  std::memset(row, 0, kAddrRowLength);
  char key[kKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", code);
  const std::string h_code = fw::fmsg("code", nullptr);
  const std::string h_name = fw::fmsg("name", nullptr);
  const std::string h_desc = fw::fmsg("description", nullptr);
  fw::BrFormat(1, h_code.c_str(), 'S', kCodeLength, 0, row);
  fw::BrFormat(2, h_name.c_str(), 'S', 32, 0, row + kName);
  fw::BrFormat(3, h_desc.c_str(), 'S', 60, 0, row + kDescription);
  const std::string heading = title != nullptr ? fw::fmsg(title, nullptr) : "";
  fw::BrTitle(heading.c_str());
  fw::browse(3, handle, key, kKeyLength, 1, row, kAddrRowLength);
  // Any key other than F9 leaves `code` as it was, though `row` has already been zeroed and may
  // hold browsed data.
  if (*fw::Getfnkey() != 9) return 0;
  std::snprintf(code, kKeyLength, "%.10s", row);
  return 1;
}

int* nl_line_field_row(int* out) {
  static const char* const kFields[] = {"nl_code",   "vat_code",     "amount",      "gorv",
                                        "goods_vat", "expense_code", "project_code"};
  const int current = fw::Getfieldnum();
  *out = kAnalysisRows;
  // The value ten doubles as "not found" and as the loop's go-ahead, so the first match ends both
  // loops. Screen rows count from 1: a match on screen row 3 gives 2.
  for (int row = 0; row < kAnalysisRows && *out == kAnalysisRows; ++row) {
    for (const char* field : kFields) {
      const int number = fw::getfieldno(field, row + 1);
      if (number != 0 && number == current) {
        *out = row;
        break;
      }
    }
  }
  return out;
}

}  // namespace tp

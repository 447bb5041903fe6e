/*
 * Rewrites the address line inside a party row so that it also carries the postcode, and reads
 * cheque-language rows. The join picks the postcode's offset from the row mode and the layout from
 * a system key, then writes the line through one helper that keeps it within its 33 bytes.
 */
#include "salesdocs/address_lines.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/systemkeys.h"
#include "salesdocs/lp_fields.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kLineWidth = 32;
constexpr int kCheqlanTable = 1025;
constexpr int kCheqlanLength = 48;

void SetLine(char* line, const std::string& text) {
  // Clears all 33 bytes first, so nothing of the old line remains behind a shorter text.
  std::memset(line, 0, kLineWidth + 1);
  std::snprintf(line, kLineWidth + 1, "%s", text.c_str());
}

}  // namespace

void addr_line_append(char* line, const char* postcode) {
  std::string text = lpf::Trimmed(lpf::Str(line, 0, kLineWidth + 1));
  const size_t start = text.find_first_not_of(' ');
  text = start == std::string::npos ? "" : text.substr(start);
  std::string code = lpf::Trimmed(postcode != nullptr ? postcode : "");
  const size_t code_start = code.find_first_not_of(' ');
  code = code_start == std::string::npos ? "" : code.substr(code_start);
  text += " " + code;
  text.resize(kLineWidth, ' ');
  SetLine(line, text);
}

void addr_postcode_join(char* row, const char* row_mode) {
  const char mode = row_mode != nullptr ? row_mode[0] : '\0';
  int at;
  if (mode == 'O') {
    at = kPostcodeAtO;
  } else if (mode == 'P' || mode == 'C') {
    at = kPostcodeAtP;
  } else {
    return;
  }
  char* line = row + kAddrLineAt;
  const std::string town = lpf::Trim(line, 0, 33);
  char value[97] = {};
  if (!syskey_get("POSTCODE", value) || value[0] == '\0') return;
  char how = value[0];
  // Without a town there is nothing to join, so the postcode takes the whole line whatever letter
  // the key holds.
  if (town.empty()) how = 'O';
  const std::string postcode_field = lpf::Str(row, at, kPostcodeWidth);
  char text[128];
  if (how == 'C') {
    const std::string postcode = lpf::Trim(row, at, kPostcodeWidth);
    // The town, one blank and this width make up the line: a town of 5 characters leaves 26, in
    // total 32, or 24 and 30 in mode "C". The precision also cuts a longer postcode to the width.
    const int width = (mode == 'C' ? 29 : 31) - static_cast<int>(town.size());
    if (width > 0) {
      std::snprintf(text, sizeof text, "%s %*.*s", town.c_str(), width, width, postcode.c_str());
      SetLine(line, text);
    }
  } else if (how == 'O') {
    std::snprintf(text, sizeof text, "%-32.32s", postcode_field.c_str());
    SetLine(line, text);
  } else if (how == 'L') {
    addr_line_append(line, postcode_field.c_str());
  }
}

int cheqlan_read(const char* code, int message_mode, int blank_mode) {
  char row[kCheqlanLength + 1] = {};
  return file_read_report(kCheqlanTable, 1, code != nullptr ? code : "", row, nullptr,
                          message_mode, blank_mode);
}

}  // namespace tp

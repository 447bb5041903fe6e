/*
 * Answers whether a register code is known and of an allowed type by looking up its first three
 * characters in one process-wide map.
 */
#include "posting/vatreg_valid.h"

#include <algorithm>
#include <cstring>

namespace tp {

std::map<std::string, std::string>& vatreg_standin_registers() {
  static std::map<std::string, std::string> registers;
  return registers;
}

int vatreg_valid(const char* reg, char* record, int blank_allowed, const char* types) {
  std::string code(reg != nullptr ? reg : "");
  code = code.substr(0, 3);
  while (!code.empty() && code.back() == ' ') code.pop_back();
  if (code.empty()) return blank_allowed != 0 ? 1 : 0;
  auto found = vatreg_standin_registers().find(code);
  if (found == vatreg_standin_registers().end()) return 0;
  // The row is copied before the type test, so a refused type still fills `record`, while a blank
  // or unknown code leaves it untouched.
  std::memset(record, 0, kVatRegRecordLength);
  std::memcpy(record, found->second.data(),
              std::min<size_t>(found->second.size(), kVatRegRecordLength));
  const char type = record[kVatRegType];
  if (types != nullptr && types[0] != '\0' && (type == '\0' || std::strchr(types, type) == nullptr)) {
    return 0;
  }
  return 1;
}

}  // namespace tp

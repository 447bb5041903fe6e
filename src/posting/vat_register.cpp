// Stand-in for the VAT-register list and writer (see vat_register.h).
#include "posting/vat_register.h"

#include <algorithm>
#include <cstring>

namespace tp {

int vatreg_begin(const VatregRecord* /*record*/, int /*count*/) { return -1; }

int vatreg_add(VatregRecord* record, const char* /*nl_code*/, const char* /*letter*/) {
  if (record != nullptr) std::memset(record->protno, 0, sizeof record->protno);
  return -1;
}

int vatreg_flush() { return -1; }

std::map<std::string, std::string>& vatreg_standin_registers() {
  static std::map<std::string, std::string> registers;
  return registers;
}

int vatreg_valid(const char* code, char* row, int empty_ok, const char* types) {
  std::string reg(code != nullptr ? code : "");
  reg = reg.substr(0, 3);
  while (!reg.empty() && reg.back() == ' ') reg.pop_back();
  if (reg.empty()) return empty_ok != 0 ? -1 : 0;
  auto found = vatreg_standin_registers().find(reg);
  if (found == vatreg_standin_registers().end()) return 0;
  std::memset(row, 0, kVatRegRecordLength);
  std::memcpy(row, found->second.data(),
              std::min<size_t>(found->second.size(), kVatRegRecordLength));
  const char type = row[kVatRegType];
  if (types != nullptr && types[0] != '\0' && (type == '\0' || std::strchr(types, type) == nullptr)) {
    return 0;
  }
  return -1;
}

int vatreg_next(char* protocol, const char* /*reg*/, const char* /*date*/, int /*option*/) {
  if (protocol != nullptr) protocol[0] = '\0';
  return 0;
}

}  // namespace tp

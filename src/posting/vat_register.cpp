// Stand-in for the VAT-register list and writer (see vat_register.h).
#include "posting/vat_register.h"

#include <cstring>

namespace tp {

int vatreg_begin(const VatregRecord* /*record*/, int /*count*/) { return -1; }

int vatreg_add(VatregRecord* record, const char* /*nl_code*/, const char* /*letter*/) {
  if (record != nullptr) std::memset(record->protno, 0, sizeof record->protno);
  return -1;
}

int vatreg_flush() { return -1; }

int vatreg_valid(const char* code, char* /*row*/, int empty_ok, const char* /*types*/) {
  return (code == nullptr || code[0] == '\0') && empty_ok ? -1 : 0;
}

int vatreg_next(char* protocol, const char* /*reg*/, const char* /*date*/, int /*option*/) {
  if (protocol != nullptr) protocol[0] = '\0';
  return 0;
}

}  // namespace tp

// VAT registers: whether a code names a VAT register of an allowed type.
//
// Stand-in until the VAT-register lookups are built: it knows the registers
// put into vatreg_standin_registers() (none unless a test adds some), so in
// a company every non-blank register code is "not a register".
#ifndef TP_POSTING_VATREG_VALID_H_
#define TP_POSTING_VATREG_VALID_H_

#include <map>
#include <string>

namespace tp {

// The register record: code (4), description (31), type letter (2) and the
// normal register linked to it (4).
inline constexpr int kVatRegRecordLength = 41;
inline constexpr int kVatRegType = 35;
inline constexpr int kVatRegNormal = 37;

// 1 when `reg` is a VAT register whose type letter is one of `types` (any
// type when `types` is empty), its record in `record` (41 bytes); a blank
// code gives 1 when `blank_allowed` is non-zero; else 0.
int vatreg_valid(const char* reg, char* record, int blank_allowed, const char* types);

// The registers the stand-in knows: code -> 41-byte record.
std::map<std::string, std::string>& vatreg_standin_registers();

}  // namespace tp

#endif  // TP_POSTING_VATREG_VALID_H_

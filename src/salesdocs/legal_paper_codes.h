// Legal-paper code tables: browses to pick a state, an operation code, a
// transit digit, a use code, a tax operation code, a standard comment or a
// sales description; existence checks of those codes; the check digits of
// the federal tax identifier; and the rule tying a document's transit code
// to its state of delivery.
//
// Browses answer -1 on F9 with the chosen code copied back, else 0 (the
// comment and sales-description browses answer 1 / 0). Checks answer -1
// when the code reads, else 0 after their message when `message` is set.
#ifndef TP_SALESDOCS_LEGAL_PAPER_CODES_H_
#define TP_SALESDOCS_LEGAL_PAPER_CODES_H_

namespace tp {

// Catalogue numbers and row lengths of the code tables.
inline constexpr int kCeStateTable = 84;
inline constexpr int kCeStateLength = 129;
inline constexpr int kCeOpcodTable = 83;
inline constexpr int kCeOpcodLength = 156;
inline constexpr int kCeTaxopTable = 82;
inline constexpr int kCeTaxopLength = 50;
inline constexpr int kOpCommTable = 23;
inline constexpr int kOpCommLength = 292;
inline constexpr int kStsDesclTable = 281;
inline constexpr int kStsDesclLength = 86;

// Offsets of the code tables' rows.
namespace cestate {
inline constexpr int kCode = 0;       // 3
inline constexpr int kName = 3;       // 31
inline constexpr int kIpiTax = 34;    // 4
inline constexpr int kIcmsTax = 38;   // 4
inline constexpr int kIcmsBase = 121;  // double
}  // namespace cestate
namespace ceopcod {
inline constexpr int kCode = 0;          // 4
inline constexpr int kDescription = 4;   // 76
inline constexpr int kNatureOfOp = 80;   // 76
}  // namespace ceopcod
namespace cetaxop {
inline constexpr int kCode = 0;         // 4
inline constexpr int kDescription = 4;  // 31
inline constexpr int kIpiTax = 35;      // 2
inline constexpr int kIcmsTax = 37;     // 2
inline constexpr int kIcmsA = 39;       // 2
inline constexpr int kIcmsB = 41;       // 2
inline constexpr int kExempt = 43;      // 7
}  // namespace cetaxop

int lp_state_browse(char* code, int handle);
int lp_opcode_browse(char* code, int handle);
// One row per transit digit (the first character of the operation codes).
int lp_transit_browse(char* code, int handle);
// One row per use code (key 2).
int lp_usecode_browse(char* code, int handle);
// The use codes of transit digit `digit`; on F9 `use_code` becomes
// characters 2 and 3 of the chosen code. The function key is cleared.
int lp_usecode_pick(char* use_code, const char* digit, int handle);
int lp_taxop_browse(char* code, int handle);
int lp_comment_browse(char* code, int handle);
int lp_salesdesc_browse(char* code);

// Row filters and column formatter of the transit and use-code browses.
int lp_transit_distinct(const char* row);
const char* lp_transit_digit(const char* row);
int lp_usecode_match(const char* row);

int lp_state_read(int handle, const char* code, int message);
int lp_opcode_check(int handle, const char* code, int message);
int lp_usecode_check(int handle, const char* code, int message);
int lp_taxop_check(int handle, const char* code, int message);

// The IPI (`which` 1) or ICMS (other) flag of tax operation `code` into
// `out` (2 bytes); a missing code pops "invalid_tax_op", empties `out` and
// answers 0.
int lp_taxop_flag(const char* code, char* out, int which);

// The decimal digits among the first 18 characters of `text`.
const char* lp_digits_only(const char* text);
// -1 when `text` holds exactly 14 digits in its first 18 characters whose
// two check digits are right, else 0.
int lp_fed_id_check(const char* text);

// Sets the transit code (offset 64) of order row `row` (511 bytes) from its
// state of delivery: own state 1/5, abroad 3/7, another state 2/6 (inbound
// / outbound).
void lp_transit_default(char* row, int inbound);
// -1 when `code` fits the state of delivery, else "invalid_transit_code"
// and 0.
int lp_transit_check(const char* code, const char* state, int sales, int inbound);

}  // namespace tp

#endif  // TP_SALESDOCS_LEGAL_PAPER_CODES_H_

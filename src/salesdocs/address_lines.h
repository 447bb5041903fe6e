// Address-line utilities of document printing: the join of a party's town
// and postcode into one address line as system key POSTCODE prescribes, and
// the read of a cheque-language code.
#ifndef TP_SALESDOCS_ADDRESS_LINES_H_
#define TP_SALESDOCS_ADDRESS_LINES_H_

namespace tp {

// Offsets in the party rows.
inline constexpr int kAddrLineAt = 249;      // 33 bytes: the line receiving the postcode
inline constexpr int kPostcodeAtP = 923;     // row modes "P" and "C"
inline constexpr int kPostcodeAtO = 1187;    // row mode "O"
inline constexpr int kPostcodeWidth = 33;

// Rewrites the address line of party row `row` by the first character of
// POSTCODE: "C" the town and the postcode right-aligned to the end of the
// line (32 characters, 30 for row mode "C"; a town too long for it leaves
// the line alone), "O" the postcode alone, "L" the town, a blank and the
// postcode (addr_line_append). An empty town puts the postcode alone. No
// key, an empty value or another letter changes nothing; so does a row
// mode other than "O", "P" or "C".
void addr_postcode_join(char* row, const char* row_mode);
// `line` (33 bytes) becomes the trimmed line, a blank and the trimmed
// postcode, cut to 32 characters and blank-padded to 32.
void addr_line_append(char* line, const char* postcode);
// The reporting read of cheque language `code` in "cheqlan.m" by key 1
// (file_read_report with `message_mode` and `blank_mode`).
int cheqlan_read(const char* code, int message_mode, int blank_mode);

}  // namespace tp

#endif  // TP_SALESDOCS_ADDRESS_LINES_H_

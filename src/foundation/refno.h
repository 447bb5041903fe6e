// Reference-number ranges: fiscal document references handed out in order
// from numbered ranges. A range header (ceirang.m) names a series; its detail
// ranges (ceirand.m) are valid between effective dates and give references
// from their next reference up to their last number; each allocation is
// logged in cerefa.m. The detail row stays locked from its read to its
// rewrite, so two sessions never receive the same reference.
#ifndef TP_FOUNDATION_REFNO_H_
#define TP_FOUNDATION_REFNO_H_

namespace tp {

inline constexpr int kRefnoHeaderLength = 153;
inline constexpr int kRefnoDetailLength = 219;
inline constexpr int kRefnoAllocLength = 194;
inline constexpr int kRefnoReferenceSize = 22;  // 21 characters and a NUL
inline constexpr int kRefnoDocTextSize = 22;

// Range header (ceirang.m).
namespace refno_header {
inline constexpr int kKey = 0;            // range code (10) and sub-key (10)
inline constexpr int kDescription = 22;   // 41
inline constexpr int kWarnFlag = 64;      // 'Y': ask before an earlier date
inline constexpr int kNumberOffset = 66;  // int: the number starts after it
inline constexpr int kNumberLength = 70;  // int
inline constexpr int kMask = 96;          // '@' marks a letter position
}  // namespace refno_header

// Range detail (ceirand.m).
namespace refno_detail {
inline constexpr int kKey = 0;          // the header key (20), effective-from (10), 3 more
inline constexpr int kEffFrom = 20;     // day number, digits (10)
inline constexpr int kStatus = 34;      // int: 3 next detail, 4/5 stop, else go on
inline constexpr int kDocText = 38;     // 22
inline constexpr int kEffTo = 60;       // day number, digits (10); empty: open
inline constexpr int kPrefix = 70;      // 44
inline constexpr int kLastNumber = 114; // 22
inline constexpr int kLastRef = 136;    // 22
inline constexpr int kNextRef = 158;    // 22
inline constexpr int kLastDate = 180;   // 12
inline constexpr int kLedger = 192;     // 3
inline constexpr int kUser = 195;       // 12
inline constexpr int kTime = 207;       // 12
}  // namespace refno_detail

// Allocates the next reference of range `range` (10) / `sub_key` for the
// document date `date` ("dd/mm/yy"): 1 with the reference in `reference`
// (kRefnoReferenceSize bytes) and the detail's document text in `doc_text`
// (kRefnoDocTextSize bytes); 0 when refused (pop-ups and the run log say
// why). `ledger` (2), `text9` and `text11` go into the allocation log.
int refno_allocate(const char* range, const char* sub_key, char* doc_text, const char* ledger,
                   char* reference, const char* date, const char* text9, const char* text11);

// 1 when `n` references can still be given out for `date`, else 0 (pop-up
// "not_enough_refnos"). Reads only.
int refno_check_available(const char* range, const char* sub_key, const char* date, int n);

// Steps the number part of the reference being allocated under the header's
// mask (alphanumeric series). Returns 1, or 0 when the step ran out of
// positions (the series is exhausted; nothing changed).
int refno_step_alpha();

// A browse of the interest categories (47-byte rows through `handle`:
// category, description at 12, latitude days as an int at 35), one line per
// category; 1 with the chosen category in `code` (4 bytes), else 0.
int interest_cat_browse(char* code, int handle);

}  // namespace tp

#endif  // TP_FOUNDATION_REFNO_H_

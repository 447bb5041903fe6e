// Notes kept in the general texts ("cegtext.m", 575 bytes): a text note
// (five lines of 60 characters) and a dispute note (a reason code of
// narrative type "065", a date, a time and comment lines of 30 characters)
// share the row of their key.
#ifndef TP_NOMINAL_GEN_TEXT_H_
#define TP_NOMINAL_GEN_TEXT_H_

#include <string>
#include <vector>

namespace tp {

inline constexpr int kGenTextRowLength = 575;
inline constexpr int kGenTextKeyLength = 46;
inline constexpr int kGenTextLines = 5;
inline constexpr int kGenTextLineAt = 94;  // five lines of 61 bytes
inline constexpr int kGenTextLineSize = 61;
inline constexpr int kGenDisputeReasonAt = 400;  // 3 bytes
inline constexpr int kGenDisputeDateAt = 403;    // 9 bytes
inline constexpr int kGenDisputeTimeAt = 412;    // 9 bytes
inline constexpr int kGenDisputeLines = 4;
inline constexpr int kGenDisputeLineAt = 421;  // four lines of 31 bytes
inline constexpr int kGenDisputeLineSize = 31;

// A note in memory.
struct GenNote {
  std::string lines[kGenTextLines];
  std::string reason, date, time;
  std::string comments[kGenDisputeLines];
};

// Opens "cegtext.m" of the company's common directory (update or read
// mode of fw::kOpen*). The handle, or a negative status.
int gen_text_open(int mode);

// The note in `row` / its fields put back into `row` (the key untouched).
GenNote gen_note_of(const char* row);
void gen_note_put(const GenNote& note, char* row);

// True when the note holds a dispute (its reason code is set).
bool gen_note_disputed(const char* row);
// True when the note holds neither text nor dispute.
bool gen_note_empty(const GenNote& note);

// The rows whose key begins with `prefix`, in key order.
std::vector<std::vector<char>> gen_text_rows(int handle, const std::string& prefix);

// Stamps the posting of general-text row `key` (46 characters) of
// "cegtext.m" (`handle`, open for update): reads the row with lock (a row
// locked elsewhere pops up "cegtext_locked" with `reference` and is tried
// again, up to kNlLockRetries times) and, when it exists, writes
// "NL001 %-10.10s%-10.10s" of `reference` and `tran_no` into it from byte 47
// and rewrites it. A missing row is left alone. Returns the status of the
// last table call (1 when stamped).
int cegtext_write(int handle, const char* key, const char* reference, const char* tran_no);

// The general-text stamps of one posted nominal transaction under switch
// DA0583: for `tran` (a transaction row of "nltran.m" with its number)
// whose origin begins "N", the row of the journal line, keyed by the
// reference, the first four and the next four characters of `extra` (the
// posting line's columns 248-255) and blanks, is stamped with the
// reference and transaction number; and, the first time in a run
// (`*run_stamped` false, then set), the row of the reference and 30
// blanks with the reference and a blank number. Opens "cegtext.m" itself;
// does nothing without the switch.
void nl_posting_text_stamps(const char* tran, const char* extra, bool* run_stamped);

}  // namespace tp

#endif  // TP_NOMINAL_GEN_TEXT_H_

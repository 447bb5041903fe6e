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

}  // namespace tp

#endif  // TP_NOMINAL_GEN_TEXT_H_

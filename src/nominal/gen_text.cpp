/*
 * Moves the fixed-width text and dispute columns of "cegtext.m" rows to and from strings, and
 * stamps such rows when a nominal transaction is posted. gen_note_of and gen_note_put walk the
 * same offsets, so a change of layout has to reach both. gen_text_rows reads on a handle that the
 * caller opened. nl_posting_text_stamps opens and closes its own handle, builds the 46-character
 * keys and leaves the locking, stamping and unlocking of each row to cegtext_write.
 */
#include "nominal/gen_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/popups.h"
#include "framework/sleep.h"
#include "nominal/deferred_updates.h"
#include "nominal/nl_transactions.h"
#include "framework/db.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// strnlen stops at the column's width, so a column filled to its last byte without a NUL is not
// read into its neighbour. Only trailing blanks are dropped; leading ones stay part of the text.
std::string Field(const char* p, int width) {
  std::string text(p, strnlen(p, static_cast<size_t>(width)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The last byte of the column is kept for the NUL: a 61-byte line holds 60 characters and the
// 3-byte reason holds 2. Longer values are cut without notice.
void Put(char* p, int width, const std::string& value) {
  std::memset(p, 0, static_cast<size_t>(width));
  std::snprintf(p, static_cast<size_t>(width), "%s", value.c_str());
}

}  // namespace

int gen_text_open(int mode) {
  const std::string path = std::string(ce_files_dd()) + "cegtext.m";
  return AOpen(path.c_str(), nullptr, mode, nullptr, 1, 0);
}

GenNote gen_note_of(const char* row) {
  GenNote note;
  for (int i = 0; i < kGenTextLines; ++i) {
    note.lines[i] = Field(row + kGenTextLineAt + kGenTextLineSize * i, kGenTextLineSize);
  }
  note.reason = Field(row + kGenDisputeReasonAt, 3);
  note.date = Field(row + kGenDisputeDateAt, 9);
  note.time = Field(row + kGenDisputeTimeAt, 9);
  for (int i = 0; i < kGenDisputeLines; ++i) {
    note.comments[i] =
        Field(row + kGenDisputeLineAt + kGenDisputeLineSize * i, kGenDisputeLineSize);
  }
  return note;
}

void gen_note_put(const GenNote& note, char* row) {
  for (int i = 0; i < kGenTextLines; ++i) {
    Put(row + kGenTextLineAt + kGenTextLineSize * i, kGenTextLineSize, note.lines[i]);
  }
  Put(row + kGenDisputeReasonAt, 3, note.reason);
  Put(row + kGenDisputeDateAt, 9, note.date);
  Put(row + kGenDisputeTimeAt, 9, note.time);
  for (int i = 0; i < kGenDisputeLines; ++i) {
    Put(row + kGenDisputeLineAt + kGenDisputeLineSize * i, kGenDisputeLineSize, note.comments[i]);
  }
}

bool gen_note_disputed(const char* row) {
  const std::string reason = Field(row + kGenDisputeReasonAt, 3);
  return reason.find_first_not_of(' ') != std::string::npos;
}

bool gen_note_empty(const GenNote& note) {
  for (const std::string& line : note.lines) {
    if (line.find_first_not_of(' ') != std::string::npos) return false;
  }
  for (const std::string& line : note.comments) {
    if (line.find_first_not_of(' ') != std::string::npos) return false;
  }
  return note.reason.find_first_not_of(' ') == std::string::npos;
}

std::vector<std::vector<char>> gen_text_rows(int handle, const std::string& prefix) {
  std::vector<std::vector<char>> rows;
  // A handle from a failed open may be passed straight in; it gives an empty list.
  if (handle < 0) return rows;
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  std::vector<char> row(kGenTextRowLength + 1, '\0');
  int mode = fw::kReadDirect;
  // The direct read serves a prefix that is itself a whole key. Otherwise the key is filled again
  // and the next row in key order becomes the first candidate.
  if (ARead(handle, mode, key, 1, 0, row.data(), kGenTextRowLength) < 0) {
    std::snprintf(key, sizeof key, "%s", prefix.c_str());
    if (ARead(handle, fw::kReadNext, key, 1, 0, row.data(), kGenTextRowLength) < 0) return rows;
  }
  // Rows sharing a prefix lie together in key order, so the first row that differs ends the
  // search. An empty prefix matches each row read.
  while (std::strncmp(row.data(), prefix.c_str(), prefix.size()) == 0) {
    rows.push_back(row);
    if (ARead(handle, fw::kReadNext, key, 1, 0, row.data(), kGenTextRowLength) < 0) break;
  }
  return rows;
}

int cegtext_write(int handle, const char* key, const char* reference, const char* tran_no) {
  std::vector<char> row(kGenTextRowLength + 1, '\0');
  char k[kGenTextKeyLength + 1];
  for (int attempt = 0;; ++attempt) {
    std::snprintf(k, sizeof k, "%-46.46s", key != nullptr ? key : "");
    if (fw::dbi_read(handle, fw::kReadDirect, k, 1, 1, row.data(), kGenTextRowLength)) break;
    const int status = *fw::Geterrcode();
    // Only a locked row (-8) is worth waiting for. Any other status, a missing row included, goes
    // back to the caller at once.
    if (status != -8 || attempt >= kNlLockRetries) return status;
    if (attempt == 0) fw::fpopmsg("cegtext_locked", reference != nullptr ? reference : "", nullptr);
    fw::sleep_seconds(1);
  }
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "NL001 %-10.10s%-10.10s", reference != nullptr ? reference : "",
                tran_no != nullptr ? tran_no : "");
  // The stamp is 6 + 10 + 10 = 26 characters and its NUL, so it fills bytes 47 to 73 and ends
  // before the note lines at 94.
  std::memcpy(row.data() + kGenTextKeyLength + 1, stamp, std::strlen(stamp) + 1);
  const int status = fw::dbi_rewrt(handle, row.data(), kGenTextRowLength);
  fw::dbi_unlock(handle);
  return status;
}

void nl_posting_text_stamps(const char* tran, const char* extra, bool* run_stamped) {
  if (tran == nullptr || tran[kTrOrigin] != 'N' || !project_installed("DA0583")) return;
  const int handle = gen_text_open(fw::kOpenUpdate);
  if (handle < 0) return;
  const std::string reference(tran + kTrReference, strnlen(tran + kTrReference, 10));
  const std::string number(tran + kTrTransNo, strnlen(tran + kTrTransNo, 10));
  const std::string saved = extra != nullptr ? std::string(extra, strnlen(extra, 8)) : "";
  // With `extra` "0001  12" the page is "0001" and the line "  12". A shorter `extra` leaves the
  // line blank.
  const std::string page = saved.substr(0, std::min<size_t>(4, saved.size()));
  const std::string line = saved.size() > 4 ? saved.substr(4, 4) : "";
  char key[kGenTextKeyLength + 8];
  // The widths add up to the key length: 6 + 10 + 10 + 4 + 16 = 46.
  std::snprintf(key, sizeof key, "NL001 %-10.10s%-10.10s%-4.4s%-16.16s", reference.c_str(),
                page.c_str(), line.c_str(), "");
  cegtext_write(handle, key, reference.c_str(), number.c_str());
  // The flag is set whatever the write returns, so the row for the whole reference is tried once
  // in a run.
  if (run_stamped != nullptr && !*run_stamped) {
    *run_stamped = true;
    std::snprintf(key, sizeof key, "NL001 %-10.10s%-30.30s", reference.c_str(), "");
    cegtext_write(handle, key, reference.c_str(), "");
  }
  fw::dbi_close(handle);
}

}  // namespace tp

/*
 * Builds three lists for printing an order's legal paper: bills, classes with their counts, and
 * wrapped comments. lp_print_lists sets the lists up, walks the order's header, row and lines, and
 * passes what it finds to lp_bill_lines, lp_comment_lines and lp_class_add. Each list has a
 * running counter held by lp_print_lists, which advances only when a new record is written.
 * lp_bill_text and lp_class_text then flatten a filled list into print lines, so they belong after
 * the filling. All wrapping goes through lp_wrap_take.
 */
#include "salesdocs/legal_paper_print.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/line_tax.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/text.h"
#include "salesdocs/lp_fields.h"
#include "table/rowops.h"

namespace tp {

namespace {

using lpf::GetD;
using lpf::Str;

// Row lengths as passed to the reads. Each buffer is allocated one byte longer and zeroed, so a
// zero byte follows the row.
constexpr int kHeaderLength = 1542;
constexpr int kOrderRowLength = 511;
constexpr int kLineRowLength = 172;
constexpr int kBillRowLength = 382;
constexpr int kCommentRowLength = 292;
constexpr int kNarrativeLength = 75;

// The list is closed before its layout changes and created once the layout is complete. A list
// with one key passes 0, 0 for the second.
void SetUp(llist* list, int size, int keys, int off0, int len0, int off1, int len1) {
  ll_close(list);
  list->record_size = size;
  list->key0_rule = 'U';
  list->key_count = keys;
  list->key_offset[0] = off0;
  list->key_length[0] = len0;
  list->key_offset[1] = off1;
  list->key_length[1] = len1;
  ll_create(list);
}

// Writes `value` as "%03d" (three digits and a NUL) at `out`.
void Running(char* out, int value) {
  // The remainder keeps the text at three digits, so exactly four bytes are copied: 1000 is
  // written as "000" while the caller's counter goes on.
  char text[16];
  std::snprintf(text, sizeof text, "%03d", value % 1000);
  std::memcpy(out, text, 4);
}

std::string Trimmed(std::string s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// Takes entries into `line` until one does not fit whole.
bool TakeWhole(char* line, bool* full, const std::string& entry, const char* breaks) {
  // After one refusal later entries are refused too, even shorter ones, so the line holds an
  // unbroken run from the start of the list.
  if (*full) return false;
  char rest[kLpPrintWidth + 64] = {};
  char before[kLpPrintWidth + 1];
  std::snprintf(before, sizeof before, "%s", line);
  if (lp_wrap_take(line, entry.c_str(), rest, breaks, kLpPrintWidth - 1) && rest[0] == '\0') {
    return true;
  }
  // A partly taken entry has already changed the line, so the saved copy is put back. It writes
  // kLpPrintWidth + 1 bytes, and the caller's buffer must be that large.
  std::memcpy(line, before, sizeof before);
  *full = true;
  return false;
}

}  // namespace

// Appends as much of `text` as fits within `width` and leaves the remainder in `rest`, which needs
// room for the whole text. With "ABC" in the line, text "DE FGH" and width 8, all six characters
// would need 10, so the cut falls at the blank: the line becomes "ABC DE" and the rest " FGH".
// Returns -1 when something was taken; otherwise 0 with the whole text in `rest`.
int lp_wrap_take(char* line, const char* text, char* rest, const char* breaks, int width) {
  const std::string t = text != nullptr ? text : "";
  std::string l = line;
  const bool was_empty = l.empty();
  size_t n = t.size();
  // Room already used, including the blank that separates the new text from what is there.
  const size_t p = l.size() + (was_empty ? 0 : 1);
  bool taken = false;
  for (;;) {
    if (n + p <= static_cast<size_t>(width)) {
      if (!was_empty) l += ' ';
      l += t.substr(0, n);
      taken = true;
      break;
    }
    size_t k = n;
    bool found = false;
    while (k > 0) {
      --k;
      if (std::strchr(breaks, t[k]) != nullptr && t[k] != '\0') {
        found = true;
        break;
      }
    }
    // The break character itself stays with the remainder. A break at position 0 would leave
    // nothing to take, so it ends the search.
    if (found && k >= 1) {
      n = k;
      continue;
    }
    n = 0;
    break;
  }
  // Text that cannot be broken to fit even an empty line is replaced by asterisks and used up, so
  // callers that loop until `rest` is empty come to an end.
  if (!taken && was_empty) {
    l.assign(static_cast<size_t>(width), '*');
    n = t.size();
    taken = true;
  }
  std::strcpy(rest, t.c_str() + n);
  l = Trimmed(l);
  std::memcpy(line, l.c_str(), l.size() + 1);
  return taken ? -1 : 0;
}

void lp_bill_lines(int bills_handle, const char* key, llist* bills, int* running,
                   const char* fallback) {
  char k[kMaxKeyLength + 1] = {};
  std::snprintf(k, sizeof k, "%s", key);
  const std::string want = Str(k, 0, 18);
  std::vector<char> row(kBillRowLength + 1);
  bool any = false;
  // When the direct read finds nothing, the next read supplies a row to start from, and the
  // comparison of the bytes from 12 decides whether it belongs. The walk stops at the first row
  // that differs.
  bool ok = fw::dbi_read(bills_handle, fw::kReadDirect, k, 2, 0, row.data(), kBillRowLength) == 1;
  if (!ok) ok = fw::dbi_read(bills_handle, fw::kReadNext, k, 2, 0, row.data(), kBillRowLength) == 1;
  while (ok && std::memcmp(row.data() + 12, want.data(), want.size()) == 0) {
    char rec[kLpBillRecord] = {};
    Running(rec, ++*running);
    std::snprintf(rec + 4, 9, "%s", Str(row.data(), 58, 9).c_str());
    lpf::PutD(rec, 13, GetD(row.data(), 315));
    lpf::PutI(rec, 21, lpf::GetI(row.data(), 44));
    ll_write(bills, rec);
    any = true;
    ok = fw::dbi_read(bills_handle, fw::kReadNext, k, 2, 0, row.data(), kBillRowLength) == 1;
  }
  // The list gets at least one record. A fallback text of more than nine characters runs into
  // positions 13 and 21, so those hold numbers only in records made from bill rows.
  if (!any) {
    char rec[kLpBillRecord] = {};
    Running(rec, ++*running);
    std::snprintf(rec + 4, 21, "%.20s", fallback != nullptr ? fallback : "");
    ll_write(bills, rec);
  }
  *fw::Geterrcode() = 0;
}

// Wraps the comment's six texts into records of at most `width` characters. Returns 0 only when
// the code has no row, and -1 even if everything was listed already.
int lp_comment_lines(int comment_handle, const char* code, llist* comments, int* running,
                     int width, const char* tag) {
  char k[kMaxKeyLength + 1] = {};
  std::snprintf(k, sizeof k, "%s", code);
  std::vector<char> row(kCommentRowLength + 1);
  if (fw::dbi_read(comment_handle, fw::kReadDirect, k, 1, 0, row.data(), kCommentRowLength) != 1) {
    return 0;
  }
  // The print line holds at most 240 characters.
  if (width > kLpPrintWidth - 1) width = kLpPrintWidth - 1;
  if (width < 1) width = 1;
  std::vector<char> rec(kLpCommentRecord, '\0');
  int block = 0;
  // The key is code (6), tag (22) and block number (2), 30 characters and a NUL. The same code
  // under another tag is therefore listed again.
  auto key0 = [&](char* out) {
    char text[64];
    std::snprintf(text, sizeof text, "%-6.6s%-22.22s%02d", code, tag != nullptr ? tag : "",
                  block % 100);
    std::memcpy(out, text, 31);
  };
  // Reads into a scratch record because `rec` still holds the line being built.
  auto listed = [&](char* key) {
    std::vector<char> scratch(kLpCommentRecord);
    return ll_read(comments, 'D', 0, key, scratch.data()) != 0;
  };
  auto store = [&](char* key) {
    std::memcpy(rec.data(), key, 31);
    Running(rec.data() + 31, ++*running);
    std::snprintf(rec.data() + 35, 23, "%.22s", tag != nullptr ? tag : "");
    ll_write(comments, rec.data());
  };
  bool stop = false;
  for (int i = 0; i < 6 && !stop; ++i) {
    std::string text = Str(row.data(), 40 + 42 * i, 42);
    if (lpf::Blank(text)) continue;
    // A text that fits whole stays in `rec`, and the next one continues on the same line. At width
    // 60, a line of 41 characters leaves 18 for the next text after the separating blank.
    for (;;) {
      std::vector<char> rest(text.size() + 1);
      lp_wrap_take(rec.data() + kLpCommentLine, text.c_str(), rest.data(), " ", width);
      if (rest[0] == '\0') break;
      ++block;
      char key[32];
      key0(key);
      // A block already listed means this code and tag were handled for an earlier line, so the
      // remaining texts are skipped.
      if (listed(key)) {
        stop = true;
        break;
      }
      store(key);
      std::fill(rec.begin(), rec.end(), '\0');
      text = rest.data();
    }
  }
  if (rec[kLpCommentLine] != '\0') {
    ++block;
    char key[32];
    key0(key);
    if (!listed(key)) store(key);
  }
  return -1;
}

// Adds `count` to the class's record, or opens one with the next running number. Returns 0, adding
// nothing, when the class has no narrative row under "019".
int lp_class_add(int narrative_handle, const char* code, llist* classes, int* running,
                 int count) {
  char k[kMaxKeyLength + 1] = {};
  std::snprintf(k, sizeof k, "%-3.3s%s", "019", code);
  char row[kNarrativeLength + 1] = {};
  if (fw::dbi_read(narrative_handle, fw::kReadDirect, k, 1, 0, row, kNarrativeLength) != 1) {
    return 0;
  }
  char rec[kLpClassRecord] = {};
  char key[16];
  std::snprintf(key, sizeof key, "%.10s", code);
  if (ll_read(classes, 'D', 0, key, rec)) {
    lpf::PutI(rec, 76, lpf::GetI(rec, 76) + count);
    ll_rewrite(classes, rec);
    return -1;
  }
  std::memset(rec, 0, sizeof rec);
  std::snprintf(rec, 11, "%.10s", code);
  Running(rec + 11, ++*running);
  std::snprintf(rec + 15, 61, "%s", Str(row, 14, 61).c_str());
  lpf::PutI(rec, 76, count);
  ll_write(classes, rec);
  return -1;
}

int lp_class_text(char* line1, char* line2, llist* classes) {
  line1[0] = '\0';
  line2[0] = '\0';
  bool full1 = false;
  bool full2 = false;
  bool any = false;
  char rec[kLpClassRecord];
  // The two lines fill independently: codes without counts are shorter, so `line2` can go on after
  // `line1` is full. A class "ABC" counted 12 gives "ABC 12" and "ABC".
  for (char mode = 'F'; !(full1 && full2) && ll_read(classes, mode, 0, nullptr, rec);
       mode = 'N') {
    any = true;
    const std::string code = Trimmed(Str(rec, 0, 11));
    TakeWhole(line1, &full1, code + " " + std::to_string(lpf::GetI(rec, 76)), " -");
    TakeWhole(line2, &full2, code, " -");
  }
  return any ? -1 : 0;
}

int lp_bill_text(char* line, llist* bills) {
  line[0] = '\0';
  bool full = false;
  bool any = false;
  char rec[kLpBillRecord];
  for (char mode = 'F'; !full && ll_read(bills, mode, 0, nullptr, rec); mode = 'N') {
    // An empty entry also counts as taken, so -1 can come with an empty line.
    if (TakeWhole(line, &full, Trimmed(Str(rec, 4, 21)), " ")) any = true;
  }
  return any ? -1 : 0;
}

void lp_print_lists(const char* order, int comment_handle, int narrative_handle,
                    int bills_handle, int header_handle, int row_handle, int line_handle,
                    int line_row_handle, llist* comments, llist* classes, llist* bills,
                    int width) {
  // With "YES" the tags stay empty, so a comment code is listed once per order rather than once
  // per tag.
  const bool once = std::strcmp(syskey_str("LPOBJCOMMS"), "YES") == 0;
  SetUp(bills, kLpBillRecord, 1, 0, 3, 0, 0);
  SetUp(classes, kLpClassRecord, 2, 0, 10, 11, 3);
  SetUp(comments, kLpCommentRecord, 2, 0, 30, 31, 3);
  int bill_no = 0;
  int class_no = 0;
  int comment_no = 0;

  char k[kMaxKeyLength + 1] = {};
  std::snprintf(k, sizeof k, "%s", order);
  std::vector<char> header(kHeaderLength + 1);
  std::vector<char> orow(kOrderRowLength + 1);
  const bool have_header =
      fw::dbi_read(header_handle, fw::kReadDirect, k, 1, 0, header.data(), kHeaderLength) == 1;
  bool have_row = false;
  if (have_header) {
    std::snprintf(k, sizeof k, "%s", Str(header.data(), 0, 11).c_str());
    have_row =
        fw::dbi_read(row_handle, fw::kReadDirect, k, 1, 0, orow.data(), kOrderRowLength) == 1;
  }
  if (have_header && have_row) {
    char bkey[32];
    std::snprintf(bkey, sizeof bkey, "%-8.8s%-10.10s", Str(header.data(), 22, 9).c_str(),
                  Str(header.data(), 837, 11).c_str());
    lp_bill_lines(bills_handle, bkey, bills, &bill_no, Str(header.data(), 755, 21).c_str());
  }

  std::snprintf(k, sizeof k, "%-10.10s", order);
  const std::string ord(k, 10);
  // Only positions the walk, so its result is not used; the loop ends at the first line whose
  // ten-character order number differs.
  fw::dbi_read(line_handle, fw::kReadDirect, k, 1, 0, nullptr, 0);
  std::vector<char> line(kOrderLineLength + 1);
  std::vector<char> lrow(kLineRowLength + 1);
  while (fw::dbi_read(line_handle, fw::kReadNext, k, 1, 0, line.data(), kOrderLineLength) == 1 &&
         std::memcmp(line.data(), ord.data(), 10) == 0) {
    const char* ln = line.data();
    const char type = ln[16];
    if (type == 'C' || type == 'c' || type == 'b' || ln[732] == 'B') continue;
    char lk[kMaxKeyLength + 1] = {};
    std::snprintf(lk, sizeof lk, "%s", Str(ln, 0, 20).c_str());
    if (fw::dbi_read(line_row_handle, fw::kReadDirect, lk, 1, 0, lrow.data(), kLineRowLength) !=
        1) {
      continue;
    }
    // Comment codes set on the order row replace those of the lines. They are offered again for
    // each line, but the empty tag makes the repeats drop out.
    if (have_row && lpf::GetI(orow.data(), 507) != 0) {
      for (int at : {485, 492}) {
        const std::string c = Str(orow.data(), at, 7);
        if (!lpf::Blank(c)) lp_comment_lines(comment_handle, c.c_str(), comments, &comment_no,
                                             width, "");
      }
    } else {
      for (int group : {80, 69}) {  // ICMS, then IPI
        const std::string c = Str(lrow.data(), group + 4, 7);
        if (lpf::Blank(c)) continue;
        std::string tag;
        if (!once) {
          // The type digit chooses how far a comment reaches: lines sharing the tag share one
          // printing, and type 3 takes its tag from the line itself.
          switch (lrow[static_cast<size_t>(group)]) {
            case '1': tag = Str(orow.data(), 69, 3); break;
            case '2': tag = Str(header.data(), 22, 9); break;
            case '3': {
              char t[32];
              std::snprintf(t, sizeof t, "%-2.2s%-20.20s", Str(ln, 18, 3).c_str(),
                            Str(ln, 22, 21).c_str());
              tag = t;
              break;
            }
            default: break;
          }
        }
        lp_comment_lines(comment_handle, c.c_str(), comments, &comment_no, width, tag.c_str());
      }
    }
    if (type != 'S' && type != 's') {
      int divisor = lpf::GetI(lrow.data(), 15);
      if (divisor <= 0) divisor = 1;
      // A started unit counts as whole: 25 divided by 12 gives 3. Rounding to nine decimals first
      // keeps a quotient such as 3.0000000000004 from becoming 4.
      const int count =
          static_cast<int>(std::ceil(fw::veskround(GetD(ln, 523) / divisor, 9)));
      const std::string cls = Str(ln, 758, 11);
      if (!lpf::Blank(cls)) {
        lp_class_add(narrative_handle, cls.c_str(), classes, &class_no, count);
      }
    }
  }
  *fw::Geterrcode() = 0;
}

}  // namespace tp

/*
 * Answers whether a ledger code may be deleted by walking the tables that could name it, and looks
 * up the identification and calendar rows tied to such codes. The deletion checks hand a row test
 * to Scan, which opens a table in slot 3, positions on a start key and reads forward until a test
 * answers 1. The timesheet check nests a second walk, over the lines of a header that did not
 * match itself. Identification codes go through rl_id_code_used, which picks a keyed lookup or a
 * prefix scan. From Scan, a 1 means either a match or a table that could not be read.
 */
#include "maintenance/rl_checks.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen_driver.h"
#include "framework/text.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/key_codecs.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kSlot = 3;
constexpr int kCodeWidth = 10;
constexpr int kKeySize = 128;
// Offset of the first unused field when a kind has no field in a table.
constexpr int kNone = -1;

// Saves the caller's application and names the checks' own.
class CheckContext {
 public:
  // The pair works by scope: whichever return ends a check, the destructor puts the caller's
  // application back. Copying is deleted because a second object would restore twice.
  CheckContext() {
    fw::saveapp();
    fw::setapp("rl", "check_deletion");
  }
  ~CheckContext() { fw::restapp(); }
  CheckContext(const CheckContext&) = delete;
  CheckContext& operator=(const CheckContext&) = delete;
};

// Takes up to `width` characters but stops at a NUL, so a field that fills its width needs no
// terminator. Trailing blanks stay in the result.
std::string Field(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}

// kNone is tested first, since an offset of -1 would read before the row.
bool Holds(const char* row, int offset, const char* code) {
  return offset != kNone && fw::_scomp(Field(row, offset, kCodeWidth).c_str(), code) == 0;
}

void ReportFound(const char* file_message, const std::string& key) {
  const std::string table_text = fw::fmsg(file_message, nullptr);
  fw::fpopmsg("code_exists", table_text.c_str(), key.c_str(), nullptr);
}

// A table that cannot be read: say so and refuse.
int RefuseUnreadable(int table) {
  const std::string table_text = fw::fmsg(file_message_id(table, nullptr), nullptr);
  fw::fpopmsg("file_not_available", table_text.c_str(), nullptr);
  return 1;
}

// Walks `table` in key order from `start` while `keep` holds and calls
// `visit` for each row: 1 as soon as a visit answers 1; 0 at the end; 1 when
// the table cannot be opened or read (after its message).
int Scan(int table, const std::string& start, const std::function<bool(const char*)>& keep,
         const std::function<int(const char*)>& visit) {
  // An open failure answers 1 like a match, so a caller cannot take an unreachable table for one
  // without uses.
  if (file_open_msg(table, kSlot, 1) < 0) return 1;
  std::vector<char> row(static_cast<size_t>(file_reclen(table)) + 512, '\0');
  char key[kKeySize] = {};
  std::snprintf(key, sizeof key, "%s", start.c_str());
  // The result is not tested: the start key may be empty or a mere prefix, which no row has to
  // equal.
  file_findkey(table, kSlot, 'D', 1, key);
  for (;;) {
    // Refilled before each read, so the call gets the start text whatever the previous one left in
    // the buffer.
    std::snprintf(key, sizeof key, "%s", start.c_str());
    if (!file_read(table, kSlot, 'N', 1, key, 0, row.data(), 0)) {
      // The two statuses for no further row end the walk normally with 0; another status is a real
      // failure and becomes 1.
      const int status = *fw::Geterrcode();
      if (status == fw::kStatusEndOfFile || status == fw::kStatusMissing) return 0;
      return RefuseUnreadable(table);
    }
    // In key order the first row outside the wanted range ends that range, so the walk stops
    // instead of skipping on.
    if (!keep(row.data())) return 0;
    if (visit(row.data())) return 1;
  }
}

int ScanAll(int table, const std::function<int(const char*)>& visit) {
  return Scan(table, "", [](const char*) { return true; }, visit);
}

// The field offsets of kinds 3, 5, 6 and 8 (second field for kind 3).
struct KindFields {
  int kind3a, kind3b, kind5, kind6, kind8;
  // For kind 3 this gives the first offset alone; Match adds the second. A table with a second
  // field must fill the first too, or CheckTable answers 0 before reading it.
  int For(int kind) const {
    switch (kind) {
      case 3: return kind3a;
      case 5: return kind5;
      case 6: return kind6;
      case 8: return kind8;
      default: return kNone;
    }
  }
  bool Match(const char* row, int kind, const char* code) const {
    if (kind == 3 && Holds(row, kind3b, code)) return true;
    return Holds(row, For(kind), code);
  }
};

// Values follow the member order kind3a, kind3b, kind5, kind6, kind8. kRr has fields for kinds 6
// (at 54) and 8 (at 117) alone, so kinds 3 and 5 answer 0 without the table being opened.
constexpr KindFields kRr{kNone, kNone, kNone, 54, 117};
constexpr KindFields kRs{209, 220, 84, 112, 134};
constexpr KindFields kTh{88, kNone, 127, 75, 99};
constexpr KindFields kTd{102, kNone, 141, kNone, 113};
constexpr KindFields kRt{187, 198, kNone, 90, 112};

int CheckTable(int table, const KindFields& fields, const char* file_message, const char* code,
               int kind) {
  if (fields.For(kind) == kNone) return 0;
  CheckContext context;
  return ScanAll(table, [&](const char* row) {
    if (!fields.Match(row, kind, code)) return 0;
    ReportFound(file_message, Field(row, 0, kCodeWidth));
    return 1;
  });
}

}  // namespace

int rl_check_deletion_rr(const char* code, int kind) {
  return CheckTable(rl::kRrTable, kRr, "rlrr_filename", code, kind);
}

int rl_check_deletion_rs(const char* code, int kind) {
  return CheckTable(rl::kRsTable, kRs, "rlrs_filename", code, kind);
}

int rl_check_deletion_rt(const char* code, int kind) {
  return CheckTable(rl::kRtTable, kRt, "rlrt_filename", code, kind);
}

int rl_check_deletion_th(const char* code, int kind) {
  if (kTh.For(kind) == kNone) return 0;
  CheckContext context;
  return ScanAll(rl::kThTable, [&](const char* row) {
    const char type = row[rl::kThRowType];
    // Line rows are covered by their header's check.
    if (type != 'H' && type != ' ' && type != '\0') return 0;
    if (kTh.Match(row, kind, code)) {
      ReportFound("rlth_filename", Field(row, 0, kCodeWidth));
      return 1;
    }
    // Lines have no field for kind 6, so their walk is left out for it. A 1 from the line check,
    // be it a use or an unreadable line table, ends the header walk as well.
    return kind != 6 ? rl_check_deletion_td(row, code, kind) : 0;
  });
}

// Sets up no CheckContext; called from rl_check_deletion_th, it runs in the one that is alive
// there. The header's first 10 characters, padded with blanks, are the start key, and the first
// row with another prefix ends the lines.
int rl_check_deletion_td(const char* header, const char* code, int kind) {
  if (kTd.For(kind) == kNone) return 0;
  const std::string prefix = Field(header, 0, kCodeWidth);
  char padded[kCodeWidth + 1];
  std::snprintf(padded, sizeof padded, "%-10.10s", prefix.c_str());
  return Scan(
      rl::kTdTable, padded,
      [&](const char* row) {
        return fw::_scomp(Field(row, 0, kCodeWidth).c_str(), prefix.c_str()) == 0;
      },
      [&](const char* row) {
        if (!kTd.Match(row, kind, code)) return 0;
        ReportFound("rltd_filename", Field(row, 0, kCodeWidth));
        return 1;
      });
}

// Here `kind` is a position from 1 to 9 among the kind characters of the row, not one of the four
// offset choices above. A row that matches is reported by its first 4 characters.
int rl_check_deletion_ig(const char* code, int kind) {
  CheckContext context;
  return ScanAll(rl::kIgTable, [&](const char* row) {
    if (!rl_id_code_used(row, code, kind)) return 0;
    ReportFound("rlid_filename", Field(row, 0, 4));
    return 1;
  });
}

char* rl_ig_kinds(const char* rlig_row, char* text) {
  // Kinds 1 to 4 sit at 46 to 52, kind 5 at 62 and kinds 6 to 9 at 54 to 60. The order matters
  // because rl_id_code_used indexes the text with kind - 1.
  static constexpr int kOrder[9] = {46, 48, 50, 52, 62, 54, 56, 58, 60};
  for (int i = 0; i < 9; ++i) text[i] = rlig_row[kOrder[i]];
  text[9] = '\0';
  return text;
}

// In "1123" position 2 gives 1, since '1' already stands at position 1, while position 3 gives 0.
// Position 1 has nothing before it and gives 0.
int rl_id_digit_repeats(const char* text, int position) {
  if (position < 1) return 0;
  const char c = text[position - 1];
  for (int i = 0; i < position - 1; ++i) {
    if (text[i] == c) return 1;
  }
  return 0;
}

// Kinds with the same digit share one structure: the first of them is its leading code, a later
// one its second code. With kinds starting "112", kinds 1 and 3 are looked up by key and kind 2
// needs the scan. A character that is no digit means the row does not use the kind.
int rl_id_code_used(const char* rlig_row, const char* code, int kind) {
  if (kind < 1 || kind > 9) return 0;
  char kinds[10];
  rl_ig_kinds(rlig_row, kinds);
  const char digit = kinds[kind - 1];
  if (!std::isdigit(static_cast<unsigned char>(digit))) return 0;
  // Layout: 4 characters and NUL, the digit at 5 and NUL, the first code at 7, the second at 28.
  // Zero filling leaves both codes empty and supplies the terminators.
  char structure[rl::kIdStructSize] = {};
  std::snprintf(structure, 5, "%-4.4s", rlig_row);
  structure[5] = digit;
  return rl_id_digit_repeats(kinds, kind) ? rl_id_scan(structure, code)
                                          : rl_id_lookup(structure, code);
}

// The second code lies behind the first in the key and cannot be positioned on, so the 5 packed
// bytes of structure and digit bound a walk that unpacks the rows. `found` is kept apart from
// Scan's answer, which is 1 on a failure too.
int rl_id_scan(char* key_structure, const char* code) {
  char key[kKeySize] = {};
  rk_pack_4_1_20_20(key, key_structure);
  const std::string prefix(key, 5);
  int found = 0;
  Scan(
      rl::kIdTable, prefix, [&](const char* row) { return std::memcmp(row, prefix.data(), 5) == 0; },
      [&](const char* row) {
        char unpacked[rl::kIdStructSize];
        rk_unpack_4_1_20_20(row, unpacked);
        if (fw::_scomp(unpacked + rl::kIdSecondCode, code) != 0) return 0;
        found = 1;
        return 1;
      });
  return found;
}

int rl_id_lookup(char* key_structure, const char* code) {
  // Overwrites the first code in the caller's structure; the second stays as passed, empty when
  // rl_id_code_used built it.
  std::snprintf(key_structure + 7, 21, "%-20.20s", code);
  char key[kKeySize] = {};
  rk_pack_4_1_20_20(key, key_structure);
  if (file_open_msg(rl::kIdTable, kSlot, 1) < 0) return 0;
  char position[kKeySize];
  std::snprintf(position, sizeof position, "%s", key);
  // A direct hit is the complete key. Failing that, the next row counts if its first 25 bytes (4 +
  // 1 + 20) agree, whatever its second code. The calls work on a copy so that `key` stays intact
  // for this comparison.
  if (file_findkey(rl::kIdTable, kSlot, 'D', 1, position)) return 1;
  std::vector<char> row(static_cast<size_t>(file_reclen(rl::kIdTable)) + 512, '\0');
  std::snprintf(position, sizeof position, "%s", key);
  return file_read(rl::kIdTable, kSlot, 'N', 1, position, 0, row.data(), 0) &&
                 std::memcmp(row.data(), key, 25) == 0
             ? 1
             : 0;
}

void rl_ig_positions(const char* rlig_row, int* width1, int* width2, int* width3, int* position1,
                     int* position2, int* position3) {
  int* widths[3] = {width1, width2, width3};
  int* positions[3] = {position1, position2, position3};
  for (int i = 0; i < 3; ++i) *widths[i] = *positions[i] = 0;
  // Covers offsets 46 to 58 and leaves out 60 and 62. A '2' at 54 gives width2 20 and position2 4.
  // Position 0 is also a real field, so a width of 0 is what tells an absent digit; if a digit
  // repeats, the last field wins.
  for (int field = 0; field < 7; ++field) {
    const int offset = 46 + 2 * field;
    const char c = rlig_row[offset];
    if (c < '1' || c > '3') continue;
    *widths[c - '1'] = (offset == 54 || offset == 58) ? 20 : 10;
    *positions[c - '1'] = field;
  }
}

int rl_calendar_check(RlCalendarContext* context, const char* row, int count, int threshold,
                      int popup, int line) {
  if (count < threshold) return 0;
  const std::string part = Field(row, rl::kCalendarPart, 5);
  if (fw::clplen(part.c_str()) == 0) return -1;
  // Ten characters and NUL, then five and NUL: the form rk_pack_10_5 takes and rk_unpack_10_5
  // gives back, which is why the part is read at 11 below. The calendar table is read here without
  // being opened first.
  char structure[17] = {};
  std::snprintf(structure, 11, "%-10.10s", context->code);
  std::snprintf(structure + 11, 6, "%-5.5s", part.c_str());
  char key[kKeySize] = {};
  rk_pack_10_5(key, structure);
  std::vector<char> calendar(static_cast<size_t>(file_reclen(rl::kClTable)) + 512, '\0');
  if (file_read(rl::kClTable, kSlot, 'D', 1, key, 0, calendar.data(), 0)) {
    char found[17] = {};
    rk_unpack_10_5(calendar.data(), found);
    return std::atoi(found + 11) >= count ? -1 : 0;
  }
  // The status is written on this path alone, so it tells a missing calendar from the other
  // answers of 0.
  context->status = 4;
  const std::string code = Field(context->code, 0, 10);
  if (popup) fw::fpopmsg("no_calendar", code.c_str(), nullptr);
  if (line) fw::set_message_line(fw::fmsg("no_calendar", code.c_str(), nullptr));
  return 0;
}

int rl_calendar_valid(const char* row, const char* record) {
  const int day = fw::datchk(Field(row, rl::kClDate, 8).c_str());
  bool any_code = false;
  // A calendar code's date: 0 for a blank code, -1 for a missing calendar.
  auto date_of = [&](const char* code_field) {
    const std::string code = Field(code_field, 0, 5);
    if (fw::clplen(code.c_str()) == 0) return 0;
    any_code = true;
    char structure[17] = {};
    std::snprintf(structure, 11, "%-10.10s", row);
    std::snprintf(structure + 11, 6, "%-5.5s", code.c_str());
    char key[kKeySize] = {};
    rk_pack_10_5(key, structure);
    std::vector<char> calendar(static_cast<size_t>(file_reclen(rl::kClTable)) + 512, '\0');
    if (!file_read(rl::kClTable, kSlot, 'D', 1, key, 0, calendar.data(), 0)) return -1;
    return fw::datchk(Field(calendar.data(), rl::kClDate, 8).c_str());
  };
  // A blank end leaves that side open: with day 100, a start of 90 and no end code the pair holds,
  // and so does no start code with an end of 110. A missing calendar on either side rules its pair
  // out, and later pairs are still tried.
  for (int i = 0; i < 3; ++i) {
    const int from = date_of(record + 764 + 6 * i);
    const int to = date_of(record + 782 + 6 * i);
    if (from == 0 && to == 0) continue;
    if (from != -1 && to != -1 && from <= day && (to == 0 || to >= day)) return -1;
  }
  return any_code ? 0 : -1;
}

}  // namespace tp

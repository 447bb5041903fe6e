/*
 * Answers questions about coded lists kept in two tables: whether a type or code exists, what it
 * is called and which input pictures it uses. Lookups go through one lazily made block of caches
 * in which the type's number picks the slot, while types outside 001-999 share scratch slots.
 * Validation and descriptions both end in nacode_read, whose memory of the last key is common to
 * the types. Picking a code switches the application, copies the wanted rows to a temporary work
 * table, browses that, then drops it and restores the application. Yes is answered as -1 and no as
 * 0.
 */
#include "foundation/narratives.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Catalogue numbers of the narrative tables.
constexpr int kNatypeTable = 1;
constexpr int kNacodeTable = 2;
constexpr int kReadSlot = 1;

// Cache slots: one per type number 001-999.
constexpr int kTypeSlots = 1000;
constexpr int kTypeSize = 4;

// Browse work row: code (10) at 0, type (3) at 11, description (60) at 15.
constexpr int kWorkRowLength = 76;
// One zero byte follows each field, 10 + 1 + 3 + 1 + 60 + 1 = 76, so the browse columns can point
// straight into the work row and read ordinary strings.
constexpr int kWorkTypeOffset = 11;
constexpr int kWorkDescOffset = 15;
// The function key that chooses a row.
constexpr int kKeyChoose = 9;

struct TextSlot {
  char type[kTypeSize];
  char text[kNatypeTitleWidth + 1];
};

struct RowSlot {
  char row[kNacodeRowLength];
};

// Holds its own key for its type, so lookups of other types do not push it out, and `found` lets a
// missing code be remembered as well.
struct DescSlot {
  char key[kNacodeKeyLength + 1];
  char row[kNacodeRowLength];
  bool found;
};

// Every cache of the unit, made on first use and dropped at the end of the run.
struct Caches {
  // With 35 bytes per text slot, 75 per row and 90 per description, the arrays come to about
  // 270,000 bytes, too much for a stack object.
  TextSlot titles[kTypeSlots];
  TextSlot code_pictures[kTypeSlots];
  TextSlot desc_pictures[kTypeSlots];
  RowSlot code_rows[kTypeSlots];
  DescSlot descriptions[kTypeSlots];
  // The previous lookup of nacode_read, shared by all types.
  char last_key[kNacodeKeyLength + 1];
  bool found;
  // Slots of the types outside 001-999: used once and not kept.
  RowSlot scratch_row;
  DescSlot scratch_desc;
  TextSlot scratch_text;
};

std::unique_ptr<Caches> g_caches;

void DropCaches() { g_caches.reset(); }

Caches& Cache() {
  if (!g_caches) {
    g_caches = std::make_unique<Caches>();
    // All zeros is the empty state: an empty stored key cannot equal a wanted one, because those
    // are padded to 3 or 13 characters.
    std::memset(g_caches.get(), 0, sizeof(Caches));
    // Registered together with the creation, so a run without lookups registers nothing. After
    // DropCaches the next call builds a new block and registers again.
    fw::onfinish(1, DropCaches);
  }
  return *g_caches;
}

// The cache slot of a type: its number when it is three digits from 001 to
// 999, else -1.
int TypeSlot(const char* type) {
  if (type == nullptr) return -1;
  // Stops at the first character that is not a digit, so a text shorter than three characters is
  // not read past its terminator. "082" gives 0 + 80 + 2 = 82; "000" gives 0 and therefore -1.
  for (int i = 0; i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(type[i]))) return -1;
  }
  int number = (type[0] - '0') * 100 + (type[1] - '0') * 10 + (type[2] - '0');
  return number >= 1 && number < kTypeSlots ? number : -1;
}

bool IsClearType(const char* type) { return type != nullptr && std::strncmp(type, "000", 3) == 0; }

bool IsBlank(const char* text) {
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

// The three-character type text.
std::string TypeText(const char* type) {
  char text[kTypeSize];
  // Pads and cuts in one step: "7" becomes "7" and two blanks, "0821" becomes "082". Keys and
  // cache comparisons rely on this fixed width.
  std::snprintf(text, sizeof text, "%-3.3s", type ? type : "");
  return text;
}

// Reads the type row. True when it exists.
bool ReadTypeRow(const char* type, char* row) {
  char key[kNacodeKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", TypeText(type).c_str());
  // Cleared before the read so that nothing left in the caller's buffer can pass for a flag or a
  // picture.
  std::memset(row, 0, kNatypeRowLength);
  return file_read(kNatypeTable, kReadSlot, 'D', 1, key, 0, row, 0) == 1;
}

// The cached text of `type` in `slots`, computing it with `make` on a miss.
template <typename Make>
const char* CachedText(TextSlot* slots, TextSlot* scratch, const char* type, Make make) {
  int n = TypeSlot(type);
  // The scratch slot is shared by titles, code pictures and description pictures. For a type
  // outside 001-999 the returned text therefore lasts only until the next such lookup through one
  // of the three.
  TextSlot& slot = n < 0 ? *scratch : slots[n];
  std::string wanted = TypeText(type);
  // A numbered slot belongs to a single type, so this comparison in effect asks whether the slot
  // has been filled yet.
  if (n < 0 || std::strcmp(slot.type, wanted.c_str()) != 0) {
    std::snprintf(slot.type, sizeof slot.type, "%s", wanted.c_str());
    std::snprintf(slot.text, sizeof slot.text, "%s", make().c_str());
  }
  return slot.text;
}

// The picture at `offset` of the type row, or `fallback` when the row is
// missing.
std::string TypePicture(const char* type, int offset, const char* fallback) {
  char row[kNatypeRowLength];
  if (!ReadTypeRow(type, row)) return fallback;
  char picture[kNatypePictureSize];
  // At most six characters are taken, which keeps the copy inside the field even when the stored
  // picture has no terminator.
  std::snprintf(picture, sizeof picture, "%.6s", row + offset);
  return picture;
}

// Column formatter of the type browse: the title of the row's type.
const char* TitleColumn(const char* row) {
  // Static because the pointer is used after the return; the next row formatted overwrites it. The
  // type stands at the start of the row and natype_title looks at three characters, so the whole
  // row can be passed as the type.
  static char title[kNatypeTitleWidth + 1];
  return natype_title_fmt(title, row);
}

}  // namespace

int nacode_check(const char* type, const char* code, int popup, int blank_allowed) {
  char type_row[kNatypeRowLength];
  if (!ReadTypeRow(type, type_row)) return -1;
  char flag = type_row[kNatypeFlagOffset];
  // Tested before the blank check, so a type that is not validated accepts a blank code too,
  // whatever `blank_allowed` says.
  if (flag == 'n') return -1;
  if (IsBlank(code)) {
    if (blank_allowed && flag != 'm') return -1;
    if (popup) {
      std::string id = "blank_nacode_" + std::string(type);
      fw::fpopmsg(id.c_str(), nullptr);
      return 0;
    }
  }
  if (nacode_read(type, code, nullptr)) return -1;
  if (popup) {
    std::string id = "miss_nacode_" + std::string(type);
    fw::fpopmsg(id.c_str(), code ? code : "", nullptr);
  }
  return 0;
}

int natype_exists(const char* type, int popup) {
  char row[kNatypeRowLength];
  if (ReadTypeRow(type, row)) return -1;
  if (popup) fw::fpopmsg("invalid_narr_type", type ? type : "", nullptr);
  return 0;
}

int nacode_read(const char* type, const char* code, char* row) {
  Caches& c = Cache();
  if (IsClearType(type)) {
    c.last_key[0] = '\0';
    return -1;
  }
  char key[kNacodeKeyLength + 1];
  // Padding makes equal codes equal keys: type "011" with code "AB", with or without trailing
  // blanks, gives "011AB" and eight blanks, 13 characters.
  std::snprintf(key, sizeof key, "%-*.*s%-*.*s", 3, 3, type ? type : "", kNacodeCodeWidth,
                kNacodeCodeWidth, code ? code : "");
  int n = TypeSlot(type);
  RowSlot& slot = n < 0 ? c.scratch_row : c.code_rows[n];
  // There is one last key but a row per type. Asking for 011/A, 012/B and 011/A again reads three
  // times, while repeating 011/A at once reads once. The key contains the type, so a match means
  // this type's slot still holds that row.
  if (n < 0 || std::strcmp(key, c.last_key) != 0) {
    std::memcpy(c.last_key, key, sizeof key);
    c.found = true;
    char read_key[kMaxKeyLength + 1];
    // The read gets its own, longer key buffer, so the remembered key does not depend on what the
    // read does to its argument.
    std::snprintf(read_key, sizeof read_key, "%s", key);
    if (file_read(kNacodeTable, kReadSlot, 'D', 1, read_key, 0, slot.row, 0) != 1) {
      c.found = false;
    }
    // A type outside the cached range is never answered from the cache.
    if (n < 0) c.last_key[0] = '\0';
  }
  if (row) std::memcpy(row, slot.row, kNacodeRowLength);
  return c.found ? -1 : 0;
}

const char* nacode_desc(const char* type, const char* code) {
  Caches& c = Cache();
  int n = TypeSlot(type);
  DescSlot& slot = n < 0 ? c.scratch_desc : c.descriptions[n];
  char key[kNacodeKeyLength + 1];
  std::snprintf(key, sizeof key, "%-*.*s%-*.*s", 3, 3, type ? type : "", kNacodeCodeWidth,
                kNacodeCodeWidth, code ? code : "");
  // Compares with the type's own key, so alternating between two types is still answered from here
  // although nacode_read would read again.
  if (n < 0 || std::strcmp(slot.key, key) != 0) {
    std::memcpy(slot.key, key, sizeof key);
    slot.found = nacode_read(type, code, slot.row) != 0;
    // A description of the full 60 characters ends at offset 14 + 60 = 74, the last byte of the
    // row; setting it makes the returned pointer a proper string.
    slot.row[kNacodeRowLength - 1] = '\0';
  }
  return slot.found ? slot.row + kNacodeDescOffset : "";
}

const char* natype_title(const char* type) {
  Caches& c = Cache();
  if (IsClearType(type)) {
    std::memset(c.titles, 0, sizeof c.titles);
    return "";
  }
  return CachedText(c.titles, &c.scratch_text, type, [type] {
    std::string id = "na_type_" + TypeText(type);
    return std::string(fw::fmsg(id.c_str(), nullptr)).substr(0, kNatypeTitleWidth);
  });
}

const char* natype_format(const char* type) {
  Caches& c = Cache();
  if (IsClearType(type)) {
    std::memset(c.code_pictures, 0, sizeof c.code_pictures);
    return "S10";
  }
  return CachedText(c.code_pictures, &c.scratch_text, type,
                    [type] { return TypePicture(type, kNatypeCodePicOffset, "S10"); });
}

const char* natype_desc_format(const char* type) {
  Caches& c = Cache();
  if (IsClearType(type)) {
    std::memset(c.desc_pictures, 0, sizeof c.desc_pictures);
    return "S60";
  }
  return CachedText(c.desc_pictures, &c.scratch_text, type,
                    [type] { return TypePicture(type, kNatypeDescPicOffset, "S60"); });
}

void narr_cache_reset() {
  // Clears in place and does not create the block. Texts handed out earlier stay addressable but
  // now read as empty.
  if (g_caches) std::memset(g_caches.get(), 0, sizeof(Caches));
}

int nacode_select(const char* type, char* code, char* description) {
  fw::saveapp();
  // Must come after saveapp, since it replaces the current application, and before the browse,
  // which fetches its column headings by message id.
  narr_app_set(type);
  char result[kNacodeRowLength] = {};
  std::snprintf(result, sizeof result, "%-*.*s%-*.*s", 3, 3, type ? type : "", kNacodeCodeWidth,
                kNacodeCodeWidth, code ? code : "");
  int chosen = nacode_browse_build(result, type);
  if (chosen) {
    std::snprintf(code, kNacodeCodeWidth + 1, "%.*s", kNacodeCodeWidth, result + kNacodeCodeOffset);
    if (description) {
      std::snprintf(description, kNacodeDescWidth + 1, "%.*s", kNacodeDescWidth,
                    result + kNacodeDescOffset);
    }
  }
  fw::restapp();
  return chosen;
}

int nacode_browse_build(char* result, const char* type) {
  char name[16];
  std::snprintf(name, sizeof name, "nab%05d.t", fw::uniqueno());
  // The unique number gives each browse its own work file, for example "nab00042.t" for 42.
  const std::string path_text = std::string(work_dd()) + name;
  const char* path = path_text.c_str();
  // Codes of different types may share a text, so the work key admits
  // duplicates.
  fw::dbi_create(path, 1, kWorkRowLength, -1, 1, 0, kNacodeCodeWidth, 0, 0);
  int work = fw::dbi_open(path, fw::kOpenUpdate);
  if (work < 0) {
    fw::fpopmsg("no_workfile", nullptr);
    // Dropped on this path as well, because the create may have left a file behind even though it
    // could not be opened.
    fw::dbi_drop(path, 0);
    return 0;
  }
  bool all_types = IsBlank(type);
  std::string wanted = TypeText(type);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", all_types ? "" : wanted.c_str());
  char row[kNacodeRowLength];
  // Only positions the table at the type, or at its start for a blank type; the answer is ignored
  // because a bare type is shorter than a full key. The 'N' reads then go on in key order.
  file_read(kNacodeTable, kReadSlot, 'D', 1, key, 0, row, 0);
  while (file_read(kNacodeTable, kReadSlot, 'N', 1, key, 0, row, 0) == 1) {
    if (!all_types) {
      int order = std::strncmp(row, wanted.c_str(), 3);
      // The type leads the key, so the first row of a higher type ends the list. Lower types met
      // on the way are skipped.
      if (order > 0) break;
      if (order < 0) continue;
    }
    char work_row[kWorkRowLength] = {};
    std::snprintf(work_row, kNacodeCodeWidth + 1, "%.*s", kNacodeCodeWidth,
                  row + kNacodeCodeOffset);
    std::snprintf(work_row + kWorkTypeOffset, 4, "%.3s", row);
    std::snprintf(work_row + kWorkDescOffset, kNacodeDescWidth + 1, "%.*s", kNacodeDescWidth,
                  row + kNacodeDescOffset);
    fw::dbi_write(work, work_row, kWorkRowLength);
  }

  char work_row[kWorkRowLength] = {};
  int columns = 0;
  fw::BrFormat(++columns, fw::fmsg("code", nullptr), 'S', kNacodeCodeWidth, 0, work_row);
  // The type column is counted only when it is shown, so the description is column 3 with it and
  // column 2 without.
  if (all_types)
    fw::BrFormat(++columns, fw::fmsg("type", nullptr), 'S', 3, 0, work_row + kWorkTypeOffset);
  fw::BrFormat(++columns, fw::fmsg("description", nullptr), 'S', kNacodeDescWidth, 0,
               work_row + kWorkDescOffset);
  fw::BrTitle(natype_title(type));
  char start[kNacodeCodeWidth + 1];
  std::snprintf(start, sizeof start, "%.*s", kNacodeCodeWidth, result + kNacodeCodeOffset);
  int key_pressed = fw::browse(columns, work, start, kNacodeCodeWidth, 1, work_row, kWorkRowLength);
  // Closed before the drop below. The chosen row is not lost, since the browse left it in
  // `work_row`.
  fw::dbi_close(work);
  int answer = 0;
  if (key_pressed == kKeyChoose) {
    // The type comes from the chosen row and not from `type`, which may be blank when every type
    // is listed.
    std::snprintf(result, kNacodeKeyLength + 1, "%-*.*s%-*.*s", 3, 3, work_row + kWorkTypeOffset,
                  kNacodeCodeWidth, kNacodeCodeWidth, work_row);
    std::snprintf(result + kNacodeDescOffset, kNacodeDescWidth + 1, "%-*.*s", kNacodeDescWidth,
                  kNacodeDescWidth, work_row + kWorkDescOffset);
    answer = -1;
  }
  fw::dbi_drop(path, 0);
  return answer;
}

int natype_browse(char* row) {
  fw::saveapp();
  fw::setapp("ce", "narrative_types", 10);
  std::memset(row, 0, kNatypeRowLength);
  fw::BrFormat(1, fw::fmsg("type", nullptr), 'S', 3, 0, row);
  // Bound to the type field like column 1; TitleColumn turns that type into the title shown.
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', kNatypeTitleWidth, 0, row);
  fw::brfmtfld(2, TitleColumn);
  fw::BrFormat(3, fw::fmsg("code_val", nullptr), 'S', 6, 0, row + kNatypeCodePicOffset);
  fw::BrFormat(4, fw::fmsg("desc_val", nullptr), 'S', 6, 0, row + kNatypeDescPicOffset);
  fw::BrFormat(5, fw::fmsg("validate", nullptr), 'S', 1, 0, row + kNatypeFlagOffset);
  char key[kTypeSize + 1] = "";
  int key_pressed =
      fw::browse(5, file_handle(kNatypeTable, kReadSlot), key, kTypeSize, 1, row, kNatypeRowLength);
  fw::restapp();
  return key_pressed == kKeyChoose ? -1 : 0;
}

int natype_number_check(const char* text) {
  const char* t = text ? text : "";
  for (int i = 0; i < 3; ++i) {
    // A terminator is not a digit, so a short text is refused here and the sum below can count on
    // three digits. "080" gives 80 and passes, "081" is refused; characters after the third are
    // not looked at.
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) {
      fw::fpopmsg("three_char_code", nullptr);
      return 0;
    }
  }
  int value = (t[0] - '0') * 100 + (t[1] - '0') * 10 + (t[2] - '0');
  if (value < 1 || value > 80) {
    char limit[4];
    std::snprintf(limit, sizeof limit, "%03d", 80);
    fw::fpopmsg("out_of_range", limit, nullptr);
    return 0;
  }
  return -1;
}

void narr_app_set(const char* type) {
  if (!IsBlank(type)) {
    char application[32];
    std::snprintf(application, sizeof application, "%s_%-*.*s", "narr_codes", 3, 3, type);
    fw::setapp("ce", application, 10);
    // Opening the form only tests whether the type has an application of its own, such as
    // "narr_codes_011". The form is closed at once, and the application stays current for the
    // caller, who has to save and restore the former one.
    if (fw::openform("main_narr") == 0) {
      fw::closform("main_narr");
      return;
    }
  }
  fw::setapp("ce", "narr_codes", 10);
}

char* natype_title_fmt(char* output, const char* type) {
  std::snprintf(output, kNatypeTitleWidth + 1, "%s", natype_title(type));
  return output;
}

int pad_code10(char* buffer) {
  for (int i = 0; i < kNacodeCodeWidth; ++i) {
    // Looks at all ten positions without stopping at the first terminator, so bytes behind it that
    // are not zero stay part of the code: "AB", a zero and "X" become "AB X". The buffer should be
    // zero-filled behind the text.
    if (buffer[i] == '\0') buffer[i] = ' ';
  }
  buffer[kNacodeCodeWidth] = '\0';
  return -1;
}

}  // namespace tp

// Helpers over the data dictionary: lookups, typed values, name checks and
// the dictionary browses.
#include "table/dict_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/base_helpers.h"
#include "foundation/date_helpers.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/text.h"

namespace tp {

namespace {

// The table-of-tables row: where its fields lie.
constexpr int kTtName = 0;
constexpr int kTtNameLength = 21;
constexpr int kTtTypeLetter = 83;
constexpr int kTtDirkey = 84;
constexpr int kTtDirkeyLength = 31;
// The file name begins where the directory key ends: 84 + 31 = 115.
constexpr int kTtFileName = 115;
constexpr int kTtFileNameLength = 21;

// The column row (dbcolumns): key 2 is the table name and the column name.
constexpr int kColTableLength = 20;
constexpr int kColRowLength = 62;
constexpr int kColName = 25;
constexpr int kColNameLength = 21;
// The key is the table name padded to 20 bytes, then 21 bytes of column name, 41 in all. The
// padding must stay, as the column name is found by its place.
constexpr int kColKeyLength = kColTableLength + kColNameLength;

// The key row (dbkeys): key 1 is the table name and the key number.
constexpr int kKeyRowLength = 389;
constexpr int kKeyNo = 20;
constexpr int kKeyNoLength = 4;
constexpr int kKeyName = 24;
// Part i, from 0, lies at 53 + 21 * i. The row has room for 16 parts, 53 + 16 * 21 = 389, of which
// the browse shows the first eight.
constexpr int kKeyPart1 = 53;
constexpr int kKeyPartStep = 21;
constexpr int kKeyBrowseParts = 8;
constexpr int kKeyKeyLength = kColTableLength + kKeyNoLength;

// Longest text that the edit and compare helpers take from a value.
constexpr int kEditTextLength = 200;
constexpr int kDifferTextLength = 1000;

// A null pointer counts as empty. Only trailing spaces go; leading ones are kept and take part in
// comparisons.
std::string Trimmed(const char* s) {
  std::string out = s ? s : "";
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool Blank(const char* s) { return Trimmed(s).empty(); }

// The text of a field of `length` bytes: up to its NUL or its end.
std::string Field(const char* p, int length) {
  // strnlen stops at the field's end, so a field filled to its last byte needs no NUL. A negative
  // length gives an empty text.
  return std::string(p, strnlen(p, static_cast<size_t>(std::max(0, length))));
}

// A text value of a column: `length` bytes up to the NUL; the whole text up
// to its NUL when the length is 0.
std::string TextValue(const void* value, int length) {
  const char* p = static_cast<const char*>(value);
  // Without a length the value must be NUL-terminated, as nothing else bounds the read.
  return length > 0 ? Field(p, length) : std::string(p);
}

// An integer value held in `length` bytes (2, 4 or 8; 0: `fallback`).
long long IntValue(const void* value, int length, int fallback) {
  // Only 2 and 8 are told apart; another length reads 4 bytes. ValueText passes 2 as the fallback
  // for a short, so a short without a length is not read as 4 bytes.
  switch (length > 0 ? length : fallback) {
    case 2: {
      int16_t v;
      // Values lie at whatever byte offset their column has, so they are copied out instead of
      // being read through a typed pointer.
      std::memcpy(&v, value, sizeof v);
      return v;
    }
    case 8: {
      int64_t v;
      std::memcpy(&v, value, sizeof v);
      return v;
    }
    default: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      return v;
    }
  }
}

// A double held in 8 bytes, or a float in 4.
double DoubleValue(const void* value, int length) {
  // Any length other than 4, 0 included, reads 8 bytes.
  if (length == 4) {
    float f;
    std::memcpy(&f, value, sizeof f);
    return f;
  }
  double d;
  std::memcpy(&d, value, sizeof d);
  return d;
}

// The date text of a day number, "/" at the third and sixth places; empty
// for 0 or less.
std::string DateText(long long daynum) {
  // The upper bound is tested before the cast to int below, which would otherwise turn a large
  // number into some other day.
  if (daynum <= 0 || daynum > INT32_MAX) return "";
  char buf[16];
  fw::datconv(buf, static_cast<int>(daynum));
  // Whatever separators datconv used are overwritten, so 31.12.99 would become 31/12/99. The
  // length test keeps index 5 inside the text.
  if (std::strlen(buf) >= 6) buf[2] = buf[5] = '/';
  return buf;
}

std::string TimeText(long long seconds) {
  char buf[16];
  fw::numtim(buf, static_cast<long>(seconds), fw::Get_timfmt());
  return buf;
}

// A number written as text (types 8 and 10); 0 when blank, -1 when it is
// no number.
long long TextNumber(const std::string& text) {
  double v = 0;
  // The -1 makes DateText answer with an empty text instead of the date of some unrelated day.
  if (fw::numchk(text.c_str(), &v, 0) != 0) return -1;
  return static_cast<long long>(v);
}

// "H hours_word M minutes_word S seconds_word" of a duration in seconds.
std::string DurationSeconds(long long total) {
  std::string hw = fw::fmsg("hours_word", nullptr), mw = fw::fmsg("minutes_word", nullptr);
  std::string sw = fw::fmsg("seconds_word", nullptr);
  char buf[160];
  // 3725 seconds give 3725 / 3600 = 1 hour, 125 / 60 = 2 minutes and 3725 % 60 = 5 seconds.
  // Cutting each word to 20 characters keeps the longest result within the buffer.
  std::snprintf(buf, sizeof buf, "%lld %-.20s %lld %-.20s %lld %-.20s", total / 3600, hw.c_str(),
                total % 3600 / 60, mw.c_str(), total % 60, sw.c_str());
  return buf;
}

// "H hours_word M minutes_word" of a duration in minutes.
std::string DurationMinutes(long long total) {
  std::string hw = fw::fmsg("hours_word", nullptr), mw = fw::fmsg("minutes_word", nullptr);
  char buf[120];
  // 135 minutes give 135 / 60 = 2 hours and 135 % 60 = 15 minutes.
  std::snprintf(buf, sizeof buf, "%lld %-.20s %lld %-.20s", total / 60, hw.c_str(), total % 60,
                mw.c_str());
  return buf;
}

// Copies `text` into `out`, cut to `size` characters.
void Put(char* out, std::string_view text, int size) {
  // The buffer must hold size + 1 bytes, since the NUL comes on top of the cut text. A negative
  // size counts as 0 and still writes the NUL. The text must not overlap the buffer, because
  // memcpy is used.
  size_t n = std::min(text.size(), static_cast<size_t>(std::max(0, size)));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Shows message `id` with up to two arguments when `show` is set.
void Show(bool show, const char* id, const char* a = nullptr, const char* b = nullptr) {
  if (show) fw::fpopmsg(id, a, b, nullptr);
}

// The first letter of message `id`.
char FirstLetter(const char* id) { return fw::fmsg(id, nullptr)[0]; }

// A value of a type as text; false for an unknown type.
bool ValueText(const void* value, int type, int length, const char* precision, std::string* out) {
  switch (type) {
    case fw::kTypeText:
    case fw::kTypeText4:
    case fw::kTypeDateText10:
      *out = TextValue(value, length);
      return true;
    // A yes/no value is one byte whatever length the caller gives, so it needs no NUL behind it.
    case fw::kTypeYesNo:
      *out = TextValue(value, 1);
      return true;
    case fw::kTypeLong:
    case fw::kTypeInt:
    case fw::kTypeShort:
      *out = std::to_string(IntValue(value, length, type == fw::kTypeShort ? 2 : 4));
      return true;
    case fw::kTypeDouble: {
      double v = DoubleValue(value, length);
      char buf[400];
      if (!Blank(precision)) {
        // With precision "2" the value 2.5 becomes 2.50. The clamp also protects the buffer: the
        // largest double has 309 digits before the point, which with sign, point and 15 places
        // stays below 400. A blank precision leaves the form to encnum.
        int places = std::clamp(std::atoi(precision), 0, 15);
        std::snprintf(buf, sizeof buf, "%.*f", places, v);
      } else {
        fw::encnum(buf, v);
      }
      *out = buf;
      return true;
    }
    case fw::kTypeDayNumber:
      *out = DateText(IntValue(value, length, 4));
      return true;
    // The column holds a day number written as digits, not a readable date, so it is turned into a
    // number first.
    case fw::kTypeDateText:
      *out = DateText(TextNumber(TextValue(value, length)));
      return true;
    case fw::kTypeTime:
      *out = TimeText(IntValue(value, length, 4));
      return true;
    // A blank text is caught here because TextNumber would make it 0, which would then be shown as
    // a time of day.
    case fw::kTypeTimeText: {
      std::string t = TextValue(value, length);
      *out = Blank(t.c_str()) ? "" : TimeText(TextNumber(t));
      return true;
    }
    case fw::kTypeSeconds:
      *out = DurationSeconds(IntValue(value, length, 4));
      return true;
    case fw::kTypeMinutes:
      *out = DurationMinutes(IntValue(value, length, 4));
      return true;
    // The value is in minutes and TimeText wants seconds: 90 becomes 5400, half past one.
    case fw::kTypeTimeOfDay:
      *out = TimeText(IntValue(value, length, 4) * 60);
      return true;
    default:
      return false;
  }
}

// These are the types whose bytes behind the NUL carry no meaning, so ColumnsDiffer compares them
// as texts. A yes/no value is not among them and is compared by its bytes.
bool IsTextType(int type) {
  return type == fw::kTypeText || type == fw::kTypeText4 || type == fw::kTypeDateText ||
         type == fw::kTypeTimeText || type == fw::kTypeDateText10;
}

int Sign(double d) { return (d > 0) - (d < 0); }

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 127 can be; hence the cast
  // to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Cuts before it pads, so the result has exactly the asked width and the next key part starts at a
// fixed place. "rb_charge" at width 20 gets 11 spaces. The width must not be negative.
std::string Padded(const std::string& s, int width) {
  std::string out = s.substr(0, static_cast<size_t>(width));
  out.append(static_cast<size_t>(width) - out.size(), ' ');
  return out;
}

// The dictionary tables open for one browse, closed again at its end.
class OpenedDictionary {
 public:
  OpenedDictionary() { ok_ = fw::OpenDictionary(h_) == 1; }
  // Runs after a failed open as well, so a browse can return at once when ok() is false.
  ~OpenedDictionary() { fw::CloseDictionary(h_); }
  // A copy would close the same handles a second time.
  OpenedDictionary(const OpenedDictionary&) = delete;
  OpenedDictionary& operator=(const OpenedDictionary&) = delete;
  bool ok() const { return ok_; }
  // Tables are counted from 1, so 1 to 5 are the valid numbers; the index is not checked.
  int handle(int which) const { return h_[which - 1]; }

 private:
  int h_[5] = {-1, -1, -1, -1, -1};
  bool ok_ = false;
};

// The type letters BrowseTables accepts while it runs (the row filter is a
// plain function).
std::string g_browse_letters;

// With no letters set, rows of every type pass. Otherwise the row's one type letter must occur in
// the list.
int AcceptedTableRow(const char* row) {
  return g_browse_letters.empty() || g_browse_letters.find(row[kTtTypeLetter]) != std::string::npos;
}

// The caption of line `i` of a key's columns ("" beyond them).
std::string KeyCaption(const fw::DbKey& key, const fw::DbDescription& desc, int i) {
  if (i >= key.nparts()) return "";
  // A negative part turns into a huge size_t, so the single test below rejects it together with
  // one that is too large.
  size_t c = static_cast<size_t>(key.parts[static_cast<size_t>(i)]);
  if (c >= desc.columns.size()) return "";
  char buf[kKeyColumnCaption + 8];
  // 18 characters of name plus " :" make 20, the width of the display field in key_columns_screen.
  std::snprintf(buf, sizeof buf, "%-18.18s :", desc.columns[c].name.c_str());
  return buf;
}

void FillCaptions(char (*captions)[kKeyColumnCaption], const fw::DbKey& key,
                  const fw::DbDescription& desc) {
  // All lines are filled, with empty texts beyond the key's columns, so that captions of a longer
  // key shown earlier do not remain.
  for (int i = 0; i < kKeyColumnLines; ++i) {
    Put(captions[i], KeyCaption(key, desc, i), kKeyColumnCaption - 1);
  }
}

// The range separator of line `i`.
const char* Separator(const fw::DbKey& key, int i, bool separator) {
  return separator && i < key.nparts() ? "-" : "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookups

int FindTableDef(int dict_handle, const char* file_name, const char* dirkey, char* row) {
  // Walks the rows with the wanted file name and returns 0 or 1, as a second fitting row calls
  // aborterr. The row, when given, must hold kDictTableRowLength bytes and is written only on a
  // match.
  std::string name = file_name ? file_name : "";
  std::string undotted = Trimmed(name.c_str());
  // The dictionary's file names are compared without dots, so "plcash.m" is looked up as
  // "plcashm".
  undotted.erase(std::remove(undotted.begin(), undotted.end(), '.'), undotted.end());
  std::string want_dir = Trimmed(dirkey);
  std::string key = Padded(undotted, kTtFileNameLength);
  key.resize(256, '\0');
  std::string r(static_cast<size_t>(fw::kDictTableRowLength), '\0');
  int found = 0;
  // The walk normally ends with a failed or surplus read that changes the error cell. The caller's
  // status is put back at the end, so the lookup leaves no trace there.
  int saved = *fw::Geterrcode();
  // The first row with the file name (a miss positions before the next
  // row), then the rows after it while they carry the same file name.
  auto read = [&](int mode) {
    return fw::dbi_read(dict_handle, mode, key.data(), 2, 0, r.data(), fw::kDictTableRowLength);
  };
  bool more = read(fw::kReadDirect);
  // Only a missing key leads on to the next row; any other failure ends the lookup with nothing
  // found.
  if (!more && *fw::Geterrcode() == fw::kStatusMissing) more = read(fw::kReadNext);
  for (; more; more = read(fw::kReadNext)) {
    if (Trimmed(Field(r.data() + kTtFileName, kTtFileNameLength).c_str()) != undotted) break;
    char type = r[kTtTypeLetter];
    // Other types under the same file name are passed over, not taken as the end, since a fitting
    // row may still follow.
    if (type != 'S' && type != 'A') continue;
    // An empty directory key accepts any directory; a given one narrows the match and so can avoid
    // the abort below.
    if (!want_dir.empty() &&
        Trimmed(Field(r.data() + kTtDirkey, kTtDirkeyLength).c_str()) != want_dir) {
      continue;
    }
    if (++found > 1) fw::aborterr(("More than 1 table definition for " + name).c_str());
    if (row) std::memcpy(row, r.data(), r.size());
  }
  *fw::Geterrcode() = saved;
  return found;
}

DescriptionPtr DescribeTable(const char* name, const char* routine) {
  // The smart pointer owns the description, so pointers to its columns or keys last only as long
  // as the caller keeps it.
  DescriptionPtr d(fw::db_describe(name));
  if (!d) {
    fw::aborterr(fw::fmsg("db_describe_failed", name ? name : "", routine ? routine : "", nullptr));
  }
  return d;
}

const char* table_description_text(const char* name) {
  // The text is shared by all calls: the next call overwrites it, so a caller who needs it longer
  // must copy it. It holds at most 63 characters and is empty for a table that cannot be
  // described.
  static char text[64];
  DescriptionPtr d(fw::db_describe(name));
  Put(text, d ? d->description : "", sizeof text - 1);
  return text;
}

int OpenDictTable(int which, int mode) {
  const char* part = nullptr;
  switch (which) {
    case kDictTables:
      part = fw::dbtablename();
      break;
    case kDictColumns:
      part = fw::dbcolumnname();
      break;
    case kDictKeys:
      part = fw::dbkeyname();
      break;
    case kDictJoins:
      part = fw::dbjoinname();
      break;
    default:
      // Nothing is opened for an unknown number; the error status is returned in place of a
      // handle.
      return fw::kStatusError;
  }
  std::string path = fw::buildpath("RWDICTDD", part);
  return fw::dbi_open(path.c_str(), mode, 0, 1);
}

bool db_sql_available() {
  fw::DBStmt* stmt = nullptr;
  // Being able to allocate a statement is the whole test; the statement is released at once and
  // nothing is executed.
  if (fw::DBAllocStmt(&stmt) != 0) return false;
  fw::DBFreeResults(stmt);
  return true;
}

// The first key that fits wins, so the order of the keys matters. The result points into the
// description and must not outlive it. With a null routine name a missing key is answered with
// null, otherwise aborterr is called.
const fw::DbKey* PrimaryKeyDef(const fw::DbDescription& desc, const char* routine) {
  for (const fw::DbKey& k : desc.keys) {
    // keykind decides how the flags are read: when set, a key is unique unless marked for
    // duplicates; when not set, it must be marked unique.
    bool primary =
        desc.keykind ? (k.flags & fw::kKeyDuplicates) == 0 : (k.flags & fw::kKeyUnique) != 0;
    if (primary) return &k;
  }
  if (routine) fw::aborterr((std::string("failed to find primary key in ") + routine).c_str());
  return nullptr;
}

// The offset is that of the key's first column, but the length is that of the whole key. Together
// they describe one stretch of the row only when the key's columns lie next to each other in key
// order. Each result pointer may be null.
void PrimaryKeyProperties(const fw::DbDescription& desc, int* offset, int* length,
                          int* column_count) {
  const fw::DbKey* key = PrimaryKeyDef(desc, "PrimaryKeyProperties");
  if (key->parts.empty() || key->parts[0] < 0 ||
      static_cast<size_t>(key->parts[0]) >= desc.columns.size()) {
    fw::aborterr("PrimaryKeyProperties can't find column");
  }
  if (offset) *offset = desc.columns[static_cast<size_t>(key->parts[0])].offset;
  if (length) *length = key->length;
  if (column_count) *column_count = key->nparts();
}

bool KeyHasColumn(const char* column, const fw::DbKey& key, const fw::DbDescription& desc) {
  std::string want = Trimmed(column);
  for (int part : key.parts) {
    if (part >= 0 && static_cast<size_t>(part) < desc.columns.size() &&
        desc.columns[static_cast<size_t>(part)].name == want) {
      return true;
    }
  }
  return false;
}

// Only the searched name is trimmed; the dictionary's names are compared as they are, case
// included. On a miss the results stay untouched, and a found column points into the description.
bool find_column(const fw::DbDescription& desc, const char* name, const fw::DbColumn** column,
                 int* index) {
  std::string want = Trimmed(name);
  for (size_t i = 0; i < desc.columns.size(); ++i) {
    if (desc.columns[i].name != want) continue;
    if (column) *column = &desc.columns[i];
    if (index) *index = static_cast<int>(i);
    return true;
  }
  return false;
}

int longest_column_name(const fw::DbDescription& desc, std::string* name) {
  size_t longest = 0;
  std::string which;
  for (const fw::DbColumn& c : desc.columns) {
    std::string n = Trimmed(c.name.c_str());
    // The strict comparison keeps the first of several equally long names. Without columns the
    // answer is 0 and an empty name.
    if (n.size() > longest) {
      longest = n.size();
      which = n;
    }
  }
  if (name) *name = which;
  return static_cast<int>(longest);
}

int db_display_width(int type, int length) {
  switch (type) {
    case 2:
    case 50:
      return 1;
    case 3:
    case 4:
    case 51:
    case 52:
      return 5;
    case 5:
    case 6:
    case 12:
    case 60:
      return 15;
    case 7:
    case 8:
      return 8;
    default:
      // The remaining types take their own length up to 78, so a text of 200 is shown 78 wide.
      if (type >= 53 && type <= 57) return 8;
      return std::min(length, 78);
  }
}

// ---------------------------------------------------------------------------
// Values

bool DbValToString(char* out, const void* value, int type, int length, const char* precision,
                   int size) {
  std::string text;
  // A null value and an unknown type both give false and an empty text, so the buffer is set in
  // every case. It needs size + 1 bytes.
  bool known = value && ValueText(value, type, length, precision, &text);
  Put(out, known ? text : "", size);
  return known;
}

bool DbValToExternal(char* out, const void* value, int type, int unit_flag, int length,
                     const char* precision, int size, int unknown_flag) {
  bool shown = false;
  if (value && unit_flag == 1) {
    std::string code = Trimmed(TextValue(value, length).c_str());
    std::string text = code.empty() ? "" : period_unit_text(code.c_str());
    // A blank code is a proper value shown as nothing; only a code without a text counts as
    // unknown.
    shown = code.empty() || !text.empty();
    Put(out, text, size);
  } else if (value) {
    std::string text;
    if (ValueText(value, type, length, precision, &text)) {
      // DbValConvert is told no size and can return more than it was given, such as a formatted
      // number, so even a short text gets 64 bytes.
      std::string display(std::max<size_t>(text.size() + 1, 64), '\0');
      shown = DbValConvert(display.data(), text.c_str(), type, 'O');
      Put(out, display.c_str(), size);
    }
  }
  if (!shown) Put(out, unknown_flag == 1 ? fw::fmsg("unknown_value", nullptr) : "", size);
  return shown;
}

// 'I' converts typed text to the stored form, any other letter to the display form. The input is
// copied first, so both pointers may name the same buffer. The output has no size limit here, so
// the caller must provide the room; when the answer is false it has not been written.
bool DbValConvert(char* out, const char* in, int type, char direction) {
  std::string text = in ? in : "";
  bool to_stored = direction == 'I';
  switch (type) {
    case fw::kTypeText:
    case fw::kTypeText4:
    case fw::kTypeTime:
    case fw::kTypeTimeText:
    case fw::kTypeSeconds:
    case fw::kTypeMinutes:
    case fw::kTypeTimeOfDay:
      std::memmove(out, text.c_str(), text.size() + 1);
      return true;
    case fw::kTypeYesNo: {
      // The letters come from the message texts and so follow their language. If the yes word
      // began with "O", a stored Y would be shown as O, and a typed o would be stored as Y.
      char yes = FirstLetter("yes"), no = FirstLetter("no");
      char c = text.empty() ? '\0' : text[0];
      auto same = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) ==
               std::toupper(static_cast<unsigned char>(b));
      };
      if (!to_stored && c == 'Y') text = std::string(1, yes);
      if (!to_stored && c == 'N') text = std::string(1, no);
      if (to_stored && c && same(c, yes)) text = 'Y';
      // When both words begin with the same letter, yes wins; without the second test this line
      // would turn the Y just set into N.
      if (to_stored && c && same(c, no) && !same(c, yes)) text = 'N';
      std::memmove(out, text.c_str(), text.size() + 1);
      return true;
    }
    case fw::kTypeLong:
    case fw::kTypeDouble:
    case fw::kTypeShort:
    case fw::kTypeInt: {
      if (to_stored) {
        double v = 0;
        char error[200];
        if (fw::numval(text.c_str(), &v, error, sizeof error) != 0) {
          field_error_msg(nullptr, error, nullptr, nullptr, kCheckShowText);
          return false;
        }
        // The typed number is written again from its value, so the stored text has encnum's form
        // however it was typed.
        char num[fw::kNumTextSize];
        fw::encnum(num, v);
        std::memmove(out, num, std::strlen(num) + 1);
        return true;
      }
      char buf[64];
      // The number is right-aligned in 40 places, and cut there, before locnfmt changes it in
      // place; the spaces left in front are skipped afterwards.
      std::snprintf(buf, sizeof buf, "%40.40s", text.c_str());
      fw::locnfmt(buf);
      const char* p = buf;
      while (*p == ' ') ++p;
      std::memmove(out, p, std::strlen(p) + 1);
      return true;
    }
    case fw::kTypeDayNumber:
    case fw::kTypeDateText:
    case fw::kTypeDateText10: {
      // A blank date is valid in both directions and stays empty, without the message.
      if (Blank(text.c_str())) {
        out[0] = '\0';
        return true;
      }
      char buf[16];
      int day = to_stored ? fw::valdat(buf, text.c_str()) : fw::fmtdat(buf, text.c_str());
      if (day < 0) {
        fw::fpopmsg("invalid_date", nullptr);
        return false;
      }
      // The stored form is built from the day number and not from the typed text, so different
      // ways to type a day are stored alike. Day 0 gives an empty text.
      std::string result = to_stored ? DateText(day) : std::string(buf);
      std::memmove(out, result.c_str(), result.size() + 1);
      return true;
    }
    default:
      fw::fpopmsg("cannot_valid_dbtype", nullptr);
      return false;
  }
}

// The buffer needs 201 bytes, as up to 200 characters and the NUL are written. Unlike in
// DbValToString the value must not be null, and types outside the list give an empty text and
// false.
bool DbValToEdit(const fw::DbColumn& column, char* out, const void* value, int precision) {
  std::string text;
  switch (column.type) {
    case fw::kTypeText:
      text = TextValue(value, column.length).substr(0, kEditTextLength);
      break;
    case fw::kTypeLong:
    case fw::kTypeInt:
      text = std::to_string(IntValue(value, column.length, 4));
      break;
    case fw::kTypeDouble: {
      char buf[400];
      std::snprintf(buf, sizeof buf, "%.*f", std::clamp(precision, 0, 15),
                    DoubleValue(value, column.length));
      text = buf;
      break;
    }
    case fw::kTypeDayNumber:
    case fw::kTypeDateText:
    case fw::kTypeTime:
      ValueText(value, column.type, column.length, nullptr, &text);
      break;
    case fw::kTypeDateText10: {
      text = TextValue(value, column.length).substr(0, kEditTextLength);
      int day = fw::datchk(text.c_str());
      // A text that gives no day above 0 is kept as it stands, so the user sees and can correct
      // what is stored.
      if (day > 0) text = DateText(day);
      break;
    }
    default:
      out[0] = '\0';
      return false;
  }
  Put(out, text, kEditTextLength);
  return true;
}

// Answers -1, 0 or 1. A type that is not handled gives 0 and so looks the same as equal values.
// Without `exact`, texts are compared regardless of case.
int CompareDbVal(const fw::DbColumn& column, const void* a, const void* b, int precision,
                 bool exact) {
  switch (column.type) {
    case fw::kTypeText:
    case fw::kTypeDateText: {
      if (exact && (column.flags & fw::kColumnTerminated)) {
        return Sign(std::strncmp(static_cast<const char*>(a), static_cast<const char*>(b),
                                 static_cast<size_t>(column.length)));
      }
      std::string x = TextValue(a, column.length), y = TextValue(b, column.length);
      if (!exact) {
        x = Upper(x);
        y = Upper(y);
      }
      return Sign(x.compare(y));
    }
    case fw::kTypeLong:
    case fw::kTypeDayNumber:
    case fw::kTypeTime:
    case fw::kTypeInt: {
      long long x = IntValue(a, column.length, 4), y = IntValue(b, column.length, 4);
      // Comparing instead of subtracting avoids an overflow for values far apart.
      return (x > y) - (x < y);
    }
    case fw::kTypeDouble: {
      double x = DoubleValue(a, column.length), y = DoubleValue(b, column.length);
      // -1 compares the values as stored. Otherwise both are rounded first: at 2 places, 1.001 and
      // 1.004 both become 1.00 and count as equal.
      if (precision != -1) {
        x = fw::veskround(x, precision);
        y = fw::veskround(y, precision);
      }
      return Sign(x - y);
    }
    case fw::kTypeDateText10: {
      // The days are compared, not the spelling. A text that is no date gives a negative number
      // and sorts before the valid ones.
      int x = fw::datchk(TextValue(a, column.length).c_str());
      int y = fw::datchk(TextValue(b, column.length).c_str());
      return (x > y) - (x < y);
    }
    default:
      return 0;
  }
}

bool CheckDbValue(const fw::DbColumn& column, const char* text, bool show) {
  std::string t = text ? text : "";
  double v = 0;
  switch (column.type) {
    case fw::kTypeText:
      if (fw::clplen(t.c_str()) <= column.length) return true;
      Show(show, "too_many_characters");
      return false;
    case fw::kTypeLong:
    case fw::kTypeInt:
      if (fw::numchk(t.c_str(), &v, 0) == 0) return true;
      Show(show, "too_many_dec");
      return false;
    case fw::kTypeDouble: {
      char error[200];
      if (fw::numval(t.c_str(), &v, error, sizeof error) == 0) return true;
      if (show) field_error_msg(nullptr, error, nullptr, nullptr, kCheckShowText);
      return false;
    }
    case fw::kTypeDayNumber:
    case fw::kTypeDateText:
    case fw::kTypeDateText10:
      // Only the first eight characters are checked, and a result of 0 passes as well as a real
      // day.
      if (fw::datchk(t.substr(0, 8).c_str()) >= 0) return true;
      Show(show, "invalid_date");
      return false;
    default:
      Show(show, "cannot_valid_dbtype");
      return false;
  }
}

bool RecordsDiffer(const fw::DbDescription& desc, int index, const char* a, const char* b) {
  if (index >= 0) {
    // An index beyond the columns answers "no difference" instead of reading outside the
    // description.
    if (static_cast<size_t>(index) >= desc.columns.size()) return false;
    const fw::DbColumn& c = desc.columns[static_cast<size_t>(index)];
    return ColumnsDiffer(c, a + c.offset, b + c.offset);
  }
  // Equal bytes settle the common case quickly. Unequal bytes prove nothing yet, as they may lie
  // between columns or behind the NUL of a text, so the columns are then compared one by one.
  if (std::memcmp(a, b, static_cast<size_t>(desc.reclen)) == 0) return false;
  for (const fw::DbColumn& c : desc.columns) {
    if (ColumnsDiffer(c, a + c.offset, b + c.offset)) return true;
  }
  return false;
}

bool ColumnsDiffer(const fw::DbColumn& column, const void* a, const void* b) {
  size_t n = static_cast<size_t>(std::max(0, column.length));
  if (std::memcmp(a, b, n) == 0) return false;
  if (!IsTextType(column.type)) return true;
  // For a long text without the terminated flag the unequal bytes already decide; up to 1000 bytes
  // the texts are compared.
  if (!(column.flags & fw::kColumnTerminated) && column.length > kDifferTextLength) return true;
  // "AB" followed by different leftovers behind the NUL is the same value, while "AB" and "AB "
  // differ, since trailing spaces are not trimmed here.
  return TextValue(a, column.length) != TextValue(b, column.length);
}

bool rb_unit_column(const char* table, const char* column) {
  struct UnitColumn {
    const char* table;
    const char* column;
  };
  static constexpr UnitColumn kUnitColumns[] = {
      {"rb_price_category", "allow_period_unit"}, {"rb_allowed_usage", "average_period_unit"},
      {"rb_equipment", "buy_period_unit"},        {"rb_equipment", "price_unit"},
      {"rb_charge", "charge_lag_unit"},           {"rb_charge", "charge_term_unit"},
      {"rb_charge", "invoice_lag_unit"},          {"rb_charge", "price_period_unit"},
      {"rb_charge", "charge_period_unit"},        {"rb_meter_card", "charge_period_unit"},
      {"rb_contract", "effective_unit"},          {"rb_contract", "renewal_notice_unit"},
      {"rb_contract", "renewal_term_unit"},       {"rb_inv_def", "frequency_unit"},
      {"rb_usage_type", "tolerance_unit"},        {"rb_component", "warranty_term_unit"},
      {"rb_model", "warranty_term_unit"},         {"rb_system", "warranty_term_unit"},
  };
  std::string t = Trimmed(table), c = Trimmed(column);
  // Most names can be turned away by their prefix before the list is searched. The list needs no
  // order, but its names must match exactly, case included.
  if (t.rfind("rb_", 0) != 0) return false;
  return std::any_of(std::begin(kUnitColumns), std::end(kUnitColumns),
                     [&](const UnitColumn& u) { return t == u.table && c == u.column; });
}

// ---------------------------------------------------------------------------
// Checks of typed names

bool CheckTable(const char* name, const char* letters, bool show, DescriptionPtr* desc) {
  // Cleared before any check, so the caller holds a description only after a true answer.
  if (desc) desc->reset();
  std::string n = Trimmed(name);
  if (n.empty()) {
    Show(show, "table_blank");
    return false;
  }
  DescriptionPtr d(fw::db_describe(n.c_str()));
  if (!d) {
    Show(show, "table_missing", n.c_str());
    return false;
  }
  std::string accepted = letters ? letters : "";
  if (!accepted.empty() && accepted.find(d->type_letter) == std::string::npos) {
    Show(show, "invalid_table_type", n.c_str());
    return false;
  }
  // Ownership passes to the caller; when no pointer was given, the description is freed on return.
  if (desc) *desc = std::move(d);
  return true;
}

bool check_table_opt(const char* name, const char* letters, bool show, bool blank_answer) {
  if (Blank(name)) {
    // The message appears only where blank is refused; an optional field passes blank_answer as
    // true and stays quiet.
    if (!blank_answer) Show(show, "table_blank");
    return blank_answer;
  }
  return CheckTable(name, letters, show, nullptr);
}

bool CheckColumn(const fw::DbDescription& desc, const char* column, char letter, bool show,
                 const fw::DbColumn** found, int* index) {
  std::string name = Trimmed(column);
  const fw::DbColumn* c = nullptr;
  int i = -1;
  if (!find_column(desc, name.c_str(), &c, &i)) {
    Show(show, "column_missing", name.c_str(), desc.name.c_str());
    return false;
  }
  bool fits = false;
  switch (letter) {
    case ' ':
    case '\0':
      fits = true;
      break;
    case 'E':
      // 'E' accepts these three types in addition to everything 'A' accepts, hence the fall into
      // the next case and the "fits ||" there. A letter not listed fits no column and ends in the
      // type message.
      fits = c->type == fw::kTypeDateText || c->type == fw::kTypeTime || c->type == fw::kTypeInt;
      [[fallthrough]];
    case 'A':
      fits = fits || c->type == fw::kTypeText || c->type == fw::kTypeLong ||
             c->type == fw::kTypeDouble || c->type == fw::kTypeDayNumber ||
             c->type == fw::kTypeDateText10;
      break;
    default:
      break;
  }
  if (!fits) {
    Show(show, "invalid_column_type", name.c_str(), desc.name.c_str());
    return false;
  }
  if (found) *found = c;
  if (index) *index = i;
  return true;
}

bool check_column_opt(const char* column, const char* table, char letter, const char* letters,
                      bool show, bool blank_answer) {
  DescriptionPtr desc;
  // The table is checked before the blank column, so a wrong table is reported even when the
  // column may be left empty.
  if (!CheckTable(table, letters, show, &desc)) return false;
  if (Blank(column)) {
    if (!blank_answer) Show(show, "column_blank");
    return blank_answer;
  }
  return CheckColumn(*desc, column, letter, show, nullptr, nullptr);
}

bool check_key_number(const char* number, const char* table, const char* letters, bool show) {
  DescriptionPtr desc;
  if (!CheckTable(table, letters, show, &desc)) return false;
  double n = 0;
  // 0 is accepted besides the keys counted from 1: a table with three keys takes 0 to 3.
  if (fw::numchk(number ? number : "", &n, 0) == 0 && n >= 0 &&
      n <= static_cast<double>(desc->keys.size())) {
    return true;
  }
  Show(show, "keyno_missing", number ? number : "", Trimmed(table).c_str());
  return false;
}

// ---------------------------------------------------------------------------
// Screens and browses

int key_columns_screen(char (*captions)[kKeyColumnCaption], int* field_count, const fw::DbKey& key,
                       const fw::DbDescription& desc, bool separator) {
  // Each line adds two fields, so a count of 4 on entry gives the first line fields 5 and 6. The
  // screen receives pointers into `captions`, which is why the array belongs to the caller.
  FillCaptions(captions, key, desc);
  for (int i = 0; i < kKeyColumnLines; ++i) {
    // Display fields are never written, so the separator texts can be shared.
    char* sep = const_cast<char*>(Separator(key, i, separator));
    fw::AccessScreen(fw::kAccessDisplay, nullptr, "S20", ++*field_count, "key_column_name", i + 1,
                     20, captions[i], 0, 0);
    fw::AccessScreen(fw::kAccessDisplay, nullptr, "S1", ++*field_count, "range_separator", i + 1, 1,
                     sep, 0, 0);
  }
  return *field_count;
}

void key_columns_put(const char* form, char (*captions)[kKeyColumnCaption], const fw::DbKey& key,
                     const fw::DbDescription& desc, bool separator) {
  // Puts the texts for another key into fields laid out by key_columns_screen; the unused lines
  // receive empty texts, which wipe the previous key's.
  FillCaptions(captions, key, desc);
  for (int i = 0; i < kKeyColumnLines; ++i) {
    fw::putarray(form, "key_column_name", i + 1, captions[i]);
    fw::putarray(form, "range_separator", i + 1, Separator(key, i, separator));
  }
}

bool BrowseTables(char* name, const char* letters) {
  OpenedDictionary dict;
  if (!dict.ok()) return false;
  char row[fw::kDictTableRowLength] = {};
  char key[kTtNameLength + 1] = {};
  Put(key, Trimmed(name), kTtNameLength);
  // The filter reads this global during the browse, so it must be set before and cleared after. A
  // second BrowseTables started meanwhile would replace the letters of the first.
  g_browse_letters = letters ? letters : "";
  // The formats point into `row`, into which the browse reads, so the row must live until the
  // browse has returned.
  fw::BrFormat(1, fw::fmsg("table_name", nullptr), 'S', 20, 0, row + kTtName);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 60, 0, row + 21);
  fw::BrTitle(fw::fmsg("browse_tables_title", nullptr));
  fw::BrSelrec(AcceptedTableRow);
  int k = fw::browse(2, dict.handle(kDictTables), key, kTtNameLength, 1, row, sizeof row);
  g_browse_letters.clear();
  // Only the result 9 is taken as a choice; with any other the caller's name stays as it was.
  if (k != 9) return false;
  Put(name, Trimmed(Field(row + kTtName, kTtNameLength).c_str()), fw::kDictNameLength);
  return true;
}

bool BrowseColumns(char* column, const char* table) {
  OpenedDictionary dict;
  if (!dict.ok()) return false;
  std::string t = Trimmed(table);
  std::string low = Padded(t, kColTableLength);
  // The range covers exactly the keys that begin with the padded table name. Thanks to the
  // padding, "rb_charge" does not take in the columns of a table whose longer name merely starts
  // with it.
  std::string high = low + fw::HighChar(kColNameLength);
  char row[kColRowLength] = {};
  char key[kColKeyLength + 1] = {};
  // The column already typed is part of the start key, while the range still spans the whole
  // table.
  Put(key, low + Trimmed(column), kColKeyLength);
  fw::BrFormat(1, fw::fmsg("column_name", nullptr), 'S', 20, 0, row + kColName);
  fw::BrTitle(fw::fmsg("browse_columns_title", t.c_str(), nullptr));
  fw::brrange(low.c_str(), high.c_str());
  int k = fw::browse(1, dict.handle(kDictColumns), key, kColKeyLength, 2, row, sizeof row);
  if (k != 9) return false;
  Put(column, Trimmed(Field(row + kColName, kColNameLength).c_str()), fw::kDictNameLength);
  return true;
}

bool BrowseKeys(char* number, const char* table, const char* title) {
  OpenedDictionary dict;
  if (!dict.ok()) return false;
  std::string t = Trimmed(table);
  std::string low = Padded(t, kColTableLength);
  std::string high = low + fw::HighChar(kKeyNoLength);
  char row[kKeyRowLength] = {};
  char key[kKeyKeyLength + 1] = {};
  Put(key, low, kKeyKeyLength);
  fw::BrFormat(1, fw::fmsg("key_name", nullptr), 'S', 20, 0, row + kKeyName);
  fw::BrFormat(2, fw::fmsg("key_number", nullptr), 'S', 4, 0, row + kKeyNo);
  // These eight formats follow the two fixed ones as numbers 3 to 10, which makes up the count
  // given to the browse. The third part, for example, is read at 53 + 2 * 21 = 95.
  for (int i = 0; i < kKeyBrowseParts; ++i) {
    std::string heading = "part_" + std::to_string(i + 1);
    fw::BrFormat(3 + i, fw::fmsg(heading.c_str(), nullptr), 'S', 20, 0,
                 row + kKeyPart1 + i * kKeyPartStep);
  }
  fw::BrTitle(fw::fmsg(title ? title : "browse_keys_title", t.c_str(), nullptr));
  fw::brrange(low.c_str(), high.c_str());
  int k = fw::browse(2 + kKeyBrowseParts, dict.handle(kDictKeys), key, kKeyKeyLength, 1, row,
                     sizeof row);
  if (k != 9) return false;
  int n = std::atoi(Field(row + kKeyNo, kKeyNoLength).c_str());
  // The buffer needs 5 bytes: the key number has four characters in the dictionary, plus the NUL.
  // Going through atoi drops padding and leading zeros.
  std::snprintf(number, 5, "%d", n);
  return true;
}

}  // namespace tp

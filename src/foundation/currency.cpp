/*
 * Builds currency conversions and applies them: cur_conv_build finds the decimals, rates and
 * operators for a target and a source currency, directly or through a cross currency, and
 * cur_convert works an amount through the resulting record. The tables come in two schemes, chosen
 * by Newer(); CurrEntry, TypeEntry, PairLookup, OpRow and FindPairRow hide the difference by
 * answering in the older row layout. FindRate then reads the rate, with SearchBack falling back to
 * an earlier one. Lookups go through one-entry caches tagged with company and scheme, and
 * CompanyTables points the shared read slot at another company for the length of a call.
 */
#include "foundation/currency.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Function keys: F1 abandons, F9 accepts.
constexpr int kKeyF1 = 1;
constexpr int kKeyF9 = 9;

// Slot through which the unit reads its tables.
constexpr int kReadSlot = 1;

// Row lengths of the tables read here.
constexpr int kCerateRowLength = 29;
constexpr int kCecupaiRowLength = 27;

// ---------------------------------------------------------------------------
// Texts

// The text at `p` up to its NUL, at most `width` bytes, trailing blanks
// removed.
std::string Field(const char* p, size_t width) {
  // strnlen keeps the read inside a fixed column that is filled to its end without a NUL. Blanks
  // go at the end only, so codes from padded rows compare equal to typed ones.
  std::string s(p, strnlen(p, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The first `width` characters of `text` (null: empty), trailing blanks
// removed: a currency code (3) or a currency type (2) as the tables key it.
std::string Code(const char* text, size_t width = 3) {
  return text != nullptr ? Field(text, width) : std::string();
}

// `text` left-justified in exactly `width` characters.
std::string Pad(const std::string& text, size_t width) {
  // Cuts and fills in one go: "GB" under width 3 gives "GB " and "GBPX" gives "GBP". Key parts
  // rely on this, since each must start at a fixed offset whatever its text.
  std::string s = text.substr(0, std::min(text.size(), width));
  s.resize(width, ' ');
  return s;
}

// Copies `text` into a fixed buffer of `size` bytes, NUL-terminated.
void Put(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  // A text that does not fit is cut to size - 1 bytes, and the cleared buffer supplies the NUL and
  // zeroes the rest. `size` must be at least 1.
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

std::string TwoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// The inverse as the fill of a pair's operator: "/" for "*", "*" otherwise.
const char* InverseOfStar(const char* op) { return op != nullptr && op[0] == '*' ? "/" : "*"; }

bool IsOp(const char* op) {
  return op != nullptr && (std::strcmp(op, "*") == 0 || std::strcmp(op, "/") == 0);
}

// Pair key "%-3.3s%02d%-3.3s%-2.2s".
std::string PairKey(const std::string& a, int yy, const std::string& b, const std::string& type) {
  // The parts take 3, 2, 3 and 2 characters, 10 in all: "GBP", 5, "USD" and "AV" give
  // "GBP05USDAV". SearchBack and FindRate cut keys at these offsets, so the widths cannot change
  // here alone.
  return Pad(a, 3) + TwoDigits(yy) + Pad(b, 3) + Pad(type, 2);
}

// Older-layout keys of a currency row and of a currency-type row.
std::string CurrencyRowKey(const std::string& code) { return "     " + Pad(code, 3) + "  "; }
// Both row keys are 10 characters long like a pair key, with blanks in the places they do not use:
// "GBP" becomes five blanks, "GBP" and two blanks, and type "AV" becomes eight blanks and "AV".
std::string TypeRowKey(const std::string& type) { return "        " + Pad(type, 2); }

// ---------------------------------------------------------------------------
// Tables of the current or of another company

// The company whose tables the read slots hold during a call ("" for the
// current company), and whether opening them failed (then nothing is read:
// the current company's tables must not answer for another company).
std::string g_company;
bool g_company_failed = false;

bool Newer() { return using_da0848() != 0; }

// Reads the row with key `key` by key index `key_index` through the read
// slot. True when found.
bool ReadKey(int table, int key_index, const std::string& key, void* row) {
  // After a failed open of another company's tables each lookup reports nothing found, rather than
  // reading whatever the slot still holds.
  if (g_company_failed) return false;
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  return file_read(table, kReadSlot, 'D', key_index, k, 0, row, 0) == 1;
}

// Positions by `key` (key index `key_index`) and reads the row after
// (`mode` 'N') or before ('P') the position into `row`; `key` receives the
// key reached. True when a row was read.
bool ReadNear(int table, int key_index, char* key, char mode, void* row) {
  if (g_company_failed) return false;
  // The result of the positioning is not needed: an exact hit is welcome but not expected, and the
  // read that follows goes from the position to the neighbouring row.
  file_findkey(table, kReadSlot, 'D', key_index, key);
  return file_read(table, kReadSlot, mode, key_index, key, 0, row, 0) == 1;
}

// Reads the next row in the current key order.
bool ReadNext(int table, int key_index, char* key, void* row) {
  if (g_company_failed) return false;
  return file_read(table, kReadSlot, 'N', key_index, key, 0, row, 0) == 1;
}

// The tables of the active scheme and "cerate.m".
std::vector<int> SchemeTables() {
  if (Newer()) return {kCecucodTable, kCecutypTable, kCecuopTable, kCecupaiTable, kCerateTable};
  return {kCencurTable, kCencureTable, kCerateTable};
}

// Opens the currency tables of `company` into the read slots for one call
// and closes them again at its end. An empty company changes nothing.
class CompanyTables {
 public:
  // The company becomes visible to the lookups through g_company, which also enters the cache tag,
  // so rows of two companies are kept apart. The object must be made before the first lookup and
  // live until the last one; the previous company comes back when it goes out of scope.
  explicit CompanyTables(const char* company) {
    if (company == nullptr || company[0] == '\0') return;
    active_ = true;
    saved_company_ = g_company;
    saved_failed_ = g_company_failed;
    g_company = company;
    g_company_failed = false;
    for (int table : SchemeTables()) {
      // The loop goes on after a failure, and one failed table is enough to stop all reads for the
      // call. The destructor closes the whole list either way.
      if (file_open_company(company, table, kReadSlot, 0) < 0) g_company_failed = true;
    }
  }
  ~CompanyTables() {
    if (!active_) return;
    // The error cell is kept across the closes, so the caller sees the status of the work done and
    // not that of the last file_close.
    const int status = *fw::Geterrcode();
    for (int table : SchemeTables()) file_close(table, kReadSlot);
    g_company = saved_company_;
    g_company_failed = saved_failed_;
    *fw::Geterrcode() = status;
  }
  CompanyTables(const CompanyTables&) = delete;
  CompanyTables& operator=(const CompanyTables&) = delete;

 private:
  bool active_ = false;
  std::string saved_company_;
  bool saved_failed_ = false;
};

// ---------------------------------------------------------------------------
// Caches

// The tag of a cache entry: the company whose tables answered and the scheme.
std::string Tag() { return g_company + (Newer() ? "|N" : "|O"); }

// The caches are forgotten when the run ends.
void RegisterClear() { fw::onfinish(1, cur_cache_clear); }

// A cache of one row. `tag` and `code` say what was asked and `found` whether a row answered, so a
// missing code is remembered too and not read a second time. In both schemes `row` has the older
// layout.
struct RowEntry {
  bool valid = false;
  std::string tag;
  std::string code;
  bool found = false;
  cencur_row row{};
};

// Pair settings, as "cecupai.m" or "cencure.m" hold them.
struct PairSettings {
  // An empty `cross` means the pair has no cross currency. `cross_from` and `fixed_from` are day
  // numbers from which the cross currency and the fixed mark count; before that day the pair is
  // treated as direct and not fixed.
  int digits = 0;
  std::string cross;
  int cross_from = 0;
  std::string fixed;
  int fixed_from = 0;
  std::string flag;
};

struct PairEntry {
  bool valid = false;
  std::string tag;
  std::string a, b;
  bool found = false;
  PairSettings settings;
};

// Unlike PairEntry, which answers for both orders of its codes, this entry belongs to (a, b) in
// that order, because swapping the currencies turns the operator round.
struct OpEntry {
  bool valid = false;
  std::string tag;
  std::string a, b;
  bool found = false;
  std::string op;
};

RowEntry g_curr;
RowEntry g_type;
PairEntry g_pair;
OpEntry g_op_row;
OpEntry g_op_text;
cur_conv g_last{};
cur_rate_rec g_rate{};

// The currency row of `code` (older layout), through the cache.
const RowEntry& CurrEntry(const std::string& code) {
  const std::string tag = Tag();
  // The result refers to the single module entry, so a call for another code changes it under the
  // caller. Take out what is needed before looking up a second currency, as cur_conv_build does
  // with the decimals.
  if (g_curr.valid && g_curr.tag == tag && g_curr.code == code) return g_curr;
  RegisterClear();
  g_curr = RowEntry{};
  g_curr.valid = true;
  g_curr.tag = tag;
  g_curr.code = code;
  if (code.empty()) return g_curr;
  if (Newer()) {
    cecucod_row n{};
    if (ReadKey(kCecucodTable, 1, code, &n)) {
      cur_code_display(&n, &g_curr.row);
      g_curr.found = true;
    }
  } else {
    cencur_row r{};
    // Key index 2 puts the currency in front of the row key, so "GBP" is searched as "GBP"
    // followed by its 10-character currency-row key. That picks the currency's own row from among
    // the pair rows that share the currency.
    if (ReadKey(kCencurTable, 2, Pad(code, 3) + CurrencyRowKey(code), &r)) {
      g_curr.row = r;
      g_curr.found = true;
    }
  }
  return g_curr;
}

// The currency-type row of `type` (older layout), through the cache.
const RowEntry& TypeEntry(const std::string& type) {
  const std::string tag = Tag();
  if (g_type.valid && g_type.tag == tag && g_type.code == type) return g_type;
  RegisterClear();
  g_type = RowEntry{};
  g_type.valid = true;
  g_type.tag = tag;
  g_type.code = type;
  if (type.empty()) return g_type;
  if (Newer()) {
    cecutyp_row n{};
    if (ReadKey(kCecutypTable, 1, type, &n)) {
      // The newer type row is rewritten into the older layout, so callers read the description and
      // the rate basis from the same fields in both schemes.
      Put(g_type.row.key, sizeof g_type.row.key, TypeRowKey(type));
      Put(g_type.row.type_desc, sizeof g_type.row.type_desc, Field(n.desc, sizeof n.desc));
      Put(g_type.row.basis, sizeof g_type.row.basis, Field(n.basis, sizeof n.basis));
      g_type.found = true;
    }
  } else {
    cencur_row r{};
    if (ReadKey(kCencurTable, 3, Pad(type, 2) + TypeRowKey(type), &r)) {
      g_type.row = r;
      g_type.found = true;
    }
  }
  return g_type;
}

int32_t LoadInt(const char* p) {
  // Integers in the packed rows may start at odd offsets, such as 7 and 15, so they are copied out
  // bytewise instead of being read through a cast pointer.
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Records of "cecuop.m" and "cecupai.m" as a ROWKEY extension definition
// hands them out: the two codes as texts, then the columns.
#pragma pack(push, 1)
struct CecuopRecord {
  // The packing matters: CecupaiRecord adds up to 4 + 4 + 4 + 4 + 4 + 2 + 4 + 2 = 28 bytes.
  // Natural alignment would pad after `fixed` and at the end, and the columns would no longer fall
  // where the table layer puts them.
  char a[4];
  char b[4];
  char op[2];
};
struct CecupaiRecord {
  char a[4];
  char b[4];
  std::int32_t digits;
  char cross[4];
  std::int32_t cross_from;
  char fixed[2];
  std::int32_t fixed_from;
  char flag[2];
};
#pragma pack(pop)
static_assert(sizeof(CecupaiRecord) == 28);

// True when the table layer reads `table` through a ROWKEY definition: its
// reads then give the record above instead of the disk row.
bool ThroughRowkey(int table) {
  const FxContext* fx = file_fx(table);
  return fx != nullptr && fx->rowkey != 0;
}

// The operator of an operator row read into `row` (a disk row, or a record
// under a ROWKEY definition), and its second currency.
std::string OperatorOf(const char* row, bool rowkey) {
  // A record keeps each code in 4 bytes, which puts the operator at 8; the disk row has 3-byte
  // codes and the operator at 7. Callers must therefore pass the ThroughRowkey answer for the
  // table that was read.
  return rowkey ? Field(row + 8, 2) : Field(row + 7, 2);
}
std::string SecondCodeOf(const char* row, bool rowkey) {
  return rowkey ? Field(row + 4, 3) : Field(row + 3, 3);
}

// Settings from a "cecupai.m" row.
PairSettings SettingsOfCecupai(const char* row) {
  PairSettings s;
  s.digits = LoadInt(row + 7);
  s.cross = Field(row + 11, 4);
  s.cross_from = LoadInt(row + 15);
  s.fixed = Field(row + 19, 2);
  s.fixed_from = LoadInt(row + 21);
  s.flag = Field(row + 25, 2);
  return s;
}

// Settings from a "cencure.m" row.
PairSettings SettingsOfCencure(const char* row) {
  PairSettings s;
  // The columns are those of SettingsOfCecupai, each 11 bytes further on, behind the 11-byte key
  // of the currency row that leads this row. A change in one reader must be matched in the other.
  s.digits = LoadInt(row + 18);
  s.cross = Field(row + 22, 4);
  s.cross_from = LoadInt(row + 26);
  s.fixed = Field(row + 30, 2);
  s.fixed_from = LoadInt(row + 32);
  s.flag = Field(row + 36, 2);
  return s;
}

// Settings a currency row without its "cencure.m" row reads with.
PairSettings MissingCencureSettings() {
  PairSettings s;
  s.fixed = "N";
  s.flag = "N";
  return s;
}

// The settings of a pair of one currency with itself: digits 1, fixed "Y"
// from 01/01/90, pair flag "Y".
PairSettings DefaultSettings() {
  PairSettings s;
  s.digits = 1;
  s.fixed = "Y";
  s.fixed_from = fw::datchk("01/01/90");
  s.flag = "Y";
  return s;
}

// The pair settings of (a, b) exactly in that order.
bool ReadPairSettings(const std::string& a, const std::string& b, PairSettings* out) {
  if (Newer()) {
    if (ThroughRowkey(kCecupaiTable)) {
      // The record goes into its own type because it is one byte longer than the disk row and its
      // columns lie elsewhere.
      CecupaiRecord r{};
      if (!ReadKey(kCecupaiTable, 1, Pad(a, 3) + Pad(b, 3), &r)) return false;
      out->digits = r.digits;
      out->cross = Field(r.cross, sizeof r.cross);
      out->cross_from = r.cross_from;
      out->fixed = Field(r.fixed, sizeof r.fixed);
      out->fixed_from = r.fixed_from;
      out->flag = Field(r.flag, sizeof r.flag);
      return true;
    }
    char row[kCecupaiRowLength] = {};
    if (!ReadKey(kCecupaiTable, 1, Pad(a, 3) + Pad(b, 3), row)) return false;
    *out = SettingsOfCecupai(row);
    return true;
  }
  char ext[kCencureRowLength] = {};
  if (!ReadKey(kCencureTable, 2, Pad(a, 3) + Pad(b, 3), ext)) return false;
  // The settings belong to a currency row: it must exist.
  cencur_row row{};
  // The first 11 bytes of the settings row are the key of the pair row they belong to. A settings
  // row whose pair row is gone counts as not found, and `out` is left alone.
  if (!ReadKey(kCencurTable, 1, Field(ext, 11), &row)) return false;
  *out = SettingsOfCencure(ext);
  return true;
}

// The pair settings of (a, b), found in either order, through the cache.
const PairEntry& PairLookup(const std::string& a, const std::string& b) {
  const std::string tag = Tag();
  if (g_pair.valid && g_pair.tag == tag &&
      ((g_pair.a == a && g_pair.b == b) || (g_pair.a == b && g_pair.b == a))) {
    return g_pair;
  }
  RegisterClear();
  g_pair = PairEntry{};
  g_pair.valid = true;
  g_pair.tag = tag;
  g_pair.a = a;
  g_pair.b = b;
  if (!a.empty() && !b.empty()) {
    g_pair.found =
        ReadPairSettings(a, b, &g_pair.settings) || ReadPairSettings(b, a, &g_pair.settings);
  }
  return g_pair;
}

// The operator row of the pair (a, b) in that order, through the cache.
const OpEntry& OpRow(const std::string& a, const std::string& b) {
  const std::string tag = Tag();
  if (g_op_row.valid && g_op_row.tag == tag && g_op_row.a == a && g_op_row.b == b) return g_op_row;
  RegisterClear();
  g_op_row = OpEntry{};
  g_op_row.valid = true;
  g_op_row.tag = tag;
  g_op_row.a = a;
  g_op_row.b = b;
  if (a.empty() || b.empty()) return g_op_row;
  if (Newer()) {
    char row[sizeof(CecuopRecord)] = {};
    if (ReadKey(kCecuopTable, 1, Pad(a, 3) + Pad(b, 3), row)) {
      g_op_row.found = true;
      g_op_row.op = OperatorOf(row, ThroughRowkey(kCecuopTable));
    }
  } else if (using_da0659()) {
    // The pair's settings row names the pair row whose operator counts.
    char ext[kCencureRowLength] = {};
    cencur_row row{};
    if (ReadKey(kCencureTable, 2, Pad(a, 3) + Pad(b, 3), ext) &&
        ReadKey(kCencurTable, 1, Field(ext, 11), &row)) {
      g_op_row.found = true;
      g_op_row.op = Field(row.op, sizeof row.op);
    }
  } else {
    // The first pair row from currency b whose to currency is a.
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", Pad(b, 3).c_str());
    cencur_row row{};
    bool more = ReadNear(kCencurTable, 2, key, 'N', &row);
    // Index 2 starts with the second currency, so the rows of b lie together and the walk ends
    // when that currency changes. The currency's own row is among them, but its first three
    // characters are blank and cannot equal a non-empty a.
    while (more && Field(row.key + 5, 3) == b) {
      if (Field(row.key, 3) == a) {
        g_op_row.found = true;
        g_op_row.op = Field(row.op, sizeof row.op);
        break;
      }
      more = ReadNext(kCencurTable, 2, key, &row);
    }
  }
  return g_op_row;
}

// ---------------------------------------------------------------------------
// Pair rows and rates

// A pair row found for (A, B, year, type), in the older layout.
struct PairRow {
  // `key` is in the order in which the row was found, and `reversed` tells that this is (B, A) and
  // not the (A, B) asked for. The caller must then turn the operator round; the rate itself is
  // used as it stands.
  std::string key;  // the 10-character pair key of the row as found
  bool reversed = false;
  cencur_row row{};
  PairSettings settings;
};

bool CrossApplies(const PairSettings& s, int day) {
  // The starting day itself counts: with cross_from equal to `day` the conversion already goes
  // through the cross currency.
  return !s.cross.empty() && s.cross_from <= day;
}

// True when "cerate.m" holds a rate whose first 10 characters are `k`.
bool RateRowExists(const std::string& k) {
  char row[kCerateRowLength] = {};
  // A rate without day or period is hit by the plain key. Dated and periodic rates have longer
  // keys that begin with `k`, so the second read takes the next row and checks that its first 10
  // characters are still `k`.
  if (ReadKey(kCerateTable, 1, k, row)) return true;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", k.c_str());
  return ReadNear(kCerateTable, 1, key, 'N', row) && std::string(row, 10) == k;
}

// Finds the pair row of (a, b) for year `yy` and type `type`. `status` is
// the caller's failure number for a missing pair (3, 5 or 7); the result is
// 0 when found, else the failure number.
int FindPairRow(const std::string& a, const std::string& b, int yy, const std::string& type,
                int day, int status, PairRow* out) {
  *out = PairRow{};
  if (!Newer()) {
    const bool with_ext = using_da0659() != 0;
    for (int pass = 0; pass < 2; ++pass) {
      const std::string key = pass == 0 ? PairKey(a, yy, b, type) : PairKey(b, yy, a, type);
      // The order asked for is tried first, so a (a, b) row wins when both exist. The reversed row
      // is reached only after this miss.
      if (!ReadKey(kCencurTable, 1, key, &out->row)) continue;
      out->key = key;
      out->reversed = pass == 1;
      if (with_ext) {
        char ext[kCencureRowLength] = {};
        out->settings =
            ReadKey(kCencureTable, 1, key, ext) ? SettingsOfCencure(ext) : MissingCencureSettings();
      }
      return 0;
    }
    return status;
  }
  const RowEntry& t = TypeEntry(type);
  if (!t.found) return 9;
  const std::string type_desc = Field(t.row.type_desc, sizeof t.row.type_desc);
  const std::string basis = Field(t.row.basis, sizeof t.row.basis);
  const PairEntry& pair = PairLookup(a, b);
  // The offsets give each leg its own number: status 3, 5 or 7 becomes 10, 12 or 14 for a missing
  // pair, and 11, 13 or 15 below for a missing operator. They index kFailures, so that table must
  // keep its order.
  if (!pair.found) return status + 7;
  out->settings = pair.settings;
  std::string first = a, second = b, op;
  // When the target and source pair has a cross currency in force, this row serves only to deliver
  // the settings. No rate is read through it, so its operator is not looked for and a missing one
  // is no failure. The two legs, with status 5 and 7, do need an operator.
  if (!(status == 3 && CrossApplies(out->settings, day))) {
    const bool has_ab = OpRow(a, b).found;
    const bool has_ba = has_ab ? OpRow(b, a).found : false;
    if (has_ab) {
      // With operators in both orders the rates decide: (a, b) is kept if the year has a rate
      // under it, otherwise (b, a) is taken. With one order only, that one is used whether or not
      // the year has a rate, and SearchBack may still find an earlier one.
      if (!RateRowExists(PairKey(a, yy, b, type)) && has_ba) std::swap(first, second);
    } else if (OpRow(b, a).found) {
      std::swap(first, second);
    } else {
      return status + 8;
    }
    op = OpRow(first, second).op;
  }
  out->key = PairKey(first, yy, second, type);
  out->reversed = first != a;
  Put(out->row.key, sizeof out->row.key, out->key);
  Put(out->row.type_desc, sizeof out->row.type_desc, type_desc);
  Put(out->row.basis, sizeof out->row.basis, basis);
  Put(out->row.op, sizeof out->row.op, op);
  return 0;
}

// The date and period fields of a rate key by rate basis.
std::string RateSuffix(char basis, int day, const char* period) {
  char date_field[16];
  if (basis == 'S') {
    // The number is right-justified so that text order equals day order, which the backward search
    // needs: day 9999 gives "    9999" and sorts before "   10000". Every suffix is 10 characters,
    // so a full rate key has 20.
    std::snprintf(date_field, sizeof date_field, "%8d", day);
    return Pad(date_field, 8) + "  ";
  }
  if (basis == 'P') return std::string(8, ' ') + Pad(Code(period, 2), 2);
  return std::string(10, ' ');
}

// Searches "cerate.m" back from key `k` (a rate-row position) for the latest
// earlier rate of the same pair: the first three characters (currency) and
// characters 6-10 (second currency and type) must match, the year may be
// earlier. True when found, with the rate and the two-digit year of the row.
bool SearchBack(const std::string& k, double* rate, int* found_yy) {
  const std::string c = k.substr(0, 3);
  // For the key of "GBP05USDAV" this is "USDAV", the part that has to match while the year between
  // the currencies may fall. `position` starts at the wanted rate itself, so the first read gives
  // the row just before it.
  const std::string rest = k.substr(5, 5);
  int yy = std::atoi(k.substr(3, 2).c_str());
  int year = year4(yy);
  std::string position = k;
  // Each round moves to an earlier year or stops; 200 rounds cover every
  // two-digit year twice over.
  for (int round = 0; round < 200; ++round) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", position.c_str());
    char row[kCerateRowLength] = {};
    int next_yy;
    if (!ReadNear(kCerateTable, 1, key, 'P', row)) {
      // Nothing lies before the position. Keys sort by two-digit year, so years of the last
      // century stand after those of this one: from year 03 the search goes on at 99, provided
      // year4 puts 99 before the year reached. If it does not, no earlier year is left.
      if (year4(99) >= year) return false;
      next_yy = 99;
    } else {
      const int row_yy = std::atoi(std::string(row + 3, 2).c_str());
      const int row_year = year4(row_yy);
      // Another first currency or a later year ends the search.
      if (std::string(row, 3) != c || row_year > year) return false;
      if (std::string(row + 5, 5) == rest) {
        double r;
        std::memcpy(&r, row + 21, sizeof r);
        *rate = r;
        *found_yy = row_yy;
        return true;
      }
      if (row_year < year) {
        // The row belongs to another pair of the same currency. If its year is earlier, the search
        // jumps straight there, since no row lies between; within the same year it steps back one
        // year, so each round makes the year smaller.
        next_yy = row_yy;
      } else {
        next_yy = yy_add(yy, -1);
        if (year4(next_yy) > year) return false;
      }
    }
    yy = next_yy;
    year = year4(yy);
    // "~" sorts after digits and blanks, so the new position lies behind all rates of this pair in
    // that year. The next backward read then meets the latest of them first.
    position = c + TwoDigits(yy) + rest + "~";
  }
  return false;
}

// The rate of pair row `pair`, for the period and day given. True when
// found, with the rate and the operator of the pair row (in the older
// scheme, of the pair row of the year the rate was found in).
bool FindRate(const PairRow& pair, const char* period, int day, double* rate, std::string* op) {
  const char basis = pair.row.basis[0];
  const std::string key = pair.key + RateSuffix(basis, day, period);
  *op = Field(pair.row.op, sizeof pair.row.op);
  char row[kCerateRowLength] = {};
  if (ReadKey(kCerateTable, 1, key, row)) {
    std::memcpy(rate, row + 21, sizeof *rate);
    return true;
  }
  // The other bases have one rate per year without day or period. A missing one is a failure here
  // and is not filled from an earlier year.
  if (basis != 'S' && basis != 'P') return false;
  int found_yy = 0;
  if (!SearchBack(key, rate, &found_yy)) return false;
  if (!Newer()) {
    // The operator has to belong to the same year as the rate: a rate for "GBP05USDAV" found in
    // year 03 takes the operator of "GBP03USDAV". If that pair row is missing, the operator of the
    // year asked for stays.
    const std::string earlier = pair.key.substr(0, 3) + TwoDigits(found_yy) + pair.key.substr(5);
    cencur_row earlier_row{};
    if (ReadKey(kCencurTable, 1, earlier, &earlier_row)) {
      *op = Field(earlier_row.op, sizeof earlier_row.op);
    }
  }
  return true;
}

// The leg settings of a pair at day `day` into digits, fixed and flag.
void LegSettings(const PairSettings& s, int day, int* digits, char* fixed, char* flag) {
  *digits = s.digits;
  // The fixed mark holds from its starting day on; before it the leg shows "N" whatever the
  // setting says. The pair flag has no date and is passed on as it is.
  Put(fixed, 2, s.fixed_from <= day ? s.fixed : "N");
  Put(flag, 2, s.flag);
}

// Message ids of the failure numbers (and of the given-rates variants).
struct FailureMessage {
  // The position in kFailures is the failure number that cur_conv_build returns, with entry 0
  // unused for success. The two ids differ for 3, 5 and 7 only, where given rates need a text
  // without type and year.
  const char* id;
  const char* given_id;
};
constexpr FailureMessage kFailures[] = {
    {"", ""},
    {"no_curr_target", "no_curr_target"},
    {"no_curr_source", "no_curr_source"},
    {"no_curr_source_targ", "no_curr_source_targ2"},
    {"no_rate_source_targ", "no_rate_source_targ"},
    {"no_curr_source_cross", "no_curr_source_cros2"},
    {"no_rate_source_cross", "no_rate_source_cross"},
    {"no_curr_cross_target", "no_curr_cross_targ2"},
    {"no_rate_cross_target", "no_rate_cross_target"},
    {"no_curr_type", "no_curr_type"},
    {"no_pair_source_target", "no_pair_source_target"},
    {"no_op_source_target", "no_op_source_target"},
    {"no_pair_source_cross", "no_pair_source_cross"},
    {"no_op_source_cross", "no_op_source_cross"},
    {"no_pair_cross_target", "no_pair_cross_target"},
    {"no_op_cross_target", "no_op_cross_target"},
};

// The first two arguments of failure `n`.
std::vector<std::string> FailureArgs(int n, const std::string& target, const std::string& source,
                                     const std::string& cross, const std::string& type) {
  switch (n) {
    case 1:
      return {target};
    case 2:
      return {source};
    case 9:
      return {type};
    case 3:
    case 4:
    case 10:
    case 11:
      return {source, target};
    case 5:
    case 6:
    case 12:
    case 13:
      return {source, cross};
    default:
      return {cross, target};
  }
}

int Digits(const std::string& text) {
  int n = 0;
  bool started = false;
  // Leading zeros do not count, zeros after the first other digit do, and signs and points are
  // skipped: "0.0125" has 3 digits and "1.50" also has 3.
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    if (c != '0') started = true;
    if (started) ++n;
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared records

cur_conv* cur_conv_last() { return &g_last; }
cur_rate_rec* cur_rate_last() { return &g_rate; }

void cur_cache_clear() {
  g_curr = RowEntry{};
  g_type = RowEntry{};
  g_pair = PairEntry{};
  g_op_row = OpEntry{};
  g_op_text = OpEntry{};
  // The shared records are emptied as well, so pointers from cur_conv_last and cur_rate_last stay
  // valid but then show blank data.
  g_last = cur_conv{};
  g_rate = cur_rate_rec{};
  fw::onfinish(0, cur_cache_clear);
}

// ---------------------------------------------------------------------------
// Filling

int cur_conv_get(const char* target, const char* source, const char* type, const char* year,
                 const char* period, const char* date, const char* company, int popup, int log) {
  return cur_conv_build(target, source, type, year, period, date, nullptr, company, popup, log);
}

int cur_conv_set(const char* target, const char* source, double rate1, const char* op1,
                 double rate2, const char* op2, const char* date, const char* company, int popup,
                 int log) {
  const cur_given_rates given{rate1, op1, rate2, op2};
  return cur_conv_build(target, source, "", "", "", date, &given, company, popup, log);
}

int cur_conv_build(const char* target, const char* source, const char* type, const char* year,
                   const char* period, const char* date, const cur_given_rates* given,
                   const char* company, int popup, int log) {
  const int day = fw::datchk(date != nullptr ? date : "");
  // Made before the first lookup, so that the tables, the cache tag and g_company agree. It is
  // undone when the function returns, on success and on failure alike.
  CompanyTables tables(company);
  const bool newer = Newer();
  const std::string t = Code(target);
  const std::string s = Code(source);
  const std::string ctype = Code(type, 2);
  cur_conv w{};
  Put(w.target, sizeof w.target, t);
  Put(w.source, sizeof w.source, s);
  std::string cross;

  auto fill = [&]() -> int {
    const RowEntry& target_row = CurrEntry(t);
    if (!target_row.found) return 1;
    // Taken now, because the lookup of the source currency below overwrites the cache entry that
    // target_row refers to.
    w.target_dec = target_row.row.decimals;
    if (t == s) {
      w.source_dec = w.target_dec;
      // One currency with itself needs no pair row and no table rate: the factor is 1 and the leg
      // is marked fixed from the day in DefaultSettings.
      w.rate1 = 1;
      Put(w.op1, sizeof w.op1, "*");
      LegSettings(DefaultSettings(), day, &w.rate1_digits, w.rate1_fixed, w.rate1_flag);
      return 0;
    }
    const RowEntry& source_row = CurrEntry(s);
    if (!source_row.found) return 2;
    w.source_dec = source_row.row.decimals;

    if (given != nullptr) {
      w.rate1 = given->rate1;
      Put(w.op1, sizeof w.op1, given->op1 != nullptr ? given->op1 : "");
      w.rate2 = given->rate2;
      Put(w.op2, sizeof w.op2, given->op2 != nullptr ? given->op2 : "");
      const PairEntry& pair = PairLookup(t, s);
      if (!pair.found) return newer ? 10 : 3;
      // A copy, since the lookups of the two legs reuse the cache entry behind `pair`. Given rates
      // still need the pairs to exist: their digits, fixed marks and flags come from there, while
      // rates and operators are taken from the caller.
      const PairSettings settings = pair.settings;
      if (CrossApplies(settings, day)) cross = settings.cross;
      if (cross.empty()) {
        LegSettings(settings, day, &w.rate1_digits, w.rate1_fixed, w.rate1_flag);
        return 0;
      }
      const PairEntry& first = PairLookup(cross, s);
      if (!first.found) return newer ? 12 : 5;
      LegSettings(first.settings, day, &w.rate1_digits, w.rate1_fixed, w.rate1_flag);
      const PairEntry& second = PairLookup(cross, t);
      if (!second.found) return newer ? 14 : 7;
      LegSettings(second.settings, day, &w.rate2_digits, w.rate2_fixed, w.rate2_flag);
      return 0;
    }

    // Rates from the tables.
    int yy = std::atoi(std::string(year != nullptr ? year : "").substr(0, 2).c_str());
    const RowEntry& type_row = TypeEntry(ctype);
    if (type_row.found && type_row.row.basis[0] == 'S') {
      char found_period[kPeriodSize] = "";
      char found_yy[kPeriodSize] = "";
      // With basis "S" the year follows from the date, not from the `year` argument. If no period
      // is found for the date, the year passed in stays in use.
      if (date_to_period(date != nullptr ? date : "", found_period, found_yy)) {
        yy = std::atoi(found_yy);
      }
    }
    PairRow pair;
    int failure = FindPairRow(t, s, yy, ctype, day, 3, &pair);
    if (failure != 0) return failure;
    if (CrossApplies(pair.settings, day)) cross = pair.settings.cross;
    std::string op;
    if (cross.empty()) {
      if (!FindRate(pair, period, day, &w.rate1, &op)) return 4;
      // A row found as (target, source) has the operator that turns source into target. Found as
      // (source, target) it says the opposite: "*" 1.25 in such a row means dividing by 1.25 here.
      Put(w.op1, sizeof w.op1, pair.reversed ? InverseOfStar(op.c_str()) : op);
      LegSettings(pair.settings, day, &w.rate1_digits, w.rate1_fixed, w.rate1_flag);
      return 0;
    }
    failure = FindPairRow(cross, s, yy, ctype, day, 5, &pair);
    if (failure != 0) return failure;
    if (!FindRate(pair, period, day, &w.rate1, &op)) return 6;
    Put(w.op1, sizeof w.op1, pair.reversed ? InverseOfStar(op.c_str()) : op);
    LegSettings(pair.settings, day, &w.rate1_digits, w.rate1_fixed, w.rate1_flag);
    failure = FindPairRow(cross, t, yy, ctype, day, 7, &pair);
    if (failure != 0) return failure;
    if (!FindRate(pair, period, day, &w.rate2, &op)) return 8;
    // The row is (cross, target), so its operator leads into the cross currency and is turned
    // round to lead out of it. With 100 in the source, a first leg "*" 0.8 gives 80 in the cross
    // currency; a second row "*" 1.6 is applied as "/", and 80 / 1.6 gives 50 in the target.
    Put(w.op2, sizeof w.op2, pair.reversed ? op : InverseOfStar(op.c_str()));
    LegSettings(pair.settings, day, &w.rate2_digits, w.rate2_fixed, w.rate2_flag);
    return 0;
  };

  const int result = fill();
  if (result == 0) {
    Put(w.cross, sizeof w.cross, cross);
  } else {
    // A failure may come after one leg was filled, so the half-built record is dropped and a plain
    // one made. Without given rates it has rate 1 and "*", so an amount put through it changes by
    // rounding at most.
    w = cur_conv{};
    Put(w.target, sizeof w.target, t);
    Put(w.source, sizeof w.source, s);
    if (given != nullptr) {
      w.rate1 = given->rate1;
      Put(w.op1, sizeof w.op1, given->op1 != nullptr ? given->op1 : "");
      w.rate2 = given->rate2;
      Put(w.op2, sizeof w.op2, given->op2 != nullptr ? given->op2 : "");
    } else {
      w.rate1 = 1;
      Put(w.op1, sizeof w.op1, "*");
    }
    w.target_dec = w.source_dec = local_dec();
    Put(w.rate1_fixed, sizeof w.rate1_fixed, "N");
    Put(w.rate1_flag, sizeof w.rate1_flag, "N");
    if (w.rate2 != 0) {
      Put(w.rate2_fixed, sizeof w.rate2_fixed, "N");
      Put(w.rate2_flag, sizeof w.rate2_flag, "N");
    }
  }
  // cur_convert refuses a record without a usable first leg, so a zero rate becomes 1 and an
  // unknown operator "*". A zero second rate stays, because it means there is no second leg.
  if (w.rate1 == 0) w.rate1 = 1;
  if (!IsOp(w.op1)) Put(w.op1, sizeof w.op1, "*");

  if (result != 0) {
    const FailureMessage& m = kFailures[result];
    const char* id = given != nullptr ? m.given_id : m.id;
    std::vector<std::string> args = FailureArgs(result, t, s, cross, ctype);
    // Failures from 3 on concern a rate or pair of a certain type and year, so these follow the
    // currencies as arguments. Given rates have neither.
    if (given == nullptr && result >= 3) {
      args.push_back(ctype);
      args.push_back(year != nullptr ? year : "");
    }
    const std::string text = fw::message_text(id, args);
    Put(w.message, sizeof w.message, text);
    // The text above is built from the real number of arguments. The pop-up takes exactly four, so
    // the list is filled up with empty texts to make args[0] to args[3] exist.
    args.resize(4);
    if (popup) {
      fw::fpopmsg(id, args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(), nullptr);
    }
    if (log) {
      const std::string heading = fw::message_text("currency_conv_error", {});
      fw::printlog(heading.c_str(), text.c_str(), nullptr);
    }
  }
  RegisterClear();
  // Stored for failures too, so cur_conv_last gives the fallback record together with its message.
  g_last = w;
  return result;
}

const char* cur_first_op_into(const char* code) {
  static std::string op;
  op.clear();
  const std::string c = Code(code);
  if (c.empty()) return op.c_str();
  const bool rowkey = ThroughRowkey(kCecuopTable);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", Pad(c, 3).c_str());
  char row[sizeof(CecuopRecord)] = {};
  // Key index 2 is searched by the second currency. The read delivers the next row whatever its
  // currency, so the code is compared before its operator is accepted; otherwise the result stays
  // empty.
  if (ReadNear(kCecuopTable, 2, key, 'N', row) && SecondCodeOf(row, rowkey) == c) {
    op = OperatorOf(row, rowkey);
  }
  return op.c_str();
}

// ---------------------------------------------------------------------------
// Converting

double cur_convert(double amount, cur_conv* record, int mode) {
  // A zero rate is set to 1 in the caller's record, not only for this call. A record that still
  // fails the checks below gives 0 for any amount, so 0 is not proof of a zero amount.
  if (record->rate1 == 0) record->rate1 = 1;
  if (Code(record->target).empty() || record->target_dec < 0 || Code(record->source).empty() ||
      record->source_dec < 0 || !(record->rate1 > 0) || !IsOp(record->op1) || record->rate2 < 0 ||
      (record->rate2 > 0 && !IsOp(record->op2))) {
    return 0;
  }
  double v = record->op1[0] == '*' ? amount * record->rate1 : amount / record->rate1;
  // The cross amount goes on unrounded and only the final result is rounded, to the target's
  // decimals or as `mode` asks. Rounding between the legs would add an error of its own: 10 "*"
  // 0.333 is carried on as 3.33 even when the target has no decimals.
  if (record->rate2 != 0) v = record->op2[0] == '*' ? v * record->rate2 : v / record->rate2;
  const int places = dec_places(mode, record->target_dec);
  return places < 0 ? v : fw::veskround(v, places, 0);
}

double cur_convert_back(double amount, const cur_conv* record, int mode) {
  cur_conv copy = *record;
  std::memcpy(copy.target, record->source, sizeof copy.target);
  std::memcpy(copy.source, record->target, sizeof copy.source);
  copy.target_dec = record->source_dec;
  copy.source_dec = record->target_dec;
  // Both operators are turned round while the rates stay, which undoes each leg: 100 "*" 1.25
  // gives 125, and 125 "/" 1.25 gives 100. The decimals were swapped as well, so the result is
  // rounded to those of the original source.
  Put(copy.op1, sizeof copy.op1, InverseOfStar(record->op1));
  if (record->rate2 != 0) Put(copy.op2, sizeof copy.op2, InverseOfStar(record->op2));
  return cur_convert(amount, &copy, mode);
}

double cur_effective_rate(const cur_conv* record) {
  if (record->rate2 == 0) return record->rate1;
  const char q = cur_op_text(record->target, record->source)[0];
  const double r1 = record->rate1, r2 = record->rate2;
  double rate;
  // The two legs are folded into one rate that goes with the operator `q` of the direct pair. With
  // "*" 1.5 and "/" 1.2 an amount of 100 becomes 125; for q "*" the rate is 1.5 / 1.2 = 1.25, and
  // for q "/" it is 1.2 / 1.5 = 0.8, since 100 / 0.8 is also 125.
  if (record->op1[0] == record->op2[0]) {
    rate = q == record->op1[0] ? r1 * r2 : 1 / (r1 * r2);
  } else {
    rate = q == record->op1[0] ? r1 / r2 : r2 / r1;
  }
  return fw::veskround(rate, 9, 0);
}

const char* cur_effective_op(const cur_conv* record) {
  static char op[2];
  if (record->rate2 == 0) {
    Put(op, sizeof op, Field(record->op1, sizeof record->op1));
  } else {
    Put(op, sizeof op, cur_op_text(record->target, record->source));
  }
  return op;
}

const char* cur_rate_fixed(const char* a, const char* b, const char* date) {
  const int day = fw::datchk(date != nullptr ? date : "");
  const std::string ca = Code(a), cb = Code(b);
  auto fixed_at = [day](const std::string& x, const std::string& y) {
    const PairEntry& p = PairLookup(x, y);
    return p.found && p.settings.fixed == "Y" && p.settings.fixed_from <= day;
  };
  const PairEntry& pair = PairLookup(ca, cb);
  if (!pair.found) return "N";
  if (!CrossApplies(pair.settings, day)) return fixed_at(ca, cb) ? "Y" : "N";
  // Copied, because fixed_at looks up other pairs and so replaces the entry behind `pair`. Through
  // a cross currency the whole counts as fixed only if both of its pairs are.
  const std::string c = pair.settings.cross;
  return fixed_at(c, ca) && fixed_at(c, cb) ? "Y" : "N";
}

const char* cur_op_text(const char* a, const char* b) {
  const std::string ca = Code(a), cb = Code(b);
  const std::string tag = Tag();
  if (!(g_op_text.valid && g_op_text.tag == tag && g_op_text.a == ca && g_op_text.b == cb)) {
    RegisterClear();
    std::string text;
    const OpEntry& direct = OpRow(ca, cb);
    if (direct.found) {
      text = direct.op;
    } else {
      const OpEntry& reverse = OpRow(cb, ca);
      // The order asked for wins; the opposite row is used turned round. With neither, the text is
      // empty, and that answer is cached as well. The pointer returned lasts until the next lookup
      // of another pair.
      if (reverse.found) text = InverseOfStar(reverse.op.c_str());
    }
    g_op_text = OpEntry{};
    g_op_text.valid = true;
    g_op_text.tag = tag;
    g_op_text.a = ca;
    g_op_text.b = cb;
    g_op_text.op = text;
  }
  return g_op_text.op.c_str();
}

// ---------------------------------------------------------------------------
// Older rate lookup

int cur_rate_lookup(const char* to, const char* year, const char* from, const char* type,
                    const char* period, const char* date, const char* company) {
  for (const char* text : {year, to, from, type, period, date}) {
    // An absent or blank argument is reported as -3 before a table is opened. Only `company` may
    // be left out.
    if (text == nullptr || Field(text, std::strlen(text)).empty()) return -3;
  }
  CompanyTables tables(company);
  const std::string t = Code(to), f = Code(from), ctype = Code(type, 2);
  int yy = std::atoi(std::string(year).substr(0, 2).c_str());
  const RowEntry& type_row = TypeEntry(ctype);
  char found_period[kPeriodSize] = "";
  char found_yy[kPeriodSize] = "";
  if (type_row.found && type_row.row.basis[0] == 'S' &&
      date_to_period(date, found_period, found_yy)) {
    yy = std::atoi(found_yy);
  } else if (Field(period, std::strlen(period)) == "20") {
    if (using_da0829()) {
      const std::string last = syskey_val("LASTPERIOD", "00");
      const std::string nl = syskey_val("NLPERIOD", "00");
      // The year is wound back by one when LASTPERIOD and NLPERIOD differ and NLADJOPEN is set,
      // with year 0 going to 99. It applies only when the year was not already taken from the
      // date.
      if (last != nl && syskey_yes("NLADJOPEN", "00")) yy = yy - 1 < 0 ? 99 : yy - 1;
    }
  }

  cencur_row row{};
  std::string op;
  if (Newer()) {
    cecucod_row code{};
    // Unlike cur_conv_build, this lookup takes the pair in the order given and does not try the
    // reverse; a missing operator row ends it with -1.
    if (!ReadKey(kCecucodTable, 1, f, &code)) return -1;
    const RowEntry& typ = TypeEntry(ctype);
    if (!typ.found) return -1;
    op = "*";
    if (t != f) {
      const OpEntry& o = OpRow(t, f);
      if (!o.found) return -1;
      op = o.op;
    }
    cur_code_display(&code, &row);
    std::memcpy(row.basis, typ.row.basis, sizeof row.basis);
  } else {
    if (ReadKey(kCencurTable, 1, PairKey(t, yy, f, ctype), &row)) {
      op = Field(row.op, sizeof row.op);
    } else {
      cencur_row currency{};
      // Without a pair row only a currency with itself can still be answered. Its row is put
      // together from the currency row and the type's description and basis, with "*" as operator.
      const bool have_currency = t == f && cur_curr_row(f.c_str(), &currency);
      const RowEntry& typ = TypeEntry(ctype);
      if (!have_currency || !typ.found) return -1;
      row = currency;
      std::memcpy(row.type_desc, typ.row.type_desc, sizeof row.type_desc);
      std::memcpy(row.basis, typ.row.basis, sizeof row.basis);
      op = "*";
    }
  }

  cur_rate_rec r{};
  Put(r.code, sizeof r.code, f);
  Put(r.desc, sizeof r.desc, Field(row.desc, 31));
  Put(r.op, sizeof r.op, op);
  r.basis[0] = row.basis[0];
  r.decimals = row.decimals;
  // The doubled percent sign leaves one in the result: 2 decimals give "%20.2f", ready for a later
  // print, and the picture "N20.2".
  std::snprintf(r.amount_fmt, sizeof r.amount_fmt, "%%20.%df", r.decimals);
  std::snprintf(r.amount_pic, sizeof r.amount_pic, "N20.%d", r.decimals);
  Put(r.further, sizeof r.further, Field(row.language, sizeof row.language));
  int result = 0;
  if (t == f) {
    r.rate = 1;
  } else {
    const int day = fw::datchk(date);
    const std::string key = PairKey(t, yy, f, ctype) + RateSuffix(r.basis[0], day, period);
    char rate_row[kCerateRowLength] = {};
    if (ReadKey(kCerateTable, 1, key, rate_row)) {
      std::memcpy(&r.rate, rate_row + 21, sizeof r.rate);
    } else if (r.basis[0] == 'S' || r.basis[0] == 'P') {
      int found = 0;
      // An earlier rate is reported as -2 for basis "P", so the caller can tell that the period
      // itself has none. For basis "S" the latest earlier day is the normal answer and gives 0.
      result = SearchBack(key, &r.rate, &found) ? (r.basis[0] == 'P' ? -2 : 0) : -1;
    } else {
      result = -1;
    }
  }
  // A result of -1 at this point still stores a record with rate 1, so the return value has to be
  // checked before the rate is used. The earlier returns leave the previous record in place.
  if (r.rate == 0) r.rate = 1;
  RegisterClear();
  g_rate = r;
  return result;
}

// ---------------------------------------------------------------------------
// Decimals and formats

int curr_decimals(const char* code) {
  const RowEntry& e = CurrEntry(Code(code));
  return e.found ? e.row.decimals : local_dec();
}

int dec_places(int mode, int own) {
  // A mode from 0 up is itself the number of places. The negative modes choose a source for it,
  // and an unknown one gives -1, which cur_convert takes as "do not round".
  if (mode >= 0) return mode;
  switch (mode) {
    case -1:
      return own;
    case -2:
      return syskey_int("STVALDEC", "00");
    case -3:
      return syskey_yes("OPCURECDEC", "00") ? own : syskey_int("STVALDEC", "00");
    case -4:
      return syskey_yes("POCURECDEC", "00") ? own : syskey_int("STVALDEC", "00");
    default:
      return -1;
  }
}

int curr_dec_places(const char* code, int mode) { return dec_places(mode, curr_decimals(code)); }

const char* curr_amount_fmt(const char* code, int mode) {
  static char buffer[20];
  int d = curr_dec_places(code, mode);
  // Unrounded amounts still need a printable width, so 9 decimals are shown for them.
  if (d < 0) d = 9;
  std::snprintf(buffer, sizeof buffer, "%%20.%df", d);
  return buffer;
}

const char* curr_amount_picture(const char* code, int mode) {
  static char buffer[20];
  const int d = curr_dec_places(code, mode);
  if (d < 0) {
    std::snprintf(buffer, sizeof buffer, "N20.");
  } else {
    std::snprintf(buffer, sizeof buffer, "N20.%d", d);
  }
  return buffer;
}

// ---------------------------------------------------------------------------
// Lookups

int cur_curr_row(const char* code, cencur_row* row) {
  const RowEntry& e = CurrEntry(Code(code));
  if (row != nullptr) *row = e.found ? e.row : cencur_row{};
  return e.found ? 1 : 0;
}

int cur_type_row(const char* type, cencur_row* row) {
  const RowEntry& e = TypeEntry(Code(type, 2));
  if (row != nullptr) *row = e.found ? e.row : cencur_row{};
  return e.found ? 1 : 0;
}

namespace {
// One module buffer per text lookup.
const char* Keep(std::string* buffer, const std::string& value) {
  *buffer = value;
  // Each lookup passes its own static buffer, so results of two different lookups can be used side
  // by side. A second call of the same lookup overwrites the first text.
  return buffer->c_str();
}
}  // namespace

const char* curr_description(const char* code) {
  static std::string buffer;
  const RowEntry& e = CurrEntry(Code(code));
  return Keep(&buffer, e.found ? Field(e.row.desc, sizeof e.row.desc) : "");
}

const char* curr_language(const char* code) {
  static std::string buffer;
  const RowEntry& e = CurrEntry(Code(code));
  return Keep(&buffer, e.found ? Field(e.row.language, sizeof e.row.language) : "");
}

const char* curr_rounding_account(const char* code) {
  static std::string buffer;
  const RowEntry& e = CurrEntry(Code(code));
  return Keep(&buffer, e.found ? Field(e.row.rounding_account, sizeof e.row.rounding_account) : "");
}

double curr_rounding_tolerance(const char* code) {
  const RowEntry& e = CurrEntry(Code(code));
  return e.found ? e.row.rounding_tolerance : 0;
}

const char* curr_type_description(const char* type) {
  static std::string buffer;
  const RowEntry& e = TypeEntry(Code(type, 2));
  return Keep(&buffer, e.found ? Field(e.row.type_desc, sizeof e.row.type_desc) : "");
}

const char* curr_type_rate_basis(const char* type) {
  static std::string buffer;
  const RowEntry& e = TypeEntry(Code(type, 2));
  return Keep(&buffer, e.found ? Field(e.row.basis, 1) : "");
}

int cur_pair_digits(const char* a, const char* b) {
  const PairEntry& p = PairLookup(Code(a), Code(b));
  return p.found ? p.settings.digits : 0;
}

const char* cur_pair_fixed(const char* a, const char* b) {
  static std::string buffer;
  const PairEntry& p = PairLookup(Code(a), Code(b));
  return Keep(&buffer, p.found ? p.settings.fixed : "");
}

int cur_pair_fixed_from(const char* a, const char* b) {
  const PairEntry& p = PairLookup(Code(a), Code(b));
  return p.found ? p.settings.fixed_from : 0;
}

const char* cur_pair_cross(const char* a, const char* b) {
  static std::string buffer;
  const PairEntry& p = PairLookup(Code(a), Code(b));
  return Keep(&buffer, p.found ? p.settings.cross : "");
}

int cur_pair_cross_from(const char* a, const char* b) {
  const PairEntry& p = PairLookup(Code(a), Code(b));
  return p.found ? p.settings.cross_from : 0;
}

const char* cur_pair_flag(const char* a, const char* b) {
  static std::string buffer;
  const PairEntry& p = PairLookup(Code(a), Code(b));
  return Keep(&buffer, p.found ? p.settings.flag : "");
}

void cur_code_display(const cecucod_row* code, cencur_row* row) {
  *row = cencur_row{};
  const std::string c = Field(code->code, sizeof code->code);
  // The key is built as CurrencyRowKey builds it, so a newer row can be handed to code that takes
  // the code from its place in an older currency row.
  Put(row->key, sizeof row->key, CurrencyRowKey(c));
  Put(row->desc, sizeof row->desc, Field(code->desc, sizeof code->desc));
  row->decimals = code->decimals;
  std::memcpy(row->language, code->language, sizeof row->language);
  std::memcpy(row->rounding_account, code->rounding_account, sizeof row->rounding_account);
  row->rounding_tolerance = code->rounding_tolerance;
}

// ---------------------------------------------------------------------------
// Rates on screen and as text

char* cur_rate_format(char* buffer, double rate, int digits) {
  std::snprintf(buffer, kCurRateTextSize, "%-20.*f", 9, rate);
  if (digits == 0) return buffer;
  const bool zero = rate == 0;
  // For zero every digit counts from the start, as no other digit would ever begin the count: 3
  // digits give "0.00". Otherwise counting begins at the first digit above zero, so 0.0125 with 3
  // digits is cut to "0.0125".
  bool started = zero;
  int count = 0;
  for (char* p = buffer; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (*p != '0') started = true;
    // The text ends behind the last wanted digit: 1.2345 is first written with 9 decimals and cut
    // to "1.2345" for 5 digits. Nothing is rounded here beyond those 9 decimals.
    if (started && ++count == digits) {
      p[1] = '\0';
      break;
    }
  }
  return buffer;
}

int cur_rate_text_check(const char* text, double* value, int digits, int popup, int zero_allowed) {
  const int saved = *fw::Geterrcode();
  double v = 0;
  int result = 0;
  char argument[24] = "";
  const char* id = nullptr;
  if (fw::numchk(text != nullptr ? text : "", &v, 9) != 0) {
    result = 1;
    id = "invalid_rate";
  } else if (v == 0) {
    if (!zero_allowed) {
      result = 2;
      id = "enter_rate";
    }
  } else if (digits != 0 && Digits(text) != digits) {
    result = 3;
    id = "wrong_rate_digits";
    std::snprintf(argument, sizeof argument, "%ld", static_cast<long>(digits));
  }
  if (result != 0 && popup) fw::fpopmsg(id, argument, nullptr);
  // The value is handed over only for a valid text. exchange_rates relies on this to keep the old
  // rate for a field that is not edited.
  if (result == 0 && value != nullptr) *value = v;
  *fw::Geterrcode() = saved;
  return result;
}

namespace {
// The rate of one leg as a text to show and edit.
struct RateField {
  char text[kCurRateTextSize];
};
}  // namespace

// The picture of an entered rate: 20 characters with up to 9 decimals, the
// precision rates are kept to.
constexpr const char* kRatePicture = "N20.9";

int exchange_rates(cur_conv* record, int editable) {
  fw::saveapp();
  fw::setapp("ce", "currency");
  constexpr const char* kForm = "exchange_rates";
  fw::openform(kForm);
  const bool cross = record->rate2 != 0;
  RateField rate1{}, rate2{};
  cur_rate_format(rate1.text, record->rate1, record->rate1_digits);
  if (cross) cur_rate_format(rate2.text, record->rate2, record->rate2_digits);
  fw::putfield(kForm, "target_currency", record->target, "source_currency", record->source,
               "cross_currency", record->cross, "exchange_rate1", rate1.text, "operator1",
               record->op1, "fixed_indicator1", record->rate1_fixed, "target_currency_desc",
               curr_description(record->target), nullptr);
  // A separate call, because curr_description returns the same buffer each time; both names in one
  // argument list would show the same text twice.
  fw::putfield(kForm, "source_currency_desc", curr_description(record->source), nullptr);
  if (cross) {
    fw::putfield(kForm, "target1", record->cross, "source2", record->cross, "target2",
                 record->target, "exchange_rate2", rate2.text, "operator2", record->op2,
                 "fixed_indicator2", record->rate2_fixed, nullptr);
    fw::putfield(kForm, "cross_currency_desc", curr_description(record->cross), nullptr);
  } else {
    fw::putfield(kForm, "target1", record->target, nullptr);
  }
  const bool edit1 = editable && record->rate1_fixed[0] != 'Y';
  const bool edit2 = editable && cross && record->rate2_fixed[0] != 'Y';
  int result = -1;
  if (edit1 || edit2) {
    int count = 0;
    int field1 = 0, field2 = 0;
    if (edit1) {
      field1 = ++count;
      fw::usefield(field1, "exchange_rate1", 0, rate1.text, kRatePicture);
    }
    if (edit2) {
      // Fields are numbered in the order they are set up, so the second rate is field 1 when the
      // first is fixed. The loop uses these numbers to put the cursor back on the field that
      // failed.
      field2 = ++count;
      fw::usefield(field2, "exchange_rate2", 0, rate2.text, kRatePicture);
    }
    fw::fkeys(msg_join("1", "f9_accept", nullptr), nullptr);
    int start = 1;
    for (;;) {
      fw::allowkey(kKeyF1, kKeyF9, 0);
      const int key = fw::get(count, start, 0);
      if (key != kKeyF9) {
        result = 0;
        break;
      }
      // Work copies: the record is changed only after both rates passed, so a bad second rate does
      // not leave a new first one behind. They start with the present rates, which keeps the rate
      // of a field that is not open.
      double v1 = record->rate1, v2 = record->rate2;
      if (edit1 && cur_rate_text_check(rate1.text, &v1, record->rate1_digits, 1, 0) != 0) {
        start = field1;
        continue;
      }
      if (edit2 && cur_rate_text_check(rate2.text, &v2, record->rate2_digits, 1, 0) != 0) {
        start = field2;
        continue;
      }
      record->rate1 = v1;
      record->rate2 = v2;
      result = -1;
      break;
    }
  } else {
    fw::allowkey(kKeyF9, 0);
    fw::fkeys(fw::fmsg("f9_continue", nullptr), nullptr);
    fw::getkey(0);
    result = -1;
  }
  fw::allowkey(0);
  fw::fkeys(nullptr);
  fw::closform(kForm);
  fw::restapp();
  return result;
}

const char* cur_conv_fixed(const cur_conv* record) {
  // Without a cross currency the first leg decides alone; with one, both legs have to be fixed.
  if (Code(record->cross).empty()) return record->rate1_fixed[0] == 'Y' ? "Y" : "N";
  return record->rate1_fixed[0] == 'Y' && record->rate2_fixed[0] == 'Y' ? "Y" : "N";
}

void cur_conv_shown_rate(const cur_conv* record, double* rate, char* op, int* digits) {
  const bool fixed1 = record->rate1_fixed[0] == 'Y';
  const bool fixed2 = record->rate2_fixed[0] == 'Y';
  // If exactly one leg is fixed, the other one is shown, since it is the rate that can move. With
  // both or neither fixed, neither leg speaks for the pair, so the combined rate is shown, with 0
  // digits so that cur_rate_format does not cut it.
  if (record->rate2 == 0 || (fixed2 && !fixed1)) {
    *rate = record->rate1;
    Put(op, 2, Field(record->op1, sizeof record->op1));
    *digits = record->rate1_digits;
  } else if (fixed1 && !fixed2) {
    *rate = record->rate2;
    Put(op, 2, Field(record->op2, sizeof record->op2));
    *digits = record->rate2_digits;
  } else {
    *rate = cur_effective_rate(record);
    Put(op, 2, cur_effective_op(record));
    *digits = 0;
  }
}

char* cur_conv_rate_text(const cur_conv* record, char* buffer) {
  double rate = 0;
  char op[2];
  int digits = 0;
  cur_conv_shown_rate(record, &rate, op, &digits);
  return cur_rate_format(buffer, rate, digits);
}

// ---------------------------------------------------------------------------
// Another company's currencies

int co_curr_read(const char* company, const char* code, cencur_row* row) {
  *row = cencur_row{};
  if (company == nullptr || company[0] == '\0') return cur_curr_row(code, row);
  std::string c = Code(code);
  if (c.empty()) {
    char value[32] = "";
    // A blank code means the other company's own base currency, which its BASECURR key names.
    // Without that key the row stays empty and 0 is returned.
    if (!company_key_check(company, "BASECURR", value, 0)) return 0;
    c = Code(value);
  }
  CompanyTables tables(company);
  return cur_curr_row(c.c_str(), row);
}

int co_curr_decimals(const char* company, const char* code) {
  if (company == nullptr || company[0] == '\0') return curr_decimals(code);
  cencur_row row{};
  if (co_curr_read(company, code, &row)) return row.decimals;
  char value[32] = "";
  // LOCALDEC of the same company is the fallback, so the decimals of the current company are not
  // used for another one. If that key is missing too, the answer is 0.
  if (company_key_check(company, "LOCALDEC", value, 0)) return std::atoi(value);
  return 0;
}

int co_currtype_read(const char* company, const char* type, cencur_row* row) {
  CompanyTables tables(company);
  return cur_type_row(type, row);
}

int cencure_read_pair(const char* pair, char* row, int next) {
  const std::string wanted = Code(pair, 6);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", wanted.c_str());
  bool read;
  if (next) {
    // Continues from where the last read of this slot and index stopped, so a first call without
    // `next` has to come before, with no other read of this table between them.
    read = ReadNext(kCencureTable, 2, key, row);
  } else {
    read = ReadKey(kCencureTable, 2, wanted, row);
  }
  // The next row may already belong to another pair; comparing the pair columns ends the caller's
  // loop there. Both sides have lost their trailing blanks, so a short second code still matches.
  return read && Field(row + 11, 7) == wanted ? 1 : 0;
}

}  // namespace tp

/*
 * Turns resource postings into fixed-column text lines and back, and posts a file of such lines to
 * the ledger tables. The import parses one line at a time into an RlPostingRecord, looks up the
 * two group codes the line does not carry, writes one "rlta.m" row under a new sequence number,
 * and then adds quantity and value to the summary tables for the project and each of its parents.
 * The codes travel between these steps in a LineCodes, from which KeyText builds the keys. Unit
 * decimals, sequence number and resource description live in one shared state until the end of the
 * run. The first line that fails ends the import, and nothing here takes back the lines posted
 * before it.
 */
#include "projects/rl_postings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/project_validation.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/sleep.h"
#include "framework/text.h"
#include "projects/com_rows.h"
#include "table/accessors.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

using comrow::Blank;
using comrow::GetD;
using comrow::GetI;
using comrow::Pad;
using comrow::PutD;
using comrow::PutT;
using comrow::Trim;

constexpr int kRltaTable = 368;
constexpr int kRltaLength = 734;
// Offset of the second key: the first holds 105 characters of codes and a sequence number of 10,
// plus one closing byte, so 116.
constexpr int kRltaKey2 = 116;
constexpr int kRlrtGroup = 123;
constexpr int kRlrsDesc = 43;
constexpr int kRlunDecimals = 63;
constexpr int kRlunLength = 68;
constexpr int kPrerGroup = 21;
constexpr int kPrpjParent = 21;
// Rows that are changed go through this slot, while the plain look-ups use slot 1, so a look-up
// does not disturb the row being updated.
constexpr int kUpdateSlot = 2;
// Tables read here through their accessors.
constexpr int kRlrsTable = 323;
constexpr int kRlrgTable = 324;
constexpr int kRlrtTable = 325;
constexpr int kPrerTable = 335;
constexpr int kPrpjTable = 339;
constexpr int kPregTable = 351;

// A buffer for a row that `table`'s accessor reads.
std::vector<char> RowFor(int table) {
  // The size comes from the accessor, so a buffer has to be made anew before it is used for
  // another table.
  return std::vector<char>(static_cast<size_t>(accessor_row_length(table)), '\0');
}

// The extension columns of "rlta.m" (switch DA0789).
struct RltaX {
  // One byte longer than the longest date copied in, so a zero byte always remains at the end.
  char effective_date[10];
};

// The length is bounded by `width`, so a row field that fills its bytes without a closing zero is
// still read correctly.
std::string Text(const char* text, int width) {
  return Trim(std::string(text, strnlen(text, static_cast<size_t>(width))));
}

// One run-log line on form "rl_sys_form".
void Log(const std::string& text) { fw::printfld("errmess", "errline", text.c_str(), nullptr); }
void LogMsg(const char* id, const std::string& arg) { Log(fw::fmsg(id, arg.c_str(), nullptr)); }

// ---------------------------------------------------------------------------
// Reading a line

struct Column {
  const char* name;
  int start;  // 1-based
  int width;
};

// The text columns in file order.
constexpr int kTextWidths[] = {20, 20, 5,  4,  10, 10, 10, 10, 10, 1,  16, 16, 40, 40,
                               40, 40, 40, 40, 40, 40, 40, 40, 10, 16, 10, 11, 10};
constexpr Column kDateColumn = {"transaction date", 590, 6};
constexpr Column kQuantityColumn = {"quantity", 596, 20};
constexpr Column kAmountColumn = {"amount", 616, 20};
constexpr Column kValueColumn = {"value", 636, 20};

// A line that ends before the column gives an empty text instead of failing. Column 590, for
// example, starts at index 589, so a line of 589 characters has no date text and the date reads as
// 0.
std::string Slice(const std::string& line, int start, int width) {
  const size_t from = static_cast<size_t>(start - 1);
  if (from >= line.size()) return "";
  return line.substr(from, static_cast<size_t>(width));
}

// The number in a column: blanks around one number; all blanks read as 0.
bool ParseNumber(const std::string& text, bool integer, double* value) {
  size_t a = 0, b = text.size();
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  *value = 0;
  // A blank column is valid and leaves the 0 set above.
  if (a == b) return true;
  const std::string number = text.substr(a, b - a);
  // The character test keeps out forms that strtod would accept, such as "1e5", "inf" or
  // hexadecimal. It does not check positions: "1-2" passes here and is refused below because the
  // conversion stops before the end.
  for (char c : number) {
    const bool ok = std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' ||
                    (!integer && c == '.');
    if (!ok) return false;
  }
  char* end = nullptr;
  errno = 0;
  if (integer) {
    const long v = std::strtol(number.c_str(), &end, 10);
    // The limits are what six columns can hold: -99999 and 999999 are both six characters long.
    if (errno != 0 || *end != '\0' || v < -99999 || v > 999999) return false;
    *value = static_cast<double>(v);
  } else {
    const double v = std::strtod(number.c_str(), &end);
    if (errno != 0 || *end != '\0') return false;
    *value = v;
  }
  return true;
}

// The width is given twice, as minimum and as maximum, so short text is filled with blanks and
// long text is cut. Either way the next column starts where the reader expects it.
void WriteField(FILE* file, const char* text, int width) {
  std::fprintf(file, "%-*.*s", width, width, text);
}

}  // namespace

// The order of the calls is the file layout and must match the field list in rl_posting_line_read.
// A null file or record writes nothing.
void rl_posting_line_write(FILE* file, const RlPostingRecord* r) {
  if (file == nullptr || r == nullptr) return;
  WriteField(file, r->project, 20);
  WriteField(file, r->expense, 20);
  WriteField(file, r->res_period, 5);
  WriteField(file, r->period, 4);
  WriteField(file, r->calendar, 10);
  WriteField(file, r->res_type, 10);
  WriteField(file, r->resource, 10);
  WriteField(file, r->unit, 10);
  WriteField(file, r->text1, 10);
  WriteField(file, r->flag, 1);
  WriteField(file, r->reference1, 16);
  WriteField(file, r->nl_code, 16);
  for (const char* line : r->narrative) WriteField(file, line, 40);
  WriteField(file, r->text2, 10);
  WriteField(file, r->reference2, 16);
  WriteField(file, r->text3, 10);
  WriteField(file, r->journal_ref, 11);
  WriteField(file, r->line_desc, 10);
  // The number widths are minimums only, so a value needing more than its 6 or 20 characters would
  // push the following columns to the right. A quantity of 12.5 becomes "12.500000" behind 11
  // blanks. An unset flag is written as a blank, since a zero byte would end the text for the
  // reader.
  std::fprintf(file, "%6d%20.6f%20.6f%20.5f%c%c\n", r->date, r->quantity, r->amount, r->value,
               r->flag1 ? r->flag1 : ' ', r->flag2 ? r->flag2 : ' ');
}

// Cuts the line into text columns by running position and into number columns by fixed position. A
// null or empty text gives a blank record with zero numbers and still returns true; only a
// malformed number returns false, with the column's name in `bad_column` if the caller passed one.
bool rl_posting_line_read(const char* text, RlPostingRecord* r, const char** bad_column) {
  const std::string line(text ? text : "");
  *r = RlPostingRecord{};
  // One target for each entry of kTextWidths, in the same order; the loop below pairs them by
  // index alone.
  char* fields[] = {r->project,      r->expense,      r->res_period,   r->period,
                    r->calendar,     r->res_type,     r->resource,     r->unit,
                    r->text1,        r->flag,         r->reference1,   r->nl_code,
                    r->narrative[0], r->narrative[1], r->narrative[2], r->narrative[3],
                    r->narrative[4], r->narrative[5], r->narrative[6], r->narrative[7],
                    r->narrative[8], r->narrative[9], r->text2,        r->reference2,
                    r->text3,        r->journal_ref,  r->line_desc};
  int at = 1;
  for (size_t i = 0; i < std::size(kTextWidths); ++i) {
    const int width = kTextWidths[i];
    std::string value = Trim(Slice(line, at, width));
    // A value is at most as long as its column, so each record field needs room for the column
    // width plus the closing zero.
    std::memcpy(fields[i], value.data(), value.size());
    fields[i][value.size()] = '\0';
    at += width;
  }
  double v = 0;
  const Column* numbers[] = {&kDateColumn, &kQuantityColumn, &kAmountColumn, &kValueColumn};
  // The date has no target here because it is an int; index 0 is handled on its own in the loop,
  // both for parsing and for storing.
  double* targets[] = {nullptr, &r->quantity, &r->amount, &r->value};
  for (int i = 0; i < 4; ++i) {
    const Column& c = *numbers[i];
    if (!ParseNumber(Slice(line, c.start, c.width), i == 0, &v)) {
      if (bad_column) *bad_column = c.name;
      return false;
    }
    if (i == 0) {
      r->date = static_cast<int>(v);
    } else {
      *targets[i] = v;
    }
  }
  const std::string flags = Slice(line, 656, 2);
  // A flag written as a blank comes back as a blank, not as zero; zero only results when the line
  // is too short to hold it.
  r->flag1 = flags.size() > 0 ? flags[0] : '\0';
  r->flag2 = flags.size() > 1 ? flags[1] : '\0';
  return true;
}

// ---------------------------------------------------------------------------
// Remembered lookups: kept for the run, forgotten when it ends.

namespace {

// Holds the last answer of each look-up. The separate held marks are needed because a blank code
// is a possible key and could not be told from "nothing looked up yet".
struct Remembered {
  bool unit_held = false;
  std::string unit;
  int unit_decimals = 2;
  bool seq_held = false;
  char seq[11] = "";
  bool resource_held = false;
  std::string resource;
  char resource_desc[41] = "";
};

Remembered& remembered();
// Needs the declaration above, since this function and remembered() refer to each other.
void Forget(bool) { remembered() = Remembered{}; }

Remembered& remembered() {
  static Remembered state;
  // The static initialiser registers the hook once, on the first use of the state, however often
  // this function is called.
  static const bool hooked = (fw::add_end_of_run_hook(Forget), true);
  (void)hooked;
  return state;
}

}  // namespace

// Answers the decimals of a unit, from memory when the same unit is asked for again. With `op` 1
// the row is read again even then. A unit without a row counts as having 2 decimals, and that
// answer is remembered too.
int rlun_flag(int op, const char* unit) {
  Remembered& m = remembered();
  const std::string code = Pad(unit ? unit : "", 10);
  if (op != 1 && m.unit_held && code == m.unit) return m.unit_decimals;
  std::vector<char> row(kRlunLength + 64, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", code.c_str());
  m.unit_decimals =
      rlun_read(row.data(), 0, 1, 'D', 1, key) == 1 ? GetI(row.data(), kRlunDecimals) : 2;
  m.unit = code;
  m.unit_held = true;
  return m.unit_decimals;
}

// Draws a new number when `op` is 1 or none is held yet; otherwise it repeats the last one. The
// result points into the shared state and changes with the next draw, so callers that keep it must
// copy it.
const char* rl_next_seqnum(int op) {
  Remembered& m = remembered();
  if (op == 1 || !m.seq_held) {
    char buffer[11] = "";
    if (syskey_next("RLSEQNUM", buffer, 10) != 0) {
      std::snprintf(m.seq, sizeof m.seq, "%-10.10s", buffer);
    } else {
      // Without a number the message text takes its place, cut to 10 characters. WriteTransaction
      // recognises this case by its AllDigits test.
      std::snprintf(m.seq, sizeof m.seq, "%-10.10s", fw::fmsg("rlseqnum_missing", nullptr));
    }
    m.seq_held = true;
  }
  return m.seq;
}

// Looks up the description of a resource and remembers the last one. The result points into the
// shared state, so the next look-up of another code overwrites it.
const char* rl_resource_desc(const char* code, int log) {
  Remembered& m = remembered();
  const std::string key_text = Pad(code ? code : "", 10);
  if (m.resource_held && key_text == m.resource) return m.resource_desc;
  std::vector<char> row = RowFor(kRlrsTable);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", key_text.c_str());
  if (rlrs_read(row.data(), 0, 1, 'D', 1, key) == 1) {
    std::snprintf(m.resource_desc, sizeof m.resource_desc, "%-40.40s",
                  Text(row.data() + kRlrsDesc, 40).c_str());
  } else {
    std::snprintf(m.resource_desc, sizeof m.resource_desc, "%-40.40s", "");
    // The miss is remembered as a blank description, so a run of lines with the same unknown
    // resource logs it once, not per line.
    if (log > 0) LogMsg("resource_missing", Trim(key_text));
  }
  m.resource = key_text;
  m.resource_held = true;
  return m.resource_desc;
}

namespace {

// ---------------------------------------------------------------------------
// Summary tables

// Key fields of the summary rows.
enum Field { kP, kG, kG20, kE, kK, kRG, kRT, kRS, kU, kR, kQ };
// Indexed by Field, so both lists must keep the same order. kG and kG20 carry the same group code
// in different widths, because the tables store it with 10 or with 20 characters.
constexpr int kFieldWidth[] = {20, 10, 20, 20, 10, 10, 10, 10, 10, 5, 6};

// The codes of one line that key its rows.
struct LineCodes {
  // One entry for each Field value.
  std::string value[11];
};

// What UpdateSummary needs to treat all summary tables alike: the accessors, the row length, the
// offset of the amounts and the key layouts.
struct SummaryTable {
  const char* name;
  int (*read)(void*, int, int, int, int, char*);
  int (*write)(const void*, int, int);
  int (*rewrite)(const void*, int);
  int (*unlock)(int);
  int length;
  int amounts;
  std::vector<std::vector<Field>> keys;  // primary key first
};

// The alternate orders of the key fields of a table with `head` in front
// (the group or code field, if any) and `tail` the period fields.
std::vector<std::vector<Field>> Keys(Field g, bool by_resource_period) {
  // The first order names every field; the second leaves out the resource group and the third the
  // resource type. The first is therefore the full key that identifies a row.
  const std::vector<Field> t1 = by_resource_period ? std::vector<Field>{kK, kRG, kRT, kRS, kU, kR}
                                                   : std::vector<Field>{kRG, kRT, kRS, kU, kQ};
  const std::vector<Field> t2 = by_resource_period ? std::vector<Field>{kK, kRT, kRS, kU, kR}
                                                   : std::vector<Field>{kRT, kRS, kU, kQ};
  const std::vector<Field> t3 = by_resource_period ? std::vector<Field>{kK, kRS, kRG, kU, kR}
                                                   : std::vector<Field>{kRS, kRG, kU, kQ};
  std::vector<std::vector<Field>> keys;
  auto join = [](std::vector<Field> front, const std::vector<Field>& tail) {
    front.insert(front.end(), tail.begin(), tail.end());
    return front;
  };
  // For a table keyed by project alone, the project would otherwise appear twice in front.
  const std::vector<Field> pg = g == kP ? std::vector<Field>{kP} : std::vector<Field>{kP, g};
  for (const auto* t : {&t1, &t2, &t3}) keys.push_back(join(pg, *t));
  // Tables with a group or code field get the three orders again with that field before the
  // project, which makes six keys instead of three.
  if (g != kP) {
    for (const auto* t : {&t1, &t2, &t3}) keys.push_back(join({g, kP}, *t));
  }
  return keys;
}

const std::vector<SummaryTable>& SummaryTables() {
  // The amounts start right behind the keys, each key taking its widths plus one byte. For
  // "rlrp.m" that is 76 + 66 + 66 = 208, and four numbers of 8 bytes make the length 240. A
  // changed key width means new figures here.
  static const std::vector<SummaryTable> tables = {
      {"rlrp.m", rlrp_read, rlrp_write, rlrp_rewrite, rlrp_unlock, 240, 208, Keys(kP, true)},
      {"rlpp.m", rlpp_read, rlpp_write, rlpp_rewrite, rlpp_unlock, 213, 181, Keys(kP, false)},
      {"rlgr.m", rlgr_read, rlgr_write, rlgr_rewrite, rlgr_unlock, 508, 476, Keys(kG, true)},
      {"rlgp.m", rlgp_read, rlgp_write, rlgp_rewrite, rlgp_unlock, 454, 422, Keys(kG, false)},
      {"rltr.m", rltr_read, rltr_write, rltr_rewrite, rltr_unlock, 568, 536, Keys(kG20, true)},
      {"rltp.m", rltp_read, rltp_write, rltp_rewrite, rltp_unlock, 514, 482, Keys(kG20, false)},
      {"rlcr.m", rlcr_read, rlcr_write, rlcr_rewrite, rlcr_unlock, 568, 536, Keys(kE, true)},
      {"rlcs.m", rlcs_read, rlcs_write, rlcs_rewrite, rlcs_unlock, 514, 482, Keys(kE, false)},
  };
  return tables;
}

std::string KeyText(const std::vector<Field>& fields, const LineCodes& codes) {
  std::string key;
  // Each code is padded to its full width, so that the fields of all keys start at the same places
  // whatever the codes' lengths.
  for (Field f : fields) key += Pad(codes.value[f], kFieldWidth[f]);
  return key;
}

// Adds the line's quantity and value to one summary row, creating it when
// missing. False when the row can be neither read nor created.
bool UpdateSummary(const SummaryTable& t, const LineCodes& codes, bool own, double quantity,
                   double value, int qty_decimals, int value_decimals) {
  std::vector<char> row(static_cast<size_t>(t.length), '\0');
  const std::string primary = KeyText(t.keys[0], codes);
  char key[kMaxKeyLength + 1];
  bool created = false;
  // Leaves the loop only with the row read for update, or with an error. A missing row is first
  // written with its main key and then read again, so new and existing rows take the same path
  // below.
  for (;;) {
    std::snprintf(key, sizeof key, "%s", primary.c_str());
    if (t.read(row.data(), 1, kUpdateSlot, 'D', 1, key) == 1) break;
    const int status = *fw::Geterrcode();
    if (status == -8) continue;  // held by another user: read again at once
    // A row that is still not found after it was created is an error; without this test the loop
    // could create and read for ever.
    if (status != -2 || created) {
      LogMsg("rl_summary_failed", t.name);
      return false;
    }
    std::fill(row.begin(), row.end(), '\0');
    PutT(row.data(), 0, static_cast<int>(primary.size()) + 1, primary);
    // Status -3 means that the key exists by now, for instance because another user created the
    // row in between. That is as good as having written it, so the loop reads it.
    if (t.write(row.data(), kUpdateSlot, 1) != 1 && *fw::Geterrcode() != -3) {
      LogMsg("rl_summary_failed", t.name);
      return false;
    }
    created = true;
  }
  // Only the main key was written so far, so the alternate keys are filled in before the rewrite.
  // They use only codes that the main key also holds, so the texts are right even if another user
  // created the row.
  if (created) {
    int at = 0;
    for (const auto& fields : t.keys) {
      const std::string k = KeyText(fields, codes);
      PutT(row.data(), at, static_cast<int>(k.size()) + 1, k);
      at += static_cast<int>(k.size()) + 1;
    }
  }
  // Quantity and value each have two places, first for the project's own postings and then for
  // those coming up from projects below. In "rlrp.m" own postings go to 208 and 224, those from
  // below to 216 and 232.
  const int q_at = t.amounts + (own ? 0 : 8);
  const int v_at = t.amounts + 16 + (own ? 0 : 8);
  PutD(row.data(), q_at, fw::veskround(GetD(row.data(), q_at) + quantity, qty_decimals, 0));
  PutD(row.data(), v_at, fw::veskround(GetD(row.data(), v_at) + value, value_decimals, 0));
  const bool ok = t.rewrite(row.data(), kUpdateSlot) == 1;
  t.unlock(kUpdateSlot);
  if (!ok) LogMsg("rl_summary_failed", t.name);
  return ok;
}

// Takes `codes` by value because the project in it is replaced at each step up the tree.
bool UpdateSummaries(const RlPostingRecord& r, LineCodes codes) {
  const int qty_decimals = rlun_flag(1, r.unit);
  const int value_decimals = nl_base_decimals(1);
  std::string project = r.project;
  bool own = true;
  std::vector<char> row = RowFor(kPrpjTable);
  // Goes from the posted project to its parent and on until a parent is blank. Each level gets the
  // full quantity and value. A blank project on the line updates nothing and succeeds.
  while (!Blank(project)) {
    codes.value[kP] = project;
    for (const SummaryTable& t : SummaryTables()) {
      if (!UpdateSummary(t, codes, own, r.quantity, r.value, qty_decimals, value_decimals)) {
        return false;
      }
    }
    // From here on the amounts belong to a project below, so they go to the second places.
    own = false;
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-20.20s", project.c_str());
    // The row is read for its parent, so a project without a row ends the climb and fails the
    // line.
    if (prpj_read(row.data(), 0, 1, 'D', 1, key) != 1) {
      LogMsg("project_missing", Trim(project));
      return false;
    }
    project = Text(row.data() + kPrpjParent, 20);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The transaction row

bool AllDigits(const std::string& text) {
  // An empty text must not pass as a number, which the loop alone would allow.
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Writes the row in two steps: first with only its key, to claim the sequence number, then read
// back for update and rewritten with all fields.
bool WriteTransaction(const RlPostingRecord& r, const LineCodes& codes, int log) {
  std::string seq = rl_next_seqnum(1);
  // Numbers shorter than 10 characters come padded with blanks and are refused as well, so the
  // counter has to supply all ten digits.
  if (!AllDigits(seq)) {
    LogMsg("no_next_rlseqnum", "");
    return false;
  }
  const std::string first = seq;
  std::vector<char> row(kRltaLength, '\0');
  RltaX x{};
  std::string key_text;
  for (;;) {
    key_text = KeyText({kP, kG, kE, kK, kRG, kRT, kRS, kU, kR}, codes) + Pad(seq, 10);
    std::fill(row.begin(), row.end(), '\0');
    PutT(row.data(), 0, kRltaKey2, key_text);
    if (rlta_write(row.data(), kUpdateSlot, 1, &x) == 1) break;
    if (*fw::Geterrcode() != -3) {
      LogMsg("rl_transaction_failed", Trim(seq));
      return false;
    }
    // The key is taken, so the next number is tried. Coming back to the first number means the
    // counter has gone round once without finding a free one.
    seq = rl_next_seqnum(1);
    if (!AllDigits(seq) || seq == first) {
      LogMsg("no_next_rlseqnum", "");
      return false;
    }
  }
  char key[kMaxKeyLength + 1];
  for (;;) {
    std::snprintf(key, sizeof key, "%s", key_text.c_str());
    if (rlta_read(row.data(), 1, kUpdateSlot, 'D', 1, key, &x) == 1) break;
    // Status -8 means that another user holds the row, and the read is repeated; any other status
    // fails the line.
    if (*fw::Geterrcode() != -8) {
      LogMsg("rl_transaction_failed", Trim(seq));
      return false;
    }
  }
  char* p = row.data();
  // The second key is the first 10 characters of the journal reference followed by the sequence
  // number. The reference field holds 11, so its last character is not part of the key.
  PutT(p, kRltaKey2, 21, Pad(std::string(r.journal_ref).substr(0, 10), 10) + Pad(seq, 10));
  PutT(p, 137, 11, r.line_desc);
  PutT(p, 148, 17, r.reference1);
  PutT(p, 165, 17, r.nl_code);
  PutT(p, 182, 41, rl_resource_desc(r.resource, log));
  // The ten narrative lines take 41 bytes each, from 223 up to the date at 633.
  for (int i = 0; i < 10; ++i) PutT(p, 223 + 41 * i, 41, r.narrative[i]);
  char date[16] = "";
  // A date of 0 means none, and the field stays blank.
  if (r.date != 0) fw::datconv(date, r.date);
  PutT(p, 633, 9, date);
  PutT(p, 642, 9, fw::Getsysdate());
  PutT(p, 651, 7, r.period);
  PutT(p, 658, 11, r.text2);
  PutT(p, 669, 17, r.reference2);
  PutT(p, 686, 11, r.text3);
  PutT(p, 697, 2, r.flag);
  PutT(p, 699, 11, r.text1);
  // Three numbers of 8 bytes from 710 end at 734, which is kRltaLength.
  PutD(p, 710, r.quantity);
  PutD(p, 718, r.amount);
  PutD(p, 726, r.value);
  if (using_da0789()) {
    std::memset(x.effective_date, 0, sizeof x.effective_date);
    std::memcpy(x.effective_date, date, strnlen(date, 9));
  }
  const bool ok = rlta_rewrite(p, kUpdateSlot, &x) == 1;
  rlta_unlock(kUpdateSlot);
  if (!ok) LogMsg("rl_transaction_failed", Trim(seq));
  return ok;
}

// Posts one line. The code checks only log; a failed transaction row or
// summary update fails the line.
bool ApplyLine(const RlPostingRecord& r, int log) {
  // The codes are gathered first because both the transaction key and the summary keys are built
  // from them; the two groups follow once they are looked up.
  LineCodes codes;
  codes.value[kE] = r.expense;
  codes.value[kK] = r.calendar;
  codes.value[kRT] = r.res_type;
  codes.value[kRS] = r.resource;
  codes.value[kU] = r.unit;
  codes.value[kR] = r.res_period;
  codes.value[kQ] = r.period;
  codes.value[kP] = r.project;
  std::vector<char> row = RowFor(kPrerTable);
  char key[kMaxKeyLength + 1];

  const std::string expense = r.expense;
  // Only the part before the first "-" is looked up: "TRAVEL-01" is read as "TRAVEL", and a code
  // without "-" is used whole. The keys still carry the full code.
  const std::string main_code = expense.substr(0, expense.find('-'));
  std::string group;
  std::snprintf(key, sizeof key, "%-20.20s", main_code.c_str());
  if (prer_read(row.data(), 0, 1, 'D', 1, key) != 1) {
    // The group stays blank then, and the line is posted under a blank group.
    LogMsg("exp_type_missing", Trim(main_code));
  } else {
    group = Text(row.data() + kPrerGroup, 10);
    std::snprintf(key, sizeof key, "%-10.10s", group.c_str());
    row = RowFor(kPregTable);
    if (preg_read(row.data(), 0, 1, 'D', 1, key) != 1) LogMsg("grp_type_missing", group);
  }
  codes.value[kG] = group;
  codes.value[kG20] = group;

  std::string res_group;
  std::snprintf(key, sizeof key, "%-10.10s", r.res_type);
  row = RowFor(kRlrtTable);
  if (rlrt_read(row.data(), 0, 1, 'D', 1, key) != 1) {
    LogMsg("res_type_missing", r.res_type);
  } else {
    res_group = Text(row.data() + kRlrtGroup, 10);
    std::snprintf(key, sizeof key, "%-10.10s", res_group.c_str());
    row = RowFor(kRlrgTable);
    if (rlrg_read(row.data(), 0, 1, 'D', 1, key) != 1) LogMsg("res_grp_missing", res_group);
  }
  codes.value[kRG] = res_group;

  // The transaction row comes first, so a line whose row cannot be written adds nothing to the
  // summaries.
  if (!WriteTransaction(r, codes, log)) return false;
  return UpdateSummaries(r, codes);
}

// Opens "rlta.m" for update, waiting while another user holds it.
bool OpenTransactions() {
  for (;;) {
    if (file_open(kRltaTable, kUpdateSlot, 0) >= 0) return true;
    // Only status -6, the table being held, is worth waiting for; any other error gives up at
    // once.
    if (*fw::Geterrcode() != -6) return false;
    fw::sleep_seconds(1);
  }
}

// Reads one line of at most kRlPostingLineMax characters (one trailing line
// feed cut; the rest of a longer line is passed over). False at the end.
bool ReadLine(FILE* file, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    // Characters beyond the limit are still read but not kept, so the next call starts at the next
    // line and not in the middle of this one.
    if (line->size() < static_cast<size_t>(kRlPostingLineMax))
      line->push_back(static_cast<char>(c));
  }
  // True for an empty line and for a last line without a line feed; false only when nothing at all
  // was left to read.
  return any;
}

}  // namespace

// Returns -1 when all lines were posted, which includes an empty file, and 0 after any failure.
// Failures set `result` and run on to the end, so the application, popup, form and log opened here
// are closed on every path.
int rl_postings_import(const char* file) {
  fw::saveapp();
  fw::setapp("rl", "resource_postings");
  fw::popup(fw::fmsg("resource_posting", nullptr), nullptr);
  const std::string path = file ? file : "";
  const bool opened_table = OpenTransactions();
  nl_base_decimals(1);
  const int log = fw::sysopen();
  fw::useprint("rl_sys_form", log);
  fw::gettime(nullptr, nullptr, nullptr);
  fw::printfld("syshead", "sysdate", fw::Getsysdate(), "systime", fw::Getsystime(), nullptr);
  const std::string prperiod = Trim(syskey_val("PRPERIOD", "11"));

  int result = -1;
  bool last_in_period = false;
  // The file is opened only if the table is, so no line is read that could not be posted.
  FILE* in = path.empty() || !opened_table ? nullptr : fw::topen(path.c_str(), "r");
  // A transaction table or a file that cannot be opened fails the import
  // (logged) rather than counting as an empty file that imported cleanly:
  // the journal's resource postings would be lost without a word.
  if (!opened_table) {
    LogMsg("rl_table_not_opened", "rlta.m");
    result = 0;
  } else if (in == nullptr) {
    LogMsg("rl_file_not_opened", path);
    result = 0;
  } else {
    std::string line;
    int number = 0;
    while (ReadLine(in, &line)) {
      ++number;
      RlPostingRecord r;
      const char* bad = nullptr;
      if (!rl_posting_line_read(line.c_str(), &r, &bad)) {
        Log(fw::fmsg("rl_bad_number", std::to_string(number).c_str(), bad, nullptr));
        result = 0;
        break;
      }
      if (!ApplyLine(r, log)) {
        result = 0;
        break;
      }
      // Overwritten with each line, so after the loop it tells about the last line alone.
      last_in_period = Trim(r.res_period) == prperiod;
    }
    fw::tclose(in);
  }
  // Does not depend on the result: the file is removed after a failed import too.
  if (!path.empty()) fw::tremove(path.c_str());
  // The two system keys change only when the whole file was posted and its last line lies in the
  // period held by PRPERIOD.
  if (result == -1 && last_in_period) {
    syskey_put("RLTRANPOST", "YES");
    syskey_put("RLGLRECON", "NO");
  }
  fw::gettime(nullptr, nullptr, nullptr);
  fw::printfld("sysend", "time", fw::Getsystime(), nullptr);
  fw::endprint("rl_sys_form");
  fw::sysclose(log);
  fw::popdown();
  fw::restapp();
  return result;
}

}  // namespace tp

/*
 * Reads VAT codes and rounding rules from keyed tables, rounds amounts by those rules, and decides
 * whether a posting code may be created from its parts. Most VAT questions go through
 * vat_code_read, which fetches the main row, adds extension columns and applies the ledger test;
 * others read the table directly and so skip that test. Extension columns come only from tables
 * whose feature switch is on, so callers zero the receiving struct first. The VAT browse passes
 * its filters to the row callback through file-level variables, which must be set before the
 * browse starts.
 */
#include "foundation/vat_codes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/text.h"
#include "framework/user.h"
#include "table/catalogue.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kReadSlot = 1;
constexpr int kKeyF9 = 9;

// Offset of the automatic-creation flag of a cost-centre and an account row.
constexpr int kNlcostAutoFlag = 224;
// Both flag offsets must stay below the row lengths nl_auto_create_check reads: 224 within 244
// bytes and 1142 within 1190.
constexpr int kNlaccAutoFlag = 1142;

// The text at `p` up to its NUL, at most `width` bytes, trailing blanks
// removed.
std::string Field(const char* p, size_t width) {
  // The length is bounded by the width, so a column that fills its whole width without a NUL is
  // still read correctly.
  std::string s(p, strnlen(p, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Null becomes an empty string and trailing blanks go, so callers can compare modes and currencies
// without checking for either.
std::string Text(const char* text) {
  return text != nullptr ? Field(text, std::strlen(text)) : std::string();
}

// Clears the whole destination first, so the result ends in a NUL and no old bytes remain behind a
// shorter text. Text that is too long is cut: "ABCD" into 4 bytes leaves "ABC".
void Put(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

// A VAT code as the table keys it: its first three characters.
std::string VatCode(const char* code) { return code != nullptr ? Field(code, 3) : std::string(); }

// Any result of file_read other than 1 counts as not found, so callers cannot tell a read failure
// from a missing row. The key is copied because the read is given a writable buffer.
bool ReadKey(int table, const std::string& key, void* row) {
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  return file_read(table, kReadSlot, 'D', 1, k, 0, row, 0) == 1;
}

// Reads a row of `table` by key into a buffer of the table's record length
// and copies at most `size` bytes of it into `row`.
bool ReadInto(int table, const std::string& key, char* row, int size) {
  // The buffer takes the larger of the table's record length and the size asked for, so neither
  // the read nor the copy runs past it. On a failed read `row` keeps its previous contents.
  std::vector<char> buffer(static_cast<size_t>(std::max(file_reclen(table), size)), '\0');
  if (!ReadKey(table, key, buffer.data())) return false;
  std::memcpy(row, buffer.data(), static_cast<size_t>(size));
  return true;
}

// The extension tables of a VAT code.
enum VatExtension {
  // Each value is a separate bit, so a caller can ask for several tables at once, as vat_code_read
  // does with kExtG | kExtRx.
  kExtG = 1,    // cevatg.m
  kExtRx = 2,   // cevatrx.m
  kExtCv = 4,   // cevatcv.m
  kExtMmi = 8,  // cevatmmi.m
  kExtI = 16,   // cevati.m
};

// Fills the columns of the extension tables in `which` that are active from
// their rows of `code` (zeros for a missing row).
void ReadVatExtensions(const std::string& code, int which, vat_code_x* x) {
  // Shared by all the reads below, so it must hold the largest size passed to `read`, now 55
  // bytes.
  char row[64];
  auto read = [&](int table, int size) {
    // Clearing before each read is what turns a missing row into zeros; otherwise the bytes of the
    // table read before would be taken for this one's.
    std::memset(row, 0, sizeof row);
    ReadInto(table, code, row, size);
  };
  if ((which & kExtG) && using_da0370()) {
    read(kCevatgTable, 55);
    // The first 4 bytes of an extension row are skipped. The columns then follow without gaps: 4
    // and 8 (4 bytes each), 12 (1 byte), 13 and 30 (17 bytes each), and the rate at 47, ending at
    // 55.
    std::memcpy(x->round_rule, row + 4, 4);
    std::memcpy(x->line_code, row + 8, 4);
    x->ledger = row[12];
    std::memcpy(x->pending_account, row + 13, 17);
    std::memcpy(x->contra_account, row + 30, 17);
    double rate;
    // Copied bytewise because offset 47 is not aligned for a double.
    std::memcpy(&rate, row + 47, sizeof rate);
    x->non_recov_rate = rate;
  }
  if ((which & kExtRx) && using_da0361_and_0370()) {
    read(kCevatrxTable, 38);
    std::memcpy(x->podebit, row + 4, 17);
    std::memcpy(x->pocredit, row + 21, 17);
  }
  if ((which & kExtCv) && using_da0483()) {
    read(kCevatcvTable, 5);
    x->vat_type = row[4];
  }
  if ((which & kExtMmi) && using_da0515()) {
    read(kCevatmmiTable, 29);
    double perc;
    std::memcpy(&perc, row + 4, sizeof perc);
    x->custom_perc = perc;
    std::memcpy(x->gl_customs_acc, row + 12, 17);
  }
  if ((which & kExtI) && using_da0940()) {
    read(kCevatiTable, 6);
    std::memcpy(x->inclusive, row + 4, 2);
  }
}

// Reports `id` (argument `argument`, may be null) by `mode`: -1 pop-up,
// 1 and 2 end the program, 0 nothing.
void Report(int mode, const char* id, const char* argument) {
  if (mode == -1) {
    fw::fpopmsg(id, argument, nullptr);
  } else if (mode == 1 || mode == 2) {
    fw::aborterr(fw::fmsg(id, argument, nullptr));
  }
}

// The ledger character of a code's "cevatg.m" columns, a blank when empty.
char LedgerChar(const vat_code_x& x) { return x.ledger == '\0' ? ' ' : x.ledger; }

// Rounds `value` (0 or more) to a multiple of `unit` by `method`.
double RoundToUnit(double value, double unit, char method) {
  // The quotient to 9 decimals: 0.15 / 0.05 is 2.9999999999999996 in binary
  // and must count as 3 units.
  const double q = fw::veskround(value / unit, 9, 0);
  // With q = 2.5 the methods give 3, 2, 3 and 2 units in the order "0" to "3"; with q = 2.6 they
  // give 3, 2, 3 and 3. The default branch serves method "3", since round_by_rule turns away other
  // characters beforehand.
  double units;
  switch (method) {
    case '0':
      units = std::ceil(q);
      break;
    case '1':
      units = std::floor(q);
      break;
    case '2':
      units = std::floor(q + 0.5);
      break;
    default:
      units = std::ceil(q - 0.5);
      break;
  }
  // The result on the unit's decimal grid.
  int places = 0;
  while (places < 9 && std::fabs(fw::veskround(unit, places, 0) - unit) > 1e-12) ++places;
  // For unit 0.05 the loop stops at 2 places, so 3 units come out as 0.15 and not as the binary
  // product 0.15000000000000002.
  return fw::veskround(units * unit, places, 0);
}

// The filters of the VAT code browse.
char g_ledger_filter = ' ';
// The row callback receives nothing but the row, so browse_vat_codes leaves its filters in these
// variables. They hold one browse's settings at a time.
char g_zero_filter = ' ';
char g_browse_letters[3] = "";
bool g_browse_0370 = false;

}  // namespace

// ---------------------------------------------------------------------------
// VAT codes

int vat_code_read(const char* code, cevat_row* row, int mode, int blank_ok, const char* letters,
                  vat_code_x* ext) {
  // A blank code returns before any read, so `row` and `ext` stay untouched even when the blank is
  // accepted. Callers that use the row afterwards must initialise it.
  const std::string c = VatCode(code);
  if (c.empty()) {
    if (blank_ok) return -1;
    Report(mode, mode == 2 ? "vat_code_def_blank" : "vat_code_blank", nullptr);
    return 0;
  }
  cevat_row local{};
  cevat_row* target = row != nullptr ? row : &local;
  bool valid = ReadInto(kCevatTable, c, reinterpret_cast<char*>(target), sizeof *target);
  // The columns are filled before the ledger test, so `row` and `ext` can hold data although the
  // answer is 0. Callers must go by the return value.
  if (valid && row != nullptr && ext != nullptr) ReadVatExtensions(c, kExtG | kExtRx, ext);
  bool ledger_failed = false;
  if (valid && using_da0370() && !vat_code_ledger_ok(c.c_str(), letters, -1)) {
    // Remembered separately so that the report can tell a code barred by its ledger from one that
    // does not exist.
    valid = false;
    ledger_failed = true;
  }
  if (valid) return -1;
  if (mode == 2) {
    Report(mode, "vat_code_def_missing", c.c_str());
  } else if (ledger_failed) {
    Report(mode, "invalid_vat_ledger", c.c_str());
  } else {
    Report(mode, "vat_code_missing", c.c_str());
  }
  return 0;
}

int vat_code_rate(const char* code, double* rate, int mode) {
  cevat_row row{};
  // Empty letters make the ledger test pass, so a rate is found whatever ledger the code belongs
  // to.
  const int valid = vat_code_read(code, &row, mode, 0, "", nullptr);
  *rate = valid ? row.rate : 0.0;
  return valid;
}

int vat_code_resolve(char* code, char* previous, const char* letters) {
  // A copy is taken first because `code` is overwritten below while its old value is still needed
  // for `previous`. One step is followed: if A names B and B names C, A becomes B.
  const std::string c = VatCode(code);
  if (c.empty()) {
    Put(previous, kVatCodeSize, "");
    return 0;
  }
  cevat_row row{};
  const char* checked_letters = using_da0370() ? letters : "";
  if (vat_code_read(c.c_str(), &row, 0, 1, checked_letters, nullptr)) {
    const std::string replacement = Field(row.replaced_by, sizeof row.replaced_by);
    if (!replacement.empty()) {
      Put(previous, kVatCodeSize, c);
      Put(code, kVatCodeSize, replacement);
      return 1;
    }
  }
  Put(previous, kVatCodeSize, "");
  return 0;
}

int vat_code_replaced(const char* code) {
  const std::string c = VatCode(code);
  if (c.empty()) return 0;
  cevat_row row{};
  // Read directly and not through vat_code_read, so a code outside the caller's ledger still
  // counts as existing.
  if (!ReadInto(kCevatTable, c, reinterpret_cast<char*>(&row), sizeof row)) return 0;
  return Field(row.replaced_by, sizeof row.replaced_by).empty() ? 0 : 1;
}

int vat_code_inclusive(const char* code) {
  const std::string c = VatCode(code);
  if (c.empty()) return 0;
  cevat_row row{};
  if (!ReadInto(kCevatTable, c, reinterpret_cast<char*>(&row), sizeof row)) return 0;
  // Zeroed so that the flag reads as not set, and the answer is 0, when DA0940 is off and nothing
  // is filled in.
  vat_code_x x{};
  ReadVatExtensions(c, kExtI, &x);
  return x.inclusive[0] == 'Y' || x.inclusive[0] == 'y' ? 1 : 0;
}

int vat_code_ledger_ok(const char* code, const char* letters, int handle) {
  if (letters == nullptr || fw::clplen(letters) == 0) return 1;
  const std::string c = VatCode(code);
  if (c.empty()) return 0;
  if (handle >= 0) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", c.c_str());
    std::vector<char> row(static_cast<size_t>(std::max(file_reclen(kCevatTable), 258)), '\0');
    if (ARead(handle, 1, key, 1, 0, row.data(), static_cast<int>(row.size())) < 0) return 0;
  } else {
    cevat_row row{};
    if (!ReadInto(kCevatTable, c, reinterpret_cast<char*>(&row), sizeof row)) return 0;
  }
  vat_code_x x{};
  ReadVatExtensions(c, kExtG, &x);
  // LedgerChar turns an empty ledger into a blank. Without that, strchr would look for a NUL, find
  // the end of `letters` and accept every such code.
  return std::strchr(letters, LedgerChar(x)) != nullptr ? 1 : 0;
}

double vat_nonrecov_rate(const char* code, const char* letters) {
  cevat_row row{};
  vat_code_x x{};
  // `row` is passed although its contents are not used, because vat_code_read fills `ext` only
  // when it also gets a row. With DA0370 off the rate stays 0.
  if (!vat_code_read(code, &row, 0, 0, letters, &x)) return 0;
  return x.non_recov_rate;
}

char* vat_code_account(const char* code, char* output, int mode) {
  cevat_row row{};
  const bool valid = vat_code_read(code, &row, mode, 0, "", nullptr) != 0;
  Put(output, kVatAccountSize, valid ? Field(row.account, sizeof row.account) : "");
  return output;
}

char* vat_code_account_p(const char* code, char* output, int mode, const char* kind,
                         const char* fallback) {
  cevat_row row{};
  vat_code_x x{};
  if (!vat_code_read(code, &row, mode, 0, "", &x)) {
    Put(output, kVatAccountSize, "");
    return output;
  }
  std::string account = Field(row.account, sizeof row.account);
  // The order is pending account, then fallback, then the code's own account. With DA0370 off the
  // pending account is blank, so a "P" posting goes straight to the fallback.
  if (kind != nullptr && kind[0] == 'P') {
    const std::string pending = Field(x.pending_account, sizeof x.pending_account);
    if (!pending.empty()) {
      account = pending;
    } else if (!Text(fallback).empty()) {
      account = Text(fallback);
    }
  }
  Put(output, kVatAccountSize, account);
  return output;
}

int vat_browse_filter(const char* row) {
  const cevat_row* r = reinterpret_cast<const cevat_row*>(row);
  if (g_ledger_filter == 'I' && r->ledger != 'I') return 0;
  if (g_ledger_filter == 'O' && r->ledger != 'O') return 0;
  // Rounded to 3 places first, so a rate of 0.0004 still counts as zero.
  if (g_zero_filter == 'Z' && fw::veskround(r->rate, 3, 0) != 0) return 0;
  if (g_browse_0370) {
    const std::string c = Field(r->code, sizeof r->code);
    cevat_row check{};
    // With DA0370 on, a row whose code cannot be read again by key is hidden, even when no letters
    // were given.
    if (!ReadInto(kCevatTable, c, reinterpret_cast<char*>(&check), sizeof check)) return 0;
    if (fw::clplen(g_browse_letters) != 0) {
      vat_code_x x{};
      ReadVatExtensions(c, kExtG, &x);
      if (std::strchr(g_browse_letters, LedgerChar(x)) == nullptr) return 0;
    }
  }
  return 1;
}

int browse_vat_codes(int handle, char* row, const char* ledger_filter, const char* zero_filter,
                     const char* letters) {
  g_ledger_filter = ledger_filter != nullptr && ledger_filter[0] != '\0' ? ledger_filter[0] : ' ';
  g_zero_filter = zero_filter != nullptr && zero_filter[0] != '\0' ? zero_filter[0] : ' ';
  g_browse_0370 = using_da0370() != 0;
  std::memset(g_browse_letters, 0, sizeof g_browse_letters);
  // At most two characters are copied; the third byte keeps the zero from the memset and ends the
  // text.
  if (g_browse_0370 && letters != nullptr) std::strncpy(g_browse_letters, letters, 2);
  static char browse_row[sizeof(cevat_row)];
  std::memcpy(browse_row, row, sizeof browse_row);
  // The column addresses follow the layout of cevat_row: code at 0, description at 4, rate at 36.
  // A change to that struct must be carried over here.
  fw::BrFormat(1, fw::fmsg("code", nullptr), 'S', 3, 0, browse_row);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 31, 0, browse_row + 4);
  fw::BrFormat(3, fw::fmsg("vat_rate_msg", nullptr), 'N', 8, 9, browse_row + 36);
  fw::BrSelrec(vat_browse_filter);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", Field(row, 3).c_str());
  const int k = fw::browse(3, handle, key, 4, 1, browse_row, sizeof browse_row);
  // Leaving with another key returns before the copy, so the caller's row stays as it was.
  if (k != kKeyF9) return 0;
  std::memcpy(row, browse_row, sizeof browse_row);
  return 1;
}

// ---------------------------------------------------------------------------
// Rounding rules

int round_rule_read(const char* rule, cerrule_row* row, int mode, int blank_ok) {
  const std::string r = VatCode(rule);
  if (r.empty()) {
    if (blank_ok) return 1;
    Report(mode == 2 ? 1 : mode, "blank_round_rule", nullptr);
    return 0;
  }
  cerrule_row local{};
  // When the rule is missing the caller's row is left unwritten, as it is for an accepted blank
  // rule.
  if (ReadInto(kCerruleTable, r, reinterpret_cast<char*>(row != nullptr ? row : &local),
               sizeof local)) {
    return 1;
  }
  Report(mode == 2 ? 1 : mode, "invalid_round_rule", r.c_str());
  return 0;
}

int vat_round_rule(const char* vat_code, cerrule_row* row, int blank_ok) {
  cevat_row vat{};
  vat_code_x x{};
  if (!vat_code_read(vat_code, &vat, 0, 0, "", &x)) return 0;
  // With DA0370 off the column stays zero, so the rule is blank and `blank_ok` decides the answer.
  // A 1 then does not mean that `row` was filled.
  const std::string rule = Field(x.round_rule, sizeof x.round_rule);
  return round_rule_read(rule.c_str(), row, 0, blank_ok);
}

void round_by_rule(double* amount, double* base, const char* rule, double rate, int base_dec,
                   int trans_dec, const char* mode, const char* currency,
                   const cur_conv* document_conv) {
  // The sign is taken off here and put back after rounding, so "up" means away from zero: -0.12 at
  // unit 0.05 becomes -0.15.
  const bool negative = *amount < 0;
  // A rate of 0 would divide by zero: it stands for no conversion.
  double used = Text(currency).empty() ? 1 : rate;
  if (used == 0) used = 1;
  cerrule_row r{};
  const std::string m = Text(mode);
  if (!round_rule_read(rule, &r, 0, 0) || m == "NONE" || using_da0940()) {
    *amount = fw::veskround(*amount, trans_dec, 0);
    return;
  }
  // The document's own record, never the shared last one: that may have been
  // filled for another document, line or currency since. It converts only
  // an amount of its own currency (never one in the base currency).
  cur_conv own{};
  // The conversion calls take a non-const record, so they work on this copy and the caller's
  // document record cannot change.
  if (document_conv != nullptr) own = *document_conv;
  cur_conv* conv = &own;
  const bool through_record = document_conv != nullptr && using_da0659() && conv->rate1 != 0 &&
                              !Text(currency).empty() && Text(conv->source) == Text(currency);
  const bool base_mode = m == "BASE";
  double work;
  double unit;
  if (base_mode) {
    if (through_record) {
      work = cur_convert(*amount, conv, -5);
      if (work == 0) work = *amount;
    } else {
      work = *amount / used;
    }
    // Example for "BASE": amount 10.03, rate 2, unit 0.05, method "2". The base value 5.015 is
    // 100.3 units, rounded to 100, so the base becomes 5.00 and the amount 10.00.
    unit = r.smallest_unit;
  } else if (m == "TRANSACTION") {
    work = *amount;
    // Example for "TRANSACTION": amount 10.07, rate 2, unit 0.05, method "0". That is 201.4 units,
    // rounded up to 202, so the amount becomes 10.10 and the base 5.05.
    unit = r.unit_source[0] == 'T' ? std::pow(10.0, -trans_dec) : r.smallest_unit;
  } else {
    return;
  }
  const char method = r.method[0];
  // Must come before RoundToUnit, which divides by the unit and would treat an unknown method as
  // "3".
  if (fw::veskround(unit, 6, 0) == 0 || method < '0' || method > '3') return;
  double rounded = RoundToUnit(std::fabs(work), unit, method);
  if (negative) rounded = -rounded;
  if (base_mode) {
    double transaction;
    if (through_record) {
      transaction = cur_convert_back(rounded, conv, trans_dec);
      if (transaction == 0) transaction = rounded * used;
    } else {
      transaction = fw::veskround(rounded * used, trans_dec, 0);
    }
    *base = fw::veskround(rounded, base_dec, 0);
    *amount = fw::veskround(transaction, trans_dec, 0);
  } else {
    *base = through_record ? cur_convert(rounded, conv, base_dec)
                           : fw::veskround(rounded / used, base_dec, 0);
    *amount = fw::veskround(rounded, trans_dec, 0);
  }
}

int round_rule_browse(int handle, char* rule, cerrule_row* row) {
  static char browse_row[sizeof(cerrule_row)];
  // The row starts empty and only the key carries the starting rule. The offsets below follow
  // cerrule_row: description at 4, method at 35, unit at 39.
  std::memset(browse_row, 0, sizeof browse_row);
  fw::BrFormat(1, fw::fmsg("round_rule", nullptr), 'S', 3, 0, browse_row);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 30, 0, browse_row + 4);
  fw::BrFormat(3, fw::fmsg("round_method", nullptr), 'S', 1, 0, browse_row + 35);
  fw::BrFormat(4, fw::fmsg("smallest_unit", nullptr), 'N', 8, 6, browse_row + 39);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", VatCode(rule).c_str());
  const int k = fw::browse(4, handle, key, 4, 1, browse_row, sizeof browse_row);
  if (k != kKeyF9) return 0;
  Put(rule, kVatCodeSize, Field(browse_row, 3));
  if (row != nullptr) std::memcpy(row, browse_row, sizeof *row);
  return 1;
}

// ---------------------------------------------------------------------------
// Automatic creation

int nl_auto_create_check(const char* code, int cc_length, int acc_length, char* cc_row,
                         char* acc_row, char* message) {
  if (message != nullptr) message[0] = '\0';
  if (!syskey_yes("NLAUTO", "00") || cc_length == 0) return -1;
  char cc[kMaxKeyLength + 1];
  char account[kMaxKeyLength + 1];
  fw::s_cpsubstr(cc, code, 1, cc_length, sizeof cc);
  // Position cc_length + 2 steps over one separator: with a cost-centre length of 4, "1234-567890"
  // gives "1234" and the account from position 6, "567890".
  fw::s_cpsubstr(account, code, cc_length + 2, acc_length, sizeof account);
  // A refusal of the rights check (0, or a failure below 0) always refuses,
  // with the text that says so.
  auto refused = [message](const char* what) {
    if (fw::SecAccessCode(0, 0) > 0) return false;
    if (message != nullptr) {
      const std::string user = fw::ch_getuser();
      const std::string group = fw::Get_ugroup();
      Put(message, kNlAutoMessageSize, fw::message_text("access_error", {user, group, what}));
    }
    return true;
  };
  // The cost centre is read and fully checked before the account, so a failure here leaves
  // `acc_row` unwritten, and -2 or -3 alone does not say which of the two failed.
  if (!ReadInto(kNlcostTable, cc, cc_row, kNlcostRowLength)) return -2;
  if (cc_row[kNlcostAutoFlag] != 'Y' && cc_row[kNlcostAutoFlag] != 'y') return -3;
  if (refused(cc)) return -5;
  if (!ReadInto(kNlaccTable, account, acc_row, kNlaccRowLength)) return -2;
  if (acc_row[kNlaccAutoFlag] != 'Y' && acc_row[kNlaccAutoFlag] != 'y') return -3;
  if (refused(account)) return -4;
  return 0;
}

int seg_code_length(const int* widths, int count) {
  int length = 0;
  for (int i = 0; i < count; ++i) {
    // Unused segments of width 0 add no separator: widths 4, 0 and 6 give 5 + 7 - 1 = 11.
    if (widths[i] != 0) length += widths[i] + 1;
  }
  // The last segment has no separator after it, hence the less one; the test keeps an empty list
  // or all-zero widths at 0 instead of -1.
  return length > 0 ? length - 1 : 0;
}

}  // namespace tp

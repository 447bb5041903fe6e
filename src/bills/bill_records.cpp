/*
 * Reads, writes and walks the bill, audit, schedule and cross-reference rows, and derives status
 * texts, amount bands and risk amounts from them. Bill reads go through ReadLetter, which picks
 * the plain or the extended table call by the module switch and reduces the result to 1 or 0.
 * Finer outcomes, such as end of file (-4) or a locked row (-8), stay in the shared error code.
 * The row routines work on handles kept here for the whole program, and a handle's current
 * position decides what a following "next" read gives. The risk amounts go from the open item to
 * its bill's payment type, and from there to the risk days.
 */
#include "bills/bill_records.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bills_tables.h"
#include "bills/payment_terms.h"
#include "foundation/base_helpers.h"
#include "foundation/features.h"
#include "foundation/sales_xref.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/text.h"
#include "table/extension_rows.h"
#include "table/rowops.h"
#include "table/handles.h"

namespace tp {
namespace {

// The row routines use these handles directly and do not open them, so the matching cm_*_handle
// call has to come first.
int g_letters_handle = -1;
int g_letaud_handle = -1;
int g_slcust_handle = -1;
int g_xref_handle = -1;

// The bill counter of cm_letters_read: the walk over one document's bills.
int g_letters_counter = 1;

// A first entry of 0 means "not loaded". cm_break_amounts returns this very array, so a reset also
// zeroes the values behind pointers handed out earlier.
double g_breaks[12];
char g_status_text[21];
char g_item_paytype[5];

constexpr int kKeyBuffer = kMaxKeyLength + 1;

bool Module() { return using_da0417() != 0; }

// The customer table and the extension tables read with it.
constexpr int kSlCustTable = 18;
constexpr int kSlCustBillsExt = 265;     // slcustc.m
constexpr int kSlCustCurrencyExt = 891;  // slcusteu.m
// The supplier table and its one-character payment group (the payment type
// column of the row).
constexpr int kPlSuppTable = 19;
constexpr int kPlSuppRowLength = 1369;
constexpr int kPlSuppPaymentGroup = 664;

// A row of cmptypex2.m: the payment type and its group.
struct CmPayTypeGroup {
  char code[5];
  char payment_group[2];
  char group_default[2];
};
// file_read fills the struct as raw row bytes, so a changed member would shift the group and
// default flags that cm_supp_default_paytype tests.
static_assert(sizeof(CmPayTypeGroup) == 9);

// The width bounds the scan, so a field that fills its whole width without a terminator is still
// read correctly.
std::string Trim(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Copies the bytes because a double inside a packed row may lie at an address that is not aligned
// for it.
double ReadDouble(const char* row, int offset) {
  double v = 0;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

// Reads a bill by handle, with the extension block under the bills module.
int ReadLetter(int mode, char* key, int index, int lock, CmLetter* row, CmLetterExt* ext) {
  if (Module()) {
    // Gives readx an extension buffer to fill even when the caller passes null.
    CmLetterExt scratch{};
    file_select_ext(kCmLettsTable, -1, 0);
    // The read mode number picks its letter from the string by position: 1 gives 'D', 2 gives 'N',
    // 4 gives 'F'. readx counts as successful from 1 up, whereas ARead below does from 0 up; both
    // become 1 or 0 here.
    return readx(kCmLettsTable, g_letters_handle, static_cast<char>("?DNPFL"[mode]), index, key,
                 lock, row, ext != nullptr ? ext : &scratch, 0, sizeof *row, sizeof scratch) >= 1
               ? 1
               : 0;
  }
  return ARead(g_letters_handle, mode, key, index, lock, row, sizeof *row) >= 0 ? 1 : 0;
}

// The end-of-file rule of the readers: back to an empty key, -4 kept.
void Rewind(int handle, int status) {
  if (status == -4) {
    char empty[kKeyBuffer] = "";
    // This read replaces the shared error code, so -4 is put back afterwards; otherwise the caller
    // could not see that the walk had ended.
    ARead(handle, fw::kReadDirect, empty, 1, 0, nullptr, 0);
    *fw::Geterrcode() = -4;
  }
}

// The letters are case-sensitive: 'd' is discounted but 'D' is dishonoured. An empty or unknown
// letter falls to "not_yet_posted".
const char* StatusId(char letter) {
  switch (letter) {
    case 'A': return "accept_stat";
    case 'U': return "unaccept_stat";
    case 'P': return "presented_stat";
    case 'd': return "discounted_stat";
    case 'L': return "loan_stat";
    case 'H': return "honoured_stat";
    case 'D': return "dishon_stat";
    case 'I': return "dishonhon_stat";
    case 'C': return "closed_stat";
    default: return "not_yet_posted";
  }
}

// The payment type row and its extension block; false when missing.
bool ReadPayTypeExt(const char* paytype, CmPayType* row, CmPayTypeExt* ext) {
  char key[kKeyBuffer];
  // Pads or cuts the type to exactly four characters, so "AB" becomes "AB" and two blanks; null
  // gives four blanks.
  std::snprintf(key, sizeof key, "%-4.4s", paytype == nullptr ? "" : paytype);
  file_select_ext(kCmPayTypeTable, -1, 0);
  return file_readx(kCmPayTypeTable, 1, -1, 'D', 1, key, 0, row, ext, 0, sizeof *row,
                    sizeof *ext) >= 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Holders

int cm_letters_handle(int op, int value) {
  // One handle variable serves whichever of the two tables the switch selects, so the switch must
  // not change between opening the holder and using it.
  return Module() ? bills_holder(&g_letters_handle, "CMFILESDD", "cmletts.m", op, value)
                  : bills_holder(&g_letters_handle, "SLFILESDD", "sllett.m", op, value);
}

int cm_letaud_handle(int op, int value) {
  return Module() ? bills_holder(&g_letaud_handle, "CMFILESDD", "cmletaud.m", op, value)
                  : bills_holder(&g_letaud_handle, "SLFILESDD", "slletaud.m", op, value);
}

int cm_slcust_handle(int op, int value) {
  return bills_holder(&g_slcust_handle, "SLFILESDD", "slcust.m", op, value);
}

int cm_xref_handle(int op, int value) {
  // The two tables have different row layouts; cm_xref_write and cm_xref_read test the same switch
  // to match the table opened here.
  return bills_holder(&g_xref_handle, "SLFILESDD", using_da0167() ? "slxrefr.m" : "slxref.m", op,
                      value);
}

int cm_slcust_read(const char* key, int index, int lock, char* row, void* ext) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  const bool module = Module();
  const bool newer = using_da0659() != 0;
  // With neither switch on there is no extension to read, and `ext` is left untouched.
  if (!module && !newer) {
    return ARead(g_slcust_handle, fw::kReadDirect, k, index, lock, row, kCmSlCustRowLength) >= 0
               ? 1
               : 0;
  }
  std::vector<char> scratch;
  if (ext == nullptr) {
    // A caller without interest in the extension still needs a full-length buffer behind the
    // pointer, here one that lives until the function returns.
    scratch.assign(kCmSlCustExtLength, '\0');
    ext = scratch.data();
  }
  if (module) file_select_ext(kSlCustTable, kSlCustBillsExt, 0);
  if (newer) file_select_ext(kSlCustTable, kSlCustCurrencyExt, 0);
  return readx(kSlCustTable, g_slcust_handle, 'D', index, k, lock, row, ext, 0,
               kCmSlCustRowLength, kCmSlCustExtLength) >= 1
             ? 1
             : 0;
}

// The result lies in a static buffer that the next call overwrites, so callers must copy it to
// keep it.
const char* cm_supp_default_paytype(const char* supplier) {
  static char result[5];
  result[0] = '\0';
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%s", supplier);
  std::vector<char> row(kPlSuppRowLength);
  if (file_read(kPlSuppTable, 1, 'D', 1, key, 0, row.data(), 0) != 1) return result;
  const char group = row[kPlSuppPaymentGroup];
  // A supplier without a group has no default to look for; searching on would match types whose
  // own group is blank.
  if (group == '\0' || group == ' ') return result;
  // The payment types of the group in code order: the first marked as the
  // group's default.
  CmPayTypeGroup type{};
  char position[kKeyBuffer] = "";
  // The first pass reads the first row and later passes the next one, all through the same
  // `position` buffer. The loop ends at the first default found or when a read fails.
  for (char mode = 'F'; file_read(kCmPtypex2, 1, mode, 1, position, 0, &type, 0) == 1;
       mode = 'N') {
    // Only a lower-case 'y' marks the default.
    if (type.payment_group[0] == group && type.group_default[0] == 'y') {
      std::snprintf(result, sizeof result, "%.4s", type.code);
      break;
    }
  }
  *fw::Geterrcode() = 0;
  // The error code was cleared just before, so a search that ran off the end of the table does not
  // look like a failure to the caller.
  return result;
}

// ---------------------------------------------------------------------------
// Bills

int cm_letter_read(const char* key, int index, int lock, CmLetter* row, CmLetterExt* ext) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ReadLetter(fw::kReadDirect, k, index, lock, row, ext);
}

// The walk's progress is the single global counter, not the row, so two documents cannot be walked
// in turns, and a walk has to start with `first` set. After the first bill the counter is 1, so
// the next call steps once to the second bill and leaves 2, and the call after that steps twice to
// the third.
int cm_letters_read(const char* key, int lock, CmLetter* row, CmLetterExt* ext, int first) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%-18.18s", key);
  bills_set(row->cust_doc, sizeof row->cust_doc, k);
  if (first != 0) {
    // The return value is not needed: the shared error code is judged below for both branches.
    ReadLetter(fw::kReadDirect, k, 2, lock, row, ext);
    g_letters_counter = 1;
  } else {
    // Position on the document and step over the bills already delivered,
    // so a caller that rewrote them still gets the next one.
    char position[kKeyBuffer];
    std::snprintf(position, sizeof position, "%s", k);
    ARead(g_letters_handle, fw::kReadDirect, position, 2, 0, nullptr, 0);
    for (int i = 0; i < g_letters_counter; ++i) {
      char next[kKeyBuffer];
      // Each step gets a fresh copy of the key, so nothing a read may leave in the buffer carries
      // over to the next step.
      std::snprintf(next, sizeof next, "%s", k);
      if (!ReadLetter(fw::kReadNext, next, 2, lock, row, ext)) break;
    }
    ++g_letters_counter;
  }
  // Saved before the rewinding read below, which sets the error code anew.
  const int status = *fw::Geterrcode();
  if (status == -4) {
    char empty[kKeyBuffer] = "";
    ARead(g_letters_handle, fw::kReadDirect, empty, 1, 0, nullptr, 0);
    *fw::Geterrcode() = -4;
  }
  // Both tests are needed: a step past the document's last bill can succeed on a bill of the
  // following document.
  return status >= 0 && std::strncmp(row->cust_doc, k, 18) == 0 ? 1 : 0;
}

int cm_letter_next(int lock, int index, CmLetter* row, CmLetterExt* ext) {
  char k[kKeyBuffer];
  // The position is set again from the row's own key, so other reads on this handle between two
  // calls do not disturb a walk by bill number. The caller must leave that key field unchanged.
  std::snprintf(k, sizeof k, "%s", index == 2 ? row->cust_doc : row->letter_no);
  ARead(g_letters_handle, fw::kReadDirect, k, index, 0, nullptr, 0);
  const int found = ReadLetter(fw::kReadNext, k, index, lock, row, ext);
  Rewind(g_letters_handle, *fw::Geterrcode());
  return found;
}

// Unlike cm_letter_next, this does not position first: it continues from where the handle stands,
// so a cm_letter_find or cm_letter_read on the same index has to come before it.
int cm_letter_next_by(const char* key, int index, int lock, CmLetter* row, CmLetterExt* ext) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  const int found = ReadLetter(fw::kReadNext, k, index, lock, row, ext);
  Rewind(g_letters_handle, *fw::Geterrcode());
  if (index != 2) return found;
  // A key shorter than 18 characters works as a prefix: with an 8-character customer alone, the
  // walk runs over all documents of that customer. When 0 is returned for a mismatch, `row`
  // already holds the foreign bill.
  return found && std::strncmp(row->cust_doc, key, std::min<size_t>(18, std::strlen(key))) == 0
             ? 1
             : 0;
}

int cm_letter_write(const CmLetter* row, const CmLetterExt* ext, const char* operation) {
  const CmLetterExt empty{};
  // Under the bills module a null `ext` stands for a zeroed block, so a rewrite replaces the
  // stored extension with zeros rather than keeping it.
  const CmLetterExt* x = ext != nullptr ? ext : &empty;
  // A null operation means write.
  const char op = operation == nullptr ? '1' : operation[0];
  if (op == '1') {
    if (Module()) {
      file_select_ext(kCmLettsTable, -1, 0);
      writex(kCmLettsTable, g_letters_handle, row, x, 0, sizeof *row, sizeof *x);
    } else {
      AWrite(g_letters_handle, row, sizeof *row, 0);
    }
  } else if (op == '2') {
    CmLetter stored{};
    CmLetterExt stored_ext{};
    char key[kKeyBuffer];
    for (;;) {
      std::snprintf(key, sizeof key, "%s", row->letter_no);
      // Reads with lock, so the stored bill cannot change between the comparison and the rewrite.
      // While another user holds it (-8), the message is shown and the read is tried again.
      ReadLetter(fw::kReadDirect, key, 1, 1, &stored, &stored_ext);
      if (*fw::Geterrcode() != -8) break;
      fw::fpopmsg("letter_locked", row->letter_no, nullptr);
    }
    // Without a stored bill there is nothing to rewrite, and the row is not added instead.
    if (*fw::Geterrcode() < 0) return 0;
    // The comparison covers every byte, including those after a string's terminator, so leftover
    // characters there also count as a change. The extension counts only under the module, since
    // it is not stored otherwise.
    const bool same = std::memcmp(&stored, row, sizeof stored) == 0 &&
                      (!Module() || std::memcmp(&stored_ext, x, sizeof stored_ext) == 0);
    if (same) {
      // No rewrite follows on this path, so the lock taken by the read above is released
      // explicitly.
      fw::dbi_unlock(g_letters_handle);
      *fw::Geterrcode() = 0;
      return 1;
    }
    if (Module()) {
      file_select_ext(kCmLettsTable, -1, 0);
      rewritex(kCmLettsTable, g_letters_handle, row, x, nullptr, sizeof *row, sizeof *x);
    } else {
      ARewrite(g_letters_handle, row, sizeof *row, 0);
    }
  } else if (op == '3') {
    if (Module()) {
      char key[kKeyBuffer];
      std::snprintf(key, sizeof key, "%s", row->letter_no);
      // The module's erase finds the rows by bill number.
      erasex_rows(kCmLettsTable, g_letters_handle, key, 1);
    } else {
      // This erase takes no key and works on the handle's current row, hence the rule that the
      // bill must be the one last read.
      AErase(g_letters_handle);
    }
  }
  return *fw::Geterrcode() >= 0 ? 1 : 0;
}

void cm_letter_clear(CmLetter* row, CmLetterExt* ext) {
  // Relies on the bill number being the first member: 12 of the 382 bytes stay and the other 370
  // are zeroed, so a key already set survives.
  std::memset(reinterpret_cast<char*>(row) + sizeof row->letter_no, 0,
              sizeof *row - sizeof row->letter_no);
  if (ext != nullptr) *ext = CmLetterExt{};
}

int cm_letter_find(const char* key, int index) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ARead(g_letters_handle, fw::kReadDirect, k, index, 0, nullptr, 0) >= 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Audit rows

int cm_letaud_read(const char* key, int index, int lock, CmLetterAudit* row) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ARead(g_letaud_handle, fw::kReadDirect, k, index, lock, row, sizeof *row) >= 0 ? 1 : 0;
}

// Does not position first; it continues from the handle's current place, so an audit read or find
// has to come before it.
int cm_letaud_next(int lock, CmLetterAudit* row) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%.12s", row->key);
  const int status = ARead(g_letaud_handle, fw::kReadNext, k, 1, lock, row, sizeof *row);
  Rewind(g_letaud_handle, status);
  return status >= 0 ? 1 : 0;
}

int cm_letaud_find(const char* key, int index) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ARead(g_letaud_handle, fw::kReadDirect, k, index, 0, nullptr, 0) >= 0 ? 1 : 0;
}

void cm_letaud_clear(CmLetterAudit* row) {
  std::memset(reinterpret_cast<char*>(row) + sizeof row->key, 0, sizeof *row - sizeof row->key);
}

int cm_letaud_write(const CmLetterAudit* row) {
  // The key that announces waiting events is set only after the row is stored, so a failed write
  // does not announce anything. The error code is then cleared, so the caller sees the outcome of
  // the row alone.
  if (AWrite(g_letaud_handle, row, sizeof *row, 1) < 0) return 0;
  syskey_put("CMLETTPOST", "YES");
  *fw::Geterrcode() = 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Schedule lines

int cm_schedule_line_read(CmScheduleLine* line, int lock) {
  // The key and the main-row pointers are null: `line` carries the key fields in and receives the
  // columns. A request for a lock changes the second argument from 1 to 2.
  file_select_ext(kCmIlettTable, -1, 0);
  return file_readx(kCmIlettTable, lock != 0 ? 2 : 1, -1, 'D', 1, nullptr, lock, nullptr, line, 0,
                    0, 0);
}

int cm_schedule_line_write(const CmScheduleLine* line) {
  file_select_ext(kCmIlettTable, -1, 0);
  return file_writex(kCmIlettTable, 4, -1, nullptr, line, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Browse

namespace {

const char* BrowseStatus(const char* row) {
  // Each call fills the same buffer, so a text is valid only until the next row is formatted.
  static char text[21];
  return cm_letter_status(text, reinterpret_cast<const CmLetter*>(row));
}

}  // namespace

int cm_letter_browse(int handle, char* letter_no) {
  // The columns below are registered as pointers into this row and browse fills the same row, so
  // it is what links the data to the display.
  static CmLetter row;
  row = CmLetter{};
  const char* base = reinterpret_cast<const char*>(&row);
  fw::BrTitle(fw::fmsg("choose_letter", nullptr));
  fw::BrFormat(1, col_caption("letter_no"), 'S', 11, 0, row.letter_no);
  fw::BrFormat(2, col_caption("customer_inv"), 'S', 19, 0, row.cust_doc);
  fw::BrFormat(3, col_caption("reference"), 'S', 11, 0, row.reference);
  // Registered with the address of the whole row instead of one field, because BrowseStatus treats
  // its argument as a CmLetter.
  fw::BrFormat(4, col_caption("status"), 'S', 20, 0, base);
  fw::brfmtfld(4, BrowseStatus);
  fw::BrFormat(5, col_caption("discount"), 'S', 1, 0, row.discount_ind);
  fw::BrFormat(6, col_caption("date"), 'D', 9, 0, row.invoice_date);
  fw::BrFormat(7, col_caption("due_date"), 'D', 9, 0, row.due_date);
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%s", letter_no != nullptr ? letter_no : "");
  const int pressed = fw::browse(7, handle, key, sizeof row.letter_no, 1,
                                 reinterpret_cast<char*>(&row), sizeof row);
  if (pressed != 9) return 0;
  std::snprintf(letter_no, sizeof row.letter_no, "%.11s", row.letter_no);
  return 1;
}

// ---------------------------------------------------------------------------
// Cross-references

int cm_xref_write(const CmLetterXref* row) {
  if (using_da0167()) {
    // The next numbered row of the customer and its from-reference.
    const std::string customer(row->from, strnlen(row->from, 8));
    const std::string reference(row->from + 8, strnlen(row->from + 8, 10));
    const int sequence = slxrefr_next_seq(customer.c_str(), reference.c_str()) + 1;
    char numbered[kSlxrefrRowLength];
    slxrefr_key(reinterpret_cast<const char*>(row), numbered, sequence);
    return AWrite(g_xref_handle, numbered, sizeof numbered, 1) >= 0 ? 1 : 0;
  }
  return AWrite(g_xref_handle, row, sizeof *row, 1) >= 0 ? 1 : 0;
}

int cm_xref_read(const char* from, CmLetterXref* row) {
  if (using_da0167()) {
    char numbered[kSlxrefrRowLength];
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%-18.18s", from);
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%s", prefix);
    // The result is ignored because the 18-character prefix lacks the row's sequence number; the
    // call only sets the position for the next read, whose key is then checked against the prefix.
    ARead(g_xref_handle, fw::kReadDirect, k, 1, 0, nullptr, 0);
    if (ARead(g_xref_handle, fw::kReadNext, k, 1, 0, numbered, sizeof numbered) < 0 ||
        std::strncmp(numbered, prefix, 18) != 0) {
      return 0;
    }
    // Back into the plain row: the from-field is the key's first 18
    // characters, the fields follow at their places.
    *row = CmLetterXref{};
    // The row was just zeroed, so the two bytes of `from` after these 18 end the string.
    std::memcpy(row->from, numbered, 18);
    // From here on each field lies 4 bytes later than in the plain row: `to` is at 24 instead of
    // 20, `written` at 74 instead of 70. A change to CmLetterXref must keep these offsets in step.
    std::memcpy(row->to, numbered + 24, sizeof row->to);
    std::memcpy(row->date, numbered + 36, sizeof row->date);
    std::memcpy(&row->amount, numbered + 46, sizeof row->amount);
    std::memcpy(row->reference, numbered + 54, sizeof row->reference);
    std::memcpy(row->type, numbered + 66, sizeof row->type);
    std::memcpy(row->unused, numbered + 70, sizeof row->unused);
    std::memcpy(row->written, numbered + 74, sizeof row->written);
    return 1;
  }
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", from);
  ARead(g_xref_handle, fw::kReadDirect, k, 1, 0, nullptr, 0);
  std::snprintf(k, sizeof k, "%s", from);
  const int status = ARead(g_xref_handle, fw::kReadNext, k, 1, 0, row, sizeof *row);
  // Trailing blanks are ignored on both sides, so a padded key matches an unpadded one.
  return status >= 0 && Trim(row->from, sizeof row->from) == Trim(from, std::strlen(from)) ? 1
                                                                                           : 0;
}

// ---------------------------------------------------------------------------
// Statuses

char* cm_letter_status(char* output, const CmLetter* row) {
  std::snprintf(output, 21, "%.20s", fw::fmsg(StatusId(row->status[0]), nullptr));
  return output;
}

const char* cm_letter_status_text(const char* letter) {
  std::snprintf(g_status_text, sizeof g_status_text, "%.20s",
                fw::fmsg(StatusId(letter == nullptr ? '\0' : letter[0]), nullptr));
  return g_status_text;
}

int cm_letter_status_class(const char* letter, const char* key_text) {
  char key[kKeyBuffer];
  // For a key made of customer, "CP" and bill, such as "CUST0001CP000123", the text from position
  // 10 on is "000123". A text of 10 characters or fewer gives an empty key.
  std::snprintf(key, sizeof key, "%.7s", std::strlen(key_text) > 10 ? key_text + 10 : "");
  CmLetter row{};
  // The bill is read only to learn whether it exists; the class comes from the letter passed in,
  // not from the row's status.
  if (!cm_letter_read(key, 1, 0, &row, nullptr)) return 1;
  switch (letter == nullptr ? '\0' : letter[0]) {
    case 'D': return 2;
    case 'A':
    case 'L':
    case 'P':
    case 'U':
    case 'd': return 4;
    default: return 3;
  }
}

// ---------------------------------------------------------------------------
// Amount bands

int cm_range_parse(const char* text, double* low, double* high) {
  // Splits at the first " to ", blanks included. "0 to 1.000.000" gives the parts "0" and
  // "1.000.000", which reach numchk as "0" and "1000000".
  const char* sep = std::strstr(text, " to ");
  if (sep == nullptr) return -1;
  double values[2] = {0, 0};
  const std::string parts[2] = {std::string(text, sep), std::string(sep + 4)};
  for (int i = 0; i < 2; ++i) {
    if (parts[i].size() > 31) return -1;
    // Dots separate thousands: every dot is followed by a group of exactly
    // three digits, so that "1.000.000" reads one million (counting every
    // digit after the first dot would refuse any band of a million or more).
    std::string digits;
    int group = -1;  // digits since the last dot; -1 before the first
    for (char c : parts[i]) {
      if (c == '.') {
        // The digits before the first dot are not counted, so "1234.567" passes. A later dot must
        // close a group of three: "1.00.000" is refused here.
        if (group >= 0 && group != 3) return -1;
        group = 0;
        continue;
      }
      if (group >= 0 && c >= '0' && c <= '9') ++group;
      // Any character other than a dot is passed on, so numchk decides whether the rest is a
      // number.
      digits += c;
    }
    // Checks the last group, which no dot follows: "1.00" ends with a count of 2 and is refused.
    if (group >= 0 && group != 3) return -1;
    const int status = fw::numchk(digits.c_str(), &values[i], 0);
    if (status < 0) return status;
    values[i] = fw::veskround(values[i], 0);
  }
  *low = values[0];
  *high = values[1];
  // Both outputs are already set here, even if the band is then refused; on the earlier returns
  // they keep the caller's values.
  return *low <= *high && *low >= 0 && *high >= 0 ? 0 : -1;
}

const double* cm_break_amounts() {
  if (g_breaks[0] != 0) return g_breaks;
  sysdir_handle(1, fw::kOpenRead);
  double previous_high = 0;
  for (int n = 1; n <= 12; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "CMBREAK%02d", n);
    char value[128] = "";
    if (!syskey_get(name, value)) {
      // The system directory is closed before the abort, here and below, so that it is not left
      // open on these ways out.
      sysdir_handle(2, 0);
      fw::aborterr(fw::fmsg("syskey_not_found", name, nullptr));
    }
    double low = 0, high = 0;
    // A band may begin exactly where the one before it ended: after a high of 500, a low of 500
    // passes and 499 does not. The first two bands are exempt from this test.
    if (cm_range_parse(value, &low, &high) != 0 || (n >= 3 && low < previous_high)) {
      sysdir_handle(2, 0);
      g_breaks[0] = 0;
      fw::aborterr(fw::fmsg("invalid_syskey", name, nullptr));
    }
    g_breaks[n - 1] = high;
    previous_high = high;
  }
  sysdir_handle(2, 0);
  return g_breaks;
}

void cm_break_amounts_reset() {
  for (double& b : g_breaks) b = 0;
}

// ---------------------------------------------------------------------------
// Amount at risk

const char* cm_item_letter_paytype(const char* item_row) {
  g_item_paytype[0] = '\0';
  char key[kKeyBuffer];
  // The added 2 skips the "CP" in front of the bill number.
  std::snprintf(key, sizeof key, "%.8s", item_row + kSlItemNumber + 2);
  char row[45] = {};
  if (file_read(kCmLettcTable, 1, 'D', 1, key, 0, row, 0) >= 1) {
    // Offset 23 is the 12-byte bill number plus the 11 bytes of `bankcode`, the place of
    // `pay_type` in CmLetterExt.
    std::snprintf(g_item_paytype, sizeof g_item_paytype, "%.4s", row + 23);
  }
  return g_item_paytype;
}

int cm_paytype_risk_days(const char* paytype) {
  CmPayType row{};
  CmPayTypeExt ext{};
  // With 0 days for a missing type, the risk of its bills ends on the due date itself.
  return ReadPayTypeExt(paytype, &row, &ext) ? ext.risk_days : 0;
}

int cm_paytype_flags(const char* paytype, char* block) {
  std::memset(block, 0, 28);
  CmPayType row{};
  CmPayTypeExt ext{};
  if (!ReadPayTypeExt(paytype, &row, &ext)) {
    // Copies two bytes, the letter and its terminator; the rest of the block stays zero.
    std::memcpy(block + 26, "D", 2);
    return 0;
  }
  std::memcpy(block, row.print_kind, 12);
  std::memcpy(block + 12, row.acceptance, 2);
  std::memcpy(block + 14, row.medium, 2);
  std::memcpy(block + 16, row.no_print, 2);
  // Offset 18 is not aligned for a double, so callers should copy the amount out as bytes too.
  std::memcpy(block + 18, &row.max_amount, 8);
  std::memcpy(block + 26, row.nature, 2);
  return 1;
}

void cm_paytype_ledger_col(char* output, const char* paytype) {
  CmPayType row{};
  CmPayTypeExt ext{};
  // Writes one letter and a terminator, so `output` needs two bytes. The caller should preset it,
  // since a missing type leaves the old text.
  if (ReadPayTypeExt(paytype, &row, &ext)) std::snprintf(output, 2, "%.1s", ext.ledger);
}

void cm_paytype_group_col(char* output, const char* paytype) {
  CmPayType row{};
  CmPayTypeExt ext{};
  if (ReadPayTypeExt(paytype, &row, &ext)) std::snprintf(output, 2, "%.1s", ext.payment_group);
}

void cm_paym_clear(char* row) { std::memset(row + 3, 0, 39 - 3); }

double cm_letter_risk_amount(const char* item_row, const char* mode) {
  const char m = mode == nullptr ? '\0' : mode[0];
  if (m == 'n') return 0;
  // Refreshes the system date first, so a program left running past midnight does not compare
  // against yesterday.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  const int today = fw::datchk(fw::Getsysdate());
  char due_text[9];
  std::snprintf(due_text, sizeof due_text, "%.8s", item_row + kSlItemDueDate);
  const int due = fw::datchk(due_text);
  const int risk_days = cm_paytype_risk_days(cm_item_letter_paytype(item_row));
  const double amount = ReadDouble(item_row, kSlItemAmount);
  const double open = ReadDouble(item_row, kSlItemOpen);
  // The last risk day is included: due on the 10th with 5 risk days, an item is still at risk on
  // the 15th and no longer on the 16th.
  if (today <= due + risk_days) {
    // A negative item counts the part already settled: amount -1000 with -400 open gives 600. Mode
    // "d" leaves out negative items, and mode "c" below leaves out positive ones.
    if (amount < 0) return m == 'd' ? 0 : std::fabs(amount) - std::fabs(open);
    return m == 'c' ? 0 : std::fabs(open);
  }
  // After the period a positive item carries no risk, while a negative one returns its open amount
  // with the sign kept, -400 in the same example.
  if (amount < 0) return m == 'd' ? 0 : open;
  return 0;
}

double cm_letter_risk_amount2(const char* item_row, char* status, int base_flag,
                              const char* reference_date, int show) {
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%.8s", item_row + kSlItemNumber + 2);
  CmLetter bill{};
  {
    // The braces limit the holder to this check. A table that cannot be opened gives 'E' just like
    // a missing bill, and 'E' matches none of the returns below, so the result is 0.
    ScopedHolder holder(cm_letters_handle, fw::kOpenRead);
    if (holder.handle() < 0 || !cm_letter_read(key, 1, 0, &bill, nullptr)) status[0] = 'E';
  }
  const double amount = ReadDouble(item_row, base_flag ? kSlItemBaseAmount : kSlItemAmount);
  const double open = ReadDouble(item_row, base_flag ? kSlItemBaseOpen : kSlItemOpen);
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  const int today = fw::datchk(fw::Getsysdate());
  char due_text[9];
  std::snprintf(due_text, sizeof due_text, "%.8s", item_row + kSlItemDueDate);
  const int due = fw::datchk(due_text);
  const int end_of_risk = due + cm_paytype_risk_days(cm_item_letter_paytype(item_row));
  const bool in_risk = today <= end_of_risk;
  double value = 0;
  if (amount < 0) {
    // Status 'C' takes the full amount whatever is still open and whatever the date; the other
    // statuses follow the rules of cm_letter_risk_amount without its modes.
    value = status[0] == 'C' ? std::fabs(amount) : in_risk ? std::fabs(amount) - std::fabs(open)
                                                           : open;
  } else {
    value = status[0] == 'C' ? std::fabs(amount) : in_risk ? std::fabs(open) : 0;
  }
  if (status[0] == 'A') return value;
  if (status[0] == 'B' || status[0] == 'C') {
    const int ref = fw::datchk(reference_date);
    const bool shown = show != 0 || syskey_yes("SLSHOWRISK", "00");
    // The reference date must fall after the due date and no later than the last risk day: due on
    // the 10th with 5 days, the 11th to the 15th give the value, the 10th and the 16th give 0. The
    // system key is consulted only when `show` is 0.
    return shown && ref > due && ref <= end_of_risk ? value : 0;
  }
  return 0;
}

}  // namespace tp

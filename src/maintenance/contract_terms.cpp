/*
 * Moves instalment lines between fixed-layout table rows and the PayDetails and PayTermsLine
 * records, with one set of helpers serving both tables. The exported functions pass g_rbconp or
 * g_sbcservp, whose offsets, widths and handle steer the helper. A read goes from LineRead through
 * ReadKey or ReadNext to GetDetails and GetLine; a write goes through PutDetails and PutLine to
 * Update. The handle must be set through its holder first, and since it is shared, next-reads and
 * deletes depend on the row last read.
 */
#include "maintenance/contract_terms.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills/cmpaydet.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Where the fields of one table lie in its row.
struct TermsTable {
  int number;           // catalogue number (the owner number of the entry)
  const char* dirkey;   // directory system key
  const char* file;     // table file name
  int row_length;
  // Doubles as the offset of the line number, which follows the owner without a NUL between them.
  int owner_width;
  // Field offsets; each text field is followed by a NUL.
  int details1, details2, details3, details4, details5;
  int terms, apport, amount, balance, field6, field7;
  // -1 means closed, and Handle then rebuilds `path` before it acts.
  int handle;
  std::string path;
};

// The offsets follow from the widths: a key of 53 + 3 and its NUL put details1 at 57, four
// characters and a NUL put details2 at 62, and so on to field7 at 124, whose one character and NUL
// end the row at 126. Widening a field shifts the later offsets and the row length.
TermsTable g_rbconp{kOwnerContracts, "RBFILESDD", "rbconp.m", kRbconpRowLength,
                    kRbconpOwnerWidth, 57, 62, 71, 74, 76, 97, 101, 109, 117, 119, 124, -1, ""};
// The same fields behind a 30-character owner: 30 + 3 + 1 gives 34, and each offset, like the row
// length, is 23 less than in the contract table.
TermsTable g_sbcservp{kOwnerServices, "SBFILESDD", "sbcservp.m", kSbcservpRowLength,
                      kSbcservpOwnerWidth, 34, 39, 48, 51, 53, 74, 78, 86, 94, 96, 101, -1, ""};

constexpr int kLineNoWidth = 3;

// Reads the shared error cell, so it must run before another framework call replaces the status.
int Result() { return *fw::Geterrcode() >= 0 ? 1 : 0; }

// Copies at most `width` characters of `text` and a NUL.
void PutText(char* to, const char* text, int width) {
  // The precision also bounds the reading, so `text` may be a field without a NUL; `to` needs
  // width + 1 bytes.
  std::snprintf(to, static_cast<size_t>(width) + 1, "%.*s", width, text);
}

int Handle(TermsTable& t, int operation, int value) {
  if (t.handle == -1) t.path = fw::evalpath(syskey_val(t.dirkey, "01"), t.file);
  switch (operation) {
    case 1:
      AOpen(t.path.c_str(), nullptr, value, &t.handle, 1, 0);
      break;
    case 2:
      // The close status goes to the error cell, and the handle becomes -1 whether or not the
      // close succeeds.
      if (t.handle >= 0) *fw::Geterrcode() = fw::dbi_close(t.handle);
      t.handle = -1;
      break;
    case 4:
      t.handle = value;
      break;
    default:
      break;
  }
  return t.handle;
}

// The key "%-W.Ws%-3.3s" of owner and line number at the start of `row`.
void PutKey(const TermsTable& t, const char* owner, const char* line_no, char* row) {
  // For contracts, owner "C1" and line "7" give "C1", 51 blanks and "7  ", 56 characters in all;
  // the NUL lands at 56, just before details1. Longer values are cut, so the fields behind the key
  // stay intact.
  std::snprintf(row, static_cast<size_t>(t.owner_width + kLineNoWidth) + 1, "%-*.*s%-3.3s",
                t.owner_width, t.owner_width, owner, line_no);
}

std::string TrimmedOwner(const char* text, int width) {
  // In a row the line number follows the owner directly, so the width and not a NUL has to end the
  // scan.
  std::string s(text, strnlen(text, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void GetDetails(const TermsTable& t, const char* row, PayDetails* d) {
  std::memset(d, 0, sizeof *d);
  PutText(d->method, row + t.details1, 4);
  PutText(d->terms_class, row + t.details2, 8);
  PutText(d->sales_type, row + t.details3, 2);
  PutText(d->charge, row + t.details4, 1);
  PutText(d->description, row + t.details5, 20);
}

void PutDetails(const TermsTable& t, const PayDetails* d, char* row) {
  PutText(row + t.details1, d->method, 4);
  PutText(row + t.details2, d->terms_class, 8);
  PutText(row + t.details3, d->sales_type, 2);
  PutText(row + t.details4, d->charge, 1);
  PutText(row + t.details5, d->description, 20);
}

void GetLine(const TermsTable& t, const char* row, PayTermsLine* l) {
  std::memset(l, 0, sizeof *l);
  // The row holds no NUL behind the line number, so exactly three characters are copied, padding
  // blanks included.
  std::memcpy(l->line_no, row + t.owner_width, kLineNoWidth);
  PutText(l->terms, row + t.terms, 3);
  // In the contract row these numbers start at 101 and 109, which are not aligned, so they are
  // copied bytewise and not read through a typed pointer.
  std::memcpy(&l->apport, row + t.apport, sizeof l->apport);
  std::memcpy(&l->amount, row + t.amount, sizeof l->amount);
  PutText(l->balance_ind, row + t.balance, 1);
  PutText(l->payment_type, row + t.field6, 4);
  PutText(l->status, row + t.field7, 1);
}

void PutLine(const TermsTable& t, const char* owner, const PayTermsLine* l, char* row) {
  PutKey(t, owner, l->line_no, row);
  PutText(row + t.terms, l->terms, 3);
  std::memcpy(row + t.apport, &l->apport, sizeof l->apport);
  std::memcpy(row + t.amount, &l->amount, sizeof l->amount);
  PutText(row + t.balance, l->balance_ind, 1);
  PutText(row + t.field6, l->payment_type, 4);
  PutText(row + t.field7, l->status, 1);
}

// `key_row` and `row` may be the same buffer, as in LineRead, where the row read replaces the key.
int ReadKey(TermsTable& t, char* key_row, int lock, char* row) {
  ARead(t.handle, fw::kReadDirect, key_row, 1, lock, row, t.row_length);
  return Result();
}

int ReadNext(TermsTable& t, const char* owner, int lock, char* row) {
  ARead(t.handle, fw::kReadNext, row, 1, lock, row, t.row_length);
  if (*fw::Geterrcode() == fw::kStatusEndOfFile) {
    char empty[2] = "";
    // Reading with an empty key moves the position back to the start of the table. It also changes
    // the error cell, so the end-of-file status is put back afterwards for the caller.
    ARead(t.handle, fw::kReadDirect, empty, 1, 0, nullptr, 0);
    *fw::Geterrcode() = fw::kStatusEndOfFile;
    return 0;
  }
  if (*fw::Geterrcode() < 0) return 0;
  // When the owner differs, 0 is returned although the read succeeded: `row` then holds the other
  // owner's line and the status is not negative. That is how a caller tells this case from an
  // error.
  return TrimmedOwner(row, t.owner_width) == TrimmedOwner(owner, t.owner_width) ? 1 : 0;
}

int Update(TermsTable& t, char* row, char mode) {
  switch (mode) {
    case '1':
      AWrite(t.handle, row, t.row_length, 0);
      break;
    case '2': {
      std::vector<char> stored(static_cast<size_t>(t.row_length), '\0');
      // The key is copied out with its own NUL so that the stored row can be read into a separate
      // buffer and the caller's new contents survive for the comparison.
      std::vector<char> key(row, row + t.owner_width + kLineNoWidth);
      key.push_back('\0');
      if (!ReadKey(t, key.data(), 1, stored.data())) break;
      // The whole row is compared bytewise, so a difference behind a text's NUL also counts as a
      // change.
      if (std::memcmp(stored.data(), row, static_cast<size_t>(t.row_length)) == 0) {
        // The read above took a lock that no rewrite will release here, so it is given up
        // explicitly; clearing the status makes Result return 1.
        fw::dbi_unlock(t.handle);
        *fw::Geterrcode() = 0;
        break;
      }
      // Relies on ReadKey having just made the stored row the current one.
      ARewrite(t.handle, row, t.row_length, 1);
      break;
    }
    case '3':
      // `row` plays no part: the row the handle stands on is erased.
      AErase(t.handle);
      break;
    default:
      break;
  }
  return Result();
}

int LineRead(TermsTable& t, char mode, const char* owner, const char* line_no, int lock,
             PayDetails* details, PayTermsLine* line) {
  std::vector<char> row(static_cast<size_t>(t.row_length), '\0');
  int found = 0;
  if (mode == 'D') {
    // The key is built in the row buffer itself. A null `line_no` looks for the line whose number
    // is blank.
    PutKey(t, owner, line_no ? line_no : "", row.data());
    found = ReadKey(t, row.data(), lock, row.data());
  } else if (mode == 'N') {
    found = ReadNext(t, owner, lock, row.data());
  }
  // On a miss, or for a mode other than 'D' and 'N', `details` and `line` keep their old contents.
  if (!found) return 0;
  GetDetails(t, row.data(), details);
  GetLine(t, row.data(), line);
  return 1;
}

int LineWrite(TermsTable& t, const char* owner, const PayDetails* details,
              const PayTermsLine* line) {
  // The zeroed buffer leaves the bytes behind short texts defined. PutDetails and PutLine fill
  // separate parts of the row, so their order does not matter, but both are needed for a complete
  // row.
  std::vector<char> row(static_cast<size_t>(t.row_length), '\0');
  PutDetails(t, details, row.data());
  PutLine(t, owner, line, row.data());
  return Update(t, row.data(), '1');
}

int LineDelete(TermsTable& t, const char* owner, const PayTermsLine* line) {
  std::vector<char> row(static_cast<size_t>(t.row_length), '\0');
  PutLine(t, owner, line, row.data());
  // The key built above does not select the line, so the caller must have read the line to be
  // deleted last, with lock.
  return Update(t, row.data(), '3');
}

// Works by catalogue number through the pay_terms calls and not through ReadKey or Update; the
// open must precede the delete and the close must follow it.
void DeleteAll(const TermsTable& t, const char* owner) {
  pay_terms_open(t.number);
  pay_terms_delete_all(t.number, owner);
  pay_terms_close(t.number);
}

int PayDetailsScreen(const TermsTable& t, const char* owner, const char* customer_row,
                     const char* customer_ext, int display_only) {
  // Refreshes the framework's global date and time before the entry starts.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  // The work record starts zeroed and lives for this call only, so what the entry leaves in it is
  // dropped on return.
  PayDetails work{};
  // The entry's currency argument is the document's currency: the contract
  // owners have none of their own, so the base currency (empty) applies.
  return pay_details_entry(t.number, owner, 1, &work, customer_row, customer_ext, "",
                           display_only, 0);
}

}  // namespace

// The two holders keep independent handles, so opening or closing one table leaves the other as it
// was.
int rbconp_handle(int operation, int value) { return Handle(g_rbconp, operation, value); }
int sbcservp_handle(int operation, int value) { return Handle(g_sbcservp, operation, value); }

int rbconp_line_read(char mode, const char* owner, const char* line_no, int lock,
                     PayDetails* details, PayTermsLine* line) {
  return LineRead(g_rbconp, mode, owner, line_no, lock, details, line);
}
int sbcservp_line_read(char mode, const char* owner, const char* line_no, int lock,
                       PayDetails* details, PayTermsLine* line) {
  return LineRead(g_sbcservp, mode, owner, line_no, lock, details, line);
}

int rbconp_line_write(const char* owner, const PayDetails* details, const PayTermsLine* line) {
  return LineWrite(g_rbconp, owner, details, line);
}
int sbcservp_line_write(const char* owner, const PayDetails* details, const PayTermsLine* line) {
  return LineWrite(g_sbcservp, owner, details, line);
}

int rbconp_line_delete(const char* owner, const PayTermsLine* line) {
  return LineDelete(g_rbconp, owner, line);
}
int sbcservp_line_delete(const char* owner, const PayTermsLine* line) {
  return LineDelete(g_sbcservp, owner, line);
}

void rbconp_delete_all(const char* owner) { DeleteAll(g_rbconp, owner); }
void sbcservp_delete_all(const char* owner) { DeleteAll(g_sbcservp, owner); }

// The unnamed argument is ignored.
int rbconp_pay_details(const char* owner, int, const char* customer_row,
                       const char* customer_ext, int display_only) {
  return PayDetailsScreen(g_rbconp, owner, customer_row, customer_ext, display_only);
}
int sbcservp_pay_details(const char* owner, int, const char* customer_row,
                         const char* customer_ext, int display_only) {
  return PayDetailsScreen(g_sbcservp, owner, customer_row, customer_ext, display_only);
}

int rbconp_read_key(char* key_row, int lock, char* row) {
  return ReadKey(g_rbconp, key_row, lock, row);
}
int sbcservp_read_key(char* key_row, int lock, char* row) {
  return ReadKey(g_sbcservp, key_row, lock, row);
}

int rbconp_read_next(const char* owner, int lock, char* row) {
  return ReadNext(g_rbconp, owner, lock, row);
}
int sbcservp_read_next(const char* owner, int lock, char* row) {
  return ReadNext(g_sbcservp, owner, lock, row);
}

int rbconp_update(char* row, char mode) { return Update(g_rbconp, row, mode); }
int sbcservp_update(char* row, char mode) { return Update(g_sbcservp, row, mode); }

void rbconp_get_details(const char* row, PayDetails* d) { GetDetails(g_rbconp, row, d); }
void sbcservp_get_details(const char* row, PayDetails* d) { GetDetails(g_sbcservp, row, d); }
void rbconp_put_details(const PayDetails* d, char* row) { PutDetails(g_rbconp, d, row); }
void sbcservp_put_details(const PayDetails* d, char* row) { PutDetails(g_sbcservp, d, row); }
void rbconp_get_line(const char* row, PayTermsLine* l) { GetLine(g_rbconp, row, l); }
void sbcservp_get_line(const char* row, PayTermsLine* l) { GetLine(g_sbcservp, row, l); }
void rbconp_put_line(const char* owner, const PayTermsLine* l, char* row) {
  PutLine(g_rbconp, owner, l, row);
}
void sbcservp_put_line(const char* owner, const PayTermsLine* l, char* row) {
  PutLine(g_sbcservp, owner, l, row);
}

}  // namespace tp

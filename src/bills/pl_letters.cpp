/*
 * Turns a supplier's invoice, or an open purchase item, into installments: numbered bills with
 * their open items and audit rows, or schedule lines. The installment lines come from the
 * document's own rows or, failing those, from the payment category's terms, and both generators
 * then share out the total in two passes, the first to find what a balance line is left with. The
 * bill readers and writers work on file handles kept in file-level variables, so the matching
 * holder must be open before they are called. Conversion goes through one shared rate record,
 * which has to be set before any amount is converted or any rate copied from it.
 */
#include "bills/pl_letters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bill_accounts.h"
#include "bills/bills_tables.h"
#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/files.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "foundation/closeall.h"
#include "posting/plipst.h"
#include "posting/plxref.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/row_fields.h"

namespace tp {
namespace {

using rowf::GetD;
using rowf::PutD;
using rowf::PutT;

// One byte beyond the longest key leaves room for the terminator, because keys are built with
// snprintf.
constexpr int kKeyBuffer = kMaxKeyLength + 1;
constexpr int kPlSuppTable = 19;
constexpr int kPlitemTable = 210;
constexpr int kPlinvTable = 208;

// The invoice batch row (plinv.m, 1393 bytes): the fields read here.
namespace inv {
// These are byte offsets, each followed by the cell's width. Cells can touch without a terminator
// between them: the supplier at 6 is 8 wide and runs straight into the invoice number at 14. Read
// them through Trim with the width, not as C strings.
constexpr int kSupplier = 6;      // 8
constexpr int kInvoice = 14;      // 10
constexpr int kReference = 30;    // 12: the invoice's own reference
constexpr int kInvoiceDate = 42;  // 10
constexpr int kCurrency = 106;    // 4
constexpr int kRate = 110;        // double
constexpr int kBaseValue = 126;   // double: gross base amount
constexpr int kDocCode = 1257;    // 4
constexpr int kDocDate = 1261;    // 9
constexpr int kPeriod = 1270;     // 3
constexpr int kYear = 1273;       // 5
}  // namespace inv

// The supplier row (plsupp.m, 1369 bytes).
namespace supp {
// The bank cells are read one character short of their width, which leaves the last byte for a
// terminator: the account at 666 is 22 wide, ends where the code begins at 688, and is read as 21
// characters.
constexpr int kCurrency = 642;     // 4
constexpr int kHold = 650;         // 2
constexpr int kCategory = 652;     // the payment terms: the category in 4
constexpr int kBankAccount = 666;  // 22
constexpr int kBankCode = 688;     // 22
constexpr int kBankName = 710;     // 32
constexpr int kBankBranch = 742;   // 32
constexpr int kContext = 1102;     // 4: the control class
}  // namespace supp

// Handles handed to bills_holder by the holder functions below. ReadBill, cm_pllet_write and the
// other bill routines use g_pllet directly and do not open it themselves.
int g_pllet = -1;
int g_pltaud = -1;
int g_polttrm = -1;

// All three features must be on before rates are converted and stored with a bill. Because da0417
// is one of them, code that runs only when this is true can count on the da0417 steps having run
// too.
bool Newer() { return using_da0417() && using_da0659() && using_da0766(); }

// Cuts trailing blanks only, so leading ones stay. strnlen stops at the width, which makes it
// usable on fixed cells that have no terminator; a null pointer gives an empty string.
std::string Trim(const char* text, size_t width) {
  if (text == nullptr) return "";
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

double Round(double v, int decimals) { return fw::veskround(v, decimals); }

// A column of an extension block by name ("" when the block or the column
// is missing).
std::string ExtText(const char* block, int table, const char* column, int width) {
  if (block == nullptr) return "";
  const int at = fx_x_offset(table, column);
  return at < 0 ? "" : Trim(block + at, static_cast<size_t>(width));
}
// A missing block or column reads as 0, which a caller cannot tell from a stored 0.
double ExtDouble(const char* block, int table, const char* column) {
  if (block == nullptr) return 0;
  const int at = fx_x_offset(table, column);
  return at < 0 ? 0 : GetD(block, at);
}

// Gives 0 for a table without a definition, so buffers sized from it need a minimum of their own.
int XSize(int table) {
  const FxDefinitionData* def = fx_definition_data(table);
  return def != nullptr ? fx_x_size(*def) : 0;
}

// The supplier's three payment days (three cells of three characters).
void SupplierPayDays(const char* supplier_ext, PayDays days) {
  std::memset(days, 0, sizeof(PayDays));
  // Trim shortens the nine characters when the last cells are blank, so the length is tested
  // before substr, which throws when it starts past the end. With "05 15" (length 5) the cells
  // become "05", "15" and empty, since 5 is not above 6.
  const std::string cells = ExtText(supplier_ext, kPlSuppTable, "paydays", 9);
  for (int i = 0; i < 3; ++i) {
    const std::string cell = cells.size() > static_cast<size_t>(3 * i)
                                 ? Trim(cells.substr(3 * i, 3).c_str(), 3)
                                 : std::string();
    std::snprintf(days[i], 4, "%s", cell.c_str());
  }
}

bool IsBalance(char c) { return c == 'B' || c == 'b'; }

// One installment line as the generations use it.
struct PlLine {
  // The generators take the first of percent, amount and balance that is set. The status is filled
  // from terms lines only; for a document's own line it stays empty and the payment type's
  // acceptance code is used. from_terms matters to cm_pl_letter_gen, which converts the fixed
  // amounts of terms lines.
  int days = 0;
  double percent = 0;
  double amount = 0;
  char balance = ' ';
  std::string paytype, status;
  bool from_terms = false;
};

// The lines of document `document_key` in polttrm.m (opened here), or, when
// it has none, those of the category's terms lines.
std::vector<PlLine> InstallmentLines(const char* document_key, const char* category_code,
                                     bool* from_document) {
  std::vector<PlLine> lines;
  {
    // The inner block ends this holder's life before the terms file is opened.
    ScopedHolder holder(cm_polttrm_handle, fw::kOpenRead);
    if (holder.handle() >= 0) {
      // A zeroed line has an empty key, which makes cm_pl_installment_next start at the first
      // installment. Each call leaves its key here for the following one, so the variable must not
      // be reset inside the loop.
      CmPlInstallment line{};
      char status[4] = "";
      while (cm_pl_installment_next("PO", holder.handle(), -1, &line, document_key, "", status)) {
        PlLine l;
        l.days = std::atoi(Trim(line.days, 4).c_str());
        l.percent = line.percent;
        l.amount = line.amount;
        l.balance = line.balance_ind[0];
        l.paytype = Trim(line.payment_type, 5);
        lines.push_back(l);
      }
    }
  }
  *from_document = !lines.empty();
  // Lines of the document replace the category's terms completely; the two sets are not mixed.
  if (!lines.empty()) return lines;
  if (Trim(category_code, 4).empty()) return lines;
  ScopedHolder terms(cm_payterm_handle, fw::kOpenRead);
  if (terms.handle() < 0) return lines;
  char terms_key[kKeyBuffer];
  // Only the first 14 characters of this key count, as cm_pl_installment_next cuts it there and
  // adds the three-digit line number itself.
  std::snprintf(terms_key, sizeof terms_key, "%-17.17s", Trim(category_code, 4).c_str());
  // The same start rule holds here: the key must be empty on the first call and is carried from
  // line to line afterwards.
  CmPlInstallment line{};
  char status[4] = "";
  while (cm_pl_installment_next("PL", -1, terms.handle(), &line, "", terms_key, status)) {
    PlLine l;
    l.days = std::atoi(Trim(line.days, 4).c_str());
    l.percent = line.percent;
    l.amount = line.amount;
    l.balance = line.balance_ind[0];
    l.paytype = Trim(line.payment_type, 5);
    l.status = Trim(status, 2);
    l.from_terms = true;
    lines.push_back(l);
  }
  return lines;
}

// Reads a payment type through a holder of its own opening. False when it
// does not exist.
bool ReadPayType(const std::string& code, CmPayType* type) {
  // The result is cleared before the checks, so a blank code or a failed read leaves an empty
  // record and not the data of an earlier payment type.
  ScopedHolder holder(cm_paytype_handle, fw::kOpenRead);
  *type = CmPayType{};
  if (holder.handle() < 0 || code.empty()) return false;
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%-4.4s", code.c_str());
  return cm_paytype_read(key, 0, type) != 0;
}

// Works like ReadPayType: the category is cleared first, so what the caller had in it is lost even
// when nothing is found.
bool ReadCategory(const std::string& code, CmPayCategory* category) {
  ScopedHolder holder(cm_paycat_handle, fw::kOpenRead);
  *category = CmPayCategory{};
  if (holder.handle() < 0 || code.empty()) return false;
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%-4.4s", code.c_str());
  return cm_paycat_read(key, 0, category) != 0;
}

// The end-of-file rule of the "next" readers: back to the start, -4 kept.
void Rewind(int handle, int status) {
  if (status == -4) {
    char empty[kKeyBuffer] = "";
    // An empty key positions the file at its start, so a caller that reads on after the end begins
    // a new pass. The error cell is set again afterwards because callers recognise the end of the
    // file by it.
    ARead(handle, fw::kReadDirect, empty, 1, 0, nullptr, 0);
    *fw::Geterrcode() = -4;
  }
}

// Shared by the direct ('D') and next ('N') reads. readx is given an extension buffer in either
// case, so a scratch one stands in when the caller does not want the extension.
int ReadBill(char mode, char* key, int index, int lock, CmPlLetter* row, CmPlLetterExt* ext) {
  CmPlLetterExt scratch{};
  file_select_ext(kCmPlLetTable, -1, 0);
  return readx(kCmPlLetTable, g_pllet, mode, index, key, lock, row,
               ext != nullptr ? ext : &scratch, 1, sizeof *row, sizeof scratch) >= 1
             ? 1
             : 0;
}

// The open item and audit row of a bill just written.
int BillItem(const CmPlLetterInput& in, const CmPlLetter& bill, const CmPlLetterExt& ext,
             const CmPayType& type) {
  // Builds the bill's open item by overwriting a copy of the invoice's item, then records the
  // audit row. Fields that are not set below therefore keep the invoice's values. Without an items
  // handle the item is built from zeros and not written, yet its key and account still feed the
  // audit row.
  const int items = in.items_handle;
  const std::string supplier = Trim(in.invoice_row + inv::kSupplier, 8);
  const std::string invoice = Trim(in.invoice_row + inv::kInvoice, 10);
  std::vector<char> row(plitemrow::kRowLength + 1, '\0');
  char* o = row.data();
  // The invoice's own item carries the engine's fields (dates, periods,
  // analysis codes, our reference, batch): the bill's item starts from it.
  if (items >= 0) {
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%-8.8s%-10.10s", supplier.c_str(), invoice.c_str());
    if (ARead(items, fw::kReadDirect, k, 1, 0, o, plitemrow::kRowLength) < 0) {
      // A failed read may have touched the buffer, so it is zeroed again before it is used as a
      // base.
      std::memset(o, 0, plitemrow::kRowLength);
    }
  }
  // The bill number goes into the ten-character reference part of the key behind "CP", which keeps
  // the bill's item apart from the invoice's item under the same supplier: bill 000012 has the
  // reference "CP000012".
  std::snprintf(o, plitemrow::kItem + 11, "%-8.8sCP%-8.8s", supplier.c_str(), bill.letter_no);
  PutT(o, plitemrow::kItemDate, 9, Trim(bill.invoice_date, 9));
  PutT(o, plitemrow::kDueDate, 9, Trim(bill.due_date, 9));
  PutT(o, plitemrow::kType, 4, "COP");
  // Nature D writes a positive item that is already closed; any other nature writes a negative one
  // that is open in full. For a bill of 100 that means amount 100, outstanding 0, status C, or
  // else amount -100, outstanding -100, status O.
  const bool nature_d = type.nature[0] == 'D';
  const double sign = nature_d ? 1 : -1;
  PutD(o, plitemrow::kBase, sign * bill.base_amount);
  PutD(o, plitemrow::kTrans, sign * bill.amount2);
  PutD(o, plitemrow::kOsBase, nature_d ? 0 : -bill.base_amount);
  PutD(o, plitemrow::kOsTrans, nature_d ? 0 : -bill.amount2);
  PutD(o, plitemrow::kVat, 0);
  PutT(o, plitemrow::kStatus, 2, nature_d ? "C" : "O");
  // The supplier's own hold flag wins; the one passed in applies only when the supplier's is
  // blank.
  std::string hold = Trim(in.supplier_row + supp::kHold, 2);
  if (hold.empty()) hold = Trim(in.hold, 2);
  PutT(o, plitemrow::kHold, 2, hold);
  PutT(o, plitemrow::kCurrency, 4, Trim(bill.currency, 4));
  PutT(o, plitemrow::kRegistered, 2, "n");
  PutT(o, plitemrow::kSupplier2, 9, supplier);
  char day[16];
  std::snprintf(day, sizeof day, "%8d", fw::datchk(bill.invoice_date));
  PutT(o, plitemrow::kDayNumber, 9, day);
  // The account: the payment-type matrix's, else the control account (and
  // then the item carries no NL group number).
  char account[24] = "";
  std::string group = Trim(in.nl_group, 11);
  const int found = cm_matrix_account(
      bill.payment_type, bill.status[0], "P", Trim(in.supplier_row + supp::kContext, 4).c_str(),
      Trim(bill.doc_code, 4).c_str(), Trim(in.invoice_row + inv::kCurrency, 4).c_str(), bill.bank,
      account);
  // The group number is dropped only when the matrix has no entry. An entry with a blank account
  // also falls back to the control account, but the item then keeps its group.
  if (found == 0) group.clear();
  if (found == 0 || account[0] == '\0') std::snprintf(account, sizeof account, "%s", in.control);
  PutT(o, plitemrow::kControl, 17, Trim(account, 17));
  PutT(o, plitemrow::kGroupNo, 11, group);

  // The extension block.
  std::vector<char> ix(static_cast<size_t>(std::max(0, XSize(kPlitemTable))) + 1, '\0');
  // Columns that the layout lacks are skipped. The buffer is one byte longer than the extension,
  // so the strict comparison still accepts a column that ends exactly at the extension's last
  // byte.
  auto put = [&](const char* name, const std::string& text, int width) {
    const int at = fx_x_offset(kPlitemTable, name);
    if (at >= 0 && static_cast<size_t>(at + width) < ix.size()) PutT(ix.data(), at, width, text);
  };
  auto put_double = [&](const char* name, double value) {
    const int at = fx_x_offset(kPlitemTable, name);
    if (at >= 0 && static_cast<size_t>(at + 8) < ix.size()) PutD(ix.data(), at, value);
  };
  if (using_da0370()) {
    put("vat_register", Trim(in.vat_register, 4), 4);
    put("vat_type", Trim(in.vat_type, 2), 2);
    put("vat_protocol", Trim(in.vat_protocol, 11), 11);
  }
  put("payment_category", Trim(in.category_code, 4), 5);
  put("payment_type", Trim(bill.payment_type, 4), 5);
  // With all three features on the item takes the bill's own rates; with da0659 but not the others
  // it gets the neutral rate 1 with "*"; otherwise the rate columns are left as zeros.
  if (Newer()) {
    put_double("exrate1", ext.exrate1);
    put_double("exrate2", ext.exrate2);
    put("exop1", Trim(ext.exop1, 2), 2);
    put("exop2", Trim(ext.exop2, 2), 2);
  } else if (using_da0659()) {
    put_double("exrate1", 1.0);
    put_double("exrate2", 0);
    put("exop1", "*", 2);
    put("exop2", "", 2);
  }
  file_select_ext(kPlitemTable, -1, 0);
  // The length passed leaves out the extra byte that was added to the buffer.
  const int written = items >= 0 ? writex(kPlitemTable, items, o, ix.data(), 0,
                                          plitemrow::kRowLength, static_cast<int>(ix.size()) - 1)
                                 : 0;
  if (using_da0417()) {
    CmLetterAudit a{};
    // The key is the bill number padded to ten and the status letter, eleven characters in all, so
    // each status a bill reaches has an audit key of its own.
    std::snprintf(a.key, sizeof a.key, "%-10.10s%c", bill.letter_no, bill.status[0]);
    // The first 18 characters of the item are its key, supplier and "CP" reference, which ties the
    // audit row to the open item.
    std::snprintf(a.cust_doc, sizeof a.cust_doc, "%.18s", o);
    bills_set(a.reference, sizeof a.reference, bill.reference);
    bills_set(a.invoice_date, sizeof a.invoice_date, bill.invoice_date);
    bills_set(a.due_date, sizeof a.due_date, bill.due_date);
    bills_set(a.accounts[0], sizeof a.accounts[0], Trim(in.control, 17).c_str());
    // The two amounts cancel out: a bill of 100 puts 100 against the control account and -100
    // against the account chosen for the bill's item.
    a.amounts[0] = bill.amount;
    bills_set(a.accounts[1], sizeof a.accounts[1], Trim(account, 17).c_str());
    a.amounts[1] = -bill.amount;
    bills_set(a.nl_group, sizeof a.nl_group, Trim(in.nl_group, 11).c_str());
    bills_set(a.bank_code, sizeof a.bank_code, bill.bank);
    cm_pltaud_write(&a);
  }
  return written;
}

// Writes one cross-reference row (plxref.m layout): from `first` (supplier
// and reference, 18) to `second` (10).
int XrefRow(int handle, const std::string& first, const std::string& second, double amount,
            const char* reference, const char* type) {
  char row[plxrefrow::kRowLength + 1] = {};
  std::snprintf(row, 19, "%-18.18s", first.c_str());
  std::snprintf(row + plxrefrow::kSecond, 11, "%-10.10s", second.c_str());
  PutD(row, plxrefrow::kAmount, amount);
  PutT(row, 44, 12, Trim(reference, 12));
  PutT(row, 56, 4, type);
  return AWrite(handle, row, plxrefrow::kRowLength, 1) >= 0 ? 1 : 0;
}

// Links invoice and bill in both directions, so that either can be found from the other. For
// supplier S1, invoice INV7 and bill 000012, one row leads from S1/INV7 to CP000012 and the other
// from S1/CP000012 to INV7. The second row is tried even when the first fails; the result is 1
// only when both were written.
int XrefPair(const CmPlLetter* bill, int handle, double amount, const char* type1,
             const char* type2) {
  if (handle < 0 || bill == nullptr) return 0;
  // supp_doc holds the supplier in its first 8 characters and the invoice in the next 10, as
  // cm_pl_letters builds it.
  const std::string supplier = Trim(bill->supp_doc, 8);
  const std::string invoice = Trim(bill->supp_doc + 8, 10);
  char to_bill[16];
  std::snprintf(to_bill, sizeof to_bill, "CP%-8.8s", bill->letter_no);
  char from_bill[32];
  std::snprintf(from_bill, sizeof from_bill, "%-8.8sCP%-8.8s", supplier.c_str(), bill->letter_no);
  char from_invoice[32];
  std::snprintf(from_invoice, sizeof from_invoice, "%-8.8s%-10.10s", supplier.c_str(),
                invoice.c_str());
  const int a = XrefRow(handle, from_invoice, to_bill, amount, bill->reference, type1);
  const int b = XrefRow(handle, from_bill, invoice, amount, bill->reference, type2);
  return a && b ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Holders

int cm_pllet_handle(int op, int value) {
  return bills_holder(&g_pllet, "CMFILESDD", "cmpllet.m", op, value);
}

int cm_pltaud_handle(int op, int value) {
  const int h = bills_holder(&g_pltaud, "CMFILESDD", "cmpltaud.m", op, value);
  // After a failed open the error cell must be negative, as callers may look at it and not at the
  // handle. A negative code already there is kept; anything else becomes -1.
  if (op == 1 && h < 0) *fw::Geterrcode() = *fw::Geterrcode() < 0 ? *fw::Geterrcode() : -1;
  return h;
}

int cm_polttrm_handle(int op, int value) {
  return bills_holder(&g_polttrm, "CMFILESDD", "polttrm.m", op, value);
}

void cm_pl_letter_list_create(llist* list) {
  *list = llist{};
  // The 14-character key at offset 0 is the supplier in 8 and the bill number in 6, the layout of
  // the entries cm_pl_letters adds. The record size and key rules have to be in place before
  // ll_create.
  list->record_size = kCmPlListRecord;
  list->key0_rule = 'U';
  list->key_count = 1;
  list->key_offset[0] = 0;
  list->key_length[0] = 14;
  ll_create(list);
}

// ---------------------------------------------------------------------------
// Readers

int cm_pllet_read(const char* key, int index, int lock, CmPlLetter* row, CmPlLetterExt* ext) {
  // The read works on a writable key buffer, so the caller's constant key is copied first.
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ReadBill('D', k, index, lock, row, ext);
}

int cm_pllet_next(int lock, int index, CmPlLetter* row, CmPlLetterExt* ext) {
  char k[kKeyBuffer];
  // Reading goes on from the key found in the caller's row: supplier and document for index 2,
  // else the bill number. The row must therefore come back unchanged from the previous call, or
  // hold the key to start after.
  if (index == 2) {
    std::snprintf(k, sizeof k, "%.18s", row->supp_doc);
  } else {
    std::snprintf(k, sizeof k, "%.6s", row->letter_no);
  }
  const int found = ReadBill('N', k, index, lock, row, ext);
  Rewind(g_pllet, *fw::Geterrcode());
  return found;
}

int cm_pllet_find(const char* key, int index) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  // No row buffer is passed, so this only tests for existence. Any negative status, not just a
  // missing key, counts as not found.
  return ARead(g_pllet, fw::kReadDirect, k, index, 0, nullptr, 0) >= 0 ? 1 : 0;
}

int cm_pllet_write(const CmPlLetter* row, const CmPlLetterExt* ext) {
  // A bill without extension data is written with a zeroed block, so the extension part is still
  // supplied.
  CmPlLetterExt empty{};
  file_select_ext(kCmPlLetTable, -1, 0);
  return writex(kCmPlLetTable, g_pllet, row, ext != nullptr ? ext : &empty, 1, sizeof *row,
                sizeof empty) >= 1
             ? 1
             : 0;
}

int cm_pllet_rewrite(const CmPlLetter* row, const CmPlLetterExt* ext) {
  // With no extension given, the zeroed block is what goes to rewritex, not the stored values.
  // Pass the extension that was read with the row when its rates and supplier reference are to
  // stay.
  CmPlLetterExt empty{};
  file_select_ext(kCmPlLetTable, -1, 0);
  return rewritex(kCmPlLetTable, g_pllet, row, ext != nullptr ? ext : &empty, nullptr,
                  sizeof *row, sizeof empty) >= 1
             ? 1
             : 0;
}

int cm_pltaud_read(const char* key, int index, int lock, CmLetterAudit* row) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ARead(g_pltaud, fw::kReadDirect, k, index, lock, row, sizeof *row) >= 0 ? 1 : 0;
}

int cm_pltaud_next(int lock, CmLetterAudit* row) {
  char k[kKeyBuffer];
  // Continues after the 11-character key in the caller's row, so the row must be kept between
  // calls.
  std::snprintf(k, sizeof k, "%.11s", row->key);
  const int status = ARead(g_pltaud, fw::kReadNext, k, 1, lock, row, sizeof *row);
  Rewind(g_pltaud, status);
  return status >= 0 ? 1 : 0;
}

int cm_pltaud_find(const char* key, int index) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ARead(g_pltaud, fw::kReadDirect, k, index, 0, nullptr, 0) >= 0 ? 1 : 0;
}

int cm_pltaud_write(const CmLetterAudit* row) {
  // Opens its own holder for update, unlike cm_pllet_write, so BillItem can call it without the
  // audit file being open. Returns 0 when the open fails.
  ScopedHolder holder(cm_pltaud_handle, fw::kOpenUpdate);
  if (holder.handle() < 0) return 0;
  return AWrite(holder.handle(), row, sizeof *row, 1) >= 0 ? 1 : 0;
}

int cm_plitem_read(int handle, const char* key, int index, int lock, char* row) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  // Fills the main row only, without the extension; the caller's buffer must hold at least
  // kRowLength bytes.
  return ARead(handle, fw::kReadDirect, k, index, lock, row, plitemrow::kRowLength) >= 0 ? 1 : 0;
}

int cm_supp_read(const char* key, char* row, char* ext, int handle) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%-8.8s", key);
  const int x_size = XSize(kPlSuppTable);
  // At least one byte, so that the scratch pointer is valid even when the table has no extension.
  std::vector<char> scratch(static_cast<size_t>(std::max(1, x_size)), '\0');
  int own = -1;
  // A negative handle makes the routine open the supplier file for this one read. Only that handle
  // is closed below; one passed in stays open for its owner.
  if (handle < 0) {
    const std::string path = bills_path("PLFILESDD", "plsupp.m");
    own = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    if (own < 0) return 0;
    handle = own;
  }
  file_select_ext(kPlSuppTable, -1, 0);
  const int found = readx(kPlSuppTable, handle, 'D', 1, k, 0, row,
                          ext != nullptr ? ext : scratch.data(), 1, 1369, x_size) >= 1;
  if (own >= 0) fw::dbi_close(own, 0);
  return found ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Generation

int cm_pl_needs_letters(const char* source, const char* supplier_row, CmPayCategory* category,
                        const char* document, int /*paycat_handle*/, int /*poinvh_handle*/,
                        char* category_code, const char* supplier_ext) {
  CmPayCategory scratch{};
  // The caller may pass no category; the checks below still need somewhere to read it into.
  if (category == nullptr) category = &scratch;
  *category = CmPayCategory{};
  std::string code;
  const std::string src = source != nullptr ? source : "";
  // Only the first two letters of the source are compared, in either case, so a longer source that
  // starts with "PO" also takes this branch.
  if (src.size() >= 2 && std::toupper(static_cast<unsigned char>(src[0])) == 'P' &&
      std::toupper(static_cast<unsigned char>(src[1])) == 'O') {
    // The purchase-order invoice header's payment category (its extension
    // row, keyed by supplier and document).
    const std::string path = bills_path("POFILESDD", "poinvhc.m");
    const int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    if (h < 0) return 0;
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%-8.8s%-10.10s", Trim(supplier_row, 8).c_str(),
                  Trim(document, 10).c_str());
    char row[64] = {};
    const bool found = ARead(h, fw::kReadDirect, k, 1, 0, row, 25) >= 0;
    fw::dbi_close(h, 0);
    if (!found) return 0;
    code = Trim(row + 20, 4);
  } else {
    const std::string given = category_code != nullptr ? Trim(category_code, 4) : "";
    // A category passed in wins if it exists. If it is blank or unknown, the supplier's own
    // payment terms decide.
    if (!given.empty() && ReadCategory(given, category)) {
      code = given;
    } else {
      code = Trim(supplier_row + supp::kCategory, 4);
    }
  }
  // This read fills the category for the branches that have only found its code, and refuses one
  // that does not exist.
  if (!ReadCategory(code, category)) return 0;
  if (category->terms_flag[0] != 'Y') return 0;
  const std::string refusal = ExtText(supplier_ext, kPlSuppTable, "copstat_ind", 2);
  // A supplier marked Y gets no bills, whatever the category says.
  if (!refusal.empty() && std::toupper(static_cast<unsigned char>(refusal[0])) == 'Y') return 0;
  // The code actually used is handed back, and only when bills are needed; the caller's buffer
  // must hold five bytes.
  if (category_code != nullptr) std::snprintf(category_code, 5, "%s", code.c_str());
  return 1;
}

// Steps through the installments of a document ("PO") or of a terms category (any other source),
// one per call. It returns 0 at the end of the set and then leaves the caller's line as it was.
int cm_pl_installment_next(const char* source, int polttrm_handle, int terms_handle,
                           CmPlInstallment* line, const char* document_key,
                           const char* terms_key, char* status) {
  if (status != nullptr) status[0] = '\0';
  const std::string src = source != nullptr ? source : "";
  char k[kKeyBuffer];
  if (src == "PO" || src == "po") {
    if (polttrm_handle < 0) return 0;
    char doc[32];
    std::snprintf(doc, sizeof doc, "%-18.18s", document_key);
    // An empty key starts from line number "000", below the first installment; otherwise the
    // search starts from the line returned last.
    if (line->key[0] == '\0') {
      std::snprintf(k, sizeof k, "%s000", doc);
    } else {
      std::snprintf(k, sizeof k, "%.21s", line->key);
    }
    // This read only positions the file. Its status is ignored because the "000" key need not
    // exist; the next read then gives the first row after it.
    ARead(polttrm_handle, fw::kReadDirect, k, 1, 0, nullptr, 0);
    CmPlInstallment next{};
    if (ARead(polttrm_handle, fw::kReadNext, k, 1, 0, &next, sizeof next) < 0) return 0;
    // The file goes on with the next document's rows, so a different prefix means that this
    // document has no more lines.
    if (std::strncmp(next.key, doc, 18) != 0) return 0;
    *line = next;
    return 1;
  }
  if (terms_handle < 0) return 0;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%-14.14s", terms_key);
  CmPayTermsLine row{};
  if (line->key[0] == '\0') {
    std::snprintf(k, sizeof k, "%-14.14s000", prefix);
  } else {
    std::snprintf(k, sizeof k, "%.17s", line->key);
  }
  ARead(terms_handle, fw::kReadDirect, k, 1, 0, nullptr, 0);
  if (ARead(terms_handle, fw::kReadNext, k, 1, 0, &row, sizeof row) < 0) return 0;
  if (std::strncmp(row.key, prefix, 14) != 0) return 0;
  // The terms line in the document-line layout; its key is kept to go on.
  *line = CmPlInstallment{};
  std::snprintf(line->key, sizeof line->key, "%.17s", row.key);
  std::snprintf(line->days, sizeof line->days, "%.3s", row.terms);
  std::snprintf(line->balance_ind, sizeof line->balance_ind, "%.1s", row.balance_ind);
  std::snprintf(line->payment_type, sizeof line->payment_type, "%.4s", row.payment_type);
  line->percent = row.apport;
  line->amount = row.amount;
  // Only terms lines have a status to hand over; for document lines it stays the empty string set
  // at the top.
  if (status != nullptr) std::snprintf(status, 2, "%.1s", row.status);
  return 1;
}

// Raises the bills of one invoice and returns how many were written. Each bill that is written
// also gets an open item, an audit row when that feature is on, and an entry in the caller's list
// if there is one.
int cm_pl_letters(const CmPlLetterInput& in) {
  const char* row = in.invoice_row;
  const std::string supplier = Trim(row + inv::kSupplier, 8);
  const std::string invoice = Trim(row + inv::kInvoice, 10);
  const std::string currency = Trim(row + inv::kCurrency, 4);
  const std::string category_code = Trim(in.category_code, 4);
  const int decimals = in.decimals;
  const double total = in.total;
  const bool convert = Newer() && !currency.empty();
  const std::string raise_date =
      in.raise_date != nullptr && !Trim(in.raise_date, 9).empty() ? Trim(in.raise_date, 9)
                                                                   : fw::Getsysdate();

  // 1. The lines: the document's own, else the category's terms.
  char doc_key[32];
  std::snprintf(doc_key, sizeof doc_key, "%-8.8s%-10.10s", supplier.c_str(), invoice.c_str());
  bool from_document = false;
  const std::vector<PlLine> lines =
      InstallmentLines(doc_key, category_code.c_str(), &from_document);

  // 2. First pass: what percentages and amounts take; a balance line gets
  // the rest.
  double taken = 0;
  bool has_balance = false;
  for (const PlLine& l : lines) {
    // The order of these tests must match the second pass, or the balance would not fit the
    // amounts handed out there.
    if (Round(l.percent, 6) > 0) {
      taken += Round(total * l.percent / 100, decimals);
    } else if (std::fabs(l.amount) > 0) {
      taken += Round(l.amount, decimals);
    } else if (IsBalance(l.balance)) {
      has_balance = true;
    }
  }
  // With a total of 100, a 30 percent line and a fixed line of 20, the balance line gets 100 - 50
  // = 50.
  const double balance = has_balance ? total - taken : 0;

  // 3. The currency of the bills.
  if (convert) {
    // Loads the shared rate record with the invoice's own rates, so the bills convert at the rate
    // of the invoice. cur_convert and cur_conv_last below rely on it.
    cur_conv_set(base_curr(), currency.c_str(), ExtDouble(in.invoice_ext, kPlinvTable, "exrate1"),
                 ExtText(in.invoice_ext, kPlinvTable, "exop1", 2).c_str(),
                 ExtDouble(in.invoice_ext, kPlinvTable, "exrate2"),
                 ExtText(in.invoice_ext, kPlinvTable, "exop2", 2).c_str(),
                 Trim(row + inv::kDocDate, 9).c_str(), "", -1, -1);
  }

  // 4. The category's installment count counts the lines down.
  CmPayCategory category{};
  if (in.category != nullptr) category = *in.category;
  if (using_da0417()) ReadCategory(category_code, &category);
  // Reaching zero marks the last installment, which takes the rest of the base amount. It is
  // counted down only under da0417, but it is also looked at only when converting, and that
  // requires da0417.
  int count = category.inst_count;

  PayDays paydays;
  SupplierPayDays(in.supplier_ext, paydays);
  const std::string forbid1 = ExtText(in.supplier_ext, kPlSuppTable, "forbidden_date", 3);
  const double invoice_base = GetD(row, inv::kBaseValue);
  const int base_decimals = curr_decimals("");
  std::string reference = Trim(row + inv::kReference, 12);
  if (reference.empty()) reference = invoice;

  // Kept open for the whole second pass, since cm_pllet_write uses the shared handle and does not
  // open it.
  ScopedHolder letters(cm_pllet_handle, fw::kOpenUpdate);
  if (letters.handle() < 0) return 0;

  // 5. Second pass.
  double allocated = 0, base_sum = 0;
  int written = 0, series = 0;
  for (const PlLine& l : lines) {
    // Stops once the total is used up. A total of zero or less ends the loop at once, so no bill
    // is raised for it.
    if (!(Round(allocated, decimals) < Round(total, decimals))) break;
    CmPayType type{};
    // A line with an unknown payment type is passed over and not counted, whereas cm_pl_letter_gen
    // ends the run in that case.
    if (!ReadPayType(l.paytype, &type)) continue;
    if (using_da0417()) --count;
    double a = 0;
    if (Round(l.percent, 6) > 0) {
      a = Round(total * l.percent / 100, decimals);
    } else if (std::fabs(l.amount) > 0) {
      a = Round(l.amount, decimals);
    } else if (IsBalance(l.balance) && balance > 0) {
      a = Round(balance, decimals);
    }
    // Cuts a line that would go past the total: with 80 of 100 allocated, a line of 30 becomes 20
    // and the loop ends at the next test.
    if (allocated + a > total) {
      a = Round(total - allocated, decimals);
      allocated = total;
    } else {
      allocated += a;
    }
    if (!(a > 0)) continue;
    const double maximum = Round(type.max_amount, 6);
    // A payment type's maximum splits a larger amount over several bills: 250 with a maximum of
    // 100 gives 100, 100 and 50. A maximum of zero means no limit.
    const bool split = maximum > 0 && a > maximum;
    const std::string forbid2 = Trim(type.forbid_code, 3);
    // Worked out once per line, so the bills of a split line share one due date.
    char due[16];
    std::snprintf(due, sizeof due, "%s",
                  cm_sl_due_date(paydays, Trim(row + inv::kInvoiceDate, 10).c_str(), l.days,
                                 category_code.c_str(), 0, forbid1.c_str(), forbid2.c_str()));
    double rest = a;
    do {
      const double amount = split ? std::min(maximum, rest) : a;
      CmPlLetter bill{};
      CmPlLetterExt ext{};
      // The number is used up whatever becomes of the bill. A counter that
      // cannot step gives no number: the run ends through the abort path,
      // so no bill goes out without one or with one handed out before.
      char number[16] = "";
      if (!syskey_next("CMPLLETTNO", number, 6) || Trim(number, 6).empty()) {
        fw::aborterr(fw::fmsg("invalid_syskey", "CMPLLETTNO", nullptr));
      }
      bills_set(bill.letter_no, sizeof bill.letter_no, Trim(number, 6).c_str());
      // Numbers the bills across all lines of the invoice, not per line; the remainder keeps it to
      // three digits.
      ++series;
      std::snprintf(bill.series_no, sizeof bill.series_no, "%03d", series % 1000);
      std::snprintf(bill.supp_doc, sizeof bill.supp_doc, "%-8.8s%-10.10s", supplier.c_str(),
                    invoice.c_str());
      bills_set(bill.reference, sizeof bill.reference, reference.c_str());
      bills_set(bill.invoice_date, sizeof bill.invoice_date,
                Trim(row + inv::kInvoiceDate, 9).c_str());
      bills_set(bill.due_date, sizeof bill.due_date, due);
      bills_set(bill.raise_date, sizeof bill.raise_date, raise_date.c_str());
      // The status from the terms line has priority over the payment type's acceptance code.
      const std::string status = !l.status.empty() ? l.status : Trim(type.acceptance, 1);
      bills_set(bill.status, sizeof bill.status, status.c_str());
      bills_set(bill.bank_code, sizeof bill.bank_code,
                Trim(in.supplier_row + supp::kBankCode, 21).c_str());
      bills_set(bill.bank_account, sizeof bill.bank_account,
                Trim(in.supplier_row + supp::kBankAccount, 21).c_str());
      bills_set(bill.bank_name, sizeof bill.bank_name,
                Trim(in.supplier_row + supp::kBankName, 31).c_str());
      bills_set(bill.bank_branch, sizeof bill.bank_branch,
                Trim(in.supplier_row + supp::kBankBranch, 31).c_str());
      bills_set(bill.currency, sizeof bill.currency, currency.c_str());
      bills_set(bill.control, sizeof bill.control,
                ExtText(in.supplier_ext, kPlSuppTable, "control_digit", 2).c_str());
      bills_set(bill.nl_group, sizeof bill.nl_group, Trim(in.nl_group, 10).c_str());
      bills_set(bill.doc_code, sizeof bill.doc_code, Trim(row + inv::kDocCode, 3).c_str());
      bills_set(bill.doc_date, sizeof bill.doc_date, Trim(row + inv::kDocDate, 8).c_str());
      bills_set(bill.period, sizeof bill.period, Trim(row + inv::kPeriod, 2).c_str());
      bills_set(bill.year, sizeof bill.year, Trim(row + inv::kYear, 4).c_str());
      bills_set(bill.payment_type, sizeof bill.payment_type, Trim(type.code, 4).c_str());
      bills_set(bill.payment_cat, sizeof bill.payment_cat, category_code.c_str());
      bill.amount = Round(amount, decimals);
      bill.amount2 = bill.amount;
      bill.rate = GetD(row, inv::kRate);
      std::snprintf(bill.bank, sizeof bill.bank, "%-2.2s", Trim(in.bank, 2).c_str());
      // Rounding here keeps floating-point dust from leaving a tiny rest, which would raise one
      // more bill.
      rest = Round(rest - amount, decimals);
      // In a split line only the final part may take the base remainder; the earlier parts are
      // converted.
      const bool last_of_line = !split || !(Round(rest, 6) > 0);
      if (convert) {
        // The last bill takes what is left of the invoice's base amount, so that the bills add up
        // to it exactly. If three equal bills convert to 33.33 each and the invoice is 100.00, the
        // last one gets 100.00 - 66.66 = 33.34.
        if (invoice_base > 0 && count <= 0 && last_of_line) {
          bill.base_amount = Round(invoice_base - base_sum, base_decimals);
        } else {
          bill.base_amount = cur_convert(bill.amount, cur_conv_last(), -1);
        }
        base_sum += bill.base_amount;
        const cur_conv* record = cur_conv_last();
        ext.exrate1 = record->rate1;
        ext.exrate2 = record->rate2;
        bills_set(ext.exop1, sizeof ext.exop1, record->op1);
        bills_set(ext.exop2, sizeof ext.exop2, record->op2);
      } else {
        // Without conversion the base amount equals the bill amount, and the rate is the neutral 1
        // with "*".
        bill.base_amount = bill.amount;
        ext.exrate1 = 1.0;
        ext.exrate2 = 0;
        bills_set(ext.exop1, sizeof ext.exop1, "*");
      }
      if (in.supplier_ref != nullptr && !Trim(in.supplier_ref, 20).empty()) {
        bills_set(ext.supplier_ref, sizeof ext.supplier_ref, Trim(in.supplier_ref, 20).c_str());
      }
      // The list entry, open item and audit row depend on the bill having been written, so a
      // failed write leaves none of them behind.
      if (cm_pllet_write(&bill, &ext)) {
        ++written;
        if (in.bills != nullptr) {
          char entry[kCmPlListRecord + 1];
          std::snprintf(entry, sizeof entry, "%-8.8s%-6.6s", supplier.c_str(), bill.letter_no);
          ll_write_if_new(in.bills, entry);
        }
        BillItem(in, bill, ext, type);
      }
    } while (split && Round(rest, 6) > 0);
  }
  return written;
}

// Puts the outstanding amount of an open item on schedule lines instead of raising bills. Returns
// the number of installments scheduled.
int cm_pl_letter_gen(const char* ledger, int decimals, const char* supplier_row,
                     const char* supplier_ext, const char* item, const char* item_ext,
                     const char* invoice_row, const char* invoice_ext) {
  // The sign is turned because outstanding purchase amounts are stored as negatives: -100 on the
  // item gives a total of 100. An item with a positive outstanding amount gives a negative total,
  // which is why the comparisons below use absolute values.
  const double total = -GetD(item, plitemrow::kOsTrans);
  const double base_total = -GetD(item, plitemrow::kOsBase);
  const bool newer = Newer();
  const std::string currency = Trim(supplier_row + supp::kCurrency, 4);
  const bool foreign = !currency.empty();
  if (newer) {
    if (foreign) {
      cur_conv_set(base_curr(), currency.c_str(), ExtDouble(invoice_ext, kPlinvTable, "exrate1"),
                   ExtText(invoice_ext, kPlinvTable, "exop1", 2).c_str(),
                   ExtDouble(invoice_ext, kPlinvTable, "exrate2"),
                   ExtText(invoice_ext, kPlinvTable, "exop2", 2).c_str(),
                   Trim(invoice_row + inv::kDocDate, 9).c_str(), "", -1, -1);
    } else {
      // With no supplier currency the shared record is reset to the neutral rate, since each
      // schedule line copies its rates from there and would otherwise pick up those of an earlier
      // conversion.
      cur_conv* record = cur_conv_last();
      *record = cur_conv{};
      record->rate1 = 1;
      std::memcpy(record->op1, "*", 2);
    }
  }
  PayDays paydays;
  SupplierPayDays(supplier_ext, paydays);
  const std::string forbid1 = ExtText(supplier_ext, kPlSuppTable, "forbidden_date", 3);

  // The item's category.
  const std::string category_code = ExtText(item_ext, kPlitemTable, "payment_category", 5);
  CmPayCategory category{};
  ReadCategory(category_code, &category);
  int count = category.inst_count;
  char doc_key[32];
  std::snprintf(doc_key, sizeof doc_key, "%.18s", item);
  bool from_document = false;
  std::vector<PlLine> lines =
      InstallmentLines(doc_key, Trim(category.code, 4).c_str(), &from_document);
  for (PlLine& l : lines) {
    // Fixed amounts on terms lines are in base currency and are turned into the supplier's. Lines
    // of the document itself are taken as they stand.
    if (l.from_terms && newer && foreign && l.amount != 0) {
      l.amount = cur_convert_back(l.amount, cur_conv_last(), -1);
    }
    // Fixed amounts follow the sign of the total; percentages do so by themselves.
    if (total < 0) l.amount = -l.amount;
  }

  auto round = [decimals](double v) { return fw::veskround(v, decimals); };
  double taken = 0;
  bool has_balance = false;
  for (const PlLine& l : lines) {
    double v = 0;
    if (l.percent != 0) {
      v = round(total * l.percent / 100);
    } else if (l.amount != 0) {
      v = l.amount;
    } else {
      if (IsBalance(l.balance)) has_balance = true;
      continue;
    }
    // An amount that does not fit into what is left is not counted, matching the second pass,
    // which skips such a fixed line. With a total of 100 and fixed lines of 60 and 60, only the
    // first counts and a balance line gets 40. The small tolerance absorbs floating-point error.
    if (std::fabs(v) <= std::fabs(round(total - taken)) + 1e-9) taken += v;
  }
  const double balance = has_balance ? round(total - taken) : 0;

  double allocated = 0, base_sum = 0;
  int written = 0;
  for (const PlLine& l : lines) {
    // Counts every line, including those skipped below, so the category's count and the lines must
    // be in step for the last one to be recognised.
    --count;
    const bool last = count < 1;
    double amount = 0;
    if (l.percent != 0) {
      // No remainder rule: each line takes its own share.
      amount = round(total * l.percent / 100);
    } else if (l.amount != 0) {
      if (std::fabs(round(l.amount)) > std::fabs(round(total - allocated)) + 1e-9) continue;
      amount = l.amount;
    } else if (IsBalance(l.balance)) {
      amount = balance;
    } else {
      continue;
    }
    CmPayType type{};
    if (!ReadPayType(l.paytype, &type)) {
      // The posting runs in one transaction: the run ends as a failure so
      // that it rolls back, never as a finished run with half a posting.
      fw::fpopmsg("payment_type_missing", l.paytype.c_str(), nullptr);
      fw::aborterr(fw::fmsg("payment_type_missing", l.paytype.c_str(), nullptr));
    }
    ++written;
    // Percentages can add up to more than 100, so a share is cut to what is left: 60 and 60
    // percent of 100 become 60 and 40.
    if (std::fabs(amount) > std::fabs(total - allocated) + 1e-9) amount = round(total - allocated);
    allocated = round(allocated + amount);

    CmScheduleLine line{};
    bills_set(line.ledger, sizeof line.ledger, ledger);
    bills_set(line.account, sizeof line.account, Trim(item + plitemrow::kSupplier, 8).c_str());
    bills_set(line.item, sizeof line.item, Trim(item + plitemrow::kItem, 10).c_str());
    // Installments are numbered by lines scheduled, not lines read, so a skipped line leaves no
    // gap: "01", "02" and so on.
    std::snprintf(line.installment, sizeof line.installment, written < 10 ? "0%1d" : "%2d",
                  written % 100);
    bills_set(line.payment_type, sizeof line.payment_type, l.paytype.c_str());
    bills_set(line.due_date, sizeof line.due_date,
              cm_sl_due_date(paydays, Trim(item + plitemrow::kItemDate, 9).c_str(), l.days,
                             category_code.c_str(), 0, forbid1.c_str(),
                             Trim(type.forbid_code, 3).c_str()));
    bills_set(line.discount_ind, sizeof line.discount_ind, l.days == 0 ? "X" : "N");
    const std::string status = !l.status.empty() ? l.status : Trim(type.acceptance, 1);
    bills_set(line.letter_status, sizeof line.letter_status, status.c_str());
    bills_set(line.short_name, sizeof line.short_name,
              Trim(invoice_row + inv::kDocCode, 3).c_str());
    bills_set(line.charge_code, sizeof line.charge_code, Trim(type.charge_code, 2).c_str());
    bills_set(line.payment_cat, sizeof line.payment_cat, category_code.c_str());
    bills_set(line.create_letter, sizeof line.create_letter, "Y");
    line.amount = amount;
    line.open_amount = amount;
    // Without the newer features the base amounts, rates and currency code keep the values of the
    // empty line.
    if (newer) {
      if (!foreign) {
        line.base_amount = amount;
      } else if (!last) {
        line.base_amount = cur_convert(amount, cur_conv_last(), -1);
        base_sum += line.base_amount;
      } else {
        // The last installment takes the rest of the base total, so rounding in the earlier
        // conversions does not leave a difference.
        line.base_amount = fw::veskround(base_total - base_sum, curr_decimals(""));
      }
      line.base_open_amt = line.base_amount;
      const cur_conv* record = cur_conv_last();
      line.exrate1 = record->rate1;
      line.exrate2 = record->rate2;
      bills_set(line.exop1, sizeof line.exop1, record->op1);
      bills_set(line.exop2, sizeof line.exop2, record->op2);
      bills_set(line.currency_code, sizeof line.currency_code, currency.c_str());
    }
    cm_schedule_line_write(&line);
  }
  return written;
}

int cm_pl_letter_xref_write(const CmPlLetter* bill, int xref_handle, const char* /*date*/,
                            double amount, const char* /*invoice_ref*/) {
  // The row from the invoice to the bill is typed INV and the row back COP; the date and the
  // invoice reference are not used.
  return XrefPair(bill, xref_handle, amount, "INV", "COP");
}

int cm_pl_letter_xref_write2(const CmPlLetter* bill, int xref_handle, const char* type) {
  if (bill == nullptr) return 0;
  // The bill's own amount is the fallback for when the item file cannot be opened or the invoice's
  // item is not found; otherwise the amount of that item is used.
  double amount = bill->amount2;
  const std::string path = bills_path("PLFILESDD", "plitem.m");
  const int items = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (items >= 0) {
    std::vector<char> row(plitemrow::kRowLength + 1, '\0');
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%.18s", bill->supp_doc);
    if (cm_plitem_read(items, k, 1, 0, row.data())) amount = GetD(row.data(), plitemrow::kTrans);
    fw::dbi_close(items, 0);
  }
  return XrefPair(bill, xref_handle, amount, type, type);
}

int cm_pl_letter_xref_write3(const CmPlLetter* bill, int xref_handle, const char* type,
                             double amount) {
  return XrefPair(bill, xref_handle, amount, type, type);
}

// Deletes the installment lines stored for one document, whose key is the supplier and document in
// 18 characters.
void cm_pl_order_installments_erase(const char* key, int handle) {
  if (handle < 0) return;
  char doc[32];
  std::snprintf(doc, sizeof doc, "%-18.18s", key);
  // Each pass starts again from "000" and takes the first line still there, so no position has to
  // survive an erase. The limit of 1000 passes stops the loop if a row does not go away.
  for (int guard = 0; guard < 1000; ++guard) {
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%s000", doc);
    ARead(handle, fw::kReadDirect, k, 1, 0, nullptr, 0);
    CmPlInstallment line{};
    if (ARead(handle, fw::kReadNext, k, 1, 1, &line, sizeof line) < 0) break;
    if (std::strncmp(line.key, doc, 18) != 0) {
      // The read has locked the row of another document, and it must be released before leaving.
      fw::dbi_unlock(handle);
      break;
    }
    AErase(handle);
    fw::dbi_unlock(handle);
  }
}

char* cm_pl_letter_status(char* output, const CmPlLetter* row) {
  const char letter = row != nullptr ? row->status[0] : '\0';
  // strchr also finds the terminator when asked for a zero character, so an empty status has to be
  // ruled out separately below. Unknown and empty letters both give the text for "?". The caller's
  // output must hold 21 bytes.
  const char* known = std::strchr("AUHDIC", letter);
  std::snprintf(output, 21, "%s",
                cm_letter_status_text(letter != '\0' && known != nullptr
                                          ? std::string(1, letter).c_str()
                                          : "?"));
  return output;
}

// Sets the posting flag, to "YES" when no value is given.
void cm_plltpost_next(const char* value) {
  const char* v = value != nullptr ? value : "YES";
  // A row held by another run is read again; a run that cannot answer a
  // pop-up waits a bounded time.
  for (int tries = 0; tries < 30; ++tries) {
    // A failed put has two causes: a key that does not exist is created here, while one that
    // exists is taken to be held and is tried again after a second. After 30 tries the routine
    // returns without having set the flag and without telling the caller.
    if (syskey_put("CMPLLTPOST", v) != 0) return;
    if (!syskey_exists("CMPLLTPOST")) {
      fw::syskey_write("CMPLLTPOST", v);
      return;
    }
    if (!fw::is_unattended()) fw::fpopmsg("CMPLLTPOST_locked", nullptr);
    sleep_seconds(1);
  }
}

}  // namespace tp

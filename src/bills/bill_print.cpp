/*
 * Prints the bills queued in a pap table and turns amounts into words. cm_letters_spool opens the
 * table, walks jobs 00 to 14 in key order, hands each row to cm_letter_print and finally closes
 * and drops the table. cm_letter_print collects bill, customer, order and fiscal data into one
 * CmLetterValues, starts the job's form, binds the values through cm_letter_fields, prints two
 * sections and ends the form. The pap functions share one process-wide handle per table kind, so a
 * table must be opened through its holder before rows are read or written. cm_amount_words works
 * separately, from message texts.
 */
#include "bills/bill_print.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bills/bill_records.h"
#include "bills/bills_tables.h"
#include "bills/installments.h"
#include "bills/sl_letters.h"
#include "cashbook/cheque_words.h"
#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/text.h"
#include "salesdocs/legal_paper.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kKeyBuffer = kMaxKeyLength + 1;
// Table numbers under which the extension layouts are looked up (fx_definition_data, fx_x_offset).
constexpr int kSlCustTable = 18;
constexpr int kOpheadTable = 44;
constexpr int kCustPayMethod = 1164;  // slcust.m: payment method (2)
// Legal-paper rows: the order's (opheadl.m), the customer's (slcustl.m) and
// the operation code's (ceopcod.m).
constexpr int kLpOperation = 11;
// Byte offsets into the legal-paper rows; ReadFiscal fills those rows and cm_letter_print cuts the
// fields out with Trim.
constexpr int kOrderLpTransit = 64;
constexpr int kOrderLpUse = 66;
constexpr int kOrderLpDelState = 69;
constexpr int kOrderLpModeOfTran = 230;
constexpr int kCustLpFedId = 12;
constexpr int kCustLpStateId = 31;
constexpr int kOpDescription = 4;
constexpr int kOpNature = 80;

// Open handle of each kind's pap table, -1 while closed. Handles start at 0, so tests must use >=
// 0 and not plain truth.
int g_pap_op = -1, g_pap_rb = -1, g_pap_sb = -1;
// Stays set for the life of the process, so a second cm_letters_spool run does not print the
// header again.
bool g_header_printed = false;
int g_spool_counts[15] = {};

// Kinds "S" and "I" both end in the default, so invoices and orders share a directory; Cell groups
// the kinds the same way, and the two must agree.
const char* DirKey(char kind) {
  if (kind == 'R') return "RBFILESDD";
  if (kind == 'B') return "SBFILESDD";
  return "OPFILESDD";
}

int* Cell(char kind) {
  if (kind == 'R') return &g_pap_rb;
  if (kind == 'B') return &g_pap_sb;
  return &g_pap_op;
}

std::string Path(char kind, const char* name) {
  const std::string path = bills_path(DirKey(kind), name);
  return path;
}

// Cuts a fixed-width field that may lack a terminator: reading stops at the first NUL or after
// `width` bytes, whichever comes first. Only trailing blanks go; leading ones stay.
std::string Trim(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Common body of the four handle functions. The result is the cell after the operation, so -1
// means "not open" for the operations that open, close or query.
int Holder(char kind, const char* name, int op, int mode) {
  int* cell = Cell(kind);
  switch (op) {
    case 1: {
      const std::string path = Path(kind, name);
      for (;;) {
        const int h = fw::dbi_open(path.c_str(), mode, 0, 0);
        if (h >= 0) {
          *cell = h;
          break;
        }
        *cell = -1;
        // Only an open in mode 2 that yields -6 is retried, with the message shown on each round;
        // any other failure ends the loop at once.
        if (mode == 2 && h == -6) {
          fw::fpopmsg("papfile_locked", nullptr);
          continue;
        }
        // Handles start at 0 here: a failure is -1, with its status in the
        // error cell.
        *fw::Geterrcode() = h;
        return -1;
      }
      break;
    }
    case 2:
      if (*cell >= 0) fw::dbi_close(*cell, 0);
      *cell = -1;
      break;
    // Here `mode` carries a handle to adopt, not an open mode.
    case 4:
      *cell = mode;
      break;
    default:
      break;
  }
  return *cell;
}

}  // namespace

int cm_pap_op_handle(const char* name, int op, int mode) { return Holder('S', name, op, mode); }
int cm_pap_rb_handle(const char* name, int op, int mode) { return Holder('R', name, op, mode); }
int cm_pap_sb_handle(const char* name, int op, int mode) { return Holder('B', name, op, mode); }
int cm_pap_handle(char kind, const char* name, int op, int mode) {
  return Holder(kind, name, op, mode);
}

// The row length of 16 is sizeof(CmPapRow), and the 14 matches the key that cm_pap_read and
// cm_pap_write build; a change to the row layout has to reach all three.
int cm_pap_create(char kind, const char* name) {
  return fw::dbi_create(Path(kind, name).c_str(), 0, 16, -1, 1, 0, 14, 0, 0);
}

// An open table is closed first and the cell reset, so that no stale handle survives the drop. The
// cell is closed whatever `name` says; only the drop goes by name.
int cm_pap_drop(char kind, const char* name) {
  int* cell = Cell(kind);
  if (*cell >= 0) fw::dbi_close(*cell, 0);
  *cell = -1;
  return fw::dbi_drop(Path(kind, name).c_str(), 0);
}

int cm_pap_read(char kind, const char* key, int lock, CmPapRow* row) {
  char k[kKeyBuffer];
  // The key is the first 14 bytes of a row: job (2), letter_no (10) and zero (2).
  std::snprintf(k, sizeof k, "%.14s", key);
  return fw::dbi_read(*Cell(kind), fw::kReadDirect, k, 1, lock, row, sizeof *row) == 1 ? 1 : 0;
}

// Continues from wherever the last read on this handle left the position, so callers first do a
// direct read with the job number as key. That read may find nothing; only its positioning counts.
int cm_pap_next(char kind, const char* job, int lock, CmPapRow* row) {
  char k[kKeyBuffer] = {};
  if (fw::dbi_read(*Cell(kind), fw::kReadNext, k, 1, lock, row, sizeof *row) != 1) {
    // The blank-key read below can overwrite the error cell, so the status of the failed read is
    // kept and put back for the caller.
    const int status = *fw::Geterrcode();
    char blank[kKeyBuffer] = {};
    fw::dbi_read(*Cell(kind), fw::kReadDirect, blank, 1, 0, nullptr, 0);
    *fw::Geterrcode() = status;
    return 0;
  }
  // A 0 here means the row read belongs to another job: `row` is already overwritten and the
  // position has moved past it. The caller must position again before reading that other job.
  return std::strncmp(row->job, job, 2) == 0 ? 1 : 0;
}

int cm_pap_write(char kind, const CmPapRow* row, const char* operation) {
  const int h = *Cell(kind);
  // A null operation counts as "1". Whatever is neither "1" nor "3" takes the rewrite path below.
  const char op = operation != nullptr ? operation[0] : '1';
  if (op == '1') return fw::dbi_write(h, row, sizeof *row, 0);
  if (op == '3') return fw::dbi_erase(h, 1);
  CmPapRow stored{};
  char k[kKeyBuffer];
  // The row starts with its own key, so its first 14 bytes can be used directly to find the stored
  // copy.
  std::snprintf(k, sizeof k, "%.14s", reinterpret_cast<const char*>(row));
  if (fw::dbi_read(h, fw::kReadDirect, k, 1, 1, &stored, sizeof stored) != 1) return 0;
  if (std::memcmp(&stored, row, sizeof stored) == 0) {
    // The read above took a lock for the rewrite; with nothing to change it has to be released
    // here.
    fw::dbi_unlock(h);
    return 1;
  }
  return fw::dbi_rewrt(h, row, sizeof *row, 0);
}

const char* cm_letter_form(const char* job) {
  // The job field of a pap row has no terminator, so at most two characters are copied before
  // conversion. "07" gives 7 and thus "print_letter1"; text that is not a number gives 0 and
  // "print_letter0".
  const int n = std::atoi(std::string(job, strnlen(job, 2)).c_str());
  if (n == 0) return "print_letter0";
  if (n == 13) return "print_letter2";
  if (n == 14) return "print_letter3";
  return "print_letter1";
}

int cm_letters_spool_count(int job) { return job >= 0 && job < 15 ? g_spool_counts[job] : 0; }

int cm_letters_spool(const char* name, const char* kind_text, int spool,
                     const CmOrderHeaderSource* orders) {
  const char kind = kind_text != nullptr && kind_text[0] ? kind_text[0] : 'S';
  // Cleared before the name is checked, so after a call with a blank name the counts read 0 rather
  // than those of the previous run.
  for (int& c : g_spool_counts) c = 0;
  if (name == nullptr || Trim(name, 64).empty()) return 0;
  // The application context is switched for the run; each return after this point has to call
  // restapp, as the failed open below does.
  fw::saveapp();
  fw::setapp("op", "spool_invoices", 10);
  if (Holder(kind, name, 1, 2) < 0) {
    fw::restapp();
    return 0;
  }
  // All three conditions are needed to print into the caller's spool: the bills module, a valid
  // spool number and CMSEPLETT "NO". Otherwise each job gets a spool of its own.
  const bool into_callers = using_da0417() && spool >= 0 && std::string(syskey_val("CMSEPLETT", "00")) == "NO";
  for (int job = 0; job < 15; ++job) {
    char job_no[3];
    std::snprintf(job_no, sizeof job_no, "%02d", job);
    char position[kKeyBuffer];
    std::snprintf(position, sizeof position, "%s", job_no);
    CmPapRow row{};
    fw::dbi_read(*Cell(kind), fw::kReadDirect, position, 1, 0, nullptr, 0);
    // A first probe: a job without rows is skipped before a spool is opened for it, so no empty
    // print job arises.
    if (!cm_pap_next(kind, job_no, 0, &row)) continue;
    int channel = spool, output = -1;
    bool own = false;
    if (!into_callers) {
      std::string job_name = fw::fmsg("spool_job_name", job_no, nullptr);
      if (job_name.size() > 30) job_name.resize(30);
      if (fw::spoolopn(fw::kSpoolJob, job_name.c_str(), &channel, &output, "") != 0) continue;
      own = true;
    }
    int count = 0;
    // The probe has already consumed the job's first row, so the position is set back; without
    // this the first bill of each job would be left out.
    std::snprintf(position, sizeof position, "%s", job_no);
    fw::dbi_read(*Cell(kind), fw::kReadDirect, position, 1, 0, nullptr, 0);
    while (cm_pap_next(kind, job_no, 0, &row)) {
      // Only bills actually printed are counted; a row whose bill or order no longer exists
      // returns 0. The flag passed is 1 when the spool belongs to the caller, which lets
      // cm_letter_print use the caller's open bills table.
      if (cm_letter_print(job_no, kind_text, &row, channel, own ? 0 : 1, orders) != 0) ++count;
      char counted[16];
      std::snprintf(counted, sizeof counted, "%5d", count);
      fw::popup(fw::fmsg("no_of_lett", job_no, counted, nullptr), nullptr);
    }
    g_spool_counts[job] = count;
    fw::popdown();
    if (job == 13) fw::fpopmsg("job_no_13", nullptr);
    if (job == 14) fw::fpopmsg("job_no_14", nullptr);
    if (own) fw::spoolcl(channel, output);
  }
  // Closing resets the cell to -1, so cm_pap_drop finds nothing left to close and only drops the
  // table.
  Holder(kind, name, 2, 0);
  cm_pap_drop(kind, name);
  fw::restapp();
  return -1;
}

void cm_letter_forms_open(const char* job, int spool, char* form) {
  const char* name = cm_letter_form(job);
  // The continuation is the form's "letter_detail_cont" section.
  fw::useprint(name, spool);
  // The header goes out once in the process, before the first bill.
  if (!g_header_printed) {
    fw::printhdx("header_details", nullptr);
    g_header_printed = true;
  }
  // The longest form name, "print_letter0" and its like, takes 14 bytes with the terminator and
  // fits the 16 that `form` must offer.
  std::snprintf(form, 16, "%s", name);
}

// The form name is derived from the job again, so the same job must be passed as to
// cm_letter_forms_open.
void cm_letter_forms_close(const char* job) { fw::endprint(cm_letter_form(job)); }

// Numbers run on without gaps, so a field that is left out shifts the later ones: "cust_bank_name"
// is number 10 without the currency fields and 12 with them. The total lies between 32 and 47.
int cm_letter_fields(const CmLetterValues& v) {
  fw::print_unbind_fields();
  int n = 0;
  auto field = [&n](const char* name, const std::string& value) {
    fw::print_bind_field(++n, name, value.c_str());
  };
  // Static because the bindings must stay valid until printing, after this function has returned;
  // a local string or a literal converted for the call would be gone by then.
  static const std::string kBlank, kPp = "P.P.", kMagtape = "R";
  field("letter_no", v.letter_no);
  field("city", v.city);
  field("letter_value", v.amount_text);
  field("invoice_date", v.invoice_date);
  field("due_date", v.due_date);
  field("sender_bank", kBlank);
  field("line1", v.words[0]);
  field("line2", v.words[1]);
  field("cust_code", v.cust_code);
  if (v.currencies) {
    field("currcode", v.currcode);
    field("alt_currcode", v.alt_currcode);
  }
  static const char* const kBankFields[7] = {
      "cust_bank_name",   "cust_bank_add1", "cust_bank_add2", "cust_bank_code",
      "cust_branch_code", "account_no",     "control_digit"};
  for (int i = 0; i < 7; ++i) field(kBankFields[i], v.bank[i]);
  field("invoice_no", v.document);
  field("cust_name", v.customer[0]);
  field("cust_add1", v.customer[1]);
  field("cust_add2", v.customer[2]);
  field("company_name", v.company[0]);
  field("company_add1", v.company[1]);
  field("company_add2", v.company[2]);
  field("pp", kPp);
  if (v.show_charges) field("gastos", v.charges);
  field("company_add3", v.company[3]);
  field("company_add4", v.company[4]);
  field("cust_add3", v.customer[3]);
  field("cust_add4", v.customer[4]);
  field("raise_date", v.raise_date);
  field("reference", v.reference);
  field("invoice_number", v.document);
  field("status", v.status);
  if (v.medium == 'R') field("magtape_ind", kMagtape);
  if (v.legal_paper) {
    field("no_in_series_lp", v.series_no);
    field("cust_pay_meth_lp", v.cust_pay_meth);
    field("ord_pay_meth_lp", v.ord_pay_meth);
    field("transit_code_lp", v.transit_code);
    field("use_code_lp", v.use_code);
    field("mode_of_tran_lp", v.mode_of_tran);
    field("del_state_lp", v.del_state);
    field("fed_gov_id_lp", v.fed_gov_id);
    field("state_gov_id_lp", v.state_gov_id);
    field("nature_of_op_lp", v.nature_of_op);
    field("desc_of_op_lp", v.desc_of_op);
  }
  return n;
}

namespace {

// The sales-order header `key` (with its extension block under the bills
// module). 1 when found.
int ReadOrder(const std::string& key, std::vector<char>* row, std::vector<char>* ext) {
  ScopedHolder holder(cm_ophead_handle, fw::kOpenRead);
  if (holder.handle() < 0) return 0;
  const FxDefinitionData* def = fx_definition_data(kOpheadTable);
  // One spare zero byte follows the data here and in the row, and is left out of the lengths
  // passed to the reads. It keeps the last field terminated.
  ext->assign(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) + 1 : 1, '\0');
  row->assign(cmorderhead::kRowLength + 1, '\0');
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  // Without the bills module or an extension definition only the plain row is read and `ext` stays
  // zeroed. The two readers are tested differently: ARead against >= 0, file_readx against >= 1.
  if (using_da0417() == 0 || def == nullptr) {
    const int found =
        ARead(holder.handle(), fw::kReadDirect, k, 1, 0, row->data(), cmorderhead::kRowLength);
    return found >= 0 ? 1 : 0;
  }
  file_select_ext(kOpheadTable, -1, 0);
  return file_readx(kOpheadTable, 1, holder.handle(), 'D', 1, k, 0, row->data(), ext->data(), 0,
                    cmorderhead::kRowLength, static_cast<int>(ext->size()) - 1) >= 1
             ? 1
             : 0;
}

// The text of `width` bytes at `offset` of an extension block, or blank
// when the column is not in use.
std::string ExtText(const std::vector<char>& ext, int offset, size_t width) {
  // A negative offset marks a column that is not in use; the width is also cut at the end of the
  // block, so a short block gives a shorter text.
  if (offset < 0 || static_cast<size_t>(offset) >= ext.size()) return "";
  return Trim(ext.data() + offset, std::min(width, ext.size() - static_cast<size_t>(offset)));
}

// The legal-paper row of `type` by `key` into `row` (zeroed first; left
// blank when there is none).
void ReadFiscal(int type, const std::string& key, std::vector<char>* row) {
  row->assign(static_cast<size_t>(std::max(lp_length(type), 0)) + 1, '\0');
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  // Fiscal rows are optional, so the error cell is restored afterwards and a missing row leaves no
  // status behind.
  const int status = *fw::Geterrcode();
  if (lp_read(1, 0, k, 0, row->data(), type) == 0) std::fill(row->begin(), row->end(), '\0');
  *fw::Geterrcode() = status;
}

}  // namespace

// Everything that can end in a 0 return is checked before the form is started, so a skipped bill
// never leaves a form open.
int cm_letter_print(const char* job, const char* kind_text, const CmPapRow* pap, int spool,
                    int callers_spool, const CmOrderHeaderSource* orders) {
  const bool module = using_da0417() != 0;
  const char kind = kind_text != nullptr && kind_text[0] ? kind_text[0] : 'S';
  CmLetterValues v;
  v.city = syskey_val("CMLCSRCLOC", "00");
  if (v.city.size() > 31) v.city.resize(31);
  for (int i = 0; i < 5; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "COMPADDR%d", i + 1);
    v.company[i] = syskey_val(key, "00");
    if (v.company[i].size() > 31) v.company[i].resize(31);
  }
  CmLetter bill{};
  CmLetterExt ext{};
  char number[kKeyBuffer];
  // letter_no has no terminator and is followed directly by `zero`; the precision keeps the key to
  // its ten bytes.
  std::snprintf(number, sizeof number, "%.10s", pap->letter_no);
  {
    // With the bills module and the caller's spool the caller holds the
    // bills table open.
    const bool held = module && callers_spool != 0 && cm_letters_handle(3, 0) >= 0;
    // Stays null when the caller's handle serves; otherwise the table is held just for this one
    // read.
    std::unique_ptr<ScopedHolder> holder;
    if (!held) holder = std::make_unique<ScopedHolder>(cm_letters_handle, 0);
    if (!cm_letter_read(number, 1, 0, &bill, module ? &ext : nullptr)) return 0;
  }
  const bool charges_on = std::string(syskey_val("CMCHARGE", "00")) == "YES";
  // Flags "I" and "E" each select a message; any other flag gives a blank text.
  auto charges_text = [](char flag) {
    std::string text;
    if (flag == 'I') text = fw::fmsg("c_gastos", nullptr);
    if (flag == 'E') text = fw::fmsg("s_gastos", nullptr);
    if (text.size() > 30) text.resize(30);
    return text;
  };
  // A bill raised for a sales order prints only while its order exists.
  v.reference = Trim(bill.reference, 12);
  std::vector<char> order, order_ext;
  CmOrderHeader order_fields;
  if (kind == 'I') {
    if (!ReadOrder(v.reference, &order, &order_ext)) return 0;
    // Without the bills module the order's charges flag gives the charges
    // text.
    if (!module && orders != nullptr && *orders && (*orders)(v.reference, &order_fields) &&
        charges_on) {
      // The condition above calls the source before it tests the charges setting. order_fields is
      // therefore filled even with charges off, and the payment method taken from it further down
      // relies on that order.
      v.charges = charges_text(order_fields.charges_flag);
    }
  }
  // cust_doc joins the customer code (8) and the document number (10): "ACME    INV001" gives
  // customer "ACME" and document "INV001".
  v.document = Trim(bill.cust_doc + 8, 10);
  v.cust_code = Trim(bill.cust_doc, 8);
  v.currencies = using_da0659() != 0;
  std::string currency;
  {
    ScopedHolder holder(cm_slcust_handle, 0);
    std::vector<char> row(kCmSlCustRowLength + 1, '\0');
    std::vector<char> cext(kCmSlCustExtLength + 1, '\0');
    // A missing customer does not stop the bill: its name, address and currency simply stay blank.
    if (cm_slcust_read(v.cust_code.c_str(), 1, 0, row.data(), cext.data())) {
      v.customer[0] = Trim(row.data() + 20, 33);
      // Address lines start every 65 bytes, at 54, 119, 184 and 249, and 33 bytes of each are
      // used.
      for (int i = 1; i < 5; ++i) v.customer[i] = Trim(row.data() + 54 + 65 * (i - 1), 33);
      // Read even when the currency fields are not printed, because it decides the number of
      // decimals of the amount.
      currency = Trim(row.data() + 652, 4);
      // Without the bills module the bank details come from the customer.
      v.bank[0] = Trim(row.data() + 907, 21);
      v.bank[1] = Trim(row.data() + 928, 31);
      v.bank[2] = Trim(row.data() + 959, 31);
      v.bank[3] = Trim(row.data() + 898, 9);
      v.bank[4] = Trim(row.data() + 1152, 10);
      v.bank[5] = Trim(row.data() + 877, 21);
      v.bank[6] = Trim(row.data() + 1347, 3);
      // Without the bills module the customer's charge flag says whether
      // the bill carries its charges.
      if (!module && (kind == 'S' || kind == 'R') && charges_on) {
        v.charges = charges_text(row[1063]);
      }
      if (v.currencies) {
        v.currcode = currency;
        v.alt_currcode = ExtText(cext, fx_x_offset(kSlCustTable, "alt_currcode"), 4);
        if (v.currcode.empty() &&
            ExtText(cext, fx_x_offset(kSlCustTable, "print_base_curr"), 2) == "Y") {
          // Only the printed code falls back to the base currency; `currency` stays blank for the
          // decimals lookup below.
          v.currcode = syskey_val("BASECURR", "00");
        }
      }
      v.cust_pay_meth = module ? ExtText(cext, fx_x_offset(kSlCustTable, "payment_category"), 5)
                               : Trim(row.data() + kCustPayMethod, 2);
    }
  }
  // Under the bills module the bank details are those stored with the bill, and they replace what
  // the customer row supplied above.
  if (module) {
    v.bank[0] = Trim(bill.bank_name, 21);
    v.bank[1] = Trim(bill.bank_addr[0], 31);
    v.bank[2] = Trim(bill.bank_addr[1], 31);
    v.bank[3] = Trim(ext.bankcode, 11);
    v.bank[4] = Trim(bill.branch_code, 10);
    v.bank[5] = Trim(bill.account_no, 22);
    v.bank[6] = Trim(bill.control_digit, 3);
  }
  // Decides whether the field is declared at all; with it set, a bill without a charges text still
  // gets an empty "gastos" field.
  v.show_charges = !module && charges_on;
  char amount_text[48];
  // Right-aligned in 20 columns: 1234.5 with two decimals becomes 13 blanks and "1234.50". The
  // form shows the trimmed copy, while cheque_words receives the padded text.
  std::snprintf(amount_text, sizeof amount_text, "%20.*f", curr_decimals(currency.c_str()),
                bill.amount);
  v.amount_text = Trim(amount_text, sizeof amount_text);
  v.due_date = Trim(bill.due_date, 10);
  char form[16];
  // Has to come before cheque_words, which takes the form name filled in here.
  cm_letter_forms_open(job, spool, form);
  char words[kChequeLines][kChequeLineSize] = {};
  cheque_words(words, "LOC", amount_text, form, 1);
  v.words[0] = words[0];
  v.words[1] = words[1];
  v.letter_no = Trim(bill.letter_no, 12);
  v.invoice_date = Trim(bill.invoice_date, 10);
  v.raise_date = Trim(bill.raise_date, 10);
  v.status = Trim(bill.status, 2);
  v.medium = pap->medium;
  v.legal_paper = legal_paper_type() != 0;
  if (v.legal_paper) {
    v.series_no = Trim(bill.series_no, 4);
    if (kind == 'I') {
      // The order's payment method: its payment category under the bills
      // module.
      if (module) {
        v.ord_pay_meth = ExtText(order_ext, fx_x_offset(kOpheadTable, "payment_category"), 5);
      } else {
        // Blank when no order source was given or it had nothing for the order.
        v.ord_pay_meth = order_fields.pay_method;
      }
      std::vector<char> order_lp, cust_lp, op_lp;
      ReadFiscal(kLpOrderHeader, v.reference, &order_lp);
      ReadFiscal(kLpCustomer, v.cust_code, &cust_lp);
      v.transit_code = Trim(order_lp.data() + kOrderLpTransit, 2);
      v.use_code = Trim(order_lp.data() + kOrderLpUse, 3);
      v.mode_of_tran = Trim(order_lp.data() + kOrderLpModeOfTran, 21);
      v.del_state = Trim(order_lp.data() + kOrderLpDelState, 3);
      v.fed_gov_id = Trim(cust_lp.data() + kCustLpFedId, 19);
      v.state_gov_id = Trim(cust_lp.data() + kCustLpStateId, 21);
      char op_key[kKeyBuffer];
      // Fixed-width key of one character for the transit code and two for the use code, padded
      // with blanks: "5" and "2" give "52 ".
      std::snprintf(op_key, sizeof op_key, "%-1.1s%-2.2s", v.transit_code.c_str(),
                    v.use_code.c_str());
      ReadFiscal(kLpOperation, op_key, &op_lp);
      v.nature_of_op = Trim(op_lp.data() + kOpNature, 76);
      v.desc_of_op = Trim(op_lp.data() + kOpDescription, 76);
    }
  }
  const int count = cm_letter_fields(v);
  fw::printout("letter_detail", count);
  fw::printout("letter_detail_cont", count);
  // The bindings point into `v`, which ends with this function, so they are removed once both
  // sections are out.
  fw::print_unbind_fields();
  cm_letter_forms_close(job);
  return -1;
}

// Expects three digit characters. Message "word_N" supplies the word for N, and 11 to 19 and 21 to
// 29 have words of their own that also cover the unit. "342" uses word_300, word_40 and word_2;
// "125" uses word_100 and word_25 with the units part emptied.
void cm_words_group(const char* group, std::string parts[3]) {
  const char h = group[0], t = group[1], u = group[2];
  auto word = [](int n) {
    char id[16];
    std::snprintf(id, sizeof id, "word_%d", n);
    std::string text = fw::fmsg(id, nullptr);
    if (text.size() > 18) text.resize(18);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  std::string units = u == '0' ? "" : word(u - '0');
  std::string tens;
  if (t == '0') {
  } else if (t == '1' && u == '0') {
    tens = word(10);
  } else if (t == '1') {
    tens = word(10 + (u - '0'));
    units.clear();
  } else if (t == '2' && u != '0') {
    tens = word(20 + (u - '0'));
    units.clear();
  } else {
    // Covers 30 to 90 and also 20, which the branch above leaves out because its unit is zero.
    tens = word((t - '0') * 10);
  }
  const std::string hundreds = h == '0' ? "" : word((h - '0') * 100);
  // Each part ends in a blank even when it is empty, so the caller can join them directly; "005"
  // therefore starts with two blanks.
  parts[0] = hundreds + " ";
  parts[1] = tens + " ";
  parts[2] = units + " ";
}

char* cm_amount_words(double amount, char* output) {
  output[0] = '\0';
  const double rounded = fw::veskround(amount, 2);
  // Tested after rounding, so the limit applies to the value that is spelled out. The negated
  // comparison also catches a NaN, which a plain "less than 0" would let through.
  if (!(rounded >= 0) || rounded > 999999999.99) {
    // Outside the twelve-character layout: asterisks rather than an overrun.
    std::memset(output, '*', 118);
    output[118] = '\0';
    return output;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%12.2f", rounded);
  // Leading blanks become zeros so that fixed positions can be cut out: 1234.5 gives
  // "000001234.50", that is millions "000", thousands "001", units "234" and decimals "50".
  for (int i = 0; i < 12 && text[i] == ' '; ++i) text[i] = '0';
  auto msg = [](const char* id) {
    std::string s = fw::fmsg(id, nullptr);
    if (s.size() > 18) s.resize(18);
    return s;
  };
  auto group_words = [](const char* g) {
    std::string parts[3];
    cm_words_group(g, parts);
    return parts[0] + parts[1] + parts[2];
  };
  std::string millions, thousands, units;
  const std::string m(text, 3), th(text + 3, 3), un(text + 6, 3), dec(text + 10, 2);
  if (un != "000") units = group_words(un.c_str());
  // Exactly one thousand uses the word for thousand alone, without a "one" before it; one million
  // has its own message, "word_1million".
  if (th == "001") {
    thousands = msg("word_thousand") + " ";
  } else if (th != "000") {
    thousands = group_words(th.c_str()) + msg("word_thousand") + " ";
  }
  if (m == "001") {
    millions = msg("word_1million") + " ";
  } else if (m != "000") {
    millions = group_words(m.c_str()) + msg("word_million") + " ";
  }
  std::string currency = fw::fmsg("currency", nullptr);
  if (currency.size() > 10) currency.resize(10);
  // Decimals appear as digits, not words, and are dropped when "00". Groups of "000" add nothing,
  // so an amount of zero yields just the currency text.
  std::string result = millions + thousands + units + (dec == "00" ? "" : dec) + currency;
  if (result.size() > 118) result.resize(118);
  std::snprintf(output, 119, "%s", result.c_str());
  return output;
}

}  // namespace tp

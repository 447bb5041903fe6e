// Spreading payments over the votes of the invoices they pay, with the
// part-payment bookkeeping of the invoice rows' extension rows.
#include "cashbook/vl_apportion.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cashbook/vld_state.h"
#include "cashbook/vote_ledger.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/text.h"
#include "table/cash_layouts.h"
#include "table/row_fields.h"
#include "table/rowops.h"

namespace tp {

using vld::field;
using vld::round_local;
using vld::state;

namespace {

// Reaches to the end of the last discount slot read in vl_cash_totals: slot 30 starts at 30 + 8 *
// 30 = 270 and takes 8 bytes.
constexpr int kCashDetailLength = 278;

// An invoice row of the document being spread, with its extension row.
struct InvoiceRow {
  std::vector<char> row;
  bool has_ext = false;
  // What earlier allocations have paid of the whole document, whereas line_posted holds the part
  // that fell on each line of this row.
  double posted = 0;
  double line_posted[vld::kInvLines] = {};

  std::string Key() const { return std::string(row.data(), vld::kInvRowKeyLength); }
  std::string DocKey() const { return std::string(row.data(), vld::kInvKeyLength); }
  // The lines of a row are stored column by column, so line i of a field lies i widths behind its
  // start. An empty account marks an unused line, which the loops skip.
  std::string Account(int i) const { return field(row.data(), vld::kInvAccount + 18 * i, 18); }
  double Amount(int i) const { return rowf::GetD(row.data(), vld::kInvAmount + 8 * i); }
  std::string Class(int i) const {
    return field(row.data(), vld::invoice_layout().line_type + 2 * i, 2);
  }
  std::string VatCode(int i) const {
    return field(row.data(), vld::invoice_layout().vat_code + 4 * i, 4);
  }
  double Total() const { return rowf::GetD(row.data(), vld::kInvTotal); }
};

// The VAT totals of one VAT code of a document.
struct VatTotal {
  int method = 2;
  double tax = 0, goods = 0;
  // The running sums of the lines handled so far. A line's tax is the step between two rounded
  // sums, so rounding differences do not pile up.
  double running_tax = 0, running_goods = 0, previous_tax = 0;
};

// WriteWorkLines turns the sign of the vote lines for these two types.
bool IsReceipt(const std::string& type) { return type == "PR" || type == "SR"; }

// Cuts or fills with blanks to exactly `width` characters, so "INV7" at width 10 gets six blanks
// and can be compared byte by byte with a row. The width must stay below the 64 bytes of the
// buffer.
std::string Pad(const std::string& text, int width) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%-*.*s", width, width, text.c_str());
  return buffer;
}

// The extension row of invoice row key `key` (zeros when missing).
bool ReadExt(const std::string& key, int lock, double* posted, double* lines, char* raw) {
  const vld::State& s = state();
  *posted = 0;
  for (int i = 0; i < vld::kInvLines; ++i) lines[i] = 0;
  // Cleared before the handle is checked, so the caller gets zeros even when no extension file is
  // open.
  std::memset(raw, 0, vld::kVlexLength);
  if (s.vlex < 0) return false;
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  if (ARead(s.vlex, fw::kReadDirect, k, 1, lock, raw, vld::kVlexLength) < 0) return false;
  *posted = rowf::GetD(raw, vld::kVlexPosted);
  for (int i = 0; i < vld::kInvLines; ++i) lines[i] = rowf::GetD(raw, vld::kVlexLine + 8 * i);
  return true;
}

// Rewrites the extension row read with lock.
void RewriteExt(char* raw, double posted, const double* lines) {
  // Only the figures are replaced; the key at the start of `raw` must still be that of the row
  // last read with lock, or another row would be overwritten.
  rowf::PutD(raw, vld::kVlexPosted, posted);
  for (int i = 0; i < vld::kInvLines; ++i) rowf::PutD(raw, vld::kVlexLine + 8 * i, lines[i]);
  ARewrite(state().vlex, raw, vld::kVlexLength, 0);
}

// The invoice rows of `reference` for `party`: by the reference key on the
// purchase ledger; the sales-ledger batch has no such key and is scanned.
std::vector<InvoiceRow> InvoiceRows(const std::string& party, const std::string& reference,
                                    bool with_ext) {
  const vld::State& s = state();
  std::vector<InvoiceRow> rows;
  if (s.inv < 0) return rows;
  const int length = vld::invoice_layout().length;
  const std::string ref = Pad(reference, 10);
  const std::string who = Pad(party, 8);
  std::vector<char> row(static_cast<size_t>(length) + 8, '\0');
  char key[kMaxKeyLength + 1];
  const bool by_reference = s.ledger == 0;
  std::snprintf(key, sizeof key, "%s", by_reference ? ref.c_str() : "");
  // With the reference key the walk starts at the first match; the sales batch is read from its
  // first row with an empty key.
  int mode = by_reference ? fw::kReadDirect : fw::kReadFirst;
  for (;; mode = fw::kReadNext) {
    if (ARead(s.inv, mode, key, by_reference ? 3 : 1, 0, row.data(), length) < 0) break;
    const bool same_ref = std::memcmp(row.data() + 14, ref.data(), 10) == 0;
    // Rows of one reference stand together in the reference key, so the first other reference ends
    // the walk. The sales scan has no such order and must go on to the end of the file.
    if (by_reference && !same_ref) break;
    // Two parties may use the same reference, so a row of another party is passed over and does
    // not end the walk.
    if (!same_ref || std::memcmp(row.data() + 6, who.data(), 8) != 0) continue;
    InvoiceRow r;
    r.row = row;
    if (with_ext) {
      char raw[vld::kVlexLength];
      r.has_ext = ReadExt(r.Key(), 0, &r.posted, r.line_posted, raw);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// The second letter of the type chooses the table: "PP" takes the payment method, "PR" the other
// one. The result becomes the kind of the tax rows and the index into the four sums of Accumulate.
int Method(const std::string& type, const std::string& code) {
  return type.size() > 1 && type[1] == 'P' ? vl_vat_method_payment(code.c_str())
                                           : vl_vat_method_other(code.c_str());
}

// The share of line i of row r in amount a.
double Share(double a, const InvoiceRow& r, int i) {
  const double rest_doc = r.Total() - r.posted;
  const double rest_line = r.Amount(i) - r.line_posted[i];
  // Nothing is open on the document as a whole, so there is no ratio to divide by; each line takes
  // its own remainder, for example +50 and -50 on a document that nets to zero.
  if (round_local(rest_doc) == 0) return round_local(rest_line);
  return round_local(a / rest_doc * rest_line);
}

// Whether `account` is a posting code of the nominal short-code table.
bool IsPostingCode(int nlcode, const std::string& account) {
  // Without the table no account counts as a posting code, and vl_post_lines maps each one through
  // vl_map_account.
  if (nlcode < 0) return false;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-10.10s   1", account.c_str());
  return ARead(nlcode, fw::kReadDirect, key, 1, 0, nullptr, 0) >= 0;
}

// Whether the document is paid only in part by `amount`.
bool IsPartPayment(const std::vector<InvoiceRow>& rows, double amount) {
  if (rows.empty()) return false;
  const InvoiceRow& r = rows.front();
  // Without an extension row nothing has been recorded as paid, so the amount is compared with the
  // full total. Otherwise what is still open decides: of 120 with 70 posted, a payment of 50
  // settles the document and one of 30 does not.
  if (!r.has_ext) return round_local(amount) != round_local(r.Total());
  return round_local(r.Total() - r.posted) > round_local(amount);
}

// The extension rows of every invoice row of the document (zeros).
void CreateExt(const std::string& doc_key) {
  const vld::State& s = state();
  if (s.inv < 0 || s.vlex < 0) return;
  const int length = vld::invoice_layout().length;
  std::vector<char> row(static_cast<size_t>(length) + 8, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", doc_key.c_str());
  // Only sets the position: the document key is the front part of the row keys, and the loop then
  // reads the rows themselves until that part changes.
  ARead(s.inv, fw::kReadDirect, key, 1, 0, nullptr, 0);
  while (ARead(s.inv, fw::kReadNext, key, 1, 0, row.data(), length) >= 0 &&
         std::memcmp(row.data(), doc_key.data(), vld::kInvKeyLength) == 0) {
    // The new row carries nothing but the invoice row's key. The amounts come later from
    // Accumulate, which rewrites existing extension rows and creates none.
    char ext[vld::kVlexLength] = {};
    std::memcpy(ext, row.data(), vld::kInvRowKeyLength);
    AWrite(s.vlex, ext, vld::kVlexLength, 0);
  }
}

// The document is settled: its rows' posting indicators "Y" become "P" and
// "H" become "F".
void MarkSettled(const std::string& doc_key) {
  const vld::State& s = state();
  if (s.inv < 0) return;
  const int length = vld::invoice_layout().length;
  // The keys are gathered first, so that the walk is over before the locked reads below use the
  // same file and key buffer.
  std::vector<std::string> keys;
  std::vector<char> row(static_cast<size_t>(length) + 8, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", doc_key.c_str());
  ARead(s.inv, fw::kReadDirect, key, 1, 0, nullptr, 0);
  while (ARead(s.inv, fw::kReadNext, key, 1, 0, row.data(), length) >= 0 &&
         std::memcmp(row.data(), doc_key.data(), vld::kInvKeyLength) == 0) {
    keys.emplace_back(row.data(), vld::kInvRowKeyLength);
  }
  for (const std::string& k : keys) {
    std::snprintf(key, sizeof key, "%s", k.c_str());
    // Read again, this time with lock, so that the indicator is judged on the row's present
    // content.
    if (ARead(s.inv, fw::kReadDirect, key, 1, 1, row.data(), length) < 0) continue;
    char& ind = row[vld::kInvPostingInd];
    if (ind == 'Y') {
      ind = 'P';
    } else if (ind == 'H') {
      ind = 'F';
    } else {
      // No rewrite follows here, so the lock is given back explicitly. Rows already at "P" or "F"
      // end up here, which makes a repeated call harmless.
      fw::dbi_unlock(s.inv);
      continue;
    }
    ARewrite(s.inv, row.data(), length, 0);
  }
}

// Records the allocation in the extension rows of the document.
void Accumulate(const VlWorkTable& table, double amount, const std::string& type) {
  if (table.rows.empty()) return;
  // The tax of the work rows, summed by VAT method. It belongs to no single goods line and is
  // shared out over the tax lines in the second half.
  double acc[4] = {};
  char raw[vld::kVlexLength];
  double posted = 0, lines[vld::kInvLines];
  // The work rows of one invoice row follow each other, so one extension row is held at a time and
  // written back when the key changes.
  std::string in_hand = table.rows.front().invoice_key;
  bool have = ReadExt(in_hand, 1, &posted, lines, raw);
  // Worked out once, because the extension rows of a document all carry the document's total and
  // not a share of their own.
  const double new_total = posted + amount;
  for (const VlWorkRow& w : table.rows) {
    if (w.tax) {
      acc[w.kind >= 0 && w.kind <= 3 ? w.kind : 2] += w.amount;
      continue;
    }
    // Deduction rows have kind -1 and are left out: the lines record what was allocated before the
    // deduction.
    if (w.kind != 0) continue;
    if (w.invoice_key != in_hand) {
      if (have) RewriteExt(raw, new_total, lines);
      in_hand = w.invoice_key;
      have = ReadExt(in_hand, 1, &posted, lines, raw);
    }
    lines[w.line] += w.amount;
  }
  if (have) RewriteExt(raw, new_total, lines);
  // The tax of the allocation goes to the document's tax lines.
  const std::string doc_key = table.rows.front().invoice_key.substr(0, vld::kInvKeyLength);
  const std::string party = doc_key.substr(6, 8), reference = doc_key.substr(14, 10);
  for (const InvoiceRow& r : InvoiceRows(party, reference, false)) {
    // The same party and reference can occur again under another start of the key; those rows
    // belong to a different document.
    if (r.DocKey() != doc_key) continue;
    if (!ReadExt(r.Key(), 1, &posted, lines, raw)) continue;
    for (int i = 0; i < vld::kInvLines; ++i) {
      if (r.Account(i).empty() || r.Class(i) != "V") continue;
      double& a = acc[Method(type, r.VatCode(i))];
      const double rest = r.Amount(i) - lines[i];
      // Each tax line is filled up to what is open on it and the rest moves on to the next. Tax of
      // 25 on lines with 15 and 20 open puts 15 on the first and 10 on the second.
      if (a > rest) {
        a -= rest;
        lines[i] = r.Amount(i);
      } else if (a != 0) {
        lines[i] += a;
        a = 0;
      }
    }
    // Here `posted` is what was just read, so the total written by the first half is kept and not
    // raised a second time.
    RewriteExt(raw, posted, lines);
  }
}

// Whether job `code` of table `handle` exists.
bool Exists(int handle, const std::string& code) {
  if (handle < 0) return false;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-10.10s", code.c_str());
  return ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0) >= 0;
}

void WriteJobLine(const VlWorkRow& w, const std::string& date, double amount) {
  vld::State& s = state();
  if (s.job_file == nullptr) return;
  std::string job = w.job, expense = w.expense;
  const int jobs = fw::dbi_open(fw::evalpath(s.jc_dir, "jcmast.m").c_str(), fw::kOpenRead);
  const int expenses = fw::dbi_open(fw::evalpath(s.jc_dir, "jcexps.m").c_str(), fw::kOpenRead);
  // An unknown job is replaced by the default if there is one, otherwise the code is written as it
  // stands. A table that cannot be opened counts as not holding the code.
  if (!Exists(jobs, job) && !s.jc_def_job.empty()) job = s.jc_def_job;
  const std::string& def_exp = s.ledger == 0 ? s.jc_def_exp : s.jc_def_rev;
  if (!Exists(expenses, expense) && !def_exp.empty()) expense = def_exp;
  if (jobs >= 0) fw::dbi_close(jobs);
  if (expenses >= 0) fw::dbi_close(expenses);
  // Padded to 32 so that the substr calls below stay within the text even for a short key; substr
  // throws when it starts past the end.
  const std::string key = Pad(w.invoice_key, 32);
  std::fprintf(s.job_file, "%-10.10s%-10.10s%-8.8s%-20.20s%-1.1s%20.5f%20.5f%-10.10s%-10.10s\n",
               job.c_str(), expense.c_str(), date.c_str(), w.description.c_str(),
               s.ledger == 0 ? "P" : "R", 0.0, amount, key.substr(6, 10).c_str(),
               key.substr(14, 10).c_str());
}

// Writes the lines of the apportionment.
void WriteWorkLines(const VlWorkTable& table, const std::string& batch, const std::string& date,
                    const std::string& type, bool job_link, const std::string& posting_date) {
  const double sign = IsReceipt(type) ? -1 : 1;
  for (size_t n = 0; n < table.rows.size(); ++n) {
    VlWorkRow w = table.rows[n];
    // With VAT method 1 the tax is charged to the same vote as the goods, so the two rows become
    // one line: goods of 100 and tax of 20 are written as 120. This relies on vl_post_lines
    // placing the tax row directly behind its goods row.
    if (!w.tax && w.kind == 0 && n + 1 < table.rows.size() && table.rows[n + 1].tax &&
        table.rows[n + 1].kind == 1) {
      const double share = w.amount;
      w = table.rows[++n];
      w.amount += share;
    }
    // A line of nothing (the tax row of a code without tax) changes no vote.
    if (round_local(w.amount) == 0) continue;
    vld::write_line(w.vote, batch, date, w.account, sign * w.amount, w.vat_code, w.line_class,
                    posting_date);
    if (job_link && !w.job.empty()) WriteJobLine(w, date, w.amount);
  }
}

}  // namespace

int vl_find_invoice(const char* party, const char* reference, double* goods_out, double* tax_out,
                    int add_up) {
  const std::vector<InvoiceRow> rows =
      InvoiceRows(party == nullptr ? "" : party, reference == nullptr ? "" : reference, false);
  // Without add_up the two outputs are left untouched and only the return value tells whether the
  // invoice exists.
  if (add_up) {
    *goods_out = 0;
    *tax_out = 0;
    for (const InvoiceRow& r : rows) {
      for (int i = 0; i < vld::kInvLines; ++i) {
        // Whatever is not class "G" counts as tax here, not only class "V".
        if (r.Account(i).empty()) continue;
        (r.Class(i) == "G" ? *goods_out : *tax_out) += r.Amount(i);
      }
    }
  }
  return rows.empty() ? 0 : 1;
}

// Walks the cash rows of the batch and adds up the goods its allocations pay and the deduction not
// tied to a single allocation. It also sets no_goods in the shared state, which vl_post_lines
// reads, so it has to run before the lines are posted.
void vl_cash_totals(const char* batch, double* deduction_left_out, double* goods_left_out,
                    int posted_table) {
  vld::State& s = state();
  const bool sales = s.ledger == 1;
  const int length = sales ? slcash::kFullLength : plcash::kFullLength;
  std::vector<char> row(static_cast<size_t>(length) + 8, '\0');
  double deduction = 0, goods = 0, tax = 0;
  bool first = true;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", batch);
  if (s.cash >= 0) ARead(s.cash, fw::kReadDirect, key, 1, 0, nullptr, 0);
  while (s.cash >= 0) {
    if (sales) {
      slcash_sql_readx_next(s.cash, key, 0, row.data(), nullptr, s.refund ? 1 : 0);
    } else {
      plcash_sql_read_next(s.cash, key, 0, row.data());
    }
    if (*fw::Geterrcode() < 0 || std::strncmp(row.data(), batch, 6) != 0) break;
    char doc_key[kMaxKeyLength + 1];
    std::snprintf(doc_key, sizeof doc_key, "%.24s", row.data());
    // Only documents whose key is found in posted_table count towards the totals.
    if (fw::dbi_read(posted_table, fw::kReadDirect, doc_key, 1, 0, nullptr, 0) != 1) continue;
    // Taken once from the first row that counts, not summed over the rows.
    if (first) deduction = rowf::GetD(row.data(), plcash::kAmount5);
    first = false;
    std::vector<char> detail(kCashDetailLength + 8, '\0');
    if (s.cash_detail >= 0) {
      char dkey[kMaxKeyLength + 1];
      std::snprintf(dkey, sizeof dkey, "%.28s", row.data());
      if (ARead(s.cash_detail, fw::kReadDirect, dkey, 1, 0, detail.data(), kCashDetailLength) < 0) {
        // Without a detail row the slots read as zero, so a flagged allocation takes nothing off
        // the deduction.
        std::fill(detail.begin(), detail.end(), '\0');
      }
    }
    const std::string party(row.data() + 6, 8);
    // Slots count from 1: the layout offsets point one entry before the first slot.
    for (int n = 1; n <= 30; ++n) {
      const std::string ref = field(row.data(), plcash::kAllocRef + 12 * n, 12);
      if (ref.empty()) continue;
      double g = 0, t = 0;
      if (!vl_find_invoice(party.c_str(), ref.c_str(), &g, &t, 1)) continue;
      const char flag = row[static_cast<size_t>(plcash::kAllocFlag + 2 * n)];
      // A flagged allocation carries its own deduction in the detail row, so it is taken out of
      // the sum left for spreading.
      if (flag == 'y' || flag == 'Y') deduction -= rowf::GetD(detail.data(), 30 + 8 * n);
      const double a = rowf::GetD(row.data(), plcash::kAllocAmount + 8 * n);
      // An allocation below the invoice total counts in proportion: 60 paid on goods of 100 and
      // tax of 20 adds 50 and 10. The zero test keeps the division defined.
      if (a < g + t && g + t != 0) {
        const double sum = g + t;
        g = g * a / sum;
        t = t * a / sum;
      }
      goods += g;
      tax += t;
    }
  }
  *deduction_left_out = deduction;
  *goods_left_out = goods;
  // With no goods in the whole batch the tax total serves as the measure; vl_post_lines then swaps
  // in its other_sum so that both sides of the ratio are of the same kind.
  s.no_goods = goods == 0;
  if (s.no_goods) *goods_left_out = tax;
}

void vl_post_lines(const char* reference, double amount, double deduction, const char* party,
                   const char* batch, const char* date, const char* type, int job_link,
                   double* deduction_left, double* goods_left, const char* posting_date) {
  const vld::State& s = state();
  const std::string t = type == nullptr ? "" : type;
  const double a = amount;
  double b = deduction;
  // Read with the extension rows, since the shares depend on what earlier payments have left open.
  std::vector<InvoiceRow> rows = InvoiceRows(party, reference, true);
  if (rows.empty()) return;
  std::map<std::string, VatTotal> vat;
  // Pass 1: the shares of goods and of everything else, and the VAT totals.
  double goods_sum = 0, other_sum = 0;
  bool has_goods = false;
  for (const InvoiceRow& r : rows) {
    for (int i = 0; i < vld::kInvLines; ++i) {
      if (r.Account(i).empty()) continue;
      const double share = Share(a, r, i);
      const std::string code = r.VatCode(i);
      auto found = vat.find(code);
      if (found == vat.end()) {
        found = vat.emplace(code, VatTotal{}).first;
        found->second.method = Method(t, code);
      }
      if (r.Class(i) == "G") {
        goods_sum += share;
        has_goods = true;
        // The VAT totals take the full invoice amounts, not the shares, because they serve as the
        // tax rate of the code in pass 2.
        found->second.goods += r.Amount(i);
      } else {
        other_sum += share;
        found->second.tax += r.Amount(i);
      }
    }
  }
  if (s.no_goods) goods_sum = other_sum;
  // The share of the batch's deduction.
  if (*deduction_left != 0) {
    // The document takes the deduction in proportion to its goods and lowers both remainders. With
    // goods of 200 out of 800 left and a deduction of 40 it takes 10, leaving 30 and 600; the last
    // document, whose goods equal what is left, takes the rest.
    const double f = *goods_left != 0 ? goods_sum / *goods_left * *deduction_left : *deduction_left;
    *deduction_left -= f;
    *goods_left -= goods_sum;
    b += f;
  }
  // Pass 2: the work rows.
  VlWorkTable table;
  bool covers_all = true;
  const int nlcode =
      fw::dbi_open(fw::evalpath(syskey_val("NLFILESDD", "00"), "nlcode.m").c_str(), fw::kOpenRead);
  const double base = has_goods ? goods_sum : a;
  double running_base = 0, running_ded = 0;
  for (const InvoiceRow& r : rows) {
    for (int i = 0; i < vld::kInvLines; ++i) {
      const std::string account = r.Account(i);
      if (account.empty()) continue;
      // When there are goods lines, their tax is worked out line by line below; taking the
      // invoice's tax lines as well would count it twice.
      if (has_goods && r.Class(i) == "V") continue;
      VlWorkRow w;
      w.account = account;
      w.vote = IsPostingCode(nlcode, account) ? account : vl_map_account(account.c_str());
      while (!w.vote.empty() && w.vote.back() == ' ') w.vote.pop_back();
      w.job = field(r.row.data(), vld::kInvJob + 12 * i, 12);
      w.expense = field(r.row.data(), vld::kInvExpense + 12 * i, 12);
      w.invoice_key = r.Key();
      w.description = field(r.row.data(), vld::kInvDescription, 34);
      w.vat_code = r.VatCode(i);
      w.line_class = r.Class(i);
      w.line = i;
      w.kind = 0;
      const double share = Share(a, r, i);
      w.amount = w.computed = share;
      double limit = r.Amount(i) - r.line_posted[i];
      // The limit is given the sign of the share, so that the comparison below is between sizes.
      if ((limit < 0) != (share < 0) && limit != 0 && share != 0) limit = -limit;
      w.limit = limit;
      // One line that does not take its full remainder is enough to send a part payment through
      // vote_apportion.
      if (round_local(share - limit) != 0) covers_all = false;
      table.rows.push_back(w);
      const std::string vote = w.vote;
      auto code = vat.find(w.vat_code);
      if (has_goods && code != vat.end()) {
        VatTotal& v = code->second;
        VlWorkRow x = w;
        x.tax = true;
        x.kind = v.method;
        // Method 3 sends the tax to the VAT control account; with the other methods it stays on
        // the vote of the goods line.
        if (v.method == 3) {
          x.vote = vl_vat_control_account(account.c_str());
          while (!x.vote.empty() && x.vote.back() == ' ') x.vote.pop_back();
        }
        double tax = 0;
        if (round_local(v.goods) != 0) {
          // Tax is rounded on the running sum and the line gets the difference. Three shares of
          // 100 on goods of 300 with tax of 10 reach 3.33, 6.67 and 10.00, so the lines get 3.33,
          // 3.34 and 3.33 at two decimals.
          v.running_tax = round_local((v.running_goods + share) / v.goods * v.tax);
          tax = round_local(v.running_tax - v.previous_tax);
          v.previous_tax = v.running_tax;
          v.running_goods = round_local(v.running_goods + share);
        }
        x.amount = x.computed = tax;
        x.line_class = "V";
        x.limit = v.tax;
        table.rows.push_back(x);
      }
      // The deduction becomes a negative row on the same vote, spread by running sums like the
      // tax. It carries no VAT code or class.
      if (round_local(b) != 0) {
        VlWorkRow d = w;
        d.kind = -1;
        d.vat_code.clear();
        d.line_class.clear();
        const double previous = running_ded;
        // With a zero base the running sum stays put, and the resulting row of nothing is dropped
        // by WriteWorkLines.
        if (round_local(base) != 0) {
          running_ded = round_local((running_base + share) / base * b);
          running_base = round_local(running_base + share);
        }
        d.amount = d.computed = round_local(-(running_ded - previous));
        d.limit = b;
        table.rows.push_back(d);
      }
    }
  }
  if (nlcode >= 0) fw::dbi_close(nlcode);
  if (table.rows.empty()) return;
  // The lines add up to the allocation less its deduction.
  const double difference = round_local(a - b - vl_work_total(table));
  if (difference != 0) {
    // The rounding remainder goes to the first row: for an allocation of 100 less 5 with rows
    // adding up to 94.99, it gains 0.01.
    table.rows.front().amount = round_local(table.rows.front().amount + difference);
    table.rows.front().computed = round_local(table.rows.front().computed + difference);
  }
  const std::string doc_key = rows.front().DocKey();
  const bool has_ext = rows.front().has_ext;
  if (IsPartPayment(rows, a)) {
    // Comes before the recording and writing below, so that both work from the table as this call
    // leaves it.
    if (!covers_all) vote_apportion(&table);
    // Must precede the read below, which decides whether the allocation is recorded. A document
    // settled in one payment never gets extension rows and is only marked.
    if (!has_ext) CreateExt(doc_key);
  } else {
    MarkSettled(doc_key);
  }
  char raw[vld::kVlexLength];
  double posted = 0, lines[vld::kInvLines];
  // Read without lock, merely to see whether the row exists; Accumulate reads it again with lock.
  if (ReadExt(table.rows.front().invoice_key, 0, &posted, lines, raw)) Accumulate(table, a, t);
  WriteWorkLines(table, batch, date, t, job_link != 0, posting_date == nullptr ? "" : posting_date);
}

// Adds goods, tax and the negative deduction rows alike, so a finished table comes to the
// allocation less its deduction.
double vl_work_total(const VlWorkTable& table) {
  double total = 0;
  for (const VlWorkRow& w : table.rows) total += w.amount;
  return total;
}

}  // namespace tp

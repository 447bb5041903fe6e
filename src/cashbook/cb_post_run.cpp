#include "cashbook/cb_post_run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cashbook/cb_history.h"
#include "cashbook/cb_history_update.h"
#include "cashbook/payment_schedules.h"
#include "cashbook/posting_steps.h"
#include "cashbook/cb_module.h"
#include "cashbook/cb_print.h"
#include "cashbook/cb_receipts.h"
#include "cashbook/cbm_state.h"
#include "cashbook/cbv_entry.h"
#include "cashbook/project_postings.h"
#include "cashbook/vl_batch_post.h"
#include "cashbook/vl_documents.h"
#include "cashbook/cbr_receipt_post.h"
#include "cashbook/cbe_lines.h"
#include "cashbook/cbx_nl_table.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/project_validation.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dates.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "nominal/posting_file.h"
#include "nominal/posting_routine.h"
#include "posting/split_files.h"
#include "posting/vat_register.h"
#include "programs/cbpmtif.h"
#include "projects/cbproj.h"
#include "nominal/vat_register_update.h"
#include "table/accessors.h"
#include "table/cash_key_codecs.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr const char* kSource = "cb_post_run.cpp";
constexpr int kRowLength = 1632;
constexpr int kLines = 10;
constexpr int kKeyReturn = 31;
constexpr double kLimit = 9999999999.99;

// One item of the batch as the posting run takes it.
struct PostItem {
  std::string key;               // the first row's key (32)
  std::vector<std::string> rows; // every row of the item, in key order
  double total = 0;
  std::string cheque;            // the cheque number text given, or ""
};

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  const size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// The items of the batch in key order.
std::vector<PostItem> BatchItems(const std::string& batch) {
  std::vector<PostItem> items;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", cbm_control_key(batch).c_str());
  std::vector<char> row(kRowLength + 1, '\0');
  file_read(kCbbatchTable, kCbReadSlot, 'D', 1, key, 0, row.data(), 0);
  while (file_read(kCbbatchTable, kCbReadSlot, 'N', 1, key, 0, row.data(), 0) == 1 &&
         std::strncmp(row.data(), batch.c_str(), 8) == 0) {
    const std::string r(row.data(), kRowLength);
    if (!items.empty() && items.back().key.compare(0, 26, r, 0, 26) == 0) {
      items.back().rows.push_back(r);
      continue;
    }
    PostItem item;
    item.key = r.substr(0, kCbbatchKeyLength);
    item.rows.push_back(r);
    item.total = cbm_double(row.data(), cbbatch::kValue);
    items.push_back(std::move(item));
  }
  return items;
}

// The effective two-digit year and the period of an item row.
void RowPeriod(const char* row, std::string* yy, std::string* period) {
  const std::string year = Trim(cbm_text(row, cbbatch::kYear, 5));
  *yy = year.size() >= 2 ? year.substr(year.size() - 2) : year;
  *period = Trim(cbm_text(row, cbbatch::kPeriod, 3));
  if (period->size() == 1) period->insert(0, "0");
}

// The amount of an item in the base currency, by the item's rate and
// operator.
double ToBase(double amount, const char* row) { return cbe_row_to_base(amount, row); }

// Asks the starting cheque number: -1 with *number (0: none numbered); 0
// when abandoned.
int AskChequeNumber(long* number, const std::vector<PostItem>& items) {
  const CbModuleState& st = cbm_state();
  for (;;) {
    char text[24] = {};
    char picture[8];
    std::snprintf(picture, sizeof picture, "S%d", cheque_no_width());
    fw::putfield("main", "cheq_head", fw::fmsg("starting_cheq_no", nullptr), nullptr);
    fw::fkeys(fw::fmsg("cheqpost_fnkey1", nullptr), nullptr);
    fw::useform("main");
    fw::clear_declarations();
    fw::usefield(1, "get_cheq", 0, text, picture);
    fw::allowkey(1, 9, kKeyReturn, 0);
    fw::WRecordSourceLocation("GET", kSource, __LINE__);
    const int key = fw::get(1, 1, 0);
    fw::allowkey(0);
    fw::fkeys(nullptr);
    if (key == 1) return 0;
    if (Trim(text).empty()) {
      *number = 0;
      return -1;
    }
    double value = 0;
    if (fw::numchk(text, &value, 0) != 0 || value <= 0) {
      fw::fpopmsg("invalid_cheque", nullptr);
      continue;
    }
    *number = static_cast<long>(value);
    if (std::strcmp(syskey_val("CBTRHIST", "00"), "YES") != 0) return -1;
    // The cheque numbers of the batch from that number on, against the
    // cheque register.
    bool refused = false;
    for (size_t i = 0; i < items.size() && !refused; ++i) {
      const std::string cheque = cb_cheque_number_text(*number + static_cast<long>(i), st.pay_type);
      refused = !cb_cheque_refused(cheque.c_str(), st.bank.c_str());
    }
    if (!refused) return -1;
  }
}

// The NL posting record of one line (the row of the run's NL posting table)
// and its posting-file line.
struct NlLine {
  std::string code, reference, date, description, vat_code, period, yy, posting_date;
  std::string anal[3];
  double base = 0, trans = 0;
  double rate = 0;  // the item's rate and operator; 0: the batch's
  char rate_op = '*';
};

// The rate of a line and its operator: the item's, else the batch's.
double LineRate(const NlLine& l) { return l.rate > 0 ? l.rate : cbm_state().rate; }
char LineRateOp(const NlLine& l) { return l.rate > 0 ? l.rate_op : cbm_state().rate_op; }

std::vector<char> NlptRecord(const NlLine& l) {
  const CbModuleState& st = cbm_state();
  const CbNlTable table = cb_nl_table();
  std::vector<char> r(static_cast<size_t>(table.length) + 1, '\0');
  cbm_put(r.data(), 0, 17, st.bank);
  cbm_put(r.data(), 17, 17, l.code);
  cbm_put(r.data(), 34, 11, l.reference);
  cbm_put(r.data(), 46, 9, l.date);
  cbm_put(r.data(), 56, 21, l.description);
  cbm_put_double(r.data(), 78, l.base);
  cbm_put_double(r.data(), 86, l.trans);
  cbm_put(r.data(), 94, 4, st.currency);
  cbm_put(r.data(), 98, 2, std::string(1, LineRateOp(l)));
  cbm_put_double(r.data(), 100, LineRate(l));
  cbm_put(r.data(), 108, 4, l.vat_code);
  cbm_put(r.data(), 112, 3, l.period);
  cbm_put(r.data(), 115, 9, l.posting_date);
  cbm_put(r.data(), 124, 3, l.period);
  std::memcpy(r.data() + 127, l.yy.c_str(), std::min<size_t>(2, l.yy.size()));
  cbm_put(r.data(), 129, 3, "CB");
  // The item's conversion: its rate and operator, no cross rate.
  if (table.rates) cb_nlpt_rates(r.data(), LineRate(l), LineRateOp(l), 0, ' ');
  return r;
}

std::string NlFileLine(const NlLine& l) {
  const CbModuleState& st = cbm_state();
  PostingDetail d;
  d.code = l.code;
  d.reference = "CB" + l.reference;
  d.date = l.date;
  d.description = l.description;
  d.base = l.base;
  d.direct_warning = "Y";
  d.origin = "CB";
  d.period = l.period;
  d.period_from = l.period;
  d.trans = l.trans;
  d.rept = 0;
  d.posting_date = l.posting_date.empty() ? fw::Getsysdate() : l.posting_date;
  d.currency = st.currency;
  d.curr_type = syskey_val("CBCURRTYPE", "00");
  d.rate = LineRate(l);
  d.rate_kind = "O";
  d.rate_op = std::string(1, LineRateOp(l));
  d.vat_code = l.vat_code;
  d.anal_a = l.anal[0];
  d.anal_b = l.anal[1];
  d.anal_c = l.anal[2];
  std::string line = posting_detail_line(d);
  // Under the newer conversion each line is followed by its " EMU" line:
  // the item's rate and operator, no cross rate, no reporting conversion.
  if (using_da0659()) {
    char emu[128];
    std::snprintf(emu, sizeof emu, kEmuFormat, d.rate, 0.0, d.rate_op.c_str(), " ", 0.0, 0.0,
                  " ", " ");
    line += emu;
  }
  return line;
}

// The NL posting files of one run: the single file (INTPHASE 4) or the
// split files, with the totals of each split file for its contra line.
struct NlFiles {
  bool single = false;
  std::string single_name;
  FILE* single_file = nullptr;
  PostfileSet split;
  std::string base;
  std::map<std::pair<int, int>, std::pair<double, double>> totals;  // (group, index)
  std::map<std::pair<int, int>, std::pair<std::string, std::string>> file_period;
  double single_base = 0, single_trans = 0;
  int nlpt = -1;  // the NL posting table
  // Without nominal posting the lines go to the NL posting table alone,
  // with one contra record per year and period.
  bool table_only = false;
  std::map<std::pair<std::string, std::string>, std::pair<double, double>> period_totals;
  // The project posting file (projects and the nominal ledger installed).
  std::string project_name;
  FILE* project_file = nullptr;
};

// Adds a line's base and transaction amounts to the totals of its year and
// period.
void cb_period_totals_add(NlFiles* files, const std::string& yy, const std::string& period,
                          double base, double trans) {
  auto& t = files->period_totals[{yy, period}];
  t.first += base;
  t.second += trans;
}

std::string HeaderLine(const std::string& description, char year_ind) {
  const CbModuleState& st = cbm_state();
  char line[128];
  // Column 47 "N": a failed nominal posting rolls the whole run back, so a
  // journal made from the file would be undone with it (and its pop-up
  // would name a journal that is not there); the documents stay unposted.
  std::snprintf(line, sizeof line, kHeaderFormat, "HEADER", st.batch.c_str(), fw::Getsysdate(),
                description.c_str(), "Y", std::string(1, year_ind).c_str(), "N", " ",
                nl_group_no("cb"));
  return line;
}

// Writes the NL posting table's row of line `l`: false when it failed.
// cbnlptx.m numbers the row within its code key and adds the item's
// analysis codes.
bool WriteNlpt(NlFiles* files, const NlLine& l) {
  const CbNlTable table = cb_nl_table();
  const std::vector<char> rec = NlptRecord(l);
  if (!table.sequenced) return AWrite(files->nlpt, rec.data(), table.length, 0) >= 0;
  const double sequence = cb_nlpt_next_seq(files->nlpt, cbm_text(rec.data(), 0, 17),
                                           cbm_text(rec.data(), 17, 17));
  std::vector<char> row(cbnlptxrow::kLength + 1, '\0');
  if (!cb_nlpt_record(row.data(), rec.data(), table.rates, l.anal, sequence)) return false;
  return AWrite(files->nlpt, row.data(), cbnlptxrow::kLength, 0) >= 0;
}

// Writes one NL line to the table and its file.
bool WriteNlLine(NlFiles* files, const NlLine& l) {
  if (!WriteNlpt(files, l)) return false;
  if (files->table_only) {
    cb_period_totals_add(files, l.yy, l.period, l.base, l.trans);
    return true;
  }
  const std::string text = NlFileLine(l);
  if (files->single) {
    if (!files->single_file) return false;
    std::fputs(text.c_str(), files->single_file);
    files->single_base += l.base;
    files->single_trans += l.trans;
    return true;
  }
  const std::string header_t = HeaderLine(cbm_msg("cb_period", l.period.c_str()), ' ');
  const std::string header_n = HeaderLine(cbm_msg("cb_period", l.period.c_str()), 'N');
  int group = 0, index = 0;
  FILE* f = postfile_open(&files->split, syskey_val("NLYEAR", "00"), l.yy.c_str(),
                          l.period.c_str(), header_t.c_str(), header_n.c_str(),
                          files->base.c_str(), &group, &index);
  if (!f) return false;
  std::fputs(text.c_str(), f);
  auto& t = files->totals[{group, index}];
  t.first += l.base;
  t.second += l.trans;
  files->file_period[{group, index}] = {l.period, l.yy};
  return true;
}

// The bank contra lines: one per split file (or the single file) with its
// totals negated. False when the table could not be written.
bool WriteContraLines(NlFiles* files) {
  const CbModuleState& st = cbm_state();
  const std::string code = cbe_contra_code(st.bank, st.bank_code, st.payments());
  NlLine l;
  l.code = code;
  l.reference = st.batch;
  l.date = st.date;
  l.description = cbm_msg("cash_book_:").substr(0, 12) + st.batch;
  if (files->table_only) {
    for (const auto& [when, totals] : files->period_totals) {
      l.base = -fw::veskround(totals.first, 2);
      l.trans = -fw::veskround(totals.second, st.decimals);
      l.yy = when.first;
      l.period = when.second;
      if (!WriteNlpt(files, l)) return false;
    }
    return true;
  }
  if (files->single) {
    l.base = -fw::veskround(files->single_base, 2);
    l.trans = -fw::veskround(files->single_trans, st.decimals);
    l.period = st.period;
    l.yy = st.current_year;
    if (!WriteNlpt(files, l)) return false;
    if (files->single_file) std::fputs(NlFileLine(l).c_str(), files->single_file);
    return true;
  }
  for (const auto& [where, totals] : files->totals) {
    FILE* f = files->split.files[where.first][where.second];
    if (!f) continue;
    l.base = -fw::veskround(totals.first, 2);
    l.trans = -fw::veskround(totals.second, st.decimals);
    l.period = files->file_period[where].first;
    l.yy = files->file_period[where].second;
    if (!WriteNlpt(files, l)) return false;
    std::fputs(NlFileLine(l).c_str(), f);
  }
  return true;
}

// The project analysis row of item row `row` into `prcb`; false when the
// row has none.
bool ReadProjectRow(const char* row, std::vector<char>* prcb) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.32s", row);
  std::fill(prcb->begin(), prcb->end(), '\0');
  return prcb_read(prcb->data(), 0, 1, 'D', 1, key) == 1;
}

// Re-maps the project codes of the batch's rows (CBPRREMAP): each line
// analysed to a project has its project and expense validated again for
// its period, and a nominal code they now derive differently is rewritten
// into the row. False after "failed_remap" when a line no longer validates
// (nothing is rewritten then).
bool cb_project_remap(const std::string& batch) {
  struct Change {
    std::string key;
    int line;
    std::string code;
  };
  std::vector<Change> changes;
  std::vector<char> prcb(prcbrow::kLength + 64, '\0');
  for (const PostItem& item : BatchItems(batch)) {
    for (const std::string& r : item.rows) {
      if (!ReadProjectRow(r.data(), &prcb)) continue;
      std::string yy, period;
      RowPeriod(r.data(), &yy, &period);
      const std::string when = yy + period;
      for (int i = 0; i < kLines; ++i) {
        const std::string project = cbm_text(prcb.data(), prcbrow::kProject + 21 * i, 21);
        const std::string expense = cbm_text(prcb.data(), prcbrow::kExpense + 21 * i, 21);
        if (project.empty() || expense.empty()) continue;
        const std::string code = cbm_text(r.data(), cbbatch::kCodes + 18 * i, 17);
        char output[kPrCodeSize + 1] = {};
        std::snprintf(output, sizeof output, "%s", code.c_str());
        if (pr_validate_entry(project.c_str(), expense.c_str(), output, 0, 1, when.c_str(),
                              nullptr) < 1) {
          fw::fpopmsg("failed_remap", project.c_str(), expense.c_str(), nullptr);
          return false;
        }
        const std::string mapped = Trim(output).substr(0, 16);
        if (!mapped.empty() && mapped != code) changes.push_back({r.substr(0, 32), i, mapped});
      }
    }
  }
  for (const Change& c : changes) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", c.key.c_str());
    std::vector<char> row(kRowLength + 1, '\0');
    if (file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, key, 1, row.data(), 0) != 1) return false;
    cbm_put(row.data(), cbbatch::kCodes + 18 * c.line, 18, c.code);
    if (file_rewrite(kCbbatchTable, kCbUpdateSlot, row.data()) != 1) return false;
  }
  return true;
}

// The NL posting file of the batch (L20200): one line per nominal line of
// every item, then the bank contra lines. Receipts credit their lines. When
// the cash book does not post to the nominal ledger the lines and their
// contra records by year and period go to the NL posting table alone. Goods
// lines analysed to a project also go to the project posting file.
bool L20200(NlFiles* files, const std::vector<PostItem>& items) {
  CbModuleState& st = cbm_state();
  const int number = fw::uniqueno();
  files->table_only = !st.nl_post;
  files->single = st.intphase4 && !files->table_only;
  files->nlpt = cb_nl_table_open();
  // Without its table the batch's NL lines would be lost: nothing is posted.
  if (files->nlpt < 0) {
    fw::fpopmsg("nldist_locked", nullptr);
    return false;
  }
  if (!files->table_only && cb_projects_in_use()) {
    char name[32];
    std::snprintf(name, sizeof name, "prp%05d.t", number % 100000);
    files->project_name = fw::evalpath(st.work_dir, name);
    files->project_file = std::fopen(files->project_name.c_str(), "w");
    if (!files->project_file) return false;
  }
  if (files->table_only) {
    // No posting file.
  } else if (files->single) {
    char name[32];
    std::snprintf(name, sizeof name, "cbp%d.t", number);
    files->single_name = fw::evalpath(st.work_dir, name);
    files->single_file = std::fopen(files->single_name.c_str(), "w");
    if (!files->single_file) return false;
    char year_ind = ' ';
    if (std::atoi(st.period.c_str()) > std::atoi(syskey_val("NLPERIOD", "00"))) year_ind = 'N';
    std::fputs(HeaderLine(cbm_msg("summ_post"), year_ind).c_str(), files->single_file);
  } else {
    postfiles_init(&files->split);
    char name[32];
    std::snprintf(name, sizeof name, "cbp%05d", number % 100000);
    files->base = fw::evalpath(st.work_dir, name);
  }
  const bool cbchqbtch = std::strcmp(syskey_val("CBCHQBTCH", "01"), "BATCH") == 0;
  const bool history =
      !files->table_only && std::strcmp(syskey_val("CBTRHIST", "00"), "YES") == 0;
  std::vector<char> prcb(prcbrow::kLength + 64, '\0');
  const double sign = st.payments() ? 1 : -1;
  for (const PostItem& item : items) {
    for (const std::string& r : item.rows) {
      const char* row = r.data();
      std::string yy, period;
      RowPeriod(row, &yy, &period);
      const bool projects = files->project_file && ReadProjectRow(row, &prcb);
      CbItemExt ext;
      const double* base_vat =
          st.da0370 && cbm_item_ext_read(r.substr(0, kCbbatchKeyLength), &ext) ? ext.base_vat
                                                                                : nullptr;
      for (int i = 0; i < kLines; ++i) {
        const std::string code = cbm_text(row, cbbatch::kCodes + 18 * i, 17);
        if (code.empty()) continue;
        NlLine l;
        l.code = code;
        l.description = cbm_text(row, cbbatch::kDescriptions + 22 * i, 21);
        if (l.description.empty()) {
          l.description = cbm_msg(st.payments() ? "cash_book_payment" : "cash_book_receipt");
        }
        const bool cheque = st.payments() && (st.pay_type == 'C' || st.pay_type == 'P');
        l.reference = cheque && !item.cheque.empty() ? item.cheque
                                                     : cbm_text(row, cbbatch::kKey + 8, 10);
        l.reference = Trim(l.reference);
        if (cbchqbtch) {
          char desc[24];
          std::snprintf(desc, sizeof desc, "%-10.10s%-10.10s", item.cheque.c_str(),
                        l.description.c_str());
          l.description = desc;
          l.reference = st.batch;
        }
        l.date = cbm_text(row, cbbatch::kPayDate, 10);
        const double amount = sign * cbm_double(row, cbbatch::kLineValues + 8 * i);
        l.trans = amount;
        l.base = ToBase(amount, row);
        // A VAT line rounded by its code's rule (DA0370) posts the base
        // amount the rule gave it.
        if (base_vat != nullptr && cbm_text(row, cbbatch::kLineFlags + 2 * i, 2) == "V" &&
            base_vat[i] != 0) {
          l.base = sign * base_vat[i];
        }
        l.rate = cbe_row_rate(row);
        l.rate_op = cbe_row_rate_op(row);
        if (st.da0370 && cbm_text(row, cbbatch::kLineFlags + 2 * i, 2) == "V") {
          l.vat_code = cbm_text(row, cbbatch::kVatCodes + 4 * i, 4);
        }
        l.period = period;
        l.yy = yy;
        for (int a = 0; a < 3; ++a) l.anal[a] = cbm_text(row, cbbatch::kAnalysis[a], 11);
        if (!WriteNlLine(files, l)) return false;
        if (projects && !cbm_text(prcb.data(), prcbrow::kProject + 21 * i, 21).empty()) {
          // The project line takes the year of the line's period from the
          // record it is handed with the line.
          std::vector<char> rec = NlptRecord(l);
          cbm_put(rec.data(), 129, 3, l.yy);
          if (!cbproj_posting_write(files->project_file, i, prcb.data(), rec.data(),
                                    l.period.c_str(), nl_group_no("cb"), row)) {
            return false;
          }
        }
        if (history) {
          char record[cbdist::kLength + 1] = {};
          cbm_put(record, cbdist::kBank, 17, st.bank);
          cbm_put(record, cbdist::kCode, 17, l.code);
          cbm_put_double(record, cbdist::kAmount, l.base);
          cbm_put_double(record, cbdist::kAmount2, l.trans);
          cbm_put_double(record, cbdist::kRate, cbe_row_rate(row));
          cbm_put(record, cbdist::kVatCode, 4, cbm_text(row, cbbatch::kVatCodes + 4 * i, 4));
          CbDistLineTexts texts{};
          std::snprintf(texts.text1[i], sizeof texts.text1[i], "%s", l.description.c_str());
          std::snprintf(texts.text2[i], sizeof texts.text2[i], "%s", l.reference.c_str());
          cb_hist_batch_dist(record, row, &texts, i);
        }
      }
    }
  }
  if (!WriteContraLines(files)) return false;
  if (files->single && files->single_file) {
    std::fclose(files->single_file);
    files->single_file = nullptr;
  }
  return true;
}

// The VAT register of the batch (L20400): every row of every item marked as
// registered, and every line under its VAT code, goods on "G" lines and VAT
// on "V" lines.
bool L20400(const std::vector<PostItem>& items) {
  const CbModuleState& st = cbm_state();
  bool ok = true;
  for (const PostItem& item : items) {
    // Every row of the item is marked as registered.
    for (const std::string& rr : item.rows) {
      char key[kMaxKeyLength + 1];
      std::snprintf(key, sizeof key, "%.32s", rr.data());
      std::vector<char> row(kRowLength + 1, '\0');
      if (file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, key, 1, row.data(), 0) != 1) {
        ok = false;
        continue;
      }
      row[cbmrow::kRegistered] = 'Y';
      row[cbmrow::kRegistered + 1] = '\0';
      if (file_rewrite(kCbbatchTable, kCbUpdateSlot, row.data()) != 1) ok = false;
    }
    const char* first = item.rows.front().data();
    CbbatchKey k{};
    cbbatch_key_unpack(first, &k);
    VatregRecord r{};
    std::string yy, period;
    RowPeriod(first, &yy, &period);
    std::snprintf(r.source, sizeof r.source, "CB");
    std::snprintf(r.trantype, sizeof r.trantype, "%s", st.payments() ? "PMT" : "REC");
    std::snprintf(r.tranno, sizeof r.tranno, "%s", Trim(k.second).c_str());
    std::snprintf(r.corscode, sizeof r.corscode, "%s", Trim(k.third).c_str());
    std::snprintf(r.year, sizeof r.year, "%s", yy.c_str());
    std::snprintf(r.period, sizeof r.period, "%s", period.c_str());
    std::snprintf(r.tcurrcode, sizeof r.tcurrcode, "%s", st.currency.c_str());
    std::snprintf(r.defer, sizeof r.defer, "N");
    std::snprintf(r.trannoind, sizeof r.trannoind, " ");
    std::snprintf(r.batno, sizeof r.batno, "%s", st.batch.c_str());
    const std::string date = cbm_text(first, cbbatch::kPayDate, 10);
    std::snprintf(r.trandate_s, sizeof r.trandate_s, "%s", date.c_str());
    r.trandate = fw::datchk(date.c_str());
    std::snprintf(r.regdate_s, sizeof r.regdate_s, "%s", fw::Getsysdate());
    r.regdate = fw::datchk(fw::Getsysdate());
    if (st.da0370) {
      CbItemExt ext;
      cbm_item_ext_read(item.key, &ext);
      std::snprintf(r.reg, sizeof r.reg, "%s", ext.vat_register.c_str());
      // The item's register gives its protocol number when the item has a
      // line for the register.
      bool has_vat = false;
      for (const std::string& rr : item.rows) {
        for (int i = 0; i < kLines && !has_vat; ++i) {
          has_vat = !cbm_text(rr.data(), cbbatch::kCodes + 18 * i, 17).empty() &&
                    !cbm_text(rr.data(), cbbatch::kVatCodes + 4 * i, 4).empty();
        }
      }
      if (has_vat && r.reg[0] != '\0') {
        char number[11] = {};
        const int check = std::strcmp(syskey_val("VATPROTSEQ", "00"), "YES") == 0 ? 1 : 0;
        if (vatreg_next(number, r.reg, date.c_str(), check)) {
          std::snprintf(r.reg_protno, sizeof r.reg_protno, "%s", number);
        } else {
          vat_protocol_message(item.key.c_str(), r.reg);
        }
      }
    }
    vatreg_begin(&r, 0);
    bool any = false;
    for (const std::string& rr : item.rows) {
      const char* row = rr.data();
      CbItemExt row_ext;
      const bool base_vat = st.da0370 && cbm_item_ext_read(rr.substr(0, kCbbatchKeyLength), &row_ext);
      for (int i = 0; i < kLines; ++i) {
        const std::string code = cbm_text(row, cbbatch::kCodes + 18 * i, 17);
        if (code.empty()) continue;
        const std::string vat = cbm_text(row, cbbatch::kVatCodes + 4 * i, 4);
        if (vat.empty()) continue;
        std::snprintf(r.vatcode, sizeof r.vatcode, "%s", vat.c_str());
        std::snprintf(r.vattype, sizeof r.vattype, "N");
        const double amount = cbm_double(row, cbbatch::kLineValues + 8 * i);
        r.netbase = r.vatbase = r.nettran = r.vattran = 0;
        if (cbm_text(row, cbbatch::kLineFlags + 2 * i, 2) == "V") {
          r.vattran = amount;
          r.vatbase = base_vat && row_ext.base_vat[i] != 0 ? row_ext.base_vat[i] : ToBase(amount, row);
        } else {
          r.nettran = amount;
          r.netbase = ToBase(amount, row);
        }
        VatregRecord line = r;
        vatreg_add(&line, code.c_str(), "");
        any = true;
      }
    }
    if (any && !vatreg_flush()) ok = false;
    if (!any) vatreg_flush();
  }
  return ok;
}

// Sets the control row's status; the row is read with lock (the batch is
// reserved) and rewritten.
bool SetStatus(char status) {
  const CbModuleState& st = cbm_state();
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", cbm_control_key(st.batch).c_str());
  std::vector<char> row(kRowLength + 1, '\0');
  if (file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, key, 1, row.data(), 0) != 1) return false;
  row[cbmrow::kStatus] = status;
  row[cbmrow::kStatus + 1] = '\0';
  return file_rewrite(kCbbatchTable, kCbUpdateSlot, row.data()) == 1;
}

void SyslogPost() {
  const CbModuleState& st = cbm_state();
  fw::printlog(cbm_msg("syshead", st.batch.c_str()).c_str(), nullptr);
}

void SyslogError(const char* what) {
  const CbModuleState& st = cbm_state();
  fw::printlog(cbm_msg("syserror", st.batch.c_str(), what).c_str(), nullptr);
}

// Test switch: ends the program after the control row was set to "p" and
// before anything was posted, as a crash would (CBM_CRASH_AFTER_P=1).
bool CrashAfterP() {
  const char* v = std::getenv("CBM_CRASH_AFTER_P");
  return v && std::strcmp(v, "1") == 0;
}

// Posts the files (postall): the control row to "p" (committed), then in
// one transaction the nominal, project and cash-book postings, the history,
// the VAT register, the audit row "P" and the control row "y".
int postall(NlFiles* files, const std::string& cb_file, const std::vector<PostItem>& items) {
  CbModuleState& st = cbm_state();
  if (!st.nl_post && !files->single) postfiles_abort(&files->split);
  if (files->nlpt >= 0) {
    fw::dbi_close(files->nlpt);
    files->nlpt = -1;
  }
  // "p" is committed before anything is posted.
  SetStatus(kBatchPosting);
  fw::dbi_commitx();
  st.reserved = false;
  if (CrashAfterP()) fw::aborterr("CBM_CRASH_AFTER_P");
  fw::dbi_beginx();
  std::vector<char> control(kRowLength + 1, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", cbm_control_key(st.batch).c_str());
  if (file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, key, 1, control.data(), 0) != 1) {
    fw::dbi_abortx();
    return 0;
  }
  st.reserved = true;
  bool ok = true;
  // A step that fails stops the later ones: the batch is rolled back below.
  PostSteps steps;
  // The vote ledger: the items' votes ("CP" payments, "CR" receipts), in
  // detail from the batch's lines under VLDETAIL "ENHANCED", else the vote
  // entries made with the items.
  if (std::strcmp(syskey_val("VL_INSTAL", "00"), "YES") == 0) {
    const char* type = st.payments() ? "CP" : "CR";
    const int voted = std::strcmp(syskey_val("VLDETAIL", "00"), "ENHANCED") == 0
                          ? vl_posting_run(type, st.batch.c_str(), st.period.c_str())
                          : vl_post(type, st.batch.c_str(), cb_vote_bank().c_str());
    if (voted != 0) {
      ok = false;
      steps.Fail(PostStep::kVoteLedger);
    }
    fw::setapp("cb", "pay_receipt_entry");
  }
  // Projects, when projects and the nominal ledger are installed.
  if (!ok && files->project_file) {
    std::fclose(files->project_file);
    files->project_file = nullptr;
    fw::tremove(files->project_name.c_str());
  }
  if (files->project_file) {
    std::fclose(files->project_file);
    files->project_file = nullptr;
    fw::popup(fw::fmsg("pr_post_in_progress", nullptr), nullptr);
    ok = project_postings(files->project_name.c_str()) != 0;
    fw::popdown();
    fw::setapp("cb", "pay_receipt_entry");
    if (!ok) {
      steps.Fail(PostStep::kProjects);
      fw::fpopmsg("pr_posting_abandoned", nullptr);
      syslog_error(st.batch.c_str(), "", "", "", st.bank.c_str());
    }
  }
  if (ok && st.nl_post) {
    // The run posts document after document: the nominal routine keeps its
    // tables open until the run's close-all.
    nl_post_keep_tables();
    if (files->single) {
      ok = nl_post_file(files->single_name.c_str(), "") == 0;
    } else {
      ok = postfiles_close(&files->split, "") != 0;
    }
    if (!ok) steps.Fail(PostStep::kNominal);
  }
  fw::setapp("cb", "pay_receipt_entry");
  if (ok) {
    ok = batch_posting(cb_file.c_str()) == 0;
    if (!ok) steps.Fail(PostStep::kCashBook);
    fw::setapp("cb", "pay_receipt_entry");
  }
  if (ok) ok = L20400(items);
  // PG payments: a payment schedule of the cheques, in cheque order.
  if (ok && st.payments() && st.pay_type == 'P') {
    const int schedule = pg_sched_head_write(fw::Getsysdate(), st.bank.c_str(), "CB");
    ok = schedule != 0;
    std::vector<const PostItem*> order;
    for (const PostItem& item : items) order.push_back(&item);
    std::stable_sort(order.begin(), order.end(),
                     [](const PostItem* a, const PostItem* b) { return a->cheque < b->cheque; });
    for (const PostItem* item : order) {
      if (!ok) break;
      const std::string name = cbm_text(item->rows.front().data(), cbbatch::kName, 33);
      ok = pg_sched_det_write(schedule, item->cheque.c_str(), item->key.c_str(), name.c_str(),
                              item->total, "CB") != 0;
    }
  }
  if (ok) {
    cbm_audit(st.batch, 'P');
    ok = SetStatus(kBatchPosted);
  }
  if (!ok) {
    SyslogError(cbm_msg("posting").c_str());
    fw::dbi_abortx();
    if (!steps.ok()) post_step_failed_log(st.batch, steps.failed());
    st.reserved = false;
    fw::fpopmsg("cb_post_failed", st.batch.c_str(), nullptr);
    return 0;
  }
  fw::dbi_commitx();
  st.reserved = false;
  if (using_da0538()) receipt_print("cb", st.batch.c_str());
  // The control row is held again until the user leaves the batch.
  std::vector<char> again(kRowLength + 1, '\0');
  create_read_dummy(st.batch, again.data());
  return -1;
}

}  // namespace

void L30000() {
  const CbModuleState& st = cbm_state();
  int spool = -1, output = -1;
  if (fw::spoolopn(fw::kSpoolReport, nullptr, &spool, &output, "") != 0) return;
  fw::popup(fw::fmsg("printing_in_progress", nullptr), nullptr);
  fw::useprint("print_form", spool);
  const bool payments = st.payments();
  if (payments) {
    fw::printfld("paymenthead", "p_time", fw::Getsystime(), "p_date", fw::Getsysdate(), "p_batch",
                 st.batch.c_str(), nullptr);
  } else {
    fw::printfld("receipthead", "r_time", fw::Getsystime(), "r_date", fw::Getsysdate(), "r_batch",
                 st.batch.c_str(), nullptr);
  }
  fw::printfld("bank_details", "postper", st.period.c_str(), "currency",
               st.currency.empty() ? "LOCAL" : st.currency.c_str(), "bank", st.bank.c_str(),
               "account_code", st.bank_code.c_str(), nullptr);
  double total = 0;
  for (const PostItem& item : BatchItems(st.batch)) {
    const char* first = item.rows.front().data();
    CbbatchKey k{};
    cbbatch_key_unpack(first, &k);
    char value[32];
    std::snprintf(value, sizeof value, "%.*f", st.decimals, item.total);
    total += item.total;
    const std::string name = cbm_text(first, cbbatch::kName, 33);
    const std::string date = cbm_text(first, cbbatch::kPayDate, 10);
    const std::string a1 = cbm_text(first, cbbatch::kAnalysis[0], 11);
    const std::string a2 = cbm_text(first, cbbatch::kAnalysis[1], 11);
    const std::string a3 = cbm_text(first, cbbatch::kAnalysis[2], 11);
    const std::string eff = cbm_text(first, cbbatch::kEffDate, 9);
    CbItemExt ext;
    cbm_item_ext_read(item.key, &ext);
    const std::string& reg = ext.vat_register;
    if (payments) {
      fw::printfld("paymentsubhead", "payment_no", Trim(k.second).c_str(), "payee_no",
                   Trim(k.third).c_str(), "payee_name", name.c_str(), "payment_date", date.c_str(),
                   "payment_value", value, "analysis1", a1.c_str(), "analysis2", a2.c_str(),
                   "analysis3", a3.c_str(), "eff_date", eff.c_str(), "vat_register", reg.c_str(),
                   nullptr);
    } else {
      fw::printfld("receiptsubhead", "receipt_no", Trim(k.second).c_str(), "payer_no",
                   Trim(k.third).c_str(), "payer_name", name.c_str(), "receipt_date",
                   date.c_str(), "receipt_value", value, "analysis1", a1.c_str(), "analysis2",
                   a2.c_str(), "analysis3", a3.c_str(), "eff_date", eff.c_str(), "vat_register",
                   reg.c_str(), "receipt_type",
                   ext.receipt_type.c_str(), nullptr);
    }
    for (const std::string& r : item.rows) {
      for (int i = 0; i < kLines; ++i) {
        const std::string code = cbm_text(r.data(), cbbatch::kCodes + 18 * i, 17);
        if (code.empty()) continue;
        char amount[32];
        std::snprintf(amount, sizeof amount, "%.*f", st.decimals,
                      cbm_double(r.data(), cbbatch::kLineValues + 8 * i));
        const std::string narrative = cbm_text(r.data(), cbbatch::kDescriptions + 22 * i, 21);
        fw::printfld("detail", "code", code.c_str(), "amount", amount, "narrative",
                     narrative.c_str(), "description", "", "gorv",
                     cbm_text(r.data(), cbbatch::kLineFlags + 2 * i, 2).c_str(), "vatcode",
                     cbm_text(r.data(), cbbatch::kVatCodes + 4 * i, 4).c_str(), nullptr);
      }
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", st.decimals, total);
  fw::printfld("batch_total", "batch_total", text, nullptr);
  fw::endprint("print_form");
  fw::spoolcl(spool, output);
  fw::popdown();
}

int checktot(double total) {
  if (total >= -kLimit && total <= kLimit) return -1;
  char limit[32];
  std::snprintf(limit, sizeof limit, "%14.2f", kLimit);
  fw::fpopmsg("amt_too_large", limit, nullptr);
  return 0;
}

void batchpence(const char* amount, std::string* whole, std::string* pence) {
  std::string text = amount ? amount : "";
  const size_t point = text.find('.');
  std::string w = point == std::string::npos ? text : text.substr(0, point);
  *pence = point == std::string::npos ? std::string() : text.substr(point + 1);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%6s", w.c_str());
  for (char* p = buffer; *p == ' '; ++p) *p = '0';
  *whole = buffer;
}

void syslog_error(const char* batch, const char* payee, const char* amount, const char* lang,
                  const char* account) {
  const int log = fw::sysopen();
  if (log < 0) return;
  fw::useprint("sys_form", log);
  fw::printfld("syserror", "batch", batch ? batch : "", "payee", payee ? payee : "", "amount",
               amount ? amount : "", "lang", lang ? lang : "", "account", account ? account : "",
               nullptr);
  fw::endprint("sys_form");
  fw::sysclose(log);
}

std::string cb_cheque_number_text(long number, char pay_type) {
  if (pay_type == 'P') {
    char text[16];
    std::snprintf(text, sizeof text, "%06ld%1d", number % 1000000,
                  check_digit_731(number % 1000000));
    return text;
  }
  return cb_cheque_text(number, "C");
}

CbPostingLine cb_item_posting_line(const char* row, double total, const std::string& cheque,
                                   char kind) {
  const CbModuleState& st = cbm_state();
  CbPostingLine l;
  l.bank = st.bank;
  std::string yy, period;
  RowPeriod(row, &yy, &period);
  l.period = yy + period;
  l.reference = cheque.empty() ? Trim(cbm_text(row, cbbatch::kKey + 8, 10)) : cheque;
  l.date = cbm_text(row, cbbatch::kPayDate, 10);
  l.source = "C/B";
  l.account = "";
  const double sign = st.payments() ? -1 : 1;
  l.amount2 = sign * total;
  l.amount1 = sign * ToBase(total, row);
  if (!st.payments()) {
    for (int a = 0; a < 3; ++a) l.anal[a] = cbm_text(row, cbbatch::kAnalysis[a], 11);
  }
  l.group_no = nl_group_no("cb");
  l.batch = st.batch;
  l.pay_ref = Trim(cbm_text(row, cbbatch::kKey + 8, 10));
  l.kind = kind;
  return l;
}

// The stationery's view of an item: the addressee and amount of its first
// row, the bank details of a transfer and one remittance line per nominal
// line of each of its rows.
CbPrintItem PrintItem(const PostItem& item) {
  const CbModuleState& st = cbm_state();
  const char* first = item.rows.front().data();
  CbbatchKey k{};
  cbbatch_key_unpack(first, &k);
  CbPrintItem p;
  p.batch = st.batch;
  p.reference = Trim(k.second);
  p.payee = Trim(k.third);
  p.name = cbm_text(first, cbbatch::kName, 33);
  for (int i = 0; i < 4; ++i) p.address[i] = cbm_text(first, cbbatch::kAddress[i], 31);
  p.date = Trim(cbm_text(first, cbbatch::kPayDate, 10));
  p.amount = item.total;
  p.decimals = st.decimals;
  p.currency = st.currency;
  const std::string currency =
      st.currency.empty() ? Trim(syskey_val("BASECURR", "00")) : st.currency;
  p.language = Trim(curr_language(currency.c_str()));
  p.cheque_no = item.cheque;
  p.account = st.bank;
  p.bank_account = cbm_text(first, cbmrow::kBankAccount, 21);
  p.sort_code = cbm_text(first, cbmrow::kSortCode, 9);
  p.bank_name = cbm_text(first, cbmrow::kBankName, 31);
  p.branch = cbm_text(first, cbmrow::kBankDetails, 31);
  for (const std::string& row : item.rows) {
    for (int i = 0; i < kLines; ++i) {
      if (Trim(cbm_text(row.data(), cbbatch::kCodes + 18 * i, 17)).empty()) continue;
      CbPrintLine line;
      line.date = p.date;
      line.type = st.payments() ? "PMT" : "REC";
      line.item = p.payee;
      line.reference = p.reference;
      line.amount = cbm_double(row.data(), cbbatch::kLineValues + 8 * i);
      p.lines.push_back(line);
    }
  }
  return p;
}

int L20000() {
  CbModuleState& st = cbm_state();
  const bool payments = st.payments();
  const bool cheques = payments && (st.pay_type == 'C' || st.pay_type == 'P');
  // One print run for the posting run: the remittance question, the
  // outputs it decides, every item's stationery, then the reprint question.
  CbPrintRun print;
  print.type = payments ? st.pay_type : 'R';
  if (payments && st.cheqrem != "C") {
    fw::useform("main");
    if (!print_rems(&print)) return 0;
  }
  prints_or_not(&print);
  std::vector<PostItem> items = BatchItems(st.batch);
  long counter = 0;
  if (cheques && !AskChequeNumber(&counter, items)) return 0;
  fw::putfield("main", "progress_1",
               fw::fmsg(cheques ? "printing_in_progress" : "posting_in_progress", nullptr),
               nullptr);
  cb_sec_tables_remove();
  // The project codes of the batch validated again, their nominal codes
  // re-mapped.
  if (cb_projects_in_use() && std::strcmp(syskey_val("CBPRREMAP", "00"), "YES") == 0) {
    if (!cb_project_remap(st.batch)) {
      cb_sec_tables_add();
      return 0;
    }
    items = BatchItems(st.batch);
  }
  if (std::strcmp(syskey_val("CBTRHIST", "00"), "YES") == 0) cb_hist_work_table(1);
  if (!spool_open(&print)) {
    fw::fpopmsg("spool_open_failed", nullptr);
    cb_hist_work_table(2);
    cb_sec_tables_add();
    return 0;
  }
  char name[32];
  std::snprintf(name, sizeof name, "cbr%d.t", fw::uniqueno());
  const std::string cb_file = fw::evalpath(st.work_dir, name);
  FILE* cb = std::fopen(cb_file.c_str(), "w");
  if (!cb) {
    fw::fpopmsg("cb_posting_not_found", cb_file.c_str(), nullptr);
    cb_print_close(&print);
    cb_hist_work_table(2);
    cb_sec_tables_add();
    return 0;
  }
  char kind = payments ? st.pay_type : 'R';
  if (!payments && std::strcmp(syskey_val("CBRECPOST", "00"), "YES") == 0) {
    // Compound posting (the lines carry "B") or one by one ("R").
    const char method = comporpart();
    if (method == 0) {
      std::fclose(cb);
      std::error_code ec;
      std::filesystem::remove(cb_file, ec);
      cb_print_close(&print);
      cb_hist_work_table(2);
      cb_sec_tables_add();
      return 0;
    }
    kind = method;
  }
  for (PostItem& item : items) {
    if (cheques && counter > 0) {
      item.cheque = cb_cheque_number_text(counter, st.pay_type);
      ++counter;
    }
    L20100(&print, PrintItem(item));
    // Cheques and PG payments get their line in cheque order below.
    if (!cheques) {
      std::fputs(cb_posting_line(cb_item_posting_line(item.rows.front().data(), item.total, "",
                                                      kind))
                     .c_str(),
                 cb);
    }
  }
  cb_print_close(&print);
  repeat_print(&print);
  if (cheques) {
    SyslogPost();
    // write_cbseq: one line per cheque, in cheque order.
    std::vector<const PostItem*> order;
    for (const PostItem& item : items) order.push_back(&item);
    std::stable_sort(order.begin(), order.end(), [](const PostItem* a, const PostItem* b) {
      return a->cheque < b->cheque;
    });
    for (const PostItem* item : order) {
      std::fputs(cb_posting_line(cb_item_posting_line(item->rows.front().data(), item->total,
                                                      item->cheque, kind))
                     .c_str(),
                 cb);
    }
  }
  std::fclose(cb);
  NlFiles files;
  // The NL posting table rows of a step that fails part way are undone, so
  // that a later commit of the batch keeps none of them.
  fw::dbi_savepointx();
  const bool nl_written = L20200(&files, items);
  if (nl_written) {
    fw::dbi_release_savepointx();
  } else {
    fw::dbi_rollback_savepointx();
  }
  if (!nl_written) {
    if (files.nlpt >= 0) fw::dbi_close(files.nlpt);
    if (files.single_file) std::fclose(files.single_file);
    if (files.project_file) std::fclose(files.project_file);
    std::error_code ec;
    if (!files.project_name.empty()) std::filesystem::remove(files.project_name, ec);
    fw::fpopmsg("cb_post_failed", st.batch.c_str(), nullptr);
    cb_sec_tables_add();
    return 0;
  }
  const int posted = postall(&files, cb_file, items);
  std::error_code ec;
  if (files.single) std::filesystem::remove(files.single_name, ec);
  if (files.project_file) std::fclose(files.project_file);
  if (!files.project_name.empty()) std::filesystem::remove(files.project_name, ec);
  for (int g = 0; g < kSplitGroups; ++g) {
    for (int p = 0; p < kSplitPeriods; ++p) {
      if (!files.split.names[g][p].empty()) std::filesystem::remove(files.split.names[g][p], ec);
    }
  }
  std::filesystem::remove(cb_file, ec);
  cb_hist_work_table(2);
  cb_sec_tables_add();
  return posted;
}

}  // namespace tp

#include "cashbook/cb_posting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cashbook/cb_history.h"
#include "cashbook/posting_steps.h"
#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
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
#include "framework/syskeys.h"
#include "framework/user.h"
#include "maintenance/plsupp.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kCbtrnac = 230;
constexpr int kCbtrpt = 486;
constexpr int kCbtranmc = 988;
constexpr int kLockTries = 30;      // a bank locked elsewhere: seconds waited
constexpr int kNumberTries = 99999; // every transaction number once at most

CbPostingCounts g_counts;

std::string Col(const std::string& line, int start, int width) {
  if (static_cast<int>(line.size()) < start) return std::string(width, ' ');
  std::string s = line.substr(start - 1, width);
  s.resize(width, ' ');
  return s;
}
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}
double GetD(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
void PutD(char* row, int offset, double v) { std::memcpy(row + offset, &v, sizeof v); }
void PutT(char* row, int offset, int width, const std::string& v) {
  std::memset(row + offset, 0, width);
  std::memcpy(row + offset, v.data(), std::min<size_t>(v.size(), width - 1));
}
std::string Key(const char* name) { return syskey_val(name, "01"); }
int FourDigitYear(const std::string& text) {
  const int v = std::atoi(text.c_str());
  return text.size() > 2 ? v : year4(v);
}

// The x struct of cbtran.m: its size and the places of its columns.
struct TranX {
  int size = 0, name = -1, receipt = -1, mc_flag = -1, mc_currency = -1, mc_amount = -1;
};
TranX TranXPlaces() {
  TranX t;
  if (const FxDefinitionData* d = fx_definition_data(cbtranrow::kTable)) t.size = fx_x_size(*d);
  t.name = fx_x_offset(cbtranrow::kTable, "account_name");
  t.receipt = fx_x_offset(cbtranrow::kTable, "receipt_type");
  t.mc_flag = fx_x_offset(cbtranrow::kTable, "trn_mc_extension");
  t.mc_currency = fx_x_offset(cbtranrow::kTable, "trn_currency");
  t.mc_amount = fx_x_offset(cbtranrow::kTable, "trn_amount");
  return t;
}

// The supplier's (or customer's) name for the account name of a cheque
// layout; empty when it cannot be read.
std::string LedgerName(const std::string& module, const std::string& account) {
  const bool pl = module == "pl";
  if (!pl && module != "sl") return "";
  const std::string path = fw::evalpath(pl ? pl_files_dd() : sl_files_dd(),
                                        pl ? "plsupp.m" : "slcust.m");
  int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (h < 0) return "";
  std::vector<char> row(4096, '\0');
  char key[32];
  std::snprintf(key, sizeof key, "%s", account.c_str());
  std::string name;
  if (ARead(h, fw::kReadDirect, key, 1, 0, row.data(), static_cast<int>(row.size()) - 1) >= 0) {
    name = std::string(row.data() + plsupp::kName, strnlen(row.data() + plsupp::kName, 33));
    // A supplier paid through another supplier (its payee) takes the
    // payee's name, when the payee is on file.
    std::string payee =
        pl ? std::string(row.data() + plsupp::kPayee, strnlen(row.data() + plsupp::kPayee, 8))
           : std::string();
    while (!payee.empty() && payee.back() == ' ') payee.pop_back();
    if (!payee.empty()) {
      std::snprintf(key, sizeof key, "%s", payee.c_str());
      std::fill(row.begin(), row.end(), '\0');
      if (ARead(h, fw::kReadDirect, key, 1, 0, row.data(), static_cast<int>(row.size()) - 1) >=
          0) {
        name = std::string(row.data() + plsupp::kName, strnlen(row.data() + plsupp::kName, 33));
      }
    }
  }
  fw::dbi_close(h);
  return name;
}

class Poster {
 public:
  int Run(const char* file_name);

 private:
  bool PeriodCode(const std::string& period, std::string* code);
  bool ReadBank(const std::string& bank);
  bool WriteTransaction(const std::string& line, const std::string& period_code,
                        const std::string& emu_currency, double emu_amount);
  void UpdateBank(const std::string& line, char flag);
  bool FlushBank();
  void Refuse(const std::string& bank, const std::string& reason);

  std::string module_, cb_period_, cb_year_;
  bool key_mode_ = false, currency_mode_ = false, history_ = false, cheque_layout_ = false;
  bool receipt_types_ = false;
  int banks_ = -1, trans_ = -1;
  std::vector<char> bank_row_ = std::vector<char>(cbbankrow::kRowLength + 1, '\0');
  bool bank_locked_ = false;
  // The bank held (`bank_row_`, read with lock), and whether its row holds
  // lines' amounts and numbers not yet rewritten: consecutive lines of one
  // bank rewrite it once, when the next line names another bank or the
  // file ends.
  std::string bank_code_;
  bool bank_changed_ = false;
  TranX x_;
  int errors_ = 0;
  double last_amount_ = 0;  // the amount of the transaction last written
  // Period starts from the calendar, kept for this posting (the calendar and
  // the ledger's year do not change while it runs): the cash book's current
  // period's, and by "yypp" those of the lines' periods.
  std::string current_start_;
  std::map<std::string, std::string> line_starts_;
};

int Poster::Run(const char* file_name) {
  g_counts = CbPostingCounts{};
  module_ = fw::Get_module();
  fw::setapp("cb", "batch_posting", 10);
  // The posting file is named by its whole path (the engines hand over a
  // path in their work directory, which is as long as the company's path).
  const std::string name = file_name != nullptr ? file_name : "";
  if (!name.empty() && post_step_fault(PostStep::kCashBook)) fw::tremove(name.c_str());
  FILE* file = !name.empty() ? fw::topen(name.c_str(), "r") : nullptr;
  if (file == nullptr) {
    fw::fpopmsg("cb_posting_not_found", name.c_str(), nullptr);
    return -1;
  }
  cb_period_ = Key("CBPERIOD");
  if (cb_period_.size() == 1) cb_period_ = "0" + cb_period_;
  cb_year_ = Key("CBYEAR");
  key_mode_ = !intphase_check();
  history_ = using_cbtrhist() != 0;
  cheque_layout_ = syskey_yes("CHEQLAYOUT", "00") != 0;
  receipt_types_ = using_da0235() != 0;
  banks_ = AOpen(fw::evalpath(cb_files_dd(), "cbbank.m").c_str(), nullptr, fw::kOpenUpdate,
                 nullptr, 1, 0);
  if (banks_ < 0) {
    fw::fpopmsg("cb_bank_file_in_use", nullptr);
    fw::tclose(file);
    return -1;
  }
  trans_ = AOpen(fw::evalpath(cb_files_dd(), "cbtran.m").c_str(), nullptr, fw::kOpenUpdate,
                 nullptr, 1, 0);
  x_ = TranXPlaces();
  const int log = fw::sysopen();
  fw::useprint("sys_form", log);
  fw::printfld("syshead", "time1", fw::Getsystime(), nullptr);

  bool first = true, emu_missing = false;
  char buffer[320];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.size() > 299) line.resize(299);
    if (first) {
      first = false;
      if (line == " EMUHEADER") {
        currency_mode_ = true;
        continue;
      }
    }
    std::string emu_currency;
    double emu_amount = 0;
    if (currency_mode_) {
      char emu[64];
      if (std::fgets(emu, sizeof emu, file) == nullptr || std::strncmp(emu, " EMUDETAIL", 10) != 0) {
        emu_missing = true;
        break;
      }
      std::string e(emu);
      if (!e.empty() && e.back() == '\n') e.pop_back();
      emu_currency = Trim(Col(e, 11, 3));
      if (emu_currency.empty()) emu_currency = Key("BASECURR");
      emu_amount = std::atof(Col(e, 14, 20).c_str());
    }
    const std::string bank = Trim(Col(line, 1, 16));
    const std::string period = Col(line, 17, 4);
    const int pp = std::atoi(period.substr(2, 2).c_str());
    if (pp < 1 || pp > 18) {
      // The bank keeps 18 period buckets: a line outside them is refused
      // like a line of an unknown bank.
      Refuse(bank, fw::fmsg("cb_bad_period", period.c_str(), nullptr));
      continue;
    }
    std::string code;
    if (!PeriodCode(period, &code)) {
      fw::tclose(file);
      fw::aborterr(fw::fmsg("no_per_date", nullptr));
    }
    if (!ReadBank(bank)) {
      Refuse(bank, "");
      continue;
    }
    if (!WriteTransaction(line, code, emu_currency, emu_amount)) {
      Refuse(bank, fw::fmsg("cb_tran_not_written", nullptr));
      continue;
    }
    UpdateBank(line, code[4]);
    ++g_counts.posted;
  }
  FlushBank();
  if (bank_locked_) fw::dbi_unlock(banks_);
  fw::tclose(file);
  if (emu_missing) fw::aborterr(fw::fmsg("emu_line_missing", nullptr));
  // A company without the key gets it.
  if (!syskey_put("CBCSHPOST", "YES")) fw::syskey_write("CBCSHPOST", "YES");
  // A file whose lines were all posted goes; one with refused lines stays,
  // so those lines are not lost.
  if (errors_ == 0) fw::tremove(name.c_str());
  fw::printfld("sysend", "time2", fw::Getsystime(), nullptr);
  fw::endprint("sys_form");
  fw::sysclose(log);
  fw::dbi_close(banks_);
  if (trans_ >= 0) fw::dbi_close(trans_);
  banks_ = trans_ = -1;
  g_counts.refused = errors_;
  if (errors_ > 0) {
    fw::fpopmsg("see_syslog", nullptr);
    return -1;
  }
  return 0;
}

void Poster::Refuse(const std::string& bank, const std::string& reason) {
  fw::printfld("syserror", "bank", bank.c_str(), "reason", reason.c_str(), nullptr);
  ++errors_;
}

// The period code of a line: year and month of its period's start date and
// the flag "F" (future), "P" (previous year) or "C" (current).
bool Poster::PeriodCode(const std::string& period, std::string* code) {
  const std::string yy = period.substr(0, 2), pp = period.substr(2, 2);
  char start[16] = {};
  char flag = 'C';
  if (key_mode_) {
    const std::string current = Key(("PERDATE" + cb_period_).c_str());
    const std::string line = Key(("PERDATE" + pp).c_str());
    std::snprintf(start, sizeof start, "%s", line.c_str());
    flag = fw::datchk(line.c_str()) > fw::datchk(current.c_str()) ? 'F' : 'C';
  } else {
    if (current_start_.empty()) {
      char current[16] = {};
      if (!ledger_period_dates(cb_period_.c_str(), current, "CB")) return false;
      current_start_ = current;
    }
    const auto known = line_starts_.find(period);
    if (known != line_starts_.end()) {
      std::snprintf(start, sizeof start, "%s", known->second.c_str());
    } else {
      if (!period_dates(pp.c_str(), yy.c_str(), start)) return false;
      line_starts_.emplace(period, start);
    }
    const int line_year = year4(std::atoi(yy.c_str()));
    const int cb_year = FourDigitYear(cb_year_);
    if (line_year > cb_year) {
      flag = 'F';
    } else if (line_year < cb_year) {
      flag = 'P';
    } else {
      flag = std::atoi(pp.c_str()) > std::atoi(cb_period_.c_str()) ? 'F' : 'C';
    }
  }
  const std::string s(start);
  char text[8];
  std::snprintf(text, sizeof text, "%-2.2s%-2.2s%c", s.size() >= 8 ? s.substr(6, 2).c_str() : "",
                s.size() >= 5 ? s.substr(3, 2).c_str() : "", flag);
  *code = text;
  return true;
}

// Reads the bank with a lock (the lock of the previous line's bank is
// released first). A bank locked elsewhere is waited for a bounded time.
bool Poster::ReadBank(const std::string& bank) {
  // The bank held already: its row here is the current one.
  if (bank_locked_ && bank == bank_code_) return true;
  FlushBank();
  if (bank_locked_) fw::dbi_unlock(banks_);
  bank_locked_ = false;
  bank_code_.clear();
  char key[32];
  std::snprintf(key, sizeof key, "%s", bank.c_str());
  int status = -8;
  for (int tries = 0; tries < kLockTries && status == -8; ++tries) {
    std::fill(bank_row_.begin(), bank_row_.end(), '\0');
    status = ARead(banks_, fw::kReadDirect, key, 1, 1, bank_row_.data(), cbbankrow::kRowLength);
    if (status == -8) {
      fw::fpopmsg("bank_locked", bank.c_str(), nullptr);
      fw::sleep_seconds(1);
    }
  }
  if (status < 0) return false;
  bank_locked_ = true;
  bank_code_ = bank;
  return true;
}

bool Poster::WriteTransaction(const std::string& line, const std::string& period_code,
                              const std::string& emu_currency, double emu_amount) {
  if (trans_ < 0) return false;
  char row[cbtranrow::kRowLength] = {};
  std::vector<char> x(x_.size > 0 ? x_.size : 1, '\0');
  using namespace cbtranrow;
  PutT(row, kPeriodCode, 6, period_code);
  PutT(row, kReference, 12, Col(line, 21, 10));
  PutT(row, kDate, 10, Col(line, 31, 8));
  PutT(row, kSource, 4, Col(line, 39, 3));
  const std::string account = Col(line, 42, 8);
  PutT(row, kAccount, 10, account);
  const double first = std::atof(Col(line, 50, 20).c_str());
  const double second = std::atof(Col(line, 70, 20).c_str());
  const bool bank_currency = Trim(std::string(bank_row_.data() + cbbankrow::kCurrency, 3)) != "";
  double amount = bank_currency ? second : first;
  if (currency_mode_) {
    amount = emu_amount;
    if (x_.mc_flag >= 0) PutT(x.data(), x_.mc_flag, 2, "Y");
    if (x_.mc_currency >= 0) PutT(x.data(), x_.mc_currency, 4, emu_currency);
    if (x_.mc_amount >= 0) PutD(x.data(), x_.mc_amount, second);
  }
  PutD(row, kAmount, amount);
  last_amount_ = amount;
  PutT(row, kHistNo, 12, std::string(10, ' '));
  PutT(row, kText1, 10, std::string(8, ' '));
  PutT(row, kText2, 6, std::string(3, ' '));
  PutT(row, kUser, 11, fw::ch_getuser());
  PutT(row, kDateEntered, 9, fw::Getsysdate());
  PutT(row, kTimeEntered, 9, fw::Getsystime());
  for (int i = 0; i < 3; ++i) PutT(row, kAnalysis + 11 * i, 11, Col(line, 90 + 10 * i, 10));
  PutT(row, kGroupNo, 11, Col(line, 120, 10));
  PutT(row, kText3, 11, std::string(10, ' '));
  std::string name = Col(line, 130, 32);
  if (cheque_layout_) {
    const std::string ledger_name = LedgerName(module_, Trim(account));
    if (!ledger_name.empty()) name = ledger_name;
  }
  if (x_.name >= 0) PutT(x.data(), x_.name, 33, name);
  if (x_.receipt >= 0) PutT(x.data(), x_.receipt, 11, receipt_types_ ? Col(line, 181, 10) : "");

  // The next transaction number of the bank (1 after 99999).
  const std::string code = Trim(std::string(bank_row_.data(), 16));
  int32_t last = 0;
  std::memcpy(&last, bank_row_.data() + cbbankrow::kLastTran, sizeof last);
  auto next = [](int32_t n) { return n >= 99999 || n < 0 ? 1 : n + 1; };
  int32_t number = next(last);
  char key[32];
  std::snprintf(key, sizeof key, "%16.16s/%5d", code.c_str(), number);
  PutT(row, kKey, 24, key);
  if (history_) {
    const int hist = cb_history_write(row, Col(line, 162, 8).c_str(), Col(line, 170, 10).c_str(),
                                      Col(line, 180, 1)[0], x.data(),
                                      receipt_types_ ? Col(line, 181, 10).c_str() : "");
    char text[16];
    std::snprintf(text, sizeof text, "%5d", hist);
    PutT(row, kHistNo, 12, text);
  }
  file_select_ext(kTable, kCbtrnac, 0);
  file_select_ext(kTable, kCbtrpt, 0);
  if (currency_mode_) file_select_ext(kTable, kCbtranmc, 0);
  for (int tries = 0; tries < kNumberTries; ++tries) {
    const int written = file_writex(kTable, -1, trans_, row, x.data(), 0, 0, 0);
    const int status = *fw::Geterrcode();
    if (written > 0 && status >= 0) {
      std::memcpy(bank_row_.data() + cbbankrow::kLastTran, &number, sizeof number);
      return true;
    }
    if (status != -3) return false;
    // The number is taken: the next one (same wrap).
    number = next(number);
    std::snprintf(key, sizeof key, "%16.16s/%5d", code.c_str(), number);
    PutT(row, kKey, 24, key);
    file_select_ext(kTable, kCbtrnac, 0);
    file_select_ext(kTable, kCbtrpt, 0);
    if (currency_mode_) file_select_ext(kTable, kCbtranmc, 0);
  }
  return false;
}

// Adds the last transaction's amount to the balances of the bank held; the
// bank is rewritten by FlushBank.
void Poster::UpdateBank(const std::string& line, char flag) {
  char* b = bank_row_.data();
  const int n = std::atoi(Col(line, 19, 2).c_str()) - 1;
  auto add = [&](int offset, double v) { PutD(b, offset, GetD(b, offset) + v); };
  switch (flag) {
    case 'F':
      if (year4(std::atoi(Col(line, 17, 2).c_str())) > FourDigitYear(cb_year_)) {
        add(cbbankrow::kNextYear + 8 * n, last_amount_);
      } else {
        add(cbbankrow::kThisYear + 8 * n, last_amount_);
      }
      break;
    case 'P':
      add(cbbankrow::kBfBalance, last_amount_);
      add(cbbankrow::kBalance, last_amount_);
      add(cbbankrow::kLastYear + 8 * n, last_amount_);
      break;
    default:
      add(cbbankrow::kBalance, last_amount_);
      add(cbbankrow::kThisYear + 8 * n, last_amount_);
      break;
  }
  bank_changed_ = true;
}

// Rewrites the bank held when lines changed it. A bank that cannot be
// rewritten refuses its last line (the posting fails, and its callers take
// the run back).
bool Poster::FlushBank() {
  if (!bank_changed_) return true;
  bank_changed_ = false;
  if (ARewrite(banks_, bank_row_.data(), cbbankrow::kRowLength, 0) >= 0) return true;
  --g_counts.posted;
  Refuse(bank_code_, fw::fmsg("cb_bank_not_written", nullptr));
  // A later line of the bank reads it again.
  bank_code_.clear();
  return false;
}

}  // namespace

namespace {

// Appends `text` as "%-W.Ws" prints it (W `width`): up to `width`
// characters, stopping at a terminator, then blanks to `width`.
void AppendPadded(std::string* out, const std::string& text, size_t width) {
  const size_t n = strnlen(text.c_str(), width);
  out->append(text.c_str(), n);
  out->append(width - n, ' ');
}

// Appends `amount` as "%20.5f" prints it (the fixed-format routine gives
// its bytes without a formatted print; the longest double prints in fewer
// than the 399 characters a line keeps, so no amount is cut on its own).
void AppendAmount(std::string* out, double amount) { ff::Fixed(out, amount, 5, 20); }

}  // namespace

// The fields one after another at their widths, as one formatted print of
// the line would lay them out (and cut, at 399 characters), without
// formatting the texts.
std::string cb_posting_line(const CbPostingLine& l) {
  std::string text;
  text.reserve(200);
  AppendPadded(&text, l.bank, 16);
  AppendPadded(&text, l.period, 4);
  AppendPadded(&text, l.reference, 10);
  AppendPadded(&text, l.date, 8);
  AppendPadded(&text, l.source, 3);
  AppendPadded(&text, l.account, 8);
  AppendAmount(&text, l.amount1);
  AppendAmount(&text, l.amount2);
  for (const std::string& a : l.anal) AppendPadded(&text, a, 10);
  AppendPadded(&text, l.group_no, 10);
  AppendPadded(&text, l.name, 32);
  AppendPadded(&text, l.batch, 8);
  AppendPadded(&text, l.pay_ref, 10);
  text += l.kind == '\0' ? ' ' : l.kind;
  AppendPadded(&text, l.receipt_type, 10);
  text += '\n';
  if (text.size() > 399) text.resize(399);
  return text;
}

std::string cb_posting_emu_line(const char* currency, double amount) {
  char text[64];
  std::snprintf(text, sizeof text, " EMUDETAIL%-3.3s%20.6f\n", currency ? currency : "", amount);
  return text;
}

int batch_posting(const char* file_name) {
  Poster poster;
  return poster.Run(file_name);
}

const CbPostingCounts& batch_posting_counts() { return g_counts; }

}  // namespace tp

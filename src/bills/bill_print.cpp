#include "bills/bill_print.h"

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
#include "cashbook/cheque_words.h"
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
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kKeyBuffer = kMaxKeyLength + 1;

int g_pap_op = -1, g_pap_rb = -1, g_pap_sb = -1;
bool g_header_printed = false;
int g_spool_counts[15] = {};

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
  char path[fw::kMaxPath + 1];
  bills_path(path, DirKey(kind), name);
  return path;
}

std::string Trim(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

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

int cm_pap_create(char kind, const char* name) {
  return fw::dbi_create(Path(kind, name).c_str(), 0, 16, -1, 1, 0, 14, 0, 0);
}

int cm_pap_drop(char kind, const char* name) {
  int* cell = Cell(kind);
  if (*cell >= 0) fw::dbi_close(*cell, 0);
  *cell = -1;
  return fw::dbi_drop(Path(kind, name).c_str(), 0);
}

int cm_pap_read(char kind, const char* key, int lock, CmPapRow* row) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%.14s", key);
  return fw::dbi_read(*Cell(kind), fw::kReadDirect, k, 1, lock, row, sizeof *row) == 1 ? 1 : 0;
}

int cm_pap_next(char kind, const char* job, int lock, CmPapRow* row) {
  char k[kKeyBuffer] = {};
  if (fw::dbi_read(*Cell(kind), fw::kReadNext, k, 1, lock, row, sizeof *row) != 1) {
    const int status = *fw::Geterrcode();
    char blank[kKeyBuffer] = {};
    fw::dbi_read(*Cell(kind), fw::kReadDirect, blank, 1, 0, nullptr, 0);
    *fw::Geterrcode() = status;
    return 0;
  }
  return std::strncmp(row->job, job, 2) == 0 ? 1 : 0;
}

int cm_pap_write(char kind, const CmPapRow* row, const char* operation) {
  const int h = *Cell(kind);
  const char op = operation != nullptr ? operation[0] : '1';
  if (op == '1') return fw::dbi_write(h, row, sizeof *row, 0);
  if (op == '3') return fw::dbi_erase(h, 1);
  CmPapRow stored{};
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%.14s", reinterpret_cast<const char*>(row));
  if (fw::dbi_read(h, fw::kReadDirect, k, 1, 1, &stored, sizeof stored) != 1) return 0;
  if (std::memcmp(&stored, row, sizeof stored) == 0) {
    fw::dbi_unlock(h);
    return 1;
  }
  return fw::dbi_rewrt(h, row, sizeof *row, 0);
}

const char* cm_letter_form(const char* job) {
  const int n = std::atoi(std::string(job, strnlen(job, 2)).c_str());
  if (n == 0) return "print_letter0";
  if (n == 13) return "print_letter2";
  if (n == 14) return "print_letter3";
  return "print_letter1";
}

int cm_letters_spool_count(int job) { return job >= 0 && job < 15 ? g_spool_counts[job] : 0; }

int cm_letters_spool(const char* name, const char* kind_text, int spool) {
  const char kind = kind_text != nullptr && kind_text[0] ? kind_text[0] : 'S';
  for (int& c : g_spool_counts) c = 0;
  if (name == nullptr || Trim(name, 64).empty()) return 0;
  fw::saveapp();
  fw::setapp("op", "spool_invoices", 10);
  if (Holder(kind, name, 1, 2) < 0) {
    fw::restapp();
    return 0;
  }
  const bool into_callers = using_da0417() && spool >= 0 && std::string(syskey_val("CMSEPLETT", "00")) == "NO";
  for (int job = 0; job < 15; ++job) {
    char job_no[3];
    std::snprintf(job_no, sizeof job_no, "%02d", job);
    char position[kKeyBuffer];
    std::snprintf(position, sizeof position, "%s", job_no);
    CmPapRow row{};
    fw::dbi_read(*Cell(kind), fw::kReadDirect, position, 1, 0, nullptr, 0);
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
    std::snprintf(position, sizeof position, "%s", job_no);
    fw::dbi_read(*Cell(kind), fw::kReadDirect, position, 1, 0, nullptr, 0);
    while (cm_pap_next(kind, job_no, 0, &row)) {
      if (cm_letter_print(job_no, kind_text, &row, channel, own ? 0 : 1) != 0) ++count;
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
  Holder(kind, name, 2, 0);
  cm_pap_drop(kind, name);
  fw::restapp();
  return -1;
}

int cm_letter_print(const char* job, const char* kind_text, const CmPapRow* pap, int spool,
                    int callers_spool) {
  const bool module = using_da0417() != 0;
  std::string place = syskey_val("CMLCSRCLOC", "00");
  if (place.size() > 31) place.resize(31);
  std::string company[5];
  for (int i = 0; i < 5; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "COMPADDR%d", i + 1);
    company[i] = syskey_val(key, "00");
    if (company[i].size() > 31) company[i].resize(31);
  }
  CmLetter bill{};
  CmLetterExt ext{};
  char number[kKeyBuffer];
  std::snprintf(number, sizeof number, "%.10s", pap->letter_no);
  {
    // With the bills module and the caller's spool the caller holds the
    // bills table open.
    const bool held = module && callers_spool != 0 && cm_letters_handle(3, 0) >= 0;
    std::unique_ptr<ScopedHolder> holder;
    if (!held) holder = std::make_unique<ScopedHolder>(cm_letters_handle, 0);
    if (!cm_letter_read(number, 1, 0, &bill, module ? &ext : nullptr)) return 0;
  }
  // A bill raised for a sales order prints only while its order exists.
  const char kind = kind_text != nullptr && kind_text[0] ? kind_text[0] : 'S';
  if (kind == 'I' && !cm_ophead_exists(Trim(bill.reference, 12).c_str())) return 0;
  const std::string document(bill.cust_doc + 8, strnlen(bill.cust_doc + 8, 10));
  const std::string customer = Trim(bill.cust_doc, 8);
  std::string cust_lines[5];
  std::string currency;
  std::string cust_bank[7];
  std::string charges;
  {
    ScopedHolder holder(cm_slcust_handle, 0);
    std::vector<char> row(kCmSlCustRowLength + 1, '\0');
    std::vector<char> cext(kCmSlCustExtLength + 1, '\0');
    if (cm_slcust_read(customer.c_str(), 1, 0, row.data(), cext.data())) {
      cust_lines[0] = Trim(row.data() + 20, 33);
      for (int i = 1; i < 5; ++i) cust_lines[i] = Trim(row.data() + 54 + 65 * (i - 1), 33);
      currency = Trim(row.data() + 652, 4);
      // Without the bills module the bank details come from the customer.
      cust_bank[0] = Trim(row.data() + 907, 21);
      cust_bank[1] = Trim(row.data() + 928, 31);
      cust_bank[2] = Trim(row.data() + 959, 31);
      cust_bank[3] = Trim(row.data() + 898, 9);
      cust_bank[4] = Trim(row.data() + 1152, 10);
      cust_bank[5] = Trim(row.data() + 877, 21);
      cust_bank[6] = Trim(row.data() + 1347, 3);
      // Without the bills module the customer's charge flag says whether
      // the bill carries its charges.
      if (!module && (kind == 'S' || kind == 'R') &&
          std::string(syskey_val("CMCHARGE", "00")) == "YES") {
        const char flag = row[1063];
        if (flag == 'I') charges = fw::fmsg("c_gastos", nullptr);
        if (flag == 'E') charges = fw::fmsg("s_gastos", nullptr);
        if (charges.size() > 30) charges.resize(30);
      }
    }
  }
  if (module) {
    cust_bank[0] = Trim(bill.bank_name, 21);
    cust_bank[1] = Trim(bill.bank_addr[0], 31);
    cust_bank[2] = Trim(bill.bank_addr[1], 31);
    cust_bank[3] = Trim(ext.bankcode, 11);
    cust_bank[4] = Trim(bill.branch_code, 10);
    cust_bank[5] = Trim(bill.account_no, 22);
    cust_bank[6] = Trim(bill.control_digit, 3);
  }
  char amount_text[48];
  std::snprintf(amount_text, sizeof amount_text, "%20.*f", curr_decimals(currency.c_str()),
                bill.amount);
  const char* form = cm_letter_form(job);
  fw::useprint(form, spool);
  if (!g_header_printed) {
    fw::printhdx("header_details", nullptr);
    g_header_printed = true;
  }
  char words[kChequeLines][kChequeLineSize] = {};
  char amount_copy[48];
  std::snprintf(amount_copy, sizeof amount_copy, "%s", amount_text);
  cheque_words(words, "LOC", amount_copy, form, 1);
  const std::string status = Trim(bill.status, 2);
  const std::string magtape = pap->medium == 'R' ? "R" : "";
  fw::printfld("letter_detail", "letter_no", Trim(bill.letter_no, 12).c_str(), "city",
               place.c_str(), "letter_value", Trim(amount_text, 48).c_str(), "invoice_date",
               bill.invoice_date, "due_date", bill.due_date, "sender_bank", "", "line1", words[0],
               "line2", words[1], "cust_code", customer.c_str(), "cust_bank_name",
               cust_bank[0].c_str(), "cust_bank_add1", cust_bank[1].c_str(), "cust_bank_add2",
               cust_bank[2].c_str(), "cust_bank_code", cust_bank[3].c_str(), "cust_branch_code",
               cust_bank[4].c_str(), "account_no", cust_bank[5].c_str(), "control_digit",
               cust_bank[6].c_str(), "invoice_no", Trim(document.c_str(), 10).c_str(),
               "cust_name", cust_lines[0].c_str(), "cust_add1", cust_lines[1].c_str(),
               "cust_add2", cust_lines[2].c_str(), "company_name", company[0].c_str(),
               "company_add1", company[1].c_str(), "company_add2", company[2].c_str(), "pp",
               "P.P.", "gastos", charges.c_str(), "company_add3", company[3].c_str(), "company_add4", company[4].c_str(),
               "cust_add3", cust_lines[3].c_str(), "cust_add4", cust_lines[4].c_str(),
               "raise_date", bill.raise_date, "reference", Trim(bill.reference, 12).c_str(),
               "invoice_number", Trim(document.c_str(), 10).c_str(), "status", status.c_str(),
               pap->medium == 'R' ? "magtape_ind" : nullptr, magtape.c_str(), nullptr);
  fw::printfld("letter_detail_cont", "letter_no", Trim(bill.letter_no, 12).c_str(), nullptr);
  fw::endprint(form);
  return -1;
}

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
    tens = word((t - '0') * 10);
  }
  const std::string hundreds = h == '0' ? "" : word((h - '0') * 100);
  parts[0] = hundreds + " ";
  parts[1] = tens + " ";
  parts[2] = units + " ";
}

char* cm_amount_words(double amount, char* output) {
  output[0] = '\0';
  const double rounded = fw::veskround(amount, 2);
  if (!(rounded >= 0) || rounded > 999999999.99) {
    // Outside the twelve-character layout: asterisks rather than an overrun.
    std::memset(output, '*', 118);
    output[118] = '\0';
    return output;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%12.2f", rounded);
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
  std::string result = millions + thousands + units + (dec == "00" ? "" : dec) + currency;
  if (result.size() > 118) result.resize(118);
  std::snprintf(output, 119, "%s", result.c_str());
  return output;
}

}  // namespace tp

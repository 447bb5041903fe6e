#include "nominal/nl_project_postings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/analysis_codes.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/sleep.h"
#include "nominal/journal_register.h"
#include "nominal/nl_journal.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kLockRetries = 60;

std::string Text(const char* at, int size) {
  std::string text(at, strnlen(at, static_cast<size_t>(size)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%.*s", static_cast<int>(N - 1), text.c_str());
}

double GetDouble(const char* at) {
  double value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Reads page `key` of the journal with lock, retrying while it is locked.
bool ReadLocked(int handle, const char* key, char* page, char* x) {
  for (int tries = 0;; ++tries) {
    char at[kJrKeyLength + 1];
    std::memcpy(at, key, sizeof at);
    if (nljrn_readx(handle, fw::kReadDirect, at, 1, page, x)) return true;
    if (*fw::Geterrcode() != -8 || tries >= kLockRetries) return false;
    fw::fpopmsg("journal_locked", std::string(key, 10).c_str(), nullptr);
    fw::sleep_seconds(1);
  }
}

}  // namespace

const ProjectPoster& project_poster() {
  static const ProjectPoster kPoster{pr_write_posting, project_postings};
  return kPoster;
}

void jrn_page_key(const char* journal, int page, char* row) {
  char key[kJrKeyLength + 1];
  if (!nljrn_page_key(journal, page, key)) nljrn_page_key(journal, 0, key);
  std::memcpy(row, key, kJrKeyLength);
}

int nl_project_postings(const char* journal, const char* work_dir, const char* nl_period,
                        const char* nl_year, int jrn_handle, int /*extended*/,
                        const ProjectPoster& poster) {
  const bool vat_lines = syskey_yes("NLVATLINES", "00") != 0;
  const bool da0589 = project_installed("DA0589") != 0;
  const bool da0583 = project_installed("DA0583") != 0;
  fw::saveapp();
  fw::setapp("pr", "project_postings");
  char number[11];
  std::snprintf(number, sizeof number, "%-10.10s", journal ? journal : "");
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength), prjx(kPrjxRowLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key(number, 0, key);
  if (!ReadLocked(jrn_handle, key, page.data(), x.data())) {
    fw::restapp();
    return 0;
  }
  char unique[16];
  std::snprintf(unique, sizeof unique, "%-5d", fw::uniqueno());
  std::string name = unique;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const std::string path = std::string(work_dir ? work_dir : "") + "prp" + name + ".t";
  FILE* file = fw::topen(path.c_str(), "w");
  if (file == nullptr) {
    fw::restapp();
    return 0;
  }
  const std::string nl_dir = nl_files_dd();
  const int prjx_handle =
      AOpen((nl_dir + "prjx.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  const NlJournalLayout& m = nl_journal_layout(false);
  const int gorv = fx_x_offset(kNljrnTable, "gorv");
  const int first_slot = nljrn_first_slot();
  anal_table("nl", 1, fw::kOpenUpdate);
  int written = 0;
  for (;;) {
    const int page_no = key[10] == '/' ? std::atoi(std::string(key + 11, 3).c_str()) : 0;
    std::fill(prjx.begin(), prjx.end(), '\0');
    if (prjx_handle >= 0) {
      char pkey[kJrKeyLength + 1];
      std::memcpy(pkey, key, sizeof pkey);
      if (ARead(prjx_handle, fw::kReadDirect, pkey, 1, 0, prjx.data(), kPrjxRowLength) < 0) {
        std::fill(prjx.begin(), prjx.end(), '\0');
      }
    }
    std::string period = Text(page.data() + kJrPeriod, 3);
    if (period.empty()) period = nl_period ? nl_period : "";
    const char ind = page[m.year_ind];
    if (ind == 'A') period = "19";
    if (ind == 'O') period = "00";
    char period_text[8];
    std::snprintf(period_text, sizeof period_text, "%-2.2s%-2.2s", nl_year ? nl_year : "",
                  period.c_str());
    int used = std::atoi(std::string(page.data() + kJrTotalLines, 3).c_str());
    if (used > nljrn_lines_per_page()) used = nljrn_lines_per_page();
    for (int slot = first_slot; slot < first_slot + used; ++slot) {
      const std::string code = Text(page.data() + m.nl_code + 18 * slot, 18);
      if (code == "DELETE" || code == fw::fmsg("delete", nullptr)) continue;
      const std::string project =
          Text(prjx.data() + kPrjxProjectOffset + kPrjxCodeSize * slot, kPrjxCodeSize);
      const std::string expense =
          Text(prjx.data() + kPrjxExpenseOffset + kPrjxCodeSize * slot, kPrjxCodeSize);
      if (project.empty() && expense.empty()) continue;
      if (vat_lines && gorv >= 0 && x[static_cast<size_t>(gorv + 2 * slot)] == 'V') continue;
      const int line = nljrn_line_number(page_no, slot);
      PrPostingRecord r{};
      Put(r.project, project);
      Put(r.expense, expense);
      Put(r.period, period_text);
      Put(r.group, Text(page.data() + m.references + 12, 12));
      Put(r.nl_code, code);
      Put(r.reference, number);
      Put(r.second_ref, number);
      Put(r.line_desc, Text(page.data() + m.line_desc + 22 * slot, 22).substr(0, 20));
      Put(r.source, "NL");
      char a[kAnalCodeSize] = "", b[kAnalCodeSize] = "", c[kAnalCodeSize] = "";
      anal_get_codes(anal_key(number, "", line), a, b, c);
      Put(r.anal1, a);
      Put(r.anal2, b);
      Put(r.anal3, c);
      Put(r.date, Text(page.data() + kJrDate, 10));
      r.quantity = 0;
      r.rate = 1;
      r.amount = GetDouble(page.data() + m.base_amount + 8 * slot) -
                 GetDouble(page.data() + m.vat_amount + 8 * slot);
      if (da0589) Put(r.doc_kind, "JRN");
      if (da0583) {
        char text_key[40];
        std::snprintf(text_key, sizeof text_key, "%-10.10s%-10.10s%4d", number, "", line);
        Put(r.text_key, text_key);
      }
      poster.write(file, &r);
      ++written;
    }
    // The next page of the journal, taken with lock.
    char at[kJrKeyLength + 1];
    std::memcpy(at, key, sizeof at);
    fw::dbi_read(jrn_handle, fw::kReadDirect, at, 1, 0, nullptr, 0);
    if (!nljrn_readx(jrn_handle, fw::kReadNext, at, 0, page.data(), x.data()) ||
        std::strncmp(at, number, 10) != 0) {
      break;
    }
    std::memcpy(key, at, sizeof at);
    if (!ReadLocked(jrn_handle, key, page.data(), x.data())) break;
  }
  if (prjx_handle >= 0) fw::dbi_close(prjx_handle);
  fw::tclose(file);
  int result = -1;
  if (written > 0) {
    result = poster.post(path.c_str()) ? -1 : 0;
  } else {
    fw::tremove(path.c_str());
  }
  fw::restapp();
  return result;
}

}  // namespace tp

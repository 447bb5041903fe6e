/*
 * Drives the screens of an attended run and takes input just for the company code. The opening
 * call must come first, because the totals go into the form it leaves open, and the closing call
 * ends the sequence. The company selection opens and closes its own form and does not depend on
 * the others.
 */
#include "posting/plipst_forms.h"

#include <cstdio>
#include <string>

#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"

namespace tp {

namespace {

// Right-aligned in 10 characters: 42 becomes 8 blanks and "42". A longer number widens the text
// instead of being cut.
std::string Count(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%10d", n);
  return text;
}

std::string Money(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%20.5f", v);
  return text;
}

}  // namespace

void plipst_forms_open(const PlipstStartShown& shown) {
  fw::openform("main");
  fw::openform("post_batch");
  if (shown.nl_post) {
    fw::putfield("post_batch", "nlfile_msg", fw::fmsg("nlfile_msg", nullptr), nullptr);
    // The warning compares the period texts as they stand and appears just when the ledger is
    // posted to at all; nominal "2405" against purchase "2406" shows it.
    if (shown.nl_period != shown.pl_period) {
      fw::putfield("post_batch", "plper_nlper_diff",
                   fw::fmsg("plper_nlper_diff", shown.nl_period.c_str(), shown.pl_period.c_str(),
                            nullptr),
                   nullptr);
    }
  }
  if (shown.jc_post) {
    fw::putfield("post_batch", "jcfile_msg", fw::fmsg("jcfile_msg", nullptr), nullptr);
    if (shown.jc_period != shown.pl_period) {
      fw::putfield("post_batch", "plper_jcper_diff",
                   fw::fmsg("plper_jcper_diff", shown.jc_period.c_str(), shown.pl_period.c_str(),
                            nullptr),
                   nullptr);
    }
  }
  fw::fkeys(fw::fmsg(shown.selection ? "key_msg10" : "key_newmsg25", nullptr), nullptr);
  fw::scrflush(0);
}

void plipst_forms_totals(const PlipstTotalsShown& t) {
  // Makes the form current again, as other forms may have been used during the run.
  fw::useform("post_batch");
  fw::putfield("post_batch", "progress_message", fw::fmsg("proc_completed", nullptr),
               "no_of_records", Count(t.records).c_str(), "total_inv_amount", Money(t.inv).c_str(),
               "total_vat", Money(t.vat).c_str(), "total_amount", Money(t.amount).c_str(),
               "nl_dist_lines", Count(t.nl_lines).c_str(), "total_reverse",
               Money(t.reverse).c_str(), "advance_return", Money(t.advance).c_str(), "total_tax",
               t.tax.c_str(), nullptr);
  // Both counts are shown as soon as one is above 0, so 2 errors and no missing supplier show 2
  // and 0.
  if (t.errors > 0 || t.missing > 0) {
    fw::putfield("post_batch", "errors_prompt", fw::fmsg("errors_prompt", nullptr),
                 "no_of_errors", Count(t.errors).c_str(), "missing_prompt",
                 fw::fmsg("missing_prompt", nullptr), "accounts_missing",
                 Count(t.missing).c_str(), nullptr);
  }
  fw::scrflush(0);
}

void plipst_forms_close() {
  // Closed in the reverse order of opening.
  fw::closform("post_batch");
  fw::closform("main");
}

bool plipst_select_company(std::string* company) {
  fw::openform("select_company");
  fw::fkeys(fw::fmsg("key_msg10", nullptr), nullptr);
  char code[8] = "";
  bool chosen = false;
  for (;;) {
    fw::allowkey(fw::kKeyAbandon, fw::kKeyAccept, 0);
    const int key = fw::getfield("select_company", 1, 0, "company_code", code, "U1", nullptr);
    if (key == fw::kKeyAbandon) break;
    // F9 on a blank code falls through and asks again, so true always comes with a one-character
    // company code.
    if (key == fw::kKeyAccept && code[0] != '\0' && code[0] != ' ') {
      *company = std::string(1, code[0]);
      chosen = true;
      break;
    }
  }
  fw::allowkey(0);
  fw::closform("select_company");
  return chosen;
}

}  // namespace tp

// Stand-ins for two routines of the cash-book posting run until it is built:
// the split of an amount text and the system-log entry of a failed step.
#include <cstdio>
#include <cstring>

#include "cashbook/cb_post_run.h"
#include "framework/report.h"

namespace tp {

void batchpence(const char* amount, char* whole, char* pence) {
  const char* text = amount ? amount : "";
  const char* point = std::strchr(text, '.');
  const size_t n = point ? static_cast<size_t>(point - text) : std::strlen(text);
  char part[21];
  std::snprintf(part, sizeof part, "%.*s", static_cast<int>(n < 20 ? n : 20), text);
  std::snprintf(whole, 21, "%6s", part);
  for (char* c = whole; *c == ' '; ++c) *c = '0';
  std::snprintf(pence, 21, "%s", point ? point + 1 : "");
}

void syslog_error(const char* batch, const char* payee, const char* amount, const char* lang,
                  const char* account) {
  const int log = fw::sysopen();
  if (log < 0) return;
  fw::useprint("sys_form", log);
  fw::printfld("syserror", "batch", batch, "payee", payee, "amount", amount, "lang", lang,
               "account", account, nullptr);
  fw::endprint("sys_form");
  fw::sysclose(log);
}

}  // namespace tp

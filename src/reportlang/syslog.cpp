/*
 * Prints one system log entry for each call: syslog_write gathers the module, program, user,
 * device and time, opens the log, prints the fields and closes it, while the other functions only
 * choose the section and message.
 */
#include "reportlang/syslog.h"

#include <string>

#include "framework/dates.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/user.h"

namespace tp::rsl {

void syslog_write(const char* section, const char* report, const char* message) {
  std::string module = fw::Get_module();
  std::string option = fw::getprog() ? fw::getprog() : "";
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  int channel = fw::sysopen();
  // If the log cannot be opened the entry is dropped silently, and the calling functions still
  // return 0.
  if (channel < 0) return;
  fw::useprint("system_log", channel);
  std::string user = fw::ch_getuser();
  std::string device = fw::getdev() ? fw::getdev() : "";
  // Name and value pairs follow the section; nullptr ends the list, so a new pair goes before it.
  fw::printfld(section, "module", module.c_str(), "option", option.c_str(), "user", user.c_str(),
               "device", device.c_str(), "sysdate", fw::Getsysdate(), "systime",
               fw::Getsystime(), "syspdate", fw::Getsyspdate(), "reportname", report, "message",
               message, nullptr);
  fw::syscloseex(channel, 1);
  fw::endprint("system_log");
}

int start_log(const char* report) {
  syslog_write("start_log", report, "");
  return 0;
}

int end_log(const char* report) {
  syslog_write("end_log", report, "");
  return 0;
}

int update_log(const char* report, const char* message) {
  syslog_write("update_log", report, message);
  return 0;
}

}  // namespace tp::rsl

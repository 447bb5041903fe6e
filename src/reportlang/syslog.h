// The report's entries in the framework's system log: one when the run
// starts, one when it ends and one per `writelog`, printed through the print
// form "system_log" on the run log.
#ifndef TP_REPORTLANG_SYSLOG_H_
#define TP_REPORTLANG_SYSLOG_H_

namespace tp::rsl {

// Writes one entry of `section` ("start_log", "end_log", "update_log").
void syslog_write(const char* section, const char* report, const char* message);
// Entries around the run and of `writelog`. Each returns 0.
int start_log(const char* report);
int end_log(const char* report);
int update_log(const char* report, const char* message);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_SYSLOG_H_

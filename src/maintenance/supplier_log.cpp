// The change-log lines of the supplier maintenance in the run log.
#include <cstdio>
#include <cstring>

#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/report.h"
#include "framework/text.h"
#include "maintenance/supplier_maint.h"

namespace tp {

namespace {

// The log frame: the run log with "sys_form", fresh date and time.
struct LogFrame {
  // Opened by the constructor and closed by the destructor. Copying is deleted because a second
  // frame with the same number would close the channel twice.
  int channel;
  LogFrame() : channel(fw::sysopen()) {
    fw::useprint("sys_form", channel);
    // Refreshes the shared date and time that the log lines read through Getsysdate and
    // Getsystime, so the frame has to exist before the first printfld.
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  }
  ~LogFrame() {
    fw::sysclose(channel);
    fw::endprint("sys_form");
  }
  LogFrame(const LogFrame&) = delete;
  LogFrame& operator=(const LogFrame&) = delete;
};

// Copied byte by byte because row is a plain character buffer and the offset need not be aligned
// for a double.
double Amount(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

// Writes at most eight characters and the terminator; out must have room for 10 bytes.
void Code(const char* row, char* out) { std::snprintf(out, 10, "%.8s", row + srow::kCode); }

// Logs one changed figure: `section` with its two values, then "date".
void LogFigure(const SupplierContext* ctx, const char* row, const char* section,
               const char* code_field, const char* old_field, const char* new_field,
               double old_value, double new_value) {
  // Needs an open LogFrame in the caller. Both values go through amount_format, which therefore
  // has to be a printf format for one double, and texts beyond 39 characters are cut.
  char code[10], old_text[40], new_text[40];
  Code(row, code);
  std::snprintf(old_text, sizeof old_text, ctx->amount_format, old_value);
  std::snprintf(new_text, sizeof new_text, ctx->amount_format, new_value);
  fw::printfld(section, code_field, code, old_field, old_text, new_field, new_text, nullptr);
  fw::printfld("date", "date", fw::Getsysdate(), "time", fw::Getsystime(), nullptr);
}

}  // namespace

// Lifts any key restriction left by the screen before the message comes up. The third argument is
// ignored.
int supplier_msg(const char* id, const char* arg, const char*) {
  fw::allowkey(0);
  return fw::fpopmsg(id, arg, nullptr);
}

// The found flag decides between the two sections: a supplier that was already on file is logged
// as "amend", a new one as "create".
void supplier_log_saved(const SupplierContext* ctx, const char* row) {
  LogFrame frame;
  char code[10];
  Code(row, code);
  fw::printfld(ctx->found ? "amend" : "create", "new_supplier", code, "new_name",
               row + srow::kName, "new_date", fw::Getsysdate(), "new_time", fw::Getsystime(),
               nullptr);
}

// Called when the stored row is already gone, so code and name can come only from the caller's
// copy.
void supplier_log_deleted(const char* row) {
  LogFrame frame;
  char code[10];
  Code(row, code);
  fw::printfld("delete", "del_supplier", code, "del_name", row + srow::kName, "del_date",
               fw::Getsysdate(), "del_time", fw::Getsystime(), nullptr);
}

// Compares the turnover typed on the screen with the figures still in row, logs each one that
// differs and then stores the new ones in row. It must run before anything else overwrites those
// two figures, as they are the only source of the old values. If turnover is not editable, nothing
// is logged or changed.
void supplier_log_purchases(SupplierContext* ctx, char* row) {
  if (!ctx->turnover_editable) return;
  LogFrame frame;
  double ytd = 0, cum = 0;
  fw::numchk(ctx->ytd_text, &ytd, ctx->decimals);
  fw::numchk(ctx->cum_text, &cum, ctx->decimals);
  const double old_ytd = Amount(row, srow::kYtd);
  const double old_cum = Amount(row, srow::kCum);
  // The difference is rounded before the test, so noise below the last decimal is not logged: with
  // two decimals a difference of 0.001 counts as no change.
  if (fw::veskround(ytd - old_ytd, ctx->decimals) != 0) {
    LogFigure(ctx, row, "ytd_sale", "supplier1", "old_ytd_sale", "new_ytd_sale", old_ytd, ytd);
  }
  if (fw::veskround(cum - old_cum, ctx->decimals) != 0) {
    LogFigure(ctx, row, "cum_sale", "supplier2", "old_cum_sale", "new_cum_sale", old_cum, cum);
  }
  // Comes after the logging and is done for both figures, whether or not a change was logged. Only
  // row changes here; saving it is left to the caller.
  std::memcpy(row + srow::kYtd, &ytd, sizeof ytd);
  std::memcpy(row + srow::kCum, &cum, sizeof cum);
}

}  // namespace tp

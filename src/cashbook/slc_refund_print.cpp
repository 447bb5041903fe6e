// The print run of sales-ledger refunds.
#include "cashbook/slc_refund_print.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cashbook/payment_schedules.h"
#include "cashbook/sl_cheque_print.h"
#include "cashbook/slc_engine.h"
#include "foundation/systemkeys.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "table/row_fields.h"

namespace tp {

using rowf::Field;
using rowf::GetD;

namespace {
// The decimals of the printed amounts: those of the payment currency.
int PrintDecimals(const SlcEngine* run) { return run->pay_mode ? run->pay_dec : run->dec; }
}  // namespace

// Attended, both the remittance switch and the first number go to refund_print_open as null;
// unattended, both are settled here without asking.
bool slc_refund_print_begin(SlcEngine* run) {
  // Static, so that its address still holds after this function has returned.
  static const bool kNoRemittances = false;
  const bool* remittances = run->unattended ? &kNoRemittances : nullptr;
  // Unattended, nobody enters the first cheque number: the run goes on
  // from the counter the last run of this payment method stored.
  std::string stored;
  if (run->unattended) {
    const std::string key = slc_cheque_counter_key(run->method);
    // A missing key gives an empty text, which atof reads as 0, so the test below starts the run
    // at 1; a stored "1250" is passed on as it is.
    stored = syskey_exists(key.c_str()) ? syskey_val(key.c_str(), "00") : "";
    if (std::atof(stored.c_str()) < 1) stored = "1";
  }
  const char* first_no = run->unattended ? stored.c_str() : nullptr;
  if (!refund_print_open(&run->print, run->method, remittances, first_no)) return false;
  // Taken before the first refund can move the counter on. Other methods leave first_cheque
  // untouched.
  if (run->method == 'C') run->first_cheque = cheque_no_text(run->print.counter, run->print.width);
  return true;
}

void slc_refund_document_begin(SlcEngine* run, const char* first) {
  refund_print_begin(&run->print, first, run->customers);
}

void slc_refund_line(SlcEngine* run, const char* row, const char* item, int slot) {
  refund_print_allocation(&run->print, row, item, slot, run->customers, PrintDecimals(run),
                          run->first_x.data());
}

void slc_refund_item_line(SlcEngine* run, const char* first, const char* item, char kind) {
  refund_print_other(&run->print, first, item, kind, run->customers, PrintDecimals(run),
                     run->first_x.data());
}

// Reads the number slc_refund_document_begin left in the print run, so that call must come first
// for the same refund.
std::string slc_refund_cheque_number(SlcEngine* run, const char* first) {
  (void)first;
  return run->print.method == 'C' ? run->print.cheque_no : std::string();
}

void slc_refund_document_end(SlcEngine* run, const char* first) {
  // The schedule entry is collected before refund_print_end, because that call moves on to the
  // next number and cheque_no must still be this refund's.
  if (run->schedules && run->print.method == 'P') {
    // The name fills bytes 20 to 53; a customer row too short to hold it gives an empty name
    // instead of a read past its end.
    const std::string name = run->customer_row.size() > 54 ? Field(run->customer_row.data(), 20, 34) : "";
    run->scheduled.push_back({Field(first, slcrow::kCashDate, 10), run->print.cheque_no,
                              std::string(first, 28), name, GetD(first, slcrow::kAmount)});
  }
  // The cheque is written in the language of the payment currency.
  refund_print_end(&run->print, first, run->customers, PrintDecimals(run),
                   run->cheque_lang.c_str(), run->first_x.data());
  // Read after refund_print_end, so that it takes in the refund just finished.
  run->last_cheque = run->print.last_no;
}

bool slc_refund_schedule(SlcEngine* run) {
  if (!run->schedules || run->scheduled.empty()) return true;
  // The whole run shares one schedule, headed by the date of the last refund collected.
  const int number = pg_sched_head_write(run->scheduled.back().date.c_str(),
                                         fw::fmsg("sales_refund", nullptr), "SL");
  if (number == 0) return false;
  bool ok = true;
  for (const auto& s : run->scheduled) {
    // The write stands before "&& ok", so the remaining rows are still tried after a failure while
    // the result stays false.
    ok = pg_sched_det_write(number, s.cheque.c_str(), s.key.c_str(), s.name.c_str(), s.amount,
                            "SL") != 0 && ok;
  }
  // Emptied after a failed row too: a second call would find nothing and return true, so the first
  // result is the one that counts.
  run->scheduled.clear();
  return ok;
}

std::string slc_cheque_counter_key(char method) { return std::string("SLREFCHQ") + method; }

bool slc_refund_store_counter(SlcEngine* run) {
  if (!run->print.cheques) return true;
  char value[32];
  // Written without decimals, in a form that atof in slc_refund_print_begin reads back.
  std::snprintf(value, sizeof value, "%.0f", run->print.counter);
  return fw::syskey_write(slc_cheque_counter_key(run->print.method).c_str(), value) >= 0;
}

void slc_refund_print_end(SlcEngine* run) { refund_print_close(&run->print); }

void slc_refund_print_discard(SlcEngine* run) { refund_print_discard(&run->print); }

}  // namespace tp

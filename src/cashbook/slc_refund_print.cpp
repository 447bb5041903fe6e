// The print run of sales-ledger refunds.
#include "cashbook/slc_refund_print.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cashbook/cheque_fill.h"
#include "cashbook/payment_schedules.h"
#include "cashbook/sl_cheque_print.h"
#include "cashbook/slc_engine.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "posting/sl_credit_check.h"
#include "table/row_fields.h"

namespace tp {

using rowf::Field;
using rowf::GetD;

std::string slc_box_cheque_number(int counter) {
  char six[16];
  std::snprintf(six, sizeof six, "%06d", counter - 1);
  static const int kWeights[6] = {7, 3, 1, 7, 3, 1};
  int sum = 0;
  for (int i = 0; i < 6; ++i) sum += (six[i] - '0') * kWeights[i];
  return std::string(six) + static_cast<char>('0' + sum % 10);
}

double slc_next_cheque_counter(double counter, char method, int width) {
  const double next = counter + 1;
  const double largest = method == 'P' ? 999999 : std::pow(10.0, width) - 1;
  return next > largest ? 1 : next;
}

bool slc_refund_print_begin(SlcEngine* run) {
  static const char* const kWords[10] = {"word_zero", "word_one",   "word_two", "word_three",
                                         "word_four", "word_five",  "word_six", "word_seven",
                                         "word_eight", "word_nine"};
  for (int d = 0; d < 10; ++d) {
    std::snprintf(run->digit_words[d], sizeof run->digit_words[d], "%.8s", fw::fmsg(kWords[d], nullptr));
  }
  run->cheque_width = cheque_no_width();
  // Remittances, when the user asks for them.
  if (!run->unattended) {
    char answer[4] = {};
    for (;;) {
      fw::clear_declarations();
      fw::usefield(1, "printrem", 0, answer, "Y1");
      const int key = fw::enewget(0, 1, 1, 1, 0);
      if (key == fw::kKeyAbandon) return false;
      if (key == fw::kKeyAccept || answer[0] != '\0') break;
    }
    run->remittances = std::toupper(static_cast<unsigned char>(answer[0])) == 'Y';
  }
  run->cheques = run->method == 'C' || run->method == 'P';
  const bool separate = run->Yes("SLSEPCHEQ");
  if (run->remittances) {
    const int kind = run->method == 'C' && !separate ? 18 : 6;
    fw::spoolopn(kind, nullptr, &run->rem_spool, &run->rem_out, "remittance");
    fw::useprint("remittance_header", run->rem_spool);
    fw::useprint("remittance_form", run->rem_spool);
  }
  if (run->cheques) {
    if (!run->remittances || separate) {
      fw::spoolopn(5, nullptr, &run->chq_spool, &run->chq_out, "cheques");
    } else {
      run->chq_spool = run->rem_spool;
    }
    run->cheque_form = run->cheq_lang ? "cheque_form2"
                                      : (run->method == 'P' ? "cheque_form3" : "cheque_form1");
    fw::useprint(run->cheque_form.c_str(), run->chq_spool);
    cheque_fill_form(run->cheque_form.c_str(), 1);
    // The first cheque number.
    char number[16] = {};
    if (!run->unattended) {
      const bool mc = using_da0814_and_0659() != 0;
      fw::openform(mc ? "main_mc" : "main");
      const std::string picture = "S" + std::to_string(run->cheque_width);
      for (;;) {
        fw::clear_declarations();
        fw::usefield(1, "cheqno", 0, number, picture.c_str());
        const int key = fw::enewget(0, 1, 1, 1, 0);
        if (key == fw::kKeyAbandon) {
          fw::closform(mc ? "main_mc" : "main");
          return false;
        }
        if (key == fw::kKeyAccept) break;
      }
      fw::closform(mc ? "main_mc" : "main");
    }
    run->cheque_counter = std::atof(number);
    if (run->cheque_counter < 1) run->cheque_counter = 1;
    if (run->method == 'C') {
      char text[24];
      std::snprintf(text, sizeof text, "%0*.0f", run->cheque_width, run->cheque_counter);
      run->first_cheque = text;
    }
  }
  return true;
}

void slc_refund_document_begin(SlcEngine* run, const char* first) {
  run->page = 0;
  run->cheque_no.clear();
  if (run->remittances) remittance_head_print(first, run->customers);
}

void slc_refund_line(SlcEngine* run, const char* row, const char* item, int slot) {
  if (run->remittances) remittance_line_print(row, item, slot, run->dec, run->first_x.data());
}

void slc_refund_item_line(SlcEngine* run, const char* first, const char* item, char kind) {
  if (run->remittances) remittance_line_print(first, item, kind, run->dec, run->first_x.data());
}

std::string slc_refund_cheque_number(SlcEngine* run, const char* first) {
  (void)first;
  if (run->method == 'C') {
    char text[24];
    std::snprintf(text, sizeof text, "%0*.0f", run->cheque_width, run->cheque_counter);
    run->cheque_no = text;
    return run->cheque_no;
  }
  if (run->method == 'P') {
    run->cheque_counter = slc_next_cheque_counter(run->cheque_counter, 'P', 6);
    run->cheque_no = slc_box_cheque_number(static_cast<int>(run->cheque_counter));
  }
  return std::string();
}

void slc_refund_document_end(SlcEngine* run, const char* first) {
  if (run->remittances) {
    ++run->page;
    remittance_total_print(first, run->customers, run->dec, run->page, 1, run->cheque_no.c_str(),
                           run->first_x.data());
  }
  if (run->schedules && run->method == 'P') {
    const std::string name = run->customer_row.size() > 54 ? Field(run->customer_row.data(), 20, 34) : "";
    run->scheduled.push_back({Field(first, slcrow::kCashDate, 10), run->cheque_no,
                              std::string(first, 28), name, GetD(first, slcrow::kAmount)});
  }
  if (!run->cheques) return;
  ChequeDigitWords words{};
  for (int d = 0; d < 10; ++d) {
    std::snprintf(words.word[d], sizeof words.word[d], "%s", run->digit_words[d]);
  }
  refund_cheque_print(first, run->cheq_lang ? 1 : 0, run->customers, run->dec, "", words,
                      run->cheque_no.c_str(), run->first_x.data());
  if (run->method == 'C') {
    run->last_cheque = run->cheque_no;
    run->cheque_counter = slc_next_cheque_counter(run->cheque_counter, 'C', run->cheque_width);
  }
}

void slc_refund_schedule(SlcEngine* run) {
  if (!run->schedules || run->scheduled.empty()) return;
  const int number = pg_sched_head_write(run->scheduled.back().date.c_str(),
                                         fw::fmsg("sales_refund", nullptr), "SL");
  if (number == 0) return;
  for (const auto& s : run->scheduled) {
    pg_sched_det_write(number, s.cheque.c_str(), s.key.c_str(), s.name.c_str(), s.amount, "SL");
  }
  run->scheduled.clear();
}

void slc_refund_print_end(SlcEngine* run) {
  if (run->cheques && run->chq_spool >= 0) fw::endprint(run->cheque_form.c_str());
  if (run->remittances) {
    fw::endprint("remittance_header");
    fw::endprint("remittance_form");
  }
  if (run->chq_spool >= 0 && run->chq_spool != run->rem_spool) fw::spoolcl(run->chq_spool, run->chq_out);
  if (run->rem_spool >= 0) fw::spoolcl(run->rem_spool, run->rem_out);
  run->chq_spool = run->rem_spool = -1;
}

}  // namespace tp

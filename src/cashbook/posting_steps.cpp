/*
 * Turns a posting step into the message texts that name it on the run log and at a program's end,
 * and tells whether the test setting names it. Both failure texts take the step's name from
 * post_step_name, so a new step needs a case there.
 */
#include "cashbook/posting_steps.h"

#include <cstdlib>

#include "framework/messages.h"
#include "framework/report.h"

namespace tp {

std::string post_step_name(PostStep step) {
  const char* id = nullptr;
  switch (step) {
    case PostStep::kNominal: id = "post_step_nl"; break;
    case PostStep::kCashBook: id = "post_step_cb"; break;
    case PostStep::kJobCosting: id = "post_step_jc"; break;
    case PostStep::kProjects: id = "post_step_pr"; break;
    case PostStep::kVoteLedger: id = "post_step_vl"; break;
    case PostStep::kPostingFile: id = "post_step_file"; break;
    case PostStep::kResources: id = "post_step_rl"; break;
    case PostStep::kInterCompany: id = "post_step_ie"; break;
    case PostStep::kVatRegister: id = "post_step_vat"; break;
    case PostStep::kAudit: id = "post_step_audit"; break;
    case PostStep::kPaymentSchedule: id = "post_step_pg"; break;
    // There is no message id for this value, so it returns before fmsg would be given a null one.
    case PostStep::kNone: return "";
  }
  return fw::fmsg(id, nullptr);
}

std::string post_step_failed_log(const std::string& reference, PostStep step) {
  const std::string name = post_step_name(step);
  const std::string text = fw::fmsg("post_step_failed", reference.c_str(), name.c_str(), nullptr);
  fw::printlog(text.c_str(), nullptr);
  return text;
}

bool post_step_fault(PostStep step) {
  const char* v = std::getenv("TALLYPORT_FAIL_POSTING_STEP");
  if (v == nullptr) return false;
  // The whole value is compared and case counts. Only "cb" and "jc" have a match here, so a value
  // such as "vl" makes no step fail.
  const std::string named = v;
  return (step == PostStep::kCashBook && named == "cb") ||
         (step == PostStep::kJobCosting && named == "jc");
}

std::string post_failed_text(const std::string& batch, PostStep step) {
  if (step == PostStep::kNone) return fw::fmsg("post_refused", batch.c_str(), nullptr);
  const std::string name = post_step_name(step);
  return fw::fmsg("post_failed", batch.c_str(), name.c_str(), nullptr);
}

}  // namespace tp

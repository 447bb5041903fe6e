// The posting steps of a ledger posting run: after its document loop an
// engine hands its posting files to the posting routines of the other
// ledgers (nominal, cash book, job costing, projects, vote ledger), all
// inside the run's one transaction. A step that cannot post its file (the
// file, a work table or a table cannot be opened, read or written, or lines
// are refused) fails the whole run: the engine runs no later step, aborts
// its transaction so that no ledger is posted without the others, names the
// step on the run log, and returns failure to the program, which ends with
// exit status 1.
#ifndef TP_CASHBOOK_POSTING_STEPS_H_
#define TP_CASHBOOK_POSTING_STEPS_H_

#include <string>

namespace tp {

enum class PostStep {
  kNone,
  kNominal,
  kCashBook,
  kJobCosting,
  kProjects,
  kVoteLedger,
  kPostingFile,  // the run's posting file cannot be written
  kResources,    // resource postings of a journal
  kInterCompany,  // inter-company records of a journal
  kVatRegister,
  kAudit,
  kPaymentSchedule,  // a refund run's payment schedule or cheque counter cannot be written
};

// The step's name for messages ("nominal-ledger posting", ...); "" for kNone.
std::string post_step_name(PostStep step);

// Writes "post_step_failed" (the batch or run reference `reference` and the
// step's name) to the run log and returns the text. Call it after the
// transaction was aborted.
std::string post_step_failed_log(const std::string& reference, PostStep step);

// The text a program ends with when the posting of batch `batch` failed:
// "post_failed" naming `step`, or "post_refused" when no step failed (the
// engine refused the batch before posting it).
std::string post_failed_text(const std::string& batch, PostStep step);

// Test-only fault switch, read here and nowhere else: the environment
// setting TALLYPORT_FAIL_POSTING_STEP names a step ("cb" the cash-book
// posting, "jc" the job-costing posting) whose posting file is taken away
// just before the step reads it, as when the file's directory is removed
// while the run goes on. True when `step` is the one named; the step's
// routine then removes its file and fails as it would without it.
bool post_step_fault(PostStep step);

// The first step of a run that failed, kept by the engine while its later
// steps are skipped.
class PostSteps {
 public:
  // Records that `step` failed unless an earlier step already did.
  void Fail(PostStep step) {
    if (failed_ == PostStep::kNone) failed_ = step;
  }
  bool ok() const { return failed_ == PostStep::kNone; }
  PostStep failed() const { return failed_; }

 private:
  PostStep failed_ = PostStep::kNone;
};

}  // namespace tp

#endif  // TP_CASHBOOK_POSTING_STEPS_H_

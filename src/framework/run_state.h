// Run state: what the modules keep for one run, and the end of a run for a
// host that runs several runs in one process.
#ifndef TP_FRAMEWORK_RUN_STATE_H_
#define TP_FRAMEWORK_RUN_STATE_H_

namespace fw {

// Run state: what a module keeps for one run (values read once and kept,
// lookups, texts gathered for the run's report, switches a run sets). Each
// module that keeps any registers the routine that forgets it, once, when the
// program is loaded, through a namespace-scope object:
//   const fw::RunStateReset kForget(&ForgetRunState);
// The end of every run (tmain's, and end_of_run for a host that runs several
// runs in one process) calls every registered routine, after the onfinish
// routines, the end-of-run hooks and the exit routine, so that the next run
// of the process starts as a run of a fresh process would. A routine only
// forgets: the run's tables are closed by then.
using RunStateRoutine = void (*)();
class RunStateReset {
 public:
  explicit RunStateReset(RunStateRoutine routine);
  RunStateReset(const RunStateReset&) = delete;
  RunStateReset& operator=(const RunStateReset&) = delete;
};
// Calls every registered run-state routine, in registration order.
void reset_run_state();

// The end-of-run sequence of tmain for a host that does the work of several
// runs in one process without tmain (the tests, one company after another):
// the onfinish routines, the end-of-run hooks (the database layer's closes
// every table, rolling back an open transaction when `aborting`), the exit
// routine and the run-state routines. Returns the final exit status.
int end_of_run(int status, bool aborting);

}  // namespace fw

#endif  // TP_FRAMEWORK_RUN_STATE_H_

#include "framework/run_tables.h"

#include <algorithm>
#include <vector>

#include "framework/db.h"
#include "framework/program.h"
#include "framework/run_state.h"

namespace fw {

namespace {

std::vector<std::string>& kept() {
  static std::vector<std::string> paths;
  return paths;
}

// Runs after the database layer's own end-of-run hook (it is added on the
// first use within a run, after tmain connected the layer): the run's handles
// are closed and an aborted transaction is rolled back, so each removal is a
// transaction of its own. A table that an abort's rollback took away already
// is simply missing.
void drop_kept(bool) {
  std::vector<std::string> paths;
  paths.swap(kept());
  for (const std::string& path : paths) dbi_drop(path.c_str(), 0);
}

void forget_kept() { kept().clear(); }

const RunStateReset kForgetKept(&forget_kept);

}  // namespace

int run_work_table_reset(const std::string& path) {
  const int status = dbi_drop(path.c_str(), -1);
  if (status < 0) return status;
  add_end_of_run_hook(drop_kept);
  if (std::find(kept().begin(), kept().end(), path) == kept().end()) kept().push_back(path);
  return 0;
}

int run_work_tables_kept() { return static_cast<int>(kept().size()); }

}  // namespace fw

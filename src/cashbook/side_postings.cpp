#include "cashbook/side_postings.h"

#include <cstdio>
#include <string>

#include "framework/files.h"
#include "framework/report.h"

namespace tp {

namespace {

// Logs a file that holds lines as not posted, then deletes it.
void NotPosted(const char* file, const char* what) {
  if (file == nullptr || file[0] == '\0') return;
  bool lines = false;
  if (fw::TextFile f{fw::topen(file, "r")}) lines = std::fgetc(f.get()) != EOF;
  if (lines) {
    const std::string text = std::string(what) + " posting file " + file +
                             " not posted (the posting is not built yet)";
    fw::printlog(text.c_str(), nullptr);
  }
  fw::tremove(file);
}

}  // namespace

int jc_post_file(const char* file) {
  NotPosted(file, "Job-costing");
  return 0;
}

const char* vl_post_returned_cash(const char*, const char*, const char*, const char*, double,
                                  const char*, const char*, const char*, const char*) {
  return nullptr;
}

int vl_posting_run(const char*, const char*, const char*) { return 0; }

int vl_post(const char*, const char*, const char*) { return 0; }

}  // namespace tp

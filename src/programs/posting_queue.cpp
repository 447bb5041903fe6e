#include "programs/posting_queue.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "framework/db.h"
#include "framework/globals.h"
#include "framework/sleep.h"
#include "table/catalogue.h"

namespace tp {

namespace {

constexpr int kProgramWidth = 8;
constexpr int kReferenceWidth = 28;
// How long a claim waits for the row this run queued while another run
// holds it: tries a tenth of a second apart, 30 seconds in all, as long as
// the posting engines wait for a locked row.
constexpr int kOwnRowTries = 300;
constexpr int kOwnRowWaitMs = 100;

std::string Trimmed(const char* text, int width) {
  std::string s(text, strnlen(text, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

PostingQueue::PostingQueue(const std::string& directory, const char* program)
    : path_(directory + "ifpostq.t"), program_(program) {
  // The process and a clock reading: two runs at the same time never share
  // a tag.
  const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  char tag[32];
  std::snprintf(tag, sizeof tag, "%06d%06lld", static_cast<int>(getpid() % 1000000),
                micros % 1000000);
  tag_ = tag;
}

PostingQueue::~PostingQueue() {
  // Closing it ends the watch on handle_ with the object that holds it.
  if (handle_ >= 0) fw::dbi_close(handle_);
}

int PostingQueue::table() {
  if (handle_ >= 0) return handle_;
  const int h = fw::dbi_open(path_.c_str(), fw::kOpenUpdate);
  if (h < 0) return -1;
  // Kept open for the rest of the run: a close of every table (the engines
  // close them all) sets handle_ back to -1, and the next call opens it
  // again. A handle that cannot be watched is closed after its call.
  handle_ = h;
  watched_ = handle_watch_close(&handle_, nullptr);
  return h;
}

void PostingQueue::done_with(int h) {
  if (!watched_ && h >= 0) {
    fw::dbi_close(h);
    handle_ = -1;
  }
  *fw::Geterrcode() = 0;
}

bool PostingQueue::open() {
  if (fw::dbi_exists(path_.c_str()) == 1) return true;
  // Two runs may create it at once: the second finds it made.
  return fw::dbi_create(path_.c_str(), 0, kPostingQueueRowLength, -1, 1, 0,
                        kPostingQueueRowLength, 0, 0) >= 0 ||
         fw::dbi_exists(path_.c_str()) == 1;
}

bool PostingQueue::add(const std::string& reference) {
  if (queued_by_this_run(reference)) return true;
  const int h = table();
  if (h < 0) return false;
  char row[kPostingQueueRowLength + 1];
  std::snprintf(row, sizeof row, "%-8.8s%-28.28s%-12.12s", program_.c_str(), reference.c_str(),
                tag_.c_str());
  const bool written = fw::dbi_write(h, row, kPostingQueueRowLength, 0) != 0 ||
                       *fw::Geterrcode() == fw::kStatusDuplicate;
  done_with(h);
  if (written) added_.push_back(reference);
  return written;
}

std::vector<std::string> PostingQueue::list() {
  std::vector<std::string> references;
  const int h = table();
  if (h < 0) return references;
  char key[kPostingQueueRowLength + 8];
  std::snprintf(key, sizeof key, "%-8.8s", program_.c_str());
  char row[kPostingQueueRowLength + 1] = {};
  fw::dbi_read(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
  while (fw::dbi_read(h, fw::kReadNext, key, 1, 0, row, kPostingQueueRowLength)) {
    if (Trimmed(row, kProgramWidth) != program_) break;
    std::string reference = Trimmed(row + kProgramWidth, kReferenceWidth);
    if (references.empty() || references.back() != reference) {
      references.push_back(std::move(reference));
    }
  }
  done_with(h);
  return references;
}

bool PostingQueue::queued_by_this_run(const std::string& reference) const {
  return std::find(added_.begin(), added_.end(), reference) != added_.end();
}

namespace {

// The rows of `reference` (whole rows, the keys) in key order.
std::vector<std::string> RowsOf(int h, const std::string& program, const std::string& reference) {
  char prefix[kProgramWidth + kReferenceWidth + 1];
  std::snprintf(prefix, sizeof prefix, "%-8.8s%-28.28s", program.c_str(), reference.c_str());
  char key[kPostingQueueRowLength + 8];
  char row[kPostingQueueRowLength + 1] = {};
  std::vector<std::string> rows;
  std::snprintf(key, sizeof key, "%s", prefix);
  fw::dbi_read(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
  while (fw::dbi_read(h, fw::kReadNext, key, 1, 0, row, kPostingQueueRowLength) &&
         std::memcmp(row, prefix, kProgramWidth + kReferenceWidth) == 0) {
    rows.emplace_back(row, kPostingQueueRowLength);
  }
  return rows;
}

}  // namespace

bool PostingQueue::claim(const std::string& reference, bool* own_held) {
  bool own = false;
  bool held = claim_once(reference, &own);
  for (int tries = 0; own && tries < kOwnRowTries; ++tries) {
    fw::dbi_commitx();
    fw::sleep_ms(kOwnRowWaitMs);
    fw::dbi_beginx();
    held = claim_once(reference, &own);
  }
  if (own_held != nullptr) *own_held = own;
  return held;
}

bool PostingQueue::claim_once(const std::string& reference, bool* own_held) {
  *own_held = false;
  const int h = table();
  if (h < 0) return false;
  bool held = false;
  char own[kPostingQueueRowLength + 1];
  std::snprintf(own, sizeof own, "%-8.8s%-28.28s%-12.12s", program_.c_str(), reference.c_str(),
                tag_.c_str());
  char key[kPostingQueueRowLength + 8];
  char row[kPostingQueueRowLength + 1] = {};
  claimed_.clear();
  for (const std::string& r : RowsOf(h, program_, reference)) {
    std::snprintf(key, sizeof key, "%s", r.c_str());
    if (fw::dbi_read(h, fw::kReadDirect, key, 1, 1, row, kPostingQueueRowLength)) {
      claimed_.push_back(r);
    } else if (*fw::Geterrcode() == fw::kStatusRowLocked) {
      held = true;
      if (r == own) *own_held = true;
    }
  }
  // The locks are the transaction's, whether the handle stays open or not.
  done_with(h);
  return held;
}

void PostingQueue::remove_claimed() {
  const int h = table();
  if (h < 0) return;
  char key[kPostingQueueRowLength + 8];
  char row[kPostingQueueRowLength + 1] = {};
  for (const std::string& r : claimed_) {
    std::snprintf(key, sizeof key, "%s", r.c_str());
    if (fw::dbi_read(h, fw::kReadDirect, key, 1, 1, row, kPostingQueueRowLength)) {
      fw::dbi_erase(h);
    }
    const std::string reference = Trimmed(r.c_str() + kProgramWidth, kReferenceWidth);
    added_.erase(std::remove(added_.begin(), added_.end(), reference), added_.end());
  }
  claimed_.clear();
  done_with(h);
}

void PostingQueue::remove(const std::string& reference) {
  const int h = table();
  if (h < 0) return;
  const std::vector<std::string> rows = RowsOf(h, program_, reference);
  char key[kPostingQueueRowLength + 8];
  char row[kPostingQueueRowLength + 1] = {};
  // Each row is locked by its own key, so that no row beyond the
  // reference's is ever held.
  for (const std::string& r : rows) {
    std::snprintf(key, sizeof key, "%s", r.c_str());
    if (fw::dbi_read(h, fw::kReadDirect, key, 1, 1, row, kPostingQueueRowLength)) {
      fw::dbi_erase(h);
    }
  }
  done_with(h);
  added_.erase(std::remove(added_.begin(), added_.end(), reference), added_.end());
}

void PostingQueue::remove_own(const std::string& reference) {
  if (!queued_by_this_run(reference)) {
    remove(reference);
    return;
  }
  const int h = table();
  if (h < 0) return;
  char key[kPostingQueueRowLength + 8];
  std::snprintf(key, sizeof key, "%-8.8s%-28.28s%-12.12s", program_.c_str(), reference.c_str(),
                tag_.c_str());
  // The row is this run's: its removal is sent ahead of its answer, without
  // a read first (on PostgreSQL it goes with the caller's next statement,
  // its commit, and one that fails fails that commit); elsewhere it is read
  // with lock and erased, and a row another run holds is left.
  fw::dbi_defer_writes(h, 1);
  fw::dbi_erase_key(h, key);
  fw::dbi_defer_writes(h, 0);
  done_with(h);
  added_.erase(std::remove(added_.begin(), added_.end(), reference), added_.end());
}

}  // namespace tp

/*
 * Keeps sorted runs of records in one unnamed temporary file and merges them on reading. Write
 * appends a run; Rewind gives each run a cursor with a loaded block and builds a heap of runs,
 * whose front is the record that Peek shows and Pop passes. A write ends a reading in progress, so
 * Rewind must come before reading again.
 */
#include "foundation/spill_runs.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>

namespace tp {

namespace {
constexpr size_t kWriteBuffer = 64 * 1024;
// A reading's blocks: at most kBlockBytes per run, and all runs' blocks
// together within kReadBudget (a block is never less than one record).
constexpr long kBlockBytes = 64 * 1024;
constexpr long kReadBudget = 1024 * 1024;
}  // namespace

// The file is closed here, before the members go, because stdio may use write_buffer_ until then.
SpillRuns::~SpillRuns() {
  if (file_ != nullptr) std::fclose(file_);
}

bool SpillRuns::Write(const std::vector<const char*>& records) {
  if (unusable_) return false;
  if (file_ == nullptr) {
    file_ = std::tmpfile();
    // Runs are written in large pieces: a bigger buffer than stdio's own
    // means far fewer writes.
    if (file_ != nullptr) {
      write_buffer_.resize(kWriteBuffer);
      std::setvbuf(file_, write_buffer_.data(), _IOFBF, write_buffer_.size());
    }
  }
  // The seek matters after Clear, which resets the record count but leaves the stream's position
  // where it was.
  if (file_ == nullptr || std::fseek(file_, records_ * record_size_, SEEK_SET) != 0) {
    unusable_ = true;
    return false;
  }
  const size_t size = static_cast<size_t>(record_size_);
  for (const char* record : records) {
    if (std::fwrite(record, size, 1, file_) != 1) {
      unusable_ = true;
      return false;
    }
  }
  // Load reads through the file descriptor, past stdio's buffer, so the records must have reached
  // the file by now.
  if (std::fflush(file_) != 0) {
    unusable_ = true;
    return false;
  }
  const long count = static_cast<long>(records.size());
  runs_.push_back({records_, count});
  records_ += count;
  heap_.clear();  // a reading does not survive a write
  return true;
}

void SpillRuns::Clear() {
  runs_.clear();
  cursors_.clear();
  heap_.clear();
  records_ = 0;
  if (file_ != nullptr && ftruncate(fileno(file_), 0) != 0) unusable_ = true;
}

int SpillRuns::Load(size_t r) {
  Cursor& cursor = cursors_[r];
  if (cursor.at + 1 < cursor.held) {
    ++cursor.at;
    return 1;
  }
  // With nothing held, the run has no current record until the block below is loaded.
  cursor.at = cursor.held = 0;
  if (cursor.next >= cursor.end) return 0;
  const long count = std::min(block_records_, cursor.end - cursor.next);
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(record_size_);
  if (cursor.block.size() < bytes) cursor.block.resize(bytes);
  const ssize_t got = pread(fileno(file_), cursor.block.data(), bytes,
                            static_cast<off_t>(cursor.next) * record_size_);
  if (got != static_cast<ssize_t>(bytes)) return -1;
  cursor.next += count;
  cursor.held = static_cast<size_t>(count);
  return 1;
}

// Heap functions put the greatest element in front, so "comes after" as the order brings the least
// there. Of equal records the lower run number goes first.
bool SpillRuns::After(size_t a, size_t b) const {
  const char* ra = Current(a);
  const char* rb = Current(b);
  if (less_(rb, ra)) return true;
  if (less_(ra, rb)) return false;
  return a > b;
}

bool SpillRuns::Rewind() {
  cursors_.assign(runs_.size(), Cursor{});
  heap_.clear();
  // Up to 16 runs get 64 KB each; 32 runs get 32 KB, which is 163 records of 200 bytes.
  const long per_run = runs_.empty() ? kBlockBytes
                                     : std::min(kBlockBytes, kReadBudget / static_cast<long>(runs_.size()));
  block_records_ = std::max(1L, per_run / record_size_);
  for (size_t r = 0; r < runs_.size(); ++r) {
    cursors_[r].next = runs_[r].first;
    cursors_[r].end = runs_[r].first + runs_[r].count;
    const int loaded = Load(r);
    if (loaded < 0) {
      heap_.clear();
      return false;
    }
    if (loaded > 0) heap_.push_back(r);
  }
  const auto after = [this](size_t a, size_t b) { return After(a, b); };
  std::make_heap(heap_.begin(), heap_.end(), after);
  return true;
}

bool SpillRuns::Pop() {
  if (heap_.empty()) return true;
  const auto after = [this](size_t a, size_t b) { return After(a, b); };
  // The run leaves the heap before Load moves its cursor, since the comparisons read the current
  // records.
  std::pop_heap(heap_.begin(), heap_.end(), after);
  const size_t r = heap_.back();
  const int loaded = Load(r);
  if (loaded < 0) {
    heap_.clear();
    return false;
  }
  if (loaded > 0) {
    std::push_heap(heap_.begin(), heap_.end(), after);
  } else {
    heap_.pop_back();
  }
  return true;
}

}  // namespace tp

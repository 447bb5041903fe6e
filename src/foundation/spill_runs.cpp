#include "foundation/spill_runs.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>

namespace tp {

SpillRuns::~SpillRuns() {
  if (file_ != nullptr) std::fclose(file_);
}

bool SpillRuns::Write(const std::vector<const char*>& records) {
  if (unusable_) return false;
  if (file_ == nullptr) file_ = std::tmpfile();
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
  if (cursor.next >= cursor.end) return 0;
  const ssize_t got = pread(fileno(file_), cursor.record.data(), cursor.record.size(),
                            static_cast<off_t>(cursor.next) * record_size_);
  if (got != record_size_) return -1;
  ++cursor.next;
  return 1;
}

bool SpillRuns::After(size_t a, size_t b) const {
  const char* ra = cursors_[a].record.data();
  const char* rb = cursors_[b].record.data();
  if (less_(rb, ra)) return true;
  if (less_(ra, rb)) return false;
  return a > b;
}

bool SpillRuns::Rewind() {
  cursors_.assign(runs_.size(), Cursor{});
  heap_.clear();
  for (size_t r = 0; r < runs_.size(); ++r) {
    cursors_[r].next = runs_[r].first;
    cursors_[r].end = runs_[r].first + runs_[r].count;
    cursors_[r].record.resize(static_cast<size_t>(record_size_));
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

// Sorted runs of fixed-size records in a temporary file: the part of a list
// that does not stay in memory. The owner sorts a batch of records and
// writes it as one run; reading merges every run into one stream in the
// owner's order, equal records in the order of their runs. The file has no
// name (the system removes it when it is closed or the process ends, however
// it ends) and is of this process alone, so it takes part in no
// transaction and leaves nothing behind.
#ifndef TP_FOUNDATION_SPILL_RUNS_H_
#define TP_FOUNDATION_SPILL_RUNS_H_

#include <cstdio>
#include <vector>

namespace tp {

class SpillRuns {
 public:
  // The order of records: a before b.
  using Less = bool (*)(const char* a, const char* b);

  SpillRuns(int record_size, Less less) : record_size_(record_size), less_(less) {}
  ~SpillRuns();
  SpillRuns(const SpillRuns&) = delete;
  SpillRuns& operator=(const SpillRuns&) = delete;

  // Writes `records` (each record_size bytes, in the owner's order) as a new
  // run. False when the file cannot be made or written: the run is not
  // kept, and every later write fails too.
  bool Write(const std::vector<const char*>& records);
  // False once the file could not be made or written.
  bool usable() const { return !unusable_; }
  // Whether a run has been written since the file was made or last emptied.
  bool empty() const { return runs_.empty(); }
  // Forgets every run and gives the file's space back.
  void Clear();

  // Starts a reading at the least record of all runs. False when the file
  // cannot be read.
  bool Rewind();
  // The reading's current record (the least not yet passed), or null at the
  // end. Valid until the next Pop, Rewind or Write.
  const char* Peek() const { return heap_.empty() ? nullptr : Current(heap_.front()); }
  // Passes the current record. False when the file cannot be read.
  bool Pop();

 private:
  struct Run {
    long first = 0, count = 0;  // record numbers in the file
  };
  // A run's records are read a block at a time: one read of the file
  // serves many records.
  struct Cursor {
    long next = 0, end = 0;  // records of the run not yet loaded
    std::vector<char> block;  // records loaded, `at` the current one of `held`
    size_t at = 0, held = 0;
  };
  // Moves run `r` to its next record, loading the next block when the
  // current one is used up: 1 moved, 0 at its end, -1 error.
  int Load(size_t r);
  const char* Current(size_t r) const {
    return cursors_[r].block.data() + cursors_[r].at * static_cast<size_t>(record_size_);
  }
  // Whether run a's current record comes after run b's (the heap's order).
  bool After(size_t a, size_t b) const;

  int record_size_;
  Less less_;
  std::FILE* file_ = nullptr;
  std::vector<char> write_buffer_;  // the file's stdio buffer, while it is open
  bool unusable_ = false;
  long records_ = 0;  // records in the file
  std::vector<Run> runs_;
  std::vector<Cursor> cursors_;
  std::vector<size_t> heap_;  // runs with a current record, least at the front
  long block_records_ = 1;    // records per block, set by Rewind
};

}  // namespace tp

#endif  // TP_FOUNDATION_SPILL_RUNS_H_

// Reruns and runs at the same time of the file imports.
//
// A run claims each input file before it reads it (fw::dbi_claim on the
// file's path): a second run of any import finds the file taken and leaves it
// to the first, also when the first is killed before it lets go (the claim
// dies with its process).
//
// What a run committed of a file is kept in "ifprogress.m" (one row per
// program and file name: the byte offset up to which every document of the
// file was decided, and a hash of the file's bytes up to there). The row is
// written inside the commit group's transaction, with the documents it
// counts, so it never says more or less than what was committed. A run that
// opens a file whose row matches the file's first bytes starts reading after
// them; a file whose bytes differ (another file under the same name) is read
// whole. The row goes once the file has moved to the done directory; a file
// that could not be moved keeps it, and the next run reads nothing of it
// again.
#ifndef TP_PROGRAMS_IMPORT_PROGRESS_H_
#define TP_PROGRAMS_IMPORT_PROGRESS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tp {

// Row of "ifprogress.m".
namespace ifprogress {
inline constexpr int kRowLength = 112;
inline constexpr int kProgram = 0;      // 8, blank-padded
inline constexpr int kFileName = 8;     // 80, blank-padded
inline constexpr int kCommitted = 88;   // double: byte offset
inline constexpr int kHash = 96;        // 16 hex digits
inline constexpr int kProgramWidth = 8;
inline constexpr int kFileNameWidth = 80;
}  // namespace ifprogress

// FNV-1a (64 bits) of `size` bytes, continuing from `hash`.
uint64_t progress_hash(uint64_t hash, const char* bytes, size_t size);
inline constexpr uint64_t kProgressHashStart = 14695981039346656037ULL;

class ImportProgress {
 public:
  // `program`: the program code ("plcshif"), at most 8 characters.
  explicit ImportProgress(const char* program);
  ~ImportProgress();
  ImportProgress(const ImportProgress&) = delete;
  ImportProgress& operator=(const ImportProgress&) = delete;

  // Claims the input file at `path` for this run, until release(): a file
  // stays claimed until it has moved to the done directory. False when
  // another run holds it.
  bool claim(const std::string& path);
  // Lets go of every file this run claimed.
  void release();

  // Begins reading file `name` (a bare name, the row's file name) at `path`,
  // open as `in` at its start. When the row of an earlier run matches the
  // file's first bytes, `in` is placed after them and their count is
  // returned; otherwise 0 (the file is read whole). A name longer than the
  // row's field is read whole and never recorded.
  long begin_file(const std::string& name, const std::string& path, FILE* in);
  // Every document of the current file up to byte `offset` is decided: the
  // next record() writes it. Nothing happens without a current file.
  void decided(long offset);
  // The current file was read to its end (`offset`: its size); it stays to
  // be written by the next record(), and is no longer current.
  void end_file(long offset);
  // Writes the rows of the files whose decided offset moved since the last
  // record(), inside the caller's transaction (the commit group's, before
  // its commit). False when a row could not be written.
  bool record();
  // Sends the rows' writes of record() ahead of their answers (fw::
  // dbi_defer_writes), for a caller that commits right after record(): on
  // PostgreSQL they go with the commit, and one that fails fails it. There
  // a row is replaced without being read first (removed by its key and
  // written anew: the same row, under a new row id).
  void send_ahead(bool on) { send_ahead_ = on; }
  // Removes the row of file `name`, in a transaction of its own (after the
  // file moved to the done directory).
  void forget(const std::string& name);
  // The row of file `name`: the committed offset and hash; false when none.
  bool row_of(const std::string& name, long* offset, uint64_t* hash);

 private:
  struct Entry {
    std::string name;
    long offset = 0;
    uint64_t hash = kProgressHashStart;
    bool dirty = false;
  };
  // Hashes the current file on to `offset`; false when the file ends first.
  bool hash_to(long offset);
  int table();
  void close_table();
  bool write_row(const Entry& entry);
  // Whether rows sent ahead are replaced without a read (PostgreSQL): on
  // SQLite the read is answered from the layer's read cache and a rewrite
  // leaves the key's index alone.
  bool replaces_unread();

  std::string program_;
  std::vector<std::string> claimed_;
  int handle_ = -1;
  bool send_ahead_ = false;  // see send_ahead()
  int replaces_unread_ = -1;  // not yet asked
  // The current file (reading goes on) and its hashing reader.
  bool current_ = false;
  Entry file_;
  FILE* hash_in_ = nullptr;
  long hashed_ = 0;
  uint64_t hash_ = kProgressHashStart;
  // Files read to their end whose rows are not written yet.
  std::vector<Entry> finished_;
};

}  // namespace tp

#endif  // TP_PROGRAMS_IMPORT_PROGRESS_H_

// The posting queue of the imports that post: what a run asked to post has
// accepted and not yet seen posted.
//
// An import commits its documents first and posts them afterwards in a
// transaction of the posting engine's own, so a run can end (killed, a row
// held by another run, a failing posting) between the two. The queue makes
// that gap harmless: the run writes one queue row per posting reference (a
// batch, a coded document, a journal) in the same transaction as the
// documents it names, and removes it only once the reference holds no
// unposted document. The next run of the same program with post posts every
// reference still queued before its own, and says so in its run log.
//
// The queue is a table "ifpostq.t" in the ledger's directory, created when
// missing, one row of 48 bytes: program code (8, blank-padded), reference
// (28, blank-padded) and a tag of the run that wrote it (12), the whole row
// the key. The run tag keeps two runs that queue the same reference at once
// from ever meeting on one key (a unique-key insert would wait for the other
// run's commit).
//
// A run posts a reference inside a transaction of its own that first locks
// the reference's queue rows (claim), then runs the engine (whose own
// transaction nests in it) and removes the rows once nothing of the
// reference is unposted: posting and dequeuing commit together, and a
// reference whose rows another run holds is being posted by that run.
#ifndef TP_PROGRAMS_POSTING_QUEUE_H_
#define TP_PROGRAMS_POSTING_QUEUE_H_

#include <string>
#include <vector>

namespace tp {

inline constexpr int kPostingQueueRowLength = 48;

class PostingQueue {
 public:
  // `directory`: the ledger's directory (ends with its separator); `program`:
  // the program code ("plinvif").
  PostingQueue(const std::string& directory, const char* program);
  ~PostingQueue();
  PostingQueue(const PostingQueue&) = delete;
  PostingQueue& operator=(const PostingQueue&) = delete;

  // Creates the queue table when missing. REQUIRES: no transaction open
  // (the table may have to be created). False when there is no queue.
  bool open();
  // Queues `reference` for this run, inside the caller's transaction. A
  // reference this run queued already is not written again. False when the
  // row could not be written.
  bool add(const std::string& reference);
  // The references queued by any run of the program, each once, in key
  // order (trailing blanks removed).
  std::vector<std::string> list();
  // True when this run queued `reference`.
  bool queued_by_this_run(const std::string& reference) const;
  // Locks every row of `reference` that no other run holds, each by its own
  // key. REQUIRES: a transaction open, begun by the caller at the outermost
  // level (the locks last until it ends). Returns true when another run
  // holds one of them: that run is posting the reference now, and everything
  // of it committed before it looked.
  //
  // The row this run queued is never left to another run: documents this
  // run committed after that run looked are not in its posting. So while
  // another run holds it, the claim ends the transaction (letting go of
  // every row it took), waits a moment and tries again in a new one, for a
  // bounded time; by then the other run has removed the rows it posted, or
  // let them go. *own_held (when given) is true only when the row was still
  // held when the wait ran out: this run's documents of the reference then
  // stay queued. On SQLite a row is "held" while another program writes at
  // all (its write lock is the row lock), so the wait covers that too.
  bool claim(const std::string& reference, bool* own_held = nullptr);
  // Removes the rows the last claim locked (rows queued since then are
  // another run's to remove).
  void remove_claimed();
  // Removes every row of `reference` that no other run holds locked.
  void remove(const std::string& reference);
  // Removes the row this run queued for `reference`, found by its own key,
  // unless another run holds it locked; a reference this run did not queue
  // is removed as remove() does. For a caller whose references no other
  // run can queue while this run's row is there (a document this run
  // created): a row of another run that named it all the same is left to
  // the next run, which removes it once it finds the reference posted.
  // The removal of this run's row is sent ahead of its answer
  // (fw::dbi_erase_key through a handle marked by fw::dbi_defer_writes): on
  // PostgreSQL inside the caller's transaction it goes with the caller's
  // next statement without a read first, waits for a row another run holds
  // instead of leaving it (a caller holding the reference's name lock meets
  // none), and fails the commit if it fails.
  void remove_own(const std::string& reference);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string program_;
  std::string tag_;
  std::vector<std::string> added_;
  std::vector<std::string> claimed_;  // keys the last claim locked
  int handle_ = -1;                   // the queue table, open for updates
  bool watched_ = false;              // handle_ goes back to -1 when closed

  // The queue table's handle, opened on first use; -1 when it cannot be
  // opened.
  int table();
  // Ends a call's use of handle `h` (closes it unless it is kept open) and
  // clears the error cell.
  void done_with(int h);

  // One try of claim(): locks what it can; *own_held tells whether the row
  // this run queued is held by another run.
  bool claim_once(const std::string& reference, bool* own_held);
};

}  // namespace tp

#endif  // TP_PROGRAMS_POSTING_QUEUE_H_

// The print spooler: spool jobs on a paper type, written as plain text files
// in the company's spool directory (named as spool_new_file names them).
// A job takes text (sp_write), line ends (printblk) and page ends (printpg)
// in the order they are given; a page end writes a form feed before the next
// page's first line, so a job never ends with an empty page.
#ifndef TP_FRAMEWORK_SPOOLER_H_
#define TP_FRAMEWORK_SPOOLER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace fw {

// The spooler's control block of a job. The caller keeps it, sp_init fills
// it, sp_close takes it back.
struct SpoolBlock {
  char reserved = 0;
  uint8_t flags = 0;         // bit 0: the job is complete
  int16_t closing = 0;       // 1 once the caller is closing the job
  int16_t page_length = 0;   // lines per page
  char spare[58] = {};
};
static_assert(offsetof(SpoolBlock, flags) == 1 && offsetof(SpoolBlock, closing) == 2 &&
              offsetof(SpoolBlock, page_length) == 4);

// The spool queue's table name ("spool.q" in a multi-company set-up, else
// "spoolq.m"), the spool directory, and the queue's path.
const char* Get_spoolq();
const char* Get_spooldd();
const char* Get_sqfname();

// Opens a spool job for `module` on paper type `paper` with `title` (the
// queue is the one Get_spoolq names). Returns a handle above 0, or 0 when the
// job cannot be created.
int sp_open(const char* queue, const char* module, const char* paper, const char* title);
// Fills the control block of a job. Returns 0, or -1 for an unknown handle.
int sp_init(int handle, SpoolBlock* block);
// Writes text onto the current line of the job.
int sp_write(int handle, const char* text);
// Writes `n` line ends (`code` and `formmap` are accepted and unused).
int printblk(int handle, int n, int code, int formmap);
// Ends the current page: the next line written starts a new page.
int printpg(int handle);
// The top and the bottom of a job: kept with the job (title and company
// name), nothing is written into its pages.
int prtop(int handle, const char* title, const char* company);
int prbottom(int handle);
// The job's spool file name (no directory); empty for an unknown handle.
std::string sp_getname(int handle);
// The job's spool file path; empty for an unknown handle.
std::string sp_path(int handle);
// Whether a job is deferred (never here: 0), and the deferral, which copies
// the spool name into `name` (at least 64 bytes) and hands the job to the
// queue: its spool file is complete and the handle is no longer valid.
// Returns 0, or -1 for an unknown handle.
int sp_isdeferred(int handle);
int sp_defer(int handle, char* name);
// The queue manager's window for a job handed over with sp_defer (`name`),
// opened from module/application. The queue here is the spool directory,
// where the job's file already is: there is nothing more to choose, so it
// returns 0 at once.
int winspoolsub(int mode, int option, int flag, const char* name, int deferred,
                const char* module, const char* application);
// Closes the job. Returns 0, or -1 for an unknown handle.
int sp_close(int handle, SpoolBlock* block);
// Wakes the spooler to print the queue: spool files are complete when they
// are closed, so there is nothing to wake; returns 0.
int awakensp(int flag, const char* queue, int wait);

}  // namespace fw

#endif  // TP_FRAMEWORK_SPOOLER_H_

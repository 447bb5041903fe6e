/*
 * Keeps the open print jobs in g_jobs, keyed by handle, each with the file spool_new_file gave it.
 * Output passes through page_start, which writes a form feed owed from an earlier page end.
 * Closing or deferring a job removes its entry, and from then on its handle is treated as unknown.
 */
#include "framework/spooler.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "framework/report.h"
#include "framework/user.h"

namespace fw {

namespace {

struct Job {
  FILE* file = nullptr;
  std::string path;
  std::string title;
  std::string company;
  bool page_pending = false;  // a page ended: a form feed comes before more output
};

std::map<int, Job> g_jobs;
int g_next = 1;
// Shared by Get_spooldd and Get_sqfname: a call to either replaces the text the other returned.
std::string g_text;

// The pointer stays valid while other jobs come and go, since map entries do not move, but not
// after this job is erased.
Job* job(int handle) {
  auto it = g_jobs.find(handle);
  return it == g_jobs.end() ? nullptr : &it->second;
}

void page_start(Job* j) {
  if (j->page_pending) {
    std::fputc('\f', j->file);
    j->page_pending = false;
  }
}

}  // namespace

const char* Get_spoolq() { return Get_multico() ? "spool.q" : "spoolq.m"; }

const char* Get_spooldd() {
  g_text = spool_dir();
  return g_text.c_str();
}

const char* Get_sqfname() {
  g_text = spool_dir() + "/" + Get_spoolq();
  return g_text.c_str();
}

int sp_open(const char* queue, const char* module, const char* paper, const char* title) {
  (void)queue;
  (void)paper;
  Job j;
  j.file = spool_new_file(module, &j.path);
  if (!j.file) return 0;
  j.title = title ? title : "";
  // Numbers are not reused after a close, so an old handle cannot reach a newer job.
  int handle = g_next++;
  g_jobs[handle] = std::move(j);
  return handle;
}

int sp_init(int handle, SpoolBlock* block) {
  if (!job(handle)) return -1;
  if (block) *block = SpoolBlock{};
  return 0;
}

int sp_write(int handle, const char* text) {
  Job* j = job(handle);
  if (!j || !text) return -1;
  // Empty text does not start the new page, so the form feed stays owed.
  if (*text) page_start(j);
  std::fputs(text, j->file);
  return 0;
}

int printblk(int handle, int n, int, int) {
  Job* j = job(handle);
  if (!j) return -1;
  if (n > 0) page_start(j);
  for (int i = 0; i < n; ++i) std::fputc('\n', j->file);
  return 0;
}

int printpg(int handle) {
  Job* j = job(handle);
  if (!j) return -1;
  // A flag, not a count: two page ends in a row give one form feed.
  j->page_pending = true;
  return 0;
}

int prtop(int handle, const char* title, const char* company) {
  Job* j = job(handle);
  if (!j) return -1;
  j->title = title ? title : "";
  j->company = company ? company : "";
  return 0;
}

int prbottom(int handle) { return job(handle) ? 0 : -1; }

std::string sp_getname(int handle) {
  Job* j = job(handle);
  return j ? std::filesystem::path(j->path).filename().string() : std::string();
}

std::string sp_path(int handle) {
  Job* j = job(handle);
  return j ? j->path : std::string();
}

int sp_isdeferred(int) { return 0; }

int sp_defer(int handle, char* name) {
  // Fetched first, because sp_close erases the job that holds the path.
  std::string n = sp_getname(handle);
  if (name) std::snprintf(name, 64, "%s", n.c_str());
  if (n.empty()) return -1;
  return sp_close(handle, nullptr);
}

int winspoolsub(int, int, int, const char*, int, const char*, const char*) { return 0; }

int sp_close(int handle, SpoolBlock* block) {
  Job* j = job(handle);
  if (!j) return -1;
  if (block) block->flags |= 1;
  std::fclose(j->file);
  g_jobs.erase(handle);
  return 0;
}

int awakensp(int, const char*, int) { return 0; }

}  // namespace fw

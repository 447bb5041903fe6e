#include "programs/import_progress.h"

#include <cinttypes>
#include <cstring>

#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/settings.h"

namespace tp {

namespace {

constexpr const char* kProgressTable = "ifprogress.m";

// The row's key: program and file name, blank-padded.
std::string ProgressKey(const std::string& program, const std::string& name) {
  char key[ifprogress::kProgramWidth + ifprogress::kFileNameWidth + 1];
  std::snprintf(key, sizeof key, "%-8.8s%-80.80s", program.c_str(), name.c_str());
  return key;
}

}  // namespace

uint64_t progress_hash(uint64_t hash, const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 1099511628211ULL;
  }
  return hash;
}

ImportProgress::ImportProgress(const char* program) : program_(program ? program : "") {}

ImportProgress::~ImportProgress() {
  if (hash_in_ != nullptr) fw::tclose(hash_in_);
  close_table();
  release();
}

bool ImportProgress::claim(const std::string& path) {
  if (fw::dbi_claim(path.c_str()) < 0) return false;
  claimed_.push_back(path);
  return true;
}

void ImportProgress::release() {
  const int saved = *fw::Geterrcode();
  for (const std::string& path : claimed_) fw::dbi_unclaim(path.c_str());
  *fw::Geterrcode() = saved;
  claimed_.clear();
}

int ImportProgress::table() {
  if (handle_ < 0) handle_ = fw::dbi_open(kProgressTable, fw::kOpenUpdate);
  return handle_;
}

void ImportProgress::close_table() {
  if (handle_ >= 0) fw::dbi_close(handle_);
  handle_ = -1;
}

bool ImportProgress::row_of(const std::string& name, long* offset, uint64_t* hash) {
  const int h = table();
  if (h < 0) return false;
  std::string key = ProgressKey(program_, name);
  char row[ifprogress::kRowLength + 1] = {};
  const bool found =
      fw::dbi_read(h, fw::kReadDirect, key.data(), 1, 0, row, ifprogress::kRowLength) != 0;
  close_table();
  *fw::Geterrcode() = 0;
  if (!found) return false;
  double committed = 0;
  std::memcpy(&committed, row + ifprogress::kCommitted, sizeof committed);
  *offset = static_cast<long>(committed);
  const std::string digits(row + ifprogress::kHash, 16);
  *hash = std::strtoull(digits.c_str(), nullptr, 16);
  return true;
}

long ImportProgress::begin_file(const std::string& name, const std::string& path, FILE* in) {
  if (hash_in_ != nullptr) fw::tclose(hash_in_);
  hash_in_ = nullptr;
  current_ = false;
  file_ = Entry();
  if (name.size() > static_cast<size_t>(ifprogress::kFileNameWidth)) return 0;
  hash_in_ = fw::topen(path.c_str(), "rb");
  if (hash_in_ == nullptr) return 0;
  current_ = true;
  file_.name = name;
  hashed_ = 0;
  hash_ = kProgressHashStart;
  long offset = 0;
  uint64_t hash = 0;
  if (!row_of(name, &offset, &hash) || offset <= 0) return 0;
  if (hash_to(offset) && hash_ == hash && std::fseek(in, offset, SEEK_SET) == 0) {
    file_.offset = offset;
    file_.hash = hash;
    return offset;
  }
  // Another file under the name: read whole, hashed again from its start.
  std::rewind(hash_in_);
  hashed_ = 0;
  hash_ = kProgressHashStart;
  return 0;
}

bool ImportProgress::hash_to(long offset) {
  char buffer[8192];
  while (hashed_ < offset) {
    const long want = offset - hashed_;
    const size_t n = std::fread(buffer, 1,
                                want < static_cast<long>(sizeof buffer) ? static_cast<size_t>(want)
                                                                        : sizeof buffer,
                                hash_in_);
    if (n == 0) return false;
    hash_ = progress_hash(hash_, buffer, n);
    hashed_ += static_cast<long>(n);
  }
  return true;
}

void ImportProgress::decided(long offset) {
  if (!current_ || offset <= file_.offset) return;
  if (!hash_to(offset)) return;  // the file was cut meanwhile: nothing more is vouched for
  file_.offset = offset;
  file_.hash = hash_;
  file_.dirty = true;
}

void ImportProgress::end_file(long offset) {
  if (!current_) return;
  decided(offset);
  if (file_.dirty) finished_.push_back(file_);
  current_ = false;
  if (hash_in_ != nullptr) fw::tclose(hash_in_);
  hash_in_ = nullptr;
}

bool ImportProgress::write_row(const Entry& entry) {
  const int h = table();
  if (h < 0) return false;
  std::string key = ProgressKey(program_, entry.name);
  char row[ifprogress::kRowLength] = {};
  std::memcpy(row, key.data(), key.size());
  const double committed = static_cast<double>(entry.offset);
  std::memcpy(row + ifprogress::kCommitted, &committed, sizeof committed);
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016" PRIx64, entry.hash);
  std::memcpy(row + ifprogress::kHash, digits, 16);
  fw::dbi_defer_writes(h, send_ahead_ ? 1 : 0);
  bool written;
  if (send_ahead_ && replaces_unread()) {
    // Replaced without a read first: the run holds the file (its claim), so
    // no other run writes its row, and the removal by key (of no row for the
    // file's first group) and the insert both go with the commit; one that
    // fails fails the commit.
    char wide[ifprogress::kRowLength + 1] = {};
    std::memcpy(wide, key.data(), key.size());
    written = fw::dbi_erase_key(h, wide) != 0 || *fw::Geterrcode() == fw::kStatusMissing;
    written = written && fw::dbi_write(h, row, ifprogress::kRowLength) != 0;
  } else {
    char old[ifprogress::kRowLength + 1];
    written = fw::dbi_read(h, fw::kReadDirect, key.data(), 1, 1, old, ifprogress::kRowLength)
                  ? fw::dbi_rewrt(h, row, ifprogress::kRowLength) != 0
                  : fw::dbi_write(h, row, ifprogress::kRowLength) != 0;
  }
  const int status = *fw::Geterrcode();
  fw::dbi_defer_writes(h, 0);
  *fw::Geterrcode() = status;
  return written;
}

bool ImportProgress::replaces_unread() {
  if (replaces_unread_ < 0) {
    const std::string engine = fw::company_engine();
    replaces_unread_ = !engine.empty() && engine != "sqlite" ? 1 : 0;
  }
  return replaces_unread_ == 1;
}

bool ImportProgress::record() {
  std::vector<Entry> entries;
  entries.swap(finished_);
  if (current_ && file_.dirty) entries.push_back(file_);
  file_.dirty = false;
  bool ok = true;
  for (const Entry& entry : entries) ok = ok && write_row(entry);
  close_table();
  return ok;
}

void ImportProgress::forget(const std::string& name) {
  if (name.size() > static_cast<size_t>(ifprogress::kFileNameWidth)) return;
  const int saved = *fw::Geterrcode();
  const int h = table();
  if (h >= 0) {
    std::string key = ProgressKey(program_, name);
    char row[ifprogress::kRowLength + 1];
    fw::dbi_beginx();
    // The row must go: left behind, it would pass a later file of the same
    // name and bytes over as already read. A read with lock does not wait
    // for another run's write transaction on SQLite; the name lock does
    // (there it begins the write transaction, at most the busy timeout).
    fw::dbi_lock_name("ifprogress");
    if (fw::dbi_read(h, fw::kReadDirect, key.data(), 1, 1, row, ifprogress::kRowLength)) {
      fw::dbi_erase(h);
    }
    fw::dbi_commitx();
    close_table();
  }
  *fw::Geterrcode() = saved;
}

}  // namespace tp

#include "framework/browse_db.h"

#include <cstring>
#include <string>
#include <vector>

#include "framework/db.h"
#include "framework/db_internal.h"
#include "framework/globals.h"

namespace fw {

namespace {

// Key buffers handed to dbi_read: keys are at most 120 bytes in the layer above,
// the rest is room for the terminator.
constexpr int kKeyBuffer = 256;

class DbBrowseSource : public BrowseSource {
 public:
  DbBrowseSource(int handle, int keyno, int keylen, int rowlen)
      : handle_(handle), keyno_(keyno), keylen_(keylen), rowlen_(rowlen) {}

  bool seek(const std::string& key) override {
    int saved = *Geterrcode();
    std::vector<char> k(kKeyBuffer + 1, '\0');
    std::memcpy(k.data(), key.data(), std::min<size_t>(key.size(), kKeyBuffer));
    std::vector<char> r(rowlen_ > 0 ? rowlen_ : 1, '\0');
    bool ok = dbi_read(handle_, kReadDirect, k.data(), keyno_, 0, r.data(), rowlen_) == 1;
    // A row the handle's filter leaves out is not among the browsed rows:
    // the browse goes on to the next row that is.
    if (ok && dbi::CurrentRowFiltered(handle_)) ok = false;
    if (ok) {
      set(k, r);
    } else {
      // Not found: the handle stands in the gap before the next greater key.
      ok = read(kReadNext);
      if (!ok && has_) restore();
    }
    *Geterrcode() = saved;
    return ok;
  }

  bool first() override { return move(kReadFirst); }
  bool last() override { return move(kReadLast); }
  bool next() override { return move(kReadNext); }
  bool previous() override { return move(kReadPrevious); }
  std::string key() const override { return key_; }
  std::string row() const override { return row_; }

 private:
  bool move(int mode) {
    int saved = *Geterrcode();
    bool ok = read(mode);
    if (!ok && has_) restore();
    *Geterrcode() = saved;
    return ok;
  }

  bool read(int mode) {
    std::vector<char> k(kKeyBuffer + 1, '\0');
    std::memcpy(k.data(), key_.data(), std::min<size_t>(key_.size(), kKeyBuffer));
    std::vector<char> r(rowlen_ > 0 ? rowlen_ : 1, '\0');
    if (dbi_read(handle_, mode, k.data(), keyno_, 0, r.data(), rowlen_) != 1) return false;
    set(k, r);
    return true;
  }

  void set(const std::vector<char>& k, const std::vector<char>& r) {
    size_t n = strnlen(k.data(), keylen_ > 0 ? keylen_ : kKeyBuffer);
    key_.assign(k.data(), n);
    row_.assign(r.data(), rowlen_ > 0 ? rowlen_ : 0);
    has_ = true;
  }

  // Puts the handle back on the current row after a failed move: a direct
  // read of its key, then on through rows of an equal key to the same bytes.
  void restore() {
    std::string want_key = key_, want_row = row_;
    std::vector<char> k(kKeyBuffer + 1, '\0');
    std::memcpy(k.data(), want_key.data(), std::min<size_t>(want_key.size(), kKeyBuffer));
    std::vector<char> r(rowlen_ > 0 ? rowlen_ : 1, '\0');
    if (dbi_read(handle_, kReadDirect, k.data(), keyno_, 0, r.data(), rowlen_) == 1) {
      set(k, r);
      while (row_ != want_row && key_ == want_key && read(kReadNext)) {
      }
    }
    key_ = want_key;
    row_ = want_row;
  }

  int handle_;
  int keyno_;
  int keylen_;
  int rowlen_;
  std::string key_;
  std::string row_;
  bool has_ = false;
};

}  // namespace

std::unique_ptr<BrowseSource> make_db_browse_source(int handle, int keyno, int keylen, int rowlen) {
  if (handle < 0 || rowlen <= 0) return nullptr;
  return std::make_unique<DbBrowseSource>(handle, keyno > 0 ? keyno : 1, keylen, rowlen);
}

void use_db_browse_source() { set_browse_source_factory(make_db_browse_source); }

}  // namespace fw

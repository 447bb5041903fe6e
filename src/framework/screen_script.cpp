// The scripted driver: entries from a keys file, every screen to a transcript.
// The file formats are described in screen_driver.h.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/program.h"
#include "framework/screen_driver.h"

namespace fw {

namespace {

struct Entry {
  bool is_key = false;
  int key = 0;
  std::string text;
  int line = 0;  // line of the keys file
};

// A line written as a key name: "<", one or more letters and digits, ">".
bool looks_like_key(const std::string& line) {
  if (line.size() < 3 || line.front() != '<' || line.back() != '>') return false;
  for (size_t i = 1; i + 1 < line.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(line[i]))) return false;
  }
  return true;
}

// The entries of the keys file; a line that names no key the driver knows
// ends the program (nothing has been typed yet).
std::vector<Entry> read_entries(const std::string& path) {
  std::vector<Entry> entries;
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "tallyport: cannot read the keys file %s\n", path.c_str());
    return entries;
  }
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    Entry e;
    e.line = lineno;
    if (!line.empty() && line[0] == '\\') {
      e.text = line.substr(1);
    } else if (int key = key_from_token(line)) {
      e.is_key = true;
      e.key = key;
    } else if (looks_like_key(line)) {
      // A misspelt key name would otherwise be typed into a field as text.
      aborterr(("the keys file " + path + ", line " + std::to_string(lineno) +
                ": unknown key " + line + " (a text that begins with '<' is written \\" + line +
                ")")
                   .c_str());
    } else {
      e.text = line;
    }
    entries.push_back(e);
  }
  return entries;
}

class ScriptDriver : public ScreenDriver {
 public:
  ScriptDriver(const std::string& keys_path, const std::string& transcript_path)
      : entries_(read_entries(keys_path)), out_(transcript_path, std::ios::trunc) {
    if (!out_) {
      std::fprintf(stderr, "tallyport: cannot write the transcript %s\n", transcript_path.c_str());
    }
  }

  InputEvent read(const ScreenImage& image, const InputRequest& request) override {
    write_screen(image, "--- screen " + std::to_string(++screens_) +
                            (request.location.empty() ? "" : " (" + request.location + ")"));
    out_ << "--- " << request.what << "\n";
    InputEvent ev;
    if (next_ >= entries_.size()) {
      ev.exhausted = true;
      ev.key = kKeyAbandon;
      out_ << "< (no entries left: F1)\n";
      out_.flush();
      return ev;
    }
    const Entry& e = entries_[next_++];
    if (e.is_key) {
      ev.key = e.key;
      out_ << "< " << key_token(e.key) << "\n";
    } else {
      ev.typed = true;
      ev.text = e.text;
      ev.key = kKeyReturn;
      if (request.kind == InputRequest::kPassword) {
        out_ << "< (hidden)\n";
      } else {
        out_ << "< " << e.text << "\n";
      }
    }
    out_.flush();
    return ev;
  }

  // The transcript holds the screens that ask for input and the last one.
  void show(const ScreenImage&) override {}
  bool shows_between_inputs() const override { return false; }

  void note(const std::string& text) override {
    out_ << "! " << text << "\n";
    out_.flush();
  }

  void bell() override {
    out_ << "(bell)\n";
    out_.flush();
  }

  void finish(const ScreenImage& image) override {
    write_screen(image, "--- final screen");
    for (const std::string& line : image.closing) out_ << line << "\n";
    if (next_ < entries_.size()) {
      out_ << "--- " << entries_.size() - next_ << " entries not used, from line "
           << entries_[next_].line << "\n";
    }
    out_.flush();
  }

 private:
  void write_screen(const ScreenImage& image, const std::string& heading) {
    out_ << heading << "\n";
    for (const std::string& l : image.lines) {
      size_t end = l.find_last_not_of(' ');
      out_ << "|" << (end == std::string::npos ? "" : l.substr(0, end + 1)) << "\n";
    }
  }

  std::vector<Entry> entries_;
  size_t next_ = 0;
  std::ofstream out_;
  int screens_ = 0;
};

}  // namespace

std::unique_ptr<ScreenDriver> make_script_driver(const std::string& keys_path,
                                                 const std::string& transcript_path) {
  return std::make_unique<ScriptDriver>(keys_path, transcript_path);
}

}  // namespace fw

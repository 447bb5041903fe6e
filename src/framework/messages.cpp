/*
 * Finds message texts by id and fills in their arguments. setapp chooses the application whose
 * catalogue find_text tries before the common one; each catalogue is loaded on first use and kept.
 * fmsg and chgetmsg gather their variadic texts with collect, then go through message_text, which
 * calls substitute. The application context, its saved stack, the catalogues and the fmsg buffers
 * are shared by the whole process.
 */
#include "framework/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "framework/settings.h"

namespace fw {

namespace {

struct AppContext {
  std::string ledger;
  std::string application;
};

AppContext g_app;
std::vector<AppContext> g_saved;
// Catalogues by relative file name ("common", "pl/invoice_interface").
std::map<std::string, std::map<std::string, std::string>> g_catalogues;

constexpr int kRotatingBuffers = 16;
constexpr int kBufferSize = 1024;
char g_buffers[kRotatingBuffers][kBufferSize];
int g_next_buffer = 0;

// Loads "id = text" lines; a text may use \n for a line break.
const std::map<std::string, std::string>& catalogue(const std::string& name) {
  auto it = g_catalogues.find(name);
  if (it != g_catalogues.end()) return it->second;
  // A file that cannot be opened gives an empty map, which is kept as well, so a file added later
  // is not seen until reset_messages.
  std::map<std::string, std::string> m;
  std::ifstream in(home_dir() + "/resources/messages/" + name + ".msg");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    // The first '=' splits the line and later ones belong to the text: "a = b=c" gives id "a" and
    // text "b=c".
    size_t eq = line.find('=', b);
    if (eq == std::string::npos) continue;
    size_t e = eq;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
    std::string id = line.substr(b, e - b);
    size_t v = eq + 1;
    // Drops a single blank after '=', so further blanks can indent the text.
    if (v < line.size() && line[v] == ' ') ++v;
    std::string text;
    for (size_t i = v; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
        text += '\n';
        ++i;
      } else {
        text += line[i];
      }
    }
    // When an id is repeated in the file, its last line wins.
    m[id] = text;
  }
  // Map entries do not move when others are added, so references and the pointers from find_text
  // hold until reset_messages clears the map.
  return g_catalogues.emplace(name, std::move(m)).first->second;
}

// One printf conversion of one value, however long the result.
template <typename T>
std::string format_one(const std::string& spec, T value) {
  // The first call only measures. The second may write size + 1 bytes, its NUL falling on the
  // string's own terminator.
  int n = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, spec.c_str(), value);
  return out;
}

// Substitutes the arguments, in order, for the conversions of `text`. Every
// argument is a text: %s takes it as it stands (width and precision apply),
// integer conversions take its number, floating ones its value.
std::string substitute(const std::string& text, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ #0123456789.*l", text[j])) ++j;
    // A '%' with no conversion letter after it, as in "up 100%", is copied as it stands and ends
    // the text.
    if (j >= text.size()) {
      out += text.substr(i);
      break;
    }
    std::string spec = text.substr(i, j - i);
    // The 'l' is removed here and added back for integers, since strtol yields a long: "%5d" and
    // "%5ld" both become "%5ld". A '*' goes too, because no separate width argument is passed to
    // snprintf.
    spec.erase(std::remove(spec.begin(), spec.end(), 'l'), spec.end());
    spec.erase(std::remove(spec.begin(), spec.end(), '*'), spec.end());
    char conv = text[j];
    // Missing arguments count as empty texts, so %d prints 0 and %s nothing; surplus arguments are
    // ignored.
    std::string arg = next < args.size() ? args[next++] : std::string();
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        out += format_one(spec + "l" + conv, std::strtol(arg.c_str(), nullptr, 10));
        break;
      case 'c':
        out += format_one(spec + "c", arg.empty() ? ' ' : arg[0]);
        break;
      case 'f':
      case 'e':
      case 'g':
      case 'E':
      case 'G':
        out += format_one(spec + conv, std::strtod(arg.c_str(), nullptr));
        break;
      default:
        // An unlisted conversion letter is treated as %s and also uses up an argument.
        out += format_one(spec + "s", arg.c_str());
        break;
    }
    i = j;
  }
  return out;
}

// Reads until a null pointer, so every variadic message call must end its arguments with nullptr,
// and each argument must be a C string, not a number.
std::vector<std::string> collect(va_list ap) {
  std::vector<std::string> args;
  while (const char* a = va_arg(ap, const char*)) args.emplace_back(a);
  return args;
}

}  // namespace

void setapp(const char* ledger, const char* application, int) {
  g_app.ledger = ledger ? ledger : "";
  g_app.application = application ? application : "";
}

void saveapp() { g_saved.push_back(g_app); }

// Undoes the latest saveapp, so pairs may nest; with nothing saved the current context stays.
void restapp() {
  if (g_saved.empty()) return;
  g_app = g_saved.back();
  g_saved.pop_back();
}

// The pointer leads into the current context, so copy the text before setapp, restapp or
// reset_messages changes it.
const char* Get_module() { return g_app.ledger.c_str(); }
const char* Get_application() { return g_app.application.c_str(); }

namespace {

// The catalogue text of `id`: the current application's, else the common one;
// null when neither has it.
const std::string* find_text(const std::string& id) {
  // The application's catalogue is tried only when both ledger and application are set.
  if (!g_app.ledger.empty() && !g_app.application.empty()) {
    auto& app = catalogue(g_app.ledger + "/" + g_app.application);
    if (auto it = app.find(id); it != app.end()) return &it->second;
  }
  auto& common = catalogue("common");
  if (auto it = common.find(id); it != common.end()) return &it->second;
  return nullptr;
}

}  // namespace

std::string message_text(const std::string& id, const std::vector<std::string>& args) {
  const std::string* text = find_text(id);
  // An unknown id is returned as the message itself, and its arguments are dropped.
  if (!text) return id;
  return substitute(*text, args);
}

bool message_known(const char* id) { return id && find_text(id) != nullptr; }

// Gives the text without substitution. Unknown ids and empty texts both come back empty;
// message_known tells them apart.
std::string message_raw(const char* id) {
  const auto* text = id ? find_text(id) : nullptr;
  return text ? std::string(*text) : std::string();
}

const char* fmsg(const char* id, ...) {
  va_list ap;
  va_start(ap, id);
  std::vector<std::string> args = collect(ap);
  va_end(ap);
  // The buffers are used in turn, so a result survives the next 15 calls and is overwritten by the
  // 16th. Texts are cut at 1023 characters.
  char* buf = g_buffers[g_next_buffer];
  g_next_buffer = (g_next_buffer + 1) % kRotatingBuffers;
  std::snprintf(buf, kBufferSize, "%s", message_text(id ? id : "", args).c_str());
  return buf;
}

char* chgetmsg(char* buf, int size, const char* id, ...) {
  va_list ap;
  va_start(ap, id);
  std::vector<std::string> args = collect(ap);
  va_end(ap);
  // A size of zero or less leaves `buf` untouched; otherwise the text is cut to fit with its NUL.
  if (size > 0) std::snprintf(buf, size, "%s", message_text(id ? id : "", args).c_str());
  return buf;
}

// Also empties the saved contexts, so a later restapp without a new saveapp does nothing.
void reset_messages() {
  g_catalogues.clear();
  g_saved.clear();
  g_app = AppContext{};
}

}  // namespace fw

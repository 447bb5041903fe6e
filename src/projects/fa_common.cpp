/*
 * Reads and pads the fixed-width fields of rows, switches the message application for a scope, and
 * reads sales-order lines with the template numbers linked to them. OrderLines walks opdet.m and
 * OrderLineTemplates walks opdettp.m, both collecting rows for as long as the start of the row
 * matches a blank-padded prefix. Each opens its table for the one call and closes it on return, so
 * a caller holds no handle. An empty list can mean that the table did not open or that nothing
 * matched.
 */
#include "projects/fa_common.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "extensions/fx_layout.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/text.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace fa_detail {

// Copied bytewise, because an offset within a row need not be aligned for an int.
int GetI(const char* row, int offset) {
  int v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

void PutI(char* row, int offset, int value) { std::memcpy(row + offset, &value, sizeof value); }

// Cuts first, then fills: "AB12" at width 10 gives AB12 and six blanks, so the result has exactly
// `width` characters.
std::string Pad(const std::string& text, int width) {
  std::string s = text.substr(0, static_cast<size_t>(width));
  s.resize(static_cast<size_t>(width), ' ');
  return s;
}

char Lower(const char* row, int offset) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(row[offset])));
}

size_t XSize(int table) {
  const FxDefinitionData* definition = fx_definition_data(table);
  return definition != nullptr ? static_cast<size_t>(fx_x_size(*definition)) : 0;
}

int XOffset(int table, const char* name, int fallback) {
  const int at = fx_x_offset(table, name);
  return at >= 0 ? at : fallback;
}

FaApp::FaApp(const char* ledger, const char* application) {
  // The caller's application is saved before it is replaced; the destructor puts back what was
  // saved here.
  fw::saveapp();
  fw::setapp(ledger, application);
}

FaApp::~FaApp() { fw::restapp(); }

std::string TemplateKey(const char* number) {
  char key[16];
  std::snprintf(key, sizeof key, "%-8.8s", number != nullptr ? number : "");
  return key;
}

std::string FaDir(const char* directory) {
  if (directory != nullptr && fw::clplen(directory) > 0) return directory;
  return syskey_val("FAFILESDD", "00");
}

namespace {

constexpr int kOpdetTable = 45;
constexpr int kOpdetFaTable = 633;  // opdetfa.m
constexpr int kOpdetLength = 899;
constexpr int kLineKey = 14;

// A table of the order directory opened by path for reading; closed on
// scope exit.
class OrderTable {
 public:
  explicit OrderTable(const char* name) {
    const std::string path = fw::evalpath(syskey_val("OPFILESDD", "00"), name);
    handle_ = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  }
  ~OrderTable() {
    if (handle_ >= 0) fw::dbi_close(handle_);
  }
  OrderTable(const OrderTable&) = delete;
  OrderTable& operator=(const OrderTable&) = delete;
  int get() const { return handle_; }

 private:
  int handle_ = -1;
};

std::string XText(const std::vector<char>& x, const char* column, int fallback) {
  const int at = XOffset(kOpdetTable, column, fallback);
  // Both characters must lie within the record: offset 275 needs at least 277 bytes. A shorter or
  // absent record gives an empty text.
  if (at < 0 || static_cast<size_t>(at + 2) > x.size()) return "";
  return Field(x.data(), at, 2);
}

}  // namespace

std::string OrderLine::Key() const { return Pad(Field(row.data(), 0, kLineKey), kLineKey); }
std::string OrderLine::Attached() const { return XText(x, "templates_attached", 275); }
std::string OrderLine::TemplateType() const { return XText(x, "template_type", 277); }

std::vector<OrderLine> OrderLines(const char* order, const char* line) {
  std::vector<OrderLine> lines;
  OrderTable lines_table("opdet.m");
  if (lines_table.get() < 0) return lines;
  // `order` wins when both are given. The width matters, as the loop compares exactly this many
  // characters.
  const std::string prefix =
      order != nullptr ? Pad(order, 10) : Pad(line != nullptr ? line : "", kLineKey);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  // One line is read by its key; an order's lines from the position before
  // its first.
  if (order != nullptr) ARead(lines_table.get(), fw::kReadDirect, key, 1, 0, nullptr, 0);
  for (;;) {
    OrderLine l;
    l.row.assign(kOpdetLength + 16, '\0');
    l.x.assign(XSize(kOpdetTable) + 16, '\0');
    file_select_ext(kOpdetTable, kOpdetFaTable, 0);
    if (readx(kOpdetTable, lines_table.get(), order != nullptr ? 'N' : 'D', 1, key, 0,
              l.row.data(), l.x.data(), 0, kOpdetLength, 0) < 1) {
      break;
    }
    // Reading on by key runs past the order's last line, so the first row with another prefix ends
    // the list.
    if (std::strncmp(l.row.data(), prefix.c_str(), prefix.size()) != 0) break;
    lines.push_back(std::move(l));
    if (order == nullptr) break;
  }
  return lines;
}

std::vector<std::string> OrderLineTemplates(const std::string& line) {
  std::vector<std::string> numbers;
  OrderTable links("opdettp.m");
  if (links.get() < 0) return numbers;
  const std::string prefix = Pad(line, kLineKey);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  // The result is not tested, because this read only sets the position that the next reads start
  // from.
  ARead(links.get(), fw::kReadDirect, key, 1, 0, nullptr, 0);
  char link[64];
  for (;;) {
    std::memset(link, 0, sizeof link);
    if (ARead(links.get(), fw::kReadNext, key, 1, 0, link, 24) < 0) break;
    if (std::strncmp(link, prefix.c_str(), kLineKey) != 0) break;
    // The template number follows the 14-character line key and is padded to 8, the width
    // NextLinked compares.
    numbers.push_back(Pad(Field(link, kLineKey, 8), 8));
  }
  return numbers;
}

}  // namespace fa_detail
}  // namespace tp

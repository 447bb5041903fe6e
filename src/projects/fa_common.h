// Helpers the fixed-asset units share: fixed-width fields of rows, the
// application context of the fixed-asset messages, the extension record of
// a table. Not part of any public surface.
#ifndef TP_PROJECTS_FA_COMMON_H_
#define TP_PROJECTS_FA_COMMON_H_

#include <string>
#include <vector>

#include "table/row_fields.h"

namespace tp {
namespace fa_detail {

using rowf::Field;
using rowf::GetD;
using rowf::PutD;
using rowf::PutT;
int GetI(const char* row, int offset);
void PutI(char* row, int offset, int value);
// "%-<w>.<w>s" of `text`.
std::string Pad(const std::string& text, int width);
// Lower-case first character of a field ('\0' when empty).
char Lower(const char* row, int offset);
// The extension record size of `table` (0 without a definition).
size_t XSize(int table);
// The offset of extension column `name` of `table`, `fallback` when the
// definition lacks it.
int XOffset(int table, const char* name, int fallback);

// Sets the application "fa" / "fa_integration" for its lifetime and puts
// the caller's back afterwards.
class FaApp {
 public:
  FaApp(const char* ledger = "fa", const char* application = "fa_integration");
  ~FaApp();
  FaApp(const FaApp&) = delete;
  FaApp& operator=(const FaApp&) = delete;
};

// The template number as its key "%-8.8s".
std::string TemplateKey(const char* number);
// The FAFILESDD directory when `directory` is blank, else `directory`.
std::string FaDir(const char* directory);

// A sales-order line (opdet.m) with its extension record, whose columns
// `templates_attached` and `template_type` name the line's fixed-asset
// templates.
struct OrderLine {
  std::vector<char> row;
  std::vector<char> x;
  std::string Key() const;          // the line key: order number 10, line 4
  std::string Attached() const;     // `templates_attached`
  std::string TemplateType() const; // `template_type`
};
// The order lines whose first 10 characters are `order` (all of them), or
// the one line `line` (14 characters, when `order` is null), in key order.
std::vector<OrderLine> OrderLines(const char* order, const char* line);
// The template numbers ("%-8.8s") linked to order line `line` (its first 14
// characters) in opdettp.m, in key order.
std::vector<std::string> OrderLineTemplates(const std::string& line);

}  // namespace fa_detail
}  // namespace tp

#endif  // TP_PROJECTS_FA_COMMON_H_

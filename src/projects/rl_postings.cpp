#include "projects/rl_postings.h"

#include <string>

#include "framework/files.h"

namespace tp {

namespace {

void Field(FILE* file, const char* text, int width) {
  std::fprintf(file, "%-*.*s", width, width, text);
}

}  // namespace

void rl_posting_line_write(FILE* file, const RlPostingRecord* r) {
  if (file == nullptr || r == nullptr) return;
  Field(file, r->project, 20);
  Field(file, r->expense, 20);
  Field(file, r->res_period, 5);
  Field(file, r->period, 4);
  Field(file, r->calendar, 10);
  Field(file, r->res_type, 10);
  Field(file, r->resource, 10);
  Field(file, r->unit, 10);
  Field(file, r->text1, 10);
  Field(file, r->flag, 1);
  Field(file, r->reference1, 16);
  Field(file, r->nl_code, 16);
  for (const char* line : r->narrative) Field(file, line, 40);
  Field(file, r->text2, 10);
  Field(file, r->reference2, 16);
  Field(file, r->text3, 10);
  Field(file, r->journal_ref, 11);
  Field(file, r->line_desc, 10);
  std::fprintf(file, "%6d%20.6f%20.6f%20.5f%c%c\n", r->date, r->quantity, r->amount, r->value,
               r->flag1 ? r->flag1 : ' ', r->flag2 ? r->flag2 : ' ');
}

// Stand-in: the resource ledger's import is not built yet. The file is
// consumed as the import would consume it, so that nothing is left behind.
int rl_postings_import(const char* file) {
  if (file != nullptr && *file != '\0') fw::tremove(file);
  return -1;
}

}  // namespace tp

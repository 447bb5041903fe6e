#include "cashbook/project_postings.h"

#include "framework/files.h"
#include "framework/report.h"

namespace tp {

void pr_write_posting(FILE* file, const PrPostingRecord* r) {
  if (file == nullptr || r == nullptr) return;
  std::fprintf(file,
               "%-20.20s%-20.20s%-4.4s%-10.10s%-16.16s%-10.10s%-10.10s%-10.10s%-40.40s%-20.20s"
               "%-2.2s%-10.10s%-10.10s%-10.10s%-8.8s%-10.10s%-10.10s%20.6f%20.6f%20.5f%c%c"
               "%-3.3s%-8.8s%-20.20s%-40.40s%-30.30s%-9.9s%-9.9s%20.6f%-10.10s\n",
               r->project, r->expense, r->period, r->group, r->nl_code, r->reference,
               r->second_ref, r->account, r->description, r->line_desc, r->source, r->anal1,
               r->anal2, r->anal3, r->date, r->code, r->unit, r->quantity, r->rate, r->amount,
               r->flag1 ? r->flag1 : ' ', r->flag2 ? r->flag2 : ' ', r->doc_kind, r->doc_field,
               r->order1, r->order2, r->text_key, r->pb_code1, r->pb_code2, r->quantity2,
               r->last_code);
}

// Stand-in: the project ledger postings are not built yet.
int project_postings(const char* file) {
  if (file != nullptr) {
    fw::printlog("Project postings: not posted (the project ledger postings are not built yet)",
                 nullptr);
    fw::tremove(file);
  }
  return -1;
}

}  // namespace tp

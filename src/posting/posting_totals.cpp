#include "posting/posting_totals.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/features.h"

namespace tp {

namespace {

std::string Text(const char* record, int offset, int width) {
  std::string s(record + offset, strnlen(record + offset, static_cast<size_t>(width)));
  return s;
}
void PutText(char* record, int offset, int width, const std::string& value) {
  std::snprintf(record + offset, static_cast<size_t>(width), "%s", value.c_str());
}
double GetDouble(const char* record, int offset) {
  double v;
  std::memcpy(&v, record + offset, sizeof v);
  return v;
}
void PutDouble(char* record, int offset, double v) { std::memcpy(record + offset, &v, sizeof v); }
std::string Rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void sumcurr_create(llist* list) {
  list->record_size = sumcurr::kRecordSize;
  list->key0_rule = 'U';
  list->key_count = 1;
  list->key_offset[0] = 0;
  list->key_length[0] = sumcurr::kKeyLength;
  ll_create(list);
}

void sumcurr_add(llist* list, const SumcurrEntry& e) {
  std::vector<char> record(sumcurr::kRecordSize, '\0');
  std::snprintf(record.data(), sumcurr::kKeyLength + 1, "%1.1s%-4.4s%-2.2s%-3.3s%-16.16s%-10.10s%-8.8s",
                e.type.c_str(), e.year.c_str(), e.period.c_str(), e.currency.c_str(),
                e.code.c_str(), e.reference.c_str(), e.party.c_str());
  const bool da0659 = using_da0659() != 0;
  std::vector<char> found(sumcurr::kRecordSize, '\0');
  std::vector<char> key(record.begin(), record.begin() + sumcurr::kKeyLength + 1);
  if (ll_read(list, 'D', 0, key.data(), found.data())) {
    PutDouble(found.data(), sumcurr::kValue, GetDouble(found.data(), sumcurr::kValue) + e.value);
    PutDouble(found.data(), sumcurr::kTrans, GetDouble(found.data(), sumcurr::kTrans) + e.trans);
    PutDouble(found.data(), sumcurr::kRate, da0659 ? 0 : e.rate);
    PutText(found.data(), sumcurr::kOperator, 2, da0659 ? "" : e.rate_op);
    ll_rewrite(list, found.data());
    return;
  }
  if (intphase_check()) PutText(record.data(), sumcurr::kPostingDate, 9, e.posting_date);
  PutText(record.data(), sumcurr::kDate, 11, e.date);
  PutDouble(record.data(), sumcurr::kValue, e.value);
  PutDouble(record.data(), sumcurr::kTrans, e.trans);
  PutDouble(record.data(), sumcurr::kRate, da0659 ? 0 : e.rate);
  PutText(record.data(), sumcurr::kOperator, 2, da0659 ? "" : e.rate_op);
  PutText(record.data(), sumcurr::kAnalysisA, 11, e.anal_a);
  PutText(record.data(), sumcurr::kAnalysisB, 11, e.anal_b);
  PutText(record.data(), sumcurr::kAnalysisC, 11, e.anal_c);
  ll_write(list, record.data());
}

bool sumcurr_next(llist* list, bool* first, SumcurrEntry* e, const char* control_mode) {
  std::vector<char> record(sumcurr::kRecordSize, '\0');
  const char mode = *first ? 'F' : 'N';
  if (!ll_read_k0(list, mode, record.data())) return false;
  *first = false;
  const char* r = record.data();
  *e = SumcurrEntry{};
  e->type = std::string(r, 1);
  e->year = Rtrim(std::string(r + 1, 4));
  e->period = Rtrim(std::string(r + 5, 2));
  e->currency = Rtrim(std::string(r + 7, 3));
  if (intphase_check()) {
    e->code = Rtrim(std::string(r + 10, 16));
    e->reference = Rtrim(std::string(r + 26, 10));
    e->party = Rtrim(std::string(r + 36, 8));
  }
  e->posting_date = Text(r, sumcurr::kPostingDate, 9);
  e->date = Text(r, sumcurr::kDate, 11);
  e->rate_op = Text(r, sumcurr::kOperator, 2);
  e->rate = GetDouble(r, sumcurr::kRate);
  e->value = -GetDouble(r, sumcurr::kValue);
  e->trans = -GetDouble(r, sumcurr::kTrans);
  if (std::strcmp(control_mode == nullptr ? "" : control_mode, "BATCH") != 0) {
    e->anal_a = Text(r, sumcurr::kAnalysisA, 11);
    e->anal_b = Text(r, sumcurr::kAnalysisB, 11);
    e->anal_c = Text(r, sumcurr::kAnalysisC, 11);
  }
  return true;
}

}  // namespace tp

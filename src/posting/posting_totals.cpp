#include "posting/posting_totals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "foundation/base_helpers.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/spill_runs.h"
#include "framework/program.h"

namespace tp {

namespace {

std::string Text(const char* record, int offset, int width) {
  std::string s(record + offset, strnlen(record + offset, static_cast<size_t>(width)));
  return s;
}
// At most width - 1 bytes of the value up to its first NUL, then a NUL.
void PutText(char* record, int offset, int width, const std::string& value) {
  const size_t n = std::min(std::strlen(value.c_str()), static_cast<size_t>(width) - 1);
  std::memcpy(record + offset, value.data(), n);
  record[offset + n] = '\0';
}
// One part of a record's key: at most `width` bytes of the value up to its
// first NUL, blank-padded to `width`. Returns the place after it.
char* PutKeyPart(char* at, const std::string& value, size_t width) {
  const size_t n = std::min(std::strlen(value.c_str()), width);
  std::memcpy(at, value.data(), n);
  std::memset(at + n, ' ', width - n);
  return at + width;
}
// The conversion of a record (DA0659), in the 135 bytes at kConversion:
// target (4), source (4), cross (4), the two decimals, the two rates and
// the two operators (2 each).
void PutRecordConversion(char* record, const cur_conv& c) {
  char* at = record + sumcurr::kConversion;
  std::memcpy(at, c.target, 4);
  std::memcpy(at + 4, c.source, 4);
  std::memcpy(at + 8, c.cross, 4);
  std::memcpy(at + 12, &c.target_dec, sizeof c.target_dec);
  std::memcpy(at + 16, &c.source_dec, sizeof c.source_dec);
  std::memcpy(at + 20, &c.rate1, sizeof c.rate1);
  std::memcpy(at + 28, &c.rate2, sizeof c.rate2);
  std::memcpy(at + 36, c.op1, 2);
  std::memcpy(at + 38, c.op2, 2);
}

cur_conv GetRecordConversion(const char* record) {
  cur_conv c{};
  const char* at = record + sumcurr::kConversion;
  std::memcpy(c.target, at, 4);
  std::memcpy(c.source, at + 4, 4);
  std::memcpy(c.cross, at + 8, 4);
  std::memcpy(&c.target_dec, at + 12, sizeof c.target_dec);
  std::memcpy(&c.source_dec, at + 16, sizeof c.source_dec);
  std::memcpy(&c.rate1, at + 20, sizeof c.rate1);
  std::memcpy(&c.rate2, at + 28, sizeof c.rate2);
  std::memcpy(c.op1, at + 36, 2);
  std::memcpy(c.op2, at + 38, 2);
  c.target[3] = c.source[3] = c.cross[3] = '\0';
  c.op1[1] = c.op2[1] = '\0';
  return c;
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

// A record's key as the list compares it: cut at the key length and at the
// first NUL.
std::string_view KeyOf(const char* record) {
  return {record, strnlen(record, sumcurr::kKeyLength)};
}
bool KeyBefore(const char* a, const char* b) { return text_collate(KeyOf(a), KeyOf(b)) < 0; }
bool SameKey(const char* a, const char* b) { return text_collate(KeyOf(a), KeyOf(b)) == 0; }

// Adds the later record `next` of the same key to `total`, as an entry
// added to an existing record: the amounts add up, the rate and operator
// are the later ones.
void Fold(char* total, const char* next) {
  PutDouble(total, sumcurr::kValue, GetDouble(total, sumcurr::kValue) + GetDouble(next, sumcurr::kValue));
  PutDouble(total, sumcurr::kTrans, GetDouble(total, sumcurr::kTrans) + GetDouble(next, sumcurr::kTrans));
  std::memcpy(total + sumcurr::kRate, next + sumcurr::kRate, sizeof(double));
  std::memcpy(total + sumcurr::kOperator, next + sumcurr::kOperator, 2);
}

void Define(llist* list, char rule) {
  list->record_size = sumcurr::kRecordSize;
  list->key0_rule = rule;
  list->key_count = 1;
  list->key_offset[0] = 0;
  list->key_length[0] = sumcurr::kKeyLength;
  ll_create(list);
}

}  // namespace

// The records that left memory, in sorted runs (the first run of summed
// records, the later ones of one record per entry), and the record in
// memory a reading has reached.
struct SumcurrSpill {
  SpillRuns runs{sumcurr::kRecordSize, &KeyBefore};
  bool memory_loaded = false;
  std::vector<char> memory_record = std::vector<char>(sumcurr::kRecordSize);
};

void SumcurrSpillDeleter::operator()(SumcurrSpill* spill) const { delete spill; }

namespace {

bool Spilled(const SumcurrList* list) { return list->spill != nullptr && !list->spill->runs.empty(); }

// Moves the records in memory to a new run; after the first run the list in
// memory keeps one record per entry. False (the records stay in memory)
// when the temporary file cannot be made or written.
bool Spill(SumcurrList* list) {
  if (list->spill == nullptr) list->spill.reset(new SumcurrSpill);
  if (!list->spill->runs.usable()) return false;
  std::vector<std::vector<char>> records;
  std::vector<char> record(sumcurr::kRecordSize);
  for (char mode = 'F'; ll_read_k0(&list->memory, mode, record.data()); mode = 'N') {
    records.push_back(record);
  }
  std::vector<const char*> run;
  for (const std::vector<char>& r : records) run.push_back(r.data());
  if (!list->spill->runs.Write(run)) return false;
  if (list->memory.key0_rule == 'U') {
    ll_close(&list->memory);
    Define(&list->memory, 'D');
  } else {
    ll_clear(&list->memory);
  }
  return true;
}

void Unreadable() { fw::aborterr("posting totals : work file unreadable"); }

// The next record of the reading in memory.
void NextInMemory(SumcurrList* list, char mode) {
  SumcurrSpill& spill = *list->spill;
  spill.memory_loaded = ll_read_k0(&list->memory, mode, spill.memory_record.data()) != 0;
}

// Reads into `record` the next record in key order from the runs and the
// list in memory, the entries of its key summed in the order they were
// added (the runs in the order they were written, then the memory). False
// at the end.
bool MergedNext(SumcurrList* list, bool start, char* record) {
  SumcurrSpill& spill = *list->spill;
  if (start) {
    if (!spill.runs.Rewind()) Unreadable();
    NextInMemory(list, 'F');
  }
  const char* stored = spill.runs.Peek();
  const bool from_memory =
      stored == nullptr || (spill.memory_loaded && KeyBefore(spill.memory_record.data(), stored));
  if (from_memory && !spill.memory_loaded) return false;
  if (from_memory) {
    std::memcpy(record, spill.memory_record.data(), sumcurr::kRecordSize);
    NextInMemory(list, 'N');
  } else {
    std::memcpy(record, stored, sumcurr::kRecordSize);
    if (!spill.runs.Pop()) Unreadable();
  }
  for (stored = spill.runs.Peek(); stored != nullptr && SameKey(stored, record); stored = spill.runs.Peek()) {
    Fold(record, stored);
    if (!spill.runs.Pop()) Unreadable();
  }
  while (spill.memory_loaded && SameKey(spill.memory_record.data(), record)) {
    Fold(record, spill.memory_record.data());
    NextInMemory(list, 'N');
  }
  return true;
}

}  // namespace

void sumcurr_create(SumcurrList* list) { Define(&list->memory, 'U'); }

void sumcurr_clear(SumcurrList* list) {
  if (list->spill != nullptr) list->spill->runs.Clear();
  if (list->memory.key0_rule == 'D') {
    ll_close(&list->memory);
    Define(&list->memory, 'U');
  } else {
    ll_clear(&list->memory);
  }
}

void sumcurr_close(SumcurrList* list) {
  list->spill.reset();
  ll_close(&list->memory);
}

void sumcurr_add(SumcurrList* list, const SumcurrEntry& e) {
  std::vector<char> record(sumcurr::kRecordSize, '\0');
  {
    // Type (1), year (4), period (2), currency (3), code (16), reference
    // (10) and party (8): 44 bytes, followed by the record's NUL.
    char* at = PutKeyPart(record.data(), e.type, 1);
    at = PutKeyPart(at, e.year, 4);
    at = PutKeyPart(at, e.period, 2);
    at = PutKeyPart(at, e.currency, 3);
    at = PutKeyPart(at, e.code, 16);
    at = PutKeyPart(at, e.reference, 10);
    PutKeyPart(at, e.party, 8);
  }
  const bool da0659 = using_da0659() != 0;
  if (!Spilled(list)) {
    std::vector<char> found(sumcurr::kRecordSize, '\0');
    if (ll_read(&list->memory, 'D', 0, record.data(), found.data())) {
      PutDouble(found.data(), sumcurr::kValue, GetDouble(found.data(), sumcurr::kValue) + e.value);
      PutDouble(found.data(), sumcurr::kTrans, GetDouble(found.data(), sumcurr::kTrans) + e.trans);
      PutDouble(found.data(), sumcurr::kRate, da0659 ? 0 : e.rate);
      PutText(found.data(), sumcurr::kOperator, 2, da0659 ? "" : e.rate_op);
      ll_rewrite(&list->memory, found.data());
      return;
    }
  }
  // A new record, or once runs have been written one more entry: a record
  // already in a run cannot be added to, so reading sums them.
  if (static_cast<size_t>(list->memory.record_count) >= list->memory_records) Spill(list);
  if (intphase_check()) PutText(record.data(), sumcurr::kPostingDate, 9, e.posting_date);
  PutText(record.data(), sumcurr::kDate, 11, e.date);
  PutDouble(record.data(), sumcurr::kValue, e.value);
  PutDouble(record.data(), sumcurr::kTrans, e.trans);
  PutDouble(record.data(), sumcurr::kRate, da0659 ? 0 : e.rate);
  PutText(record.data(), sumcurr::kOperator, 2, da0659 ? "" : e.rate_op);
  PutText(record.data(), sumcurr::kAnalysisA, 11, e.anal_a);
  PutText(record.data(), sumcurr::kAnalysisB, 11, e.anal_b);
  PutText(record.data(), sumcurr::kAnalysisC, 11, e.anal_c);
  if (da0659) PutRecordConversion(record.data(), e.conv);
  ll_write(&list->memory, record.data());
}

bool sumcurr_next(SumcurrList* list, bool* first, SumcurrEntry* e, const char* control_mode) {
  std::vector<char> record(sumcurr::kRecordSize, '\0');
  if (Spilled(list)) {
    if (!MergedNext(list, *first, record.data())) return false;
  } else if (!ll_read_k0(&list->memory, *first ? 'F' : 'N', record.data())) {
    return false;
  }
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
  if (using_da0659()) e->conv = GetRecordConversion(r);
  if (std::strcmp(control_mode == nullptr ? "" : control_mode, "BATCH") != 0) {
    e->anal_a = Text(r, sumcurr::kAnalysisA, 11);
    e->anal_b = Text(r, sumcurr::kAnalysisB, 11);
    e->anal_c = Text(r, sumcurr::kAnalysisC, 11);
  }
  return true;
}

}  // namespace tp

// Keyed-list throughput: writing, reading by key and walking lists of up to
// 100,000 records on two keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/linkedlist.h"

namespace {

// An invoice-line-like record: document key, line key, amount.
struct Line {
  // Exactly filled by "DOC", eight digits and the terminating zero, as in "DOC00000042".
  char document[12];
  char line[8];
  double amount;
};

tp::llist make_list() {
  // Offsets and lengths must follow the layout of Line: key 0 is bytes 0 to 11, key 1 is bytes 12
  // to 19.
  return tp::llist{.record_size = sizeof(Line),
                   .key0_rule = 'U',
                   .key_count = 2,
                   .key_offset = {0, static_cast<int>(offsetof(Line, line))},
                   .key_length = {12, 8}};
}

std::vector<int> shuffled(int count) {
  std::vector<int> numbers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) numbers[static_cast<size_t>(i)] = i;
  // The fixed seed gives the same order for the same count on every call, so runs stay comparable.
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(42));
  return numbers;
}

Line make_line(int n) {
  Line l;
  // Clears the unused tail of the text fields and any padding before the double, so equal n gives
  // equal bytes.
  std::memset(&l, 0, sizeof l);
  std::snprintf(l.document, sizeof l.document, "DOC%08d", n);
  std::snprintf(l.line, sizeof l.line, "%07u", static_cast<unsigned>(n) % 977);
  l.amount = n * 0.01;
  return l;
}

// A list holding lines 0 to count - 1, written in random order.
tp::llist filled_list(int count) {
  tp::llist list = make_list();
  tp::ll_create(&list);
  for (int n : shuffled(count)) {
    Line l = make_line(n);
    tp::ll_write(&list, &l);
  }
  return list;
}

void BM_Write(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<int> order = shuffled(count);
  for (auto _ : state) {
    // Built inside the timed loop so that each iteration starts from an empty list; creating it is
    // timed too.
    tp::llist list = make_list();
    tp::ll_create(&list);
    for (int n : order) {
      Line l = make_line(n);
      tp::ll_write(&list, &l);
    }
    benchmark::DoNotOptimize(list.record_count);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Write)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadByKey(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  tp::llist list = filled_list(count);
  // Same count and seed as in filled_list, so keys are looked up in the order they were written.
  std::vector<int> order = shuffled(count);
  Line out;
  for (auto _ : state) {
    for (int n : order) {
      Line probe = make_line(n);
      benchmark::DoNotOptimize(tp::ll_read(&list, 'D', 0, probe.document, &out));
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadByKey)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WalkSecondKey(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  tp::llist list = filled_list(count);
  Line out;
  for (auto _ : state) {
    int read = 0;
    // The first call uses mode 'F' and later ones 'N', on key index 1, until ll_read returns zero.
    for (char mode = 'F'; tp::ll_read(&list, mode, 1, nullptr, &out); mode = 'N') ++read;
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WalkSecondKey)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

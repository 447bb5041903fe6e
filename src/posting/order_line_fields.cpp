/*
 * Keeps one reader per ledger in a process-wide table and answers line lookups through it, so a
 * ledger's reader must be installed before its lines can be found.
 */
#include "posting/order_line_fields.h"

namespace tp {

namespace {

OrderLineReader g_readers[2] = {nullptr, nullptr};

int Index(OrderLedger ledger) { return ledger == OrderLedger::kPurchase ? 0 : 1; }

}  // namespace

void order_line_reader_set(OrderLedger ledger, OrderLineReader reader) {
  g_readers[Index(ledger)] = reader;
}

bool order_line_fields(OrderLedger ledger, const std::string& key, OrderLineFields* out) {
  *out = OrderLineFields{};
  const OrderLineReader reader = g_readers[Index(ledger)];
  if (reader == nullptr || key.find_first_not_of(' ') == std::string::npos) return false;
  // The reader fills a local record, so whatever it wrote before answering 0 never reaches the
  // caller.
  OrderLineFields found{};
  if (reader(key.c_str(), &found) == 0) return false;
  // The reader's texts are kept within their fields.
  found.code1[sizeof found.code1 - 1] = '\0';
  found.code2[sizeof found.code2 - 1] = '\0';
  *out = found;
  return true;
}

}  // namespace tp

// The order-line fields that project posting lines carry under switch
// DA0589. The order programs own the order-line rows (purchase-order lines
// "poinvd.m", sales-order lines "opdet.m") and are not part of this
// package: each installs a reader that fills OrderLineFields from the line
// named by a key, and the posting engines ask through it.
#ifndef TP_POSTING_ORDER_LINE_FIELDS_H_
#define TP_POSTING_ORDER_LINE_FIELDS_H_

#include <string>

namespace tp {

// The two fields of an order line a project line takes (texts
// NUL-terminated).
struct OrderLineFields {
  char code1[21] = "";  // the project line's first order field (20)
  char code2[41] = "";  // its second order field (40)
};

// Fills `out` from the order line `key` names; 1 when the line was found.
using OrderLineReader = int (*)(const char* key, OrderLineFields* out);

// The order ledgers.
enum class OrderLedger { kPurchase, kSales };

// Installs (or, with nullptr, removes) the reader of `ledger`'s order lines.
void order_line_reader_set(OrderLedger ledger, OrderLineReader reader);

// The fields of the order line `key` of `ledger`: the installed reader's
// record, or blank fields when the key is blank, no reader is installed or
// the reader does not find the line. True when a line was found.
bool order_line_fields(OrderLedger ledger, const std::string& key, OrderLineFields* out);

}  // namespace tp

#endif  // TP_POSTING_ORDER_LINE_FIELDS_H_

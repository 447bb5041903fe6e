// The payment fields of the sales order an invoice's reference names. The
// order programs own the order-header rows ("ophead.m") and are not part of
// this package: they install a reader that fills OrderPayHeader from the
// order, and the sales-invoice posting asks through it.
#ifndef TP_POSTING_ORDER_PAY_FIELDS_H_
#define TP_POSTING_ORDER_PAY_FIELDS_H_

#include <string>

#include "bills/order_terms.h"

namespace tp {

// Fills `out` from order `order`; 1 when the order was found.
using OrderPayReader = int (*)(const char* order, OrderPayHeader* out);

// Installs (or, with nullptr, removes) the reader of the orders' payment
// fields.
void order_pay_reader_set(OrderPayReader reader);

// The payment fields of order `order`: the installed reader's record, or a
// blank record when the order is blank, no reader is installed or the
// reader does not find it. True when the order was found.
bool order_pay_fields(const std::string& order, OrderPayHeader* out);

}  // namespace tp

#endif  // TP_POSTING_ORDER_PAY_FIELDS_H_

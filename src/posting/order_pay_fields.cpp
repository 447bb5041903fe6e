/*
 * Passes order lookups to one process-wide installed reader and copies its record out only after
 * terminating the texts.
 */
#include "posting/order_pay_fields.h"

namespace tp {

namespace {

OrderPayReader g_reader = nullptr;

// N comes from the array's type, so a 21-byte field gets its terminator at index 20.
template <size_t N>
void Terminate(char (&field)[N]) {
  field[N - 1] = '\0';
}

}  // namespace

void order_pay_reader_set(OrderPayReader reader) { g_reader = reader; }

bool order_pay_fields(const std::string& order, OrderPayHeader* out) {
  *out = OrderPayHeader{};
  if (g_reader == nullptr || order.find_first_not_of(' ') == std::string::npos) return false;
  OrderPayHeader found;
  // On 0 the caller keeps the blank record set above.
  if (g_reader(order.c_str(), &found) == 0) return false;
  // The reader's texts are kept within their fields.
  Terminate(found.order);
  Terminate(found.customer);
  Terminate(found.status);
  Terminate(found.method);
  Terminate(found.category);
  Terminate(found.pay_class);
  Terminate(found.sales_type);
  for (auto& code : found.terms_codes) Terminate(code);
  Terminate(found.option);
  Terminate(found.terms);
  *out = found;
  return true;
}

}  // namespace tp

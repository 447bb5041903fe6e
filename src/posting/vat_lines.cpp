#include "posting/vat_lines.h"

namespace tp {

int vat_write_lines(int /*vat_table*/, int /*decimals*/, int /*cevat*/, const char* /*text*/,
                    const char* /*doc_key*/, double /*goods_total*/, double /*amount*/,
                    const char* /*mode*/, int /*flag1*/, int /*flag2*/, const char* /*text1*/,
                    const char* /*text2*/, const char* /*text3*/,
                    const InvoiceLineHooks* /*hooks*/) {
  return 0;
}

}  // namespace tp

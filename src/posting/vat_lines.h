// The shared invoice-line VAT routine of the invoice posting engines and
// imports: reads a document's lines through six hooks that the calling
// program supplies, builds their VAT analysis by VAT code and writes the
// document's VAT lines back through the hooks.
//
// Stand-in until the VAT routine is built: it computes no VAT, adds no line
// and returns 0, so a document keeps the lines it was given.
#ifndef TP_POSTING_VAT_LINES_H_
#define TP_POSTING_VAT_LINES_H_

namespace tp {

// The six invoice-line hooks, in this order. `record` is the calling
// program's invoice-line record.
struct InvoiceLineHooks {
  // Reads the next row of the work table into the record; 1, or 0 at the end.
  int (*next)(int handle, void* record);
  // Lays the record over the row of its page key and rewrites it.
  int (*rewrite)(int handle, void* record);
  // Writes the record as a new row, taking the rest of the row from the row
  // of `pattern_key`.
  int (*write)(int handle, void* record, const char* pattern_key);
  // "%-24.24s/%03d" of a document key and a page number.
  void (*key_make)(char* destination, const char* doc_key, int page);
  // The document key (first 24 characters) of a page key.
  void (*key_copy)(const char* page_key, char* destination);
  // The page number of a page key, also stored in *number.
  int (*key_seq)(const char* page_key, int* number);
};

// Computes and writes the VAT lines of document `doc_key` held in the work
// table `vat_table` through `hooks`. Returns 0.
int vat_write_lines(int vat_table, int decimals, int cevat, const char* text, const char* doc_key,
                    double goods_total, double amount, const char* mode, int flag1, int flag2,
                    const char* text1, const char* text2, const char* text3,
                    const InvoiceLineHooks* hooks);

}  // namespace tp

#endif  // TP_POSTING_VAT_LINES_H_

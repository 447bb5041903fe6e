// Cheque and remittance printing of sales-ledger refunds: the remittance
// advice (header, detail lines, total, the cancelled cheque area of a
// continued page) and the refund cheque.
#ifndef TP_CASHBOOK_SL_CHEQUE_PRINT_H_
#define TP_CASHBOOK_SL_CHEQUE_PRINT_H_

namespace tp {

// Prints the remittance header of the refund row `cash_row` (its customer
// read through `customer_handle`).
void remittance_head_print(const char* cash_row, int customer_handle);

// Prints one remittance detail line: `kind` 1-30 the allocation line of
// that slot, 'b' the unallocated line, 'c' the discount line; `item_row`
// the open item just read or written for it; amounts at `decimals`.
void remittance_line_print(const char* cash_row, const char* item_row, int kind, int decimals,
                           const char* extension);

// Prints the remittance total of page `page`: the refund amount when
// `final_flag` is set, else "continued".
void remittance_total_print(const char* cash_row, int customer_handle, int decimals, int page,
                            int final_flag, const char* cheque_no, const char* extension);

// Voids the cheque area of a continued remittance page.
void cheque_area_cancel();

// Prints the refund's cheque: in words when `words` is set (language
// `language`), else digit by digit in boxes (`digit_words`: ten words of
// 10 bytes).
void refund_cheque_print(const char* cash_row, int words, int customer_handle, int decimals,
                         const char* language, const char* digit_words, const char* cheque_no,
                         const char* extension);

}  // namespace tp

#endif  // TP_CASHBOOK_SL_CHEQUE_PRINT_H_

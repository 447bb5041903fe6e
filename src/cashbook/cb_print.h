// The stationery of the cash-book payment and receipt module's posting run:
// remittance advices, cheques, PG payment forms and giro transfers, the
// alignment print before the run and the reprints after it.
#ifndef TP_CASHBOOK_CB_PRINT_H_
#define TP_CASHBOOK_CB_PRINT_H_

namespace tp {

// Prints a sample of each stationery of payment type `pay_type` so that the
// paper can be aligned.
void test_print(char pay_type);

// Asks whether remittances are printed (field "rem_print") and decides what
// is printed for payment type `pay_type`. -1 to go on, 0 when the user
// abandoned the posting (F1).
int print_rems(char pay_type);

// Opens the print outputs of the posting run.
void spool_open(char pay_type);

// Prints the remittance, cheque or giro of one item of the batch (its first
// row `item_row`) with cheque number text `cheque_no` (empty: none) and
// amount `amount` in the bank's currency of `decimals` decimals.
void L20100(const char* item_row, const char* cheque_no, double amount, int decimals);

// Closes the print outputs, asks whether the prints came out ("check_prints")
// and reprints when asked.
void repeat_print();

}  // namespace tp

#endif  // TP_CASHBOOK_CB_PRINT_H_

// Bills of exchange raised by purchase-invoice posting.
//
// Stand-in until bill generation at posting is built: no document asks for
// bills, so invoice posting raises none.
#ifndef TP_BILLS_PL_LETTERS_H_
#define TP_BILLS_PL_LETTERS_H_

namespace tp {

// True when the payment category of `supplier_row` asks for bills for the
// document `document_row` and the document does not refuse them. Stand-in:
// false.
bool cm_pl_needs_letters(const char* application, const char* supplier_row,
                         const char* document_row);

}  // namespace tp

#endif  // TP_BILLS_PL_LETTERS_H_

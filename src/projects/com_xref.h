// Requisition cross-references of order lines (polocros.m) with the goods
// received and invoiced against each requisition line (polocrec.m,
// polocinv.m), and the requisition counterparts of the order's history
// checks and company moves.
#ifndef TP_PROJECTS_COM_XREF_H_
#define TP_PROJECTS_COM_XREF_H_

namespace tp {

inline constexpr int kPolocrosTable = 453;
inline constexpr int kPolocrecTable = 455;
inline constexpr int kPolocinvTable = 456;

// The quantity received under `receipt` for the requisition line of the
// cross-reference row `xref`: 1 and the quantity of the last matching row
// in key order (only rows whose field at 16 is empty match), else 0.
int com_loc_receipt_find(const char* receipt, const char* xref, double* quantity);
// The amount invoiced by the order-invoice header `invoice_header` for the
// requisition line of `xref`: 1 and the first matching row's quantity when
// `flag` begins with "Y", else its value; 0 when none matches.
int com_loc_invoice_find(const char* invoice_header, const char* flag, const char* xref,
                         double* amount);

// 1 after "req_in_nlcom_file" when the requisition (header row) already has
// history rows in the form in use, else 0.
int com_requisition_in_history(const char* header);
// Moves the requisition's currency history from `previous_company` into
// the header's company: 0 (nothing moved) when that company already holds
// it, else 1.
int com_move_requisition_company(const char* header, const char* previous_company);

}  // namespace tp

#endif  // TP_PROJECTS_COM_XREF_H_

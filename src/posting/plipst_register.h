// The register workflow of purchase-invoice posting: registered invoices
// are posted once and kept in the register history (plreghst.m); when the
// approved invoice is posted later, it is compared with its registration,
// whose lines are reversed when it changed.
//
// Stand-in until the register workflow is built: no document has a
// register history, so a registration is posted as it stands and no
// history row is kept ("nothing to do").
#ifndef TP_POSTING_PLIPST_REGISTER_H_
#define TP_POSTING_PLIPST_REGISTER_H_

namespace tp {

// Compares the registered document `doc_key` (24 characters) with its
// latest register history: 0 no history, 1 unchanged, 2 changed (then
// *vat_changed tells whether a VAT line differs). Stand-in: 0.
int plipst_reg_compare(const char* doc_key, bool* vat_changed);

// Keeps batch row `row` of a registered document in the register history.
// Stand-in: nothing to do, true.
bool plipst_reg_hist_write(const char* row);

}  // namespace tp

#endif  // TP_POSTING_PLIPST_REGISTER_H_

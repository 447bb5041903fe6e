// The cash-book receipts import "cb:cbrecif": the payments import's document
// handling (programs/cbpmtif.h) for receipts, with LOCALDEC decimals, the
// report switch CBRECIFPRT and the customer layout's conversion of each
// input file.
#ifndef TP_PROGRAMS_CBRECIF_H_
#define TP_PROGRAMS_CBRECIF_H_

namespace tp {

// Entry of "cb:cbrecif": parameters file name or pattern, batch, file type.
// Ends through fw::finish; never returns normally.
int cbrecif(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_CBRECIF_H_

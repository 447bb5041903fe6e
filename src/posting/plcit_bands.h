// The supplier's special certificate bands of "plcit.m": the GLOBAL band
// (day 0) that totals the year and the EXPIRED band (day 99999999) that
// collects what falls after the last certificate.
#ifndef TP_POSTING_PLCIT_BANDS_H_
#define TP_POSTING_PLCIT_BANDS_H_

namespace tp {

// Writes the GLOBAL band of the supplier of `supplier_row` through `handle`
// (a band that exists stays as it is) and reads it back into `band` (750
// bytes). TRUE when found.
int plcit_global_write(int handle, char* band, const char* supplier_row);
// The same for the EXPIRED band.
int plcit_expired_write(int handle, char* band, const char* supplier_row);

}  // namespace tp

#endif  // TP_POSTING_PLCIT_BANDS_H_

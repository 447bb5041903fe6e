// The VAT-register update of the nominal journal import: before a journal's
// posting file is posted its VAT-relevant lines are copied into a plain
// filtered file (posting_file_filter); after posting every filtered line
// becomes a VAT-register entry (vat_register_update).
#ifndef TP_NOMINAL_VAT_REGISTER_UPDATE_H_
#define TP_NOMINAL_VAT_REGISTER_UPDATE_H_

#include <string>

#include "posting/vat_register.h"

namespace tp {

// Copies from posting file `file` into `filtered` its HEADER line and each
// detail line with a VAT code (columns 175-177) and a base amount (55-74)
// that is not 0 at six decimals; with switch DA0659 each copied line is
// followed by its " EMU" line, or by a " EMU" line of zeros when it has
// none. The detail lines come from the consolidation list registered under
// the posting file's name when there is one.
void posting_file_filter(const char* file, const char* filtered);

// The same filter into memory: *filtered becomes the text the filtered file
// would hold. False (nothing filtered) when the posting file cannot be read.
bool posting_file_filter_text(const char* file, std::string* filtered);

// The VAT-register list a register update writes through.
struct VatRegisterWriter {
  int (*begin)(const VatregRecord* record, int count);
  int (*add)(VatregRecord* record, const char* nl_code, const char* letter);
  int (*flush)();
};

// The VAT-register list of the posting engines (posting/vat_register.h).
const VatRegisterWriter& vat_register_writer();

// Turns every detail line of the filtered file `filtered` into a VAT-register
// entry: source `source`, the first line's period, reference and date,
// ledger "NL", the line's VAT code with its rate from "cevat.m" (open on
// `cevat_handle`; 1.0 for a code it lacks), currency and amounts - "PMT"
// for a base amount above 0, else "REC" with both amounts negated; a line
// of type "G" (column 91) gives the net amounts, any other the VAT amounts.
// Under DA0370 a valid register `reg` (type "N") takes its next protocol
// number (`option` handed on). `count` sizes the batch.
// Returns 0 (also for a file without detail lines); -1 when the file cannot
// be read or the register could not be written.
int vat_register_update(const char* filtered, const char* source, int count, int cevat_handle,
                        const char* reg, int option,
                        const VatRegisterWriter& writer = vat_register_writer());

// The same update from the text posting_file_filter_text gave (read as the
// filtered file would be); -1 when `filtered` is null (nothing was
// filtered).
int vat_register_update_text(const std::string* filtered, const char* source, int count,
                             int cevat_handle, const char* reg, int option,
                             const VatRegisterWriter& writer = vat_register_writer());

// Notes on the run log that reference `reference` got no protocol number of
// VAT register `reg` (message "cb_vat_protocol").
void vat_protocol_message(const char* reference, const char* reg);

}  // namespace tp

#endif  // TP_NOMINAL_VAT_REGISTER_UPDATE_H_

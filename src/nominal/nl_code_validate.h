// Nominal posting-code validation as the import programs include it: the
// validation context and the checks live in foundation/nl_validation.h
// (nl_valid_ctx, nl_files_open, nl_files_close, nl_code_validate and the
// row layout constants such as kNlMastRowLength).
#ifndef TP_NOMINAL_NL_CODE_VALIDATE_H_
#define TP_NOMINAL_NL_CODE_VALIDATE_H_

#include "foundation/nl_validation.h"

#endif  // TP_NOMINAL_NL_CODE_VALIDATE_H_

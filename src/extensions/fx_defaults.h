// The default-value initialisers of the extension tables: what a missing
// extension row stands for. The extension-row layer zeroes the row buffer of
// a missing row and calls the table's initialiser, which fills in the columns
// whose defaults are not zero, then treats the row as found.
#ifndef TP_EXTENSIONS_FX_DEFAULTS_H_
#define TP_EXTENSIONS_FX_DEFAULTS_H_

#include "extensions/fx_tables.h"

namespace tp {

// A default-value initialiser: fills a zeroed extension row.
using FxDefaults = void (*)(char* row);

// The initialiser of `extension`: a whole-row zeroing one for a table whose
// data says so, the table's own one for a table with named defaults; null
// for a table without an initialiser. A table whose data asks for an
// initialiser that does not exist here ends the program (fw::aborterr) with
// "No default values defined for " and the extension table's name.
FxDefaults fx_defaults_function(const FxExtensionData& extension);

}  // namespace tp

#endif  // TP_EXTENSIONS_FX_DEFAULTS_H_

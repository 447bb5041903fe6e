// The gates of the extension tables: the value that decides whether an
// extension table is active, from the feature predicates, system keys and
// numbered switches that its definition names (extensions/fx_tables.h gives
// the expression form).
#ifndef TP_EXTENSIONS_FX_GATES_H_
#define TP_EXTENSIONS_FX_GATES_H_

namespace tp {

// The value of gate expression `gate`, as the extension-row layer's FXDisk
// takes it: "" (always) gives -1; a single predicate its own value (-1 or 1
// when it holds, 0 when not; legal_paper_type 1 or 2); syskey_yes(KEY) -1
// when the key reads "YES" (mode "00"), else 0; project_installed(DANNNN) the
// framework's answer; syskey_val(KEY) 1 when the key's value (mode "00") is
// not empty, else 0; "a|b|..." 1 when one of them holds, asked left to right
// until one does; "a&b&..." 1 when all of them hold, asked left to right
// until one fails; parentheses group. A predicate that the result no longer
// depends on is not asked. A gate that names no known predicate, or that
// does not parse, ends the program (fw::aborterr) with "Invalid extension
// gate " and the gate.
int fx_gate_value(const char* gate);

}  // namespace tp

#endif  // TP_EXTENSIONS_FX_GATES_H_

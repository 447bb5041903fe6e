// The table extension definitions as data (fx_tables.cpp): one definition
// per base table (two base tables share one in the stock audit family),
// listing its extension tables in declaration order, each with its gate and
// its columns in the order in which they lie in the extension row. The
// dispatcher (fx_definition.h) turns a definition into a table's extension
// context; nothing here is changed at run time.
//
// Gates are expressions over the feature predicates (fx_gates.h): a
// predicate name ("using_da0370"), a system-key or switch test with its
// argument ("syskey_yes(WP_INSTAL)", "project_installed(DA0611)",
// "syskey_val(STLIFOFIFO)"), joined by "|" (either, asked left to right until
// one holds) or "&" (all, asked left to right until one fails), with
// parentheses; the empty text is "always".
#ifndef TP_EXTENSIONS_FX_TABLES_H_
#define TP_EXTENSIONS_FX_TABLES_H_

namespace tp {

// One declared column of an extension table.
struct FxColumnData {
  const char* name;    // the column's name as declared (registered cut to 20)
  int length;          // bytes moved between the x struct and the row
  const char* unless;  // a gate under which the column is not declared, or
                       // null; its bytes keep their place in the row
};

// One extension table of a definition.
struct FxExtensionData {
  int table;            // extension table number
  const char* gate;     // gate expression; "" for always
  int row_start;        // byte of the row where its first column lies: the
                        // key area width, or for the first entry of a
                        // ROWKEY definition where its columns begin
  int zero_defaults;    // > 0: its default-value initialiser zeroes the
                        // whole row of this many bytes
  bool named_defaults;  // it has a default-value initialiser of its own
                        // (fx_defaults.h)
  int first_column;     // index of its first column in kFxColumns
  int column_count;     // number of its columns
};

// How a definition chooses its disk row length when it runs.
enum FxDiskChoice {
  kFxDiskFixed,       // always disk_row
  kFxDiskAnsisql,     // disk_row_alt when fw::Ansisql() is true
  kFxDiskStockAudit,  // disk_row_alt when st_audit_converted() holds
};

// The extension definition of one base table (or of two that share it).
struct FxDefinitionData {
  const char* name;  // the (first) base table's file name ("slcust.m")
  int tables[2];     // the base table numbers it serves; -1 unused
  int disk_row;      // disk row length
  int disk_row_alt;  // the other length of a kFxDiskAnsisql or
                     // kFxDiskStockAudit choice (else disk_row)
  FxDiskChoice disk_choice;
  int key_area;                   // width of the key area of its extension rows
                                  // (0: a ROWKEY definition without extension tables)
  bool rowkey;                    // a ROWKEY definition: the first extension table
                                  // is the base table itself, always active
  bool whole_row;                 // ROWKEY: the whole disk row moves between the
                                  // stored row and the x struct
  const char* keys_function;      // ROWKEY keys function by name, or null
  const char* row_hook;           // row hook of the first entry, or null
  const char* main_key_function;  // main-key function by name, or null
  int first_extension;            // index of its first entry in kFxExtensions
  int extension_count;            // N, the number of extension tables it declares
};

extern const FxColumnData kFxColumns[];
extern const FxExtensionData kFxExtensions[];
extern const FxDefinitionData kFxDefinitions[];
extern const int kFxColumnCount;
extern const int kFxExtensionCount;
extern const int kFxDefinitionCount;

}  // namespace tp

#endif  // TP_EXTENSIONS_FX_TABLES_H_

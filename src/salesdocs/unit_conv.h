// Units of measure and the conversions between them: unit definitions
// (stunitd.m), general conversions (stunitc.m), product-specific conversions
// (stunitp.m) stored or derived from a chain of stored ones, the rounding
// check of a conversion against the target unit's decimal places, the screen
// on which a missing conversion is entered (form "main" of "st"/
// "st_unit_conv"), the run-log entries of missing conversions, and the
// distribution units. All three tables live in the stock directory.
#ifndef TP_SALESDOCS_UNIT_CONV_H_
#define TP_SALESDOCS_UNIT_CONV_H_

namespace tp {

inline constexpr int kUnitDescTable = 20;     // stunitd.m
inline constexpr int kUnitConvTable = 21;     // stunitc.m
inline constexpr int kUnitProductTable = 818;  // stunitp.m

#pragma pack(push, 1)
// A unit definition row (104 bytes); callers' unit buffers are images of it.
struct UnitRow {
  char code[8];          // 6 characters used
  char description[12];  // 10
  char long_desc[32];    // 30
  char dec_places[2];    // one digit
  char extra[4];         // carried with the row image
  char rest[46];
};
static_assert(sizeof(UnitRow) == 104);

// A general conversion row (90 bytes), also the in-memory conversion record.
// Read the doubles by value (the struct is packed).
struct UnitConv {
  char key[14];  // from unit (6), to unit (6), type (1), NUL
  double conv_factor;
  char conv_method[2];  // '*' to = from x factor; '/' to = from / factor; 'R' to = factor / from
  char unused[50];
  double from_to_break;  // a quantity step in the from unit
  double to_from_break;  // a quantity step in the to unit
};
static_assert(sizeof(UnitConv) == 90);

// A product-specific conversion row (62 bytes).
struct UnitProductConv {
  char product[22];
  char from_unit[6];
  char to_unit[6];
  char conv_type;
  char nul;
  char method[2];
  double factor;
  double from_to_break;
  double to_from_break;
};
static_assert(sizeof(UnitProductConv) == 62);

// The distribution-unit block (caller-owned).
struct DistUnits {
  char unit[5][7];  // blank: slot not in use
  double qty[5];
  char dec_text[5][2];
  int decimals[5];
};
static_assert(sizeof(DistUnits) == 105);
#pragma pack(pop)

// Fills `row` with the definition of unit `code` (6 characters) and returns
// 1, or 0 when it is not defined (the row then holds the code, the text of
// "unit_not_found" as descriptions and the decimals text's digit, else the
// default digit of STQTYDEC). A blank code is found (a blank row with the
// default digit). The decimal places (a non-empty `decimals_text` overrides
// the unit's) go to *decimals_out, a format "%-20.nf" to `format_out` and a
// picture "N20.nf" to `picture_out` (each may be null; 16 bytes).
int unit_lookup(const char* code, UnitRow* row, const char* decimals_text, char* format_out,
                char* picture_out, int* decimals_out);

// Opens the slot-1 handle of stunitd.m / stunitc.m; returns it.
int unit_desc_open();
int unit_conv_open();

// -1 when both units exist (the buffers, which hold the codes on entry, are
// overwritten with their rows; a non-empty decimals text replaces a row's
// digit), else 0 after "from_unit_noexist" or "to_unit_noexist".
int unit_pair_check(UnitRow* from_unit, UnitRow* to_unit, const char* from_decimals,
                    const char* to_decimals);

// Finds the conversion from the unit in `from_unit` to the unit in `to_unit`
// (buffers as unit_pair_check) for `product`, fills `conv` and stores the
// converted `quantity` in *result; -1 converted, 0 not (after a message).
// Equal units convert by factor 1 without reading a table. A missing
// conversion opens the entry screen, except for caller code 99 under DA0514
// (or DA0743 with DA0326), which fails silently. `interactive` applies the
// rounding check of STCHECKDEC.
int unit_conv_find(UnitRow* from_unit, UnitRow* to_unit, const char* from_decimals,
                   const char* to_decimals, const char* type, double quantity, UnitConv* conv,
                   const char* product, int caller_code, double* result, int interactive);

// Applies `conv` to `quantity`: -1 and *result, or 0 after "invalid_method"
// (or "le_zero_factor" for a division by a zero factor). 'R' of a zero
// quantity gives 0.
int unit_conv_apply(double quantity, const UnitConv* conv, double* result);

// Applies `conv` after the rounding check: with letter 'Y' or 'W' and method
// '*' or '/', the smallest quantity of the from unit must convert into a
// whole number of the to unit's smallest quantity (within a relative 1e-9);
// otherwise 'Y' fails with "round_error", 'W' asks (F9 applies, F1 sets
// *abandon_out to -1 and fails).
int unit_conv_verify_apply(const UnitRow* from_unit, const UnitRow* to_unit, const UnitConv* conv,
                           double quantity, double* result, char check_letter,
                           int* abandon_out);

// The product-specific conversion of `product` from `from` to `to`, stored
// or derived (never stored when derived), into conv; -1 found, 0 not.
int unit_conv_product(const char* product, const char* from, const char* to, const char* type,
                      UnitConv* conv);

// The missing-conversion screen; stores the entered conversion in both
// directions when "write_to_file" is "Y". Returns the result of applying it
// (0 when abandoned).
int unit_conv_entry(UnitRow* from_unit, UnitRow* to_unit, UnitConv* conv, double quantity,
                    double* result, char check_letter, const char* product, const char* type,
                    int caller_code);

// One run-log entry "missing_conversion".
void unit_conv_log_missing(const char* order_number, const char* product, const char* from_unit,
                           const char* to_unit);

// Converts `quantity` of `main_unit` into each used slot of `block`.
void dist_units_convert(const char* main_unit, double quantity, int decimals,
                        const char* product, DistUnits* block, const char* order_number,
                        int silent);
// The quantity of the main unit in one unit of each slot (texts of 22 bytes,
// "%-20.*f" with `precision`), and of an alternative unit in `alt_text`.
// 0 when the main (or given alternative) unit is blank or not defined; else -1.
int dist_units_factors(const char* main_unit, const char* alt_unit, const char* product,
                       const char (*slot_units)[7], char (*out_texts)[22],
                       const char* order_number, char* alt_text, int precision);
// Logs and blanks undefined slot units; fills the decimals of defined ones.
void dist_units_check(DistUnits* block, int default_decimals, int flag);

// base to the integer power n.
double int_power(double base, int n);

// Forgets the run's caches (also registered with onfinish).
void unit_conv_reset();

}  // namespace tp

#endif  // TP_SALESDOCS_UNIT_CONV_H_

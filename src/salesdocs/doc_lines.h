// The parts of a sales or purchase document that pricing reads and writes.
// The document-entry screens that own the header and line rows are not part
// of this package: they fill these records from their own rows, call the
// pricing routines, and copy the results back. Texts are NUL-terminated.
#ifndef TP_SALESDOCS_DOC_LINES_H_
#define TP_SALESDOCS_DOC_LINES_H_

namespace tp {

// The header of a sales document.
struct SalesDocHeader {
  char customer[9] = "";      // the customer code
  char account_g[9] = "";     // the account that prices lines of type 'G'
  char account_i[9] = "";     // the account that prices lines of type 'I'
  char account_s[9] = "";     // the account that prices lines of type 'S'
  char price_list[4] = "";    // the document's price list
  char second_list[4] = "";   // a further price list; blank for none
  char account_disc[5] = "";  // the customer's discount code
};

// A sales document line (the first sales layout): price-unit, line-unit and
// stock-unit triples of list price, net price and discount.
struct SalesDocLine {
  char line_type[2] = "P";  // 'P' a stock product line; 'G', 'I', 'S' others
  char product[21] = "";
  char product_disc[9] = "";  // the product's discount code
  char line_unit[7] = "";
  char price_unit[7] = "";  // blank: the stock unit
  char line_op[2] = "*";    // line unit -> stock unit
  double line_rate = 1;
  char pu_op[2] = "*";  // price unit -> line unit
  double pu_rate = 1;
  double qty = 0;  // in the line unit
  double stock_qty = 0;
  double alt_qty = 0;  // a second quantity (see PriceCtx::alt_qty)
  double alt_stock_qty = 0;
  double pu_list = 0, pu_net = 0, pu_disc = 0;
  double lu_list = 0, lu_net = 0, lu_disc = 0;
  double su_list = 0, su_net = 0, su_disc = 0;
  double su_amount4 = 0;               // a fourth price amount of the line, stock unit
  double lu_amount4 = 0;               // the same in the line unit
  double percentage = 0;               // the typed discount percentage
  double line_amounts[3] = {0, 0, 0};  // further amounts "free of charge" clears
  char disc_kind = ' ';                // ' ', 'Y' amount discount in the net, 'M'
  char vat_incl = ' ';
};

// The header of a purchase document.
struct PurchaseDocHeader {
  char supplier[9] = "";
  char price_list[4] = "";
  char second_list[4] = "";
  char account_disc[5] = "";  // the supplier's discount code
  char date[11] = "";         // the document date text
};

// A purchase document line of the first purchase layout: no price-unit
// triple, no line-unit discount.
struct PurchaseDocLine {
  char line_type[2] = "P";
  char product[21] = "";
  char product_disc[9] = "";
  char line_unit[7] = "";
  char line_op[2] = "*";
  double line_rate = 1;
  double qty = 0;
  double stock_qty = 0;
  int price_day = 0;  // the line's own pricing day number
  double lu_list = 0, lu_net = 0;
  double su_list = 0, su_net = 0, su_disc = 0;
  char disc_kind[2] = " ";  // ' ', 'Y', 'M', or "V"
};

// A purchase document line of the second purchase layout: all three triples,
// no further line amounts.
struct PurchaseDocLine2 {
  char line_type[2] = "P";
  char product[21] = "";
  char product_disc[9] = "";
  char line_unit[7] = "";
  char price_unit[7] = "";
  char line_op[2] = "*";
  double line_rate = 1;
  char pu_op[2] = "*";
  double pu_rate = 1;
  double qty = 0;
  double stock_qty = 0;
  double pu_list = 0, pu_net = 0, pu_disc = 0;
  double lu_list = 0, lu_net = 0, lu_disc = 0;
  double su_list = 0, su_net = 0, su_disc = 0;
  double percentage = 0;
  char disc_kind = ' ';
};

// A product priced on its own (a product browse of purchase entry).
struct PriceProduct {
  char product[21] = "";
  char account[9] = "";  // the supplier whose prices apply
  double price = 0;      // the product's own price, the starting amount
};

}  // namespace tp

#endif  // TP_SALESDOCS_DOC_LINES_H_

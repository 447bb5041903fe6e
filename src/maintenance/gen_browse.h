// Pick lists over the main reference tables: customers, suppliers, general
// addresses, standard comments, services, warehouses and stock products.
// A chosen row leaves 9 in the function-key cell and the row in the row
// buffer; each browse states what it copies back and what it returns.
#ifndef TP_MAINTENANCE_GEN_BROWSE_H_
#define TP_MAINTENANCE_GEN_BROWSE_H_

#include <string>

namespace tp {

// Stores a non-zero order and returns the one stored.
int cust_browse_order(int order);

// Customers ("slcust.m") and suppliers ("plsupp.m"), in the order chosen by
// system key SLCUSTBROW / PLSUPPBROW (switch DA0389), by the default order,
// or by a choice pop-up; F8 switches between code and alpha order. With the
// other-company flag the table of `company` is opened (and closed again)
// instead of `handle`. 1 when a row was chosen (its code copied into `code`,
// for customers only without a selection count), else 0. `code` holds 11
// bytes; `row` the table's row.
int customer_browse(int handle, char* code, const char* title, int default_order,
                    int selection_flag, const char* company, int other_company, int ec_flag,
                    int selection_count, char* row);
int supplier_browse(int handle, char* code, const char* title, int default_order,
                    int selection_flag, const char* company, int other_company, int ec_flag,
                    char* row);
int supplier_browse_ex(int handle, char* code, const char* title, int default_order,
                       int selection_flag, const char* company, int other_company, int ec_flag,
                       char* row, int selection_count);

// Address columns: lines joined with ";" (blank lines skipped; lines from
// the third only while the text is shorter than 60), the first 60
// characters.
const char* customer_address_column(const char* row);
const char* supplier_address_column(const char* row);
const char* gen_addr_address_column(const char* row);

// General addresses ("ceaddr.m" slot 1): -1 chosen (code copied), else 0.
int general_address_browse(char* code);
// Standard comments over `handle` (rows of 292): -1 chosen (row in `row`).
int std_comment_browse(int handle, char* row);
// Services over `handle` (sales services' rows): -1 / 0.
int service_browse(int handle, char* row);
// Purchase and sales services (slot 1); the code (22 bytes) is copied when
// no selection count is given.
int po_service_browse(char* code, int selection_count);
int op_service_browse(char* code, int selection_count);

// Stock browses ("stock.m"). With switch DA0744 and a user without branches
// they return 0 at once. -1 when a row was chosen (row in `row`), else 0.
int stock_product_browse(char* row);
int stock_alpha_browse(char* row, int filter_flag);
int free_stock_browse(int unused, char* row);
int stock_alpha_select(int unused, char* row, int unused2);
int stock_alpha_select_branch(int unused, char* row, int unused2, const char* branch);
int warehouse_browse(int handle, char* row);
int warehouse_browse_branch(int handle, char* row, const char* branch);
// One row per product; with a selection count up to that many may be
// marked and `product` (21 bytes) is left alone, else the chosen product is
// written into it ("%20.20s").
int products_only_browse(char* product, int selection_count);
int products_only_browse_branch(char* product, int selection_count, const char* branch);
// The order a product is priced for by product_warehouse_browse: the fields
// of the order's header and line that pricing reads, filled by the order
// entry that owns their layouts.
struct BrowseOrder {
  std::string account;        // the customer priced for (8)
  std::string account_disc;   // the customer's discount code (4)
  std::string price_list;     // the order's price list (3)
  std::string second_list;    // a second price list; empty: none
  std::string date;           // the pricing date (dd/mm/yy)
  int currency_decimals = 2;  // decimals of the order currency
  int multi_unit = 0;         // above 0: lines take the product's first unit
  double line_qty = 0;        // the order line's quantity; discounts only above 0
};

// The warehouses of the product in `row` (its product field), with free
// stock, selling price and standard cost; the title holds the product and
// its total free stock over the warehouses shown. The selling price is the
// price the lookup finds for `order` (starting from the product's list
// price); prices and costs show the order currency's decimals. 1 chosen,
// else 0.
int product_warehouse_browse(char* row, const BrowseOrder& order);
// The total free stock of `product` over the warehouses the branch rules
// let the user see, "%-15.*f" with STQTYDEC decimals.
const char* product_free_stock_total(const char* product);

}  // namespace tp

#endif  // TP_MAINTENANCE_GEN_BROWSE_H_

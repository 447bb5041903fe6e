// The stock module's settings: read from the system keys once before stock
// work starts, every key with a closed set of values validated alone and in
// combination with the others, the stock-to-nominal account keys checked
// against the nominal code structure, a pending stock lock shown to the user
// and the memo and history tables probed. The values stay in one settings
// block that the stock status and price-explosion units read.
#ifndef TP_SALESDOCS_STOCK_SETTINGS_H_
#define TP_SALESDOCS_STOCK_SETTINGS_H_

namespace tp {

// The stock settings block. Texts are NUL-terminated unless said otherwise.
struct StSettings {
  int qty_dec;        // atoi of STQTYDEC
  char qty_dec_char;  // its first character
  char st_dir[32];    // STFILESDD
  char bm_dir[32];    // BMFILESDD
  char op_dir[32];    // OPFILESDD
  int val_dec;        // atoi of STVALDEC
  char val_dec_char;  // its first character
  char lifo_fifo;     // first character of STLIFOFIFO ('\0' when empty)
  char bat_info;      // STBATINFO
  char inspect;       // STINSPECT
  char cost_type;     // STCOSTTYPE
  char wt_av_cost;    // STWTAVCOST
  int period;         // atoi of STPERIOD
  char rej_cost;      // BMREJCOST
  char bin_ctrl;      // first word of STBINCTRL
  char bin_create;    // second word of STBINCTRL ('\0' when none)
  char bin_fmt[12];   // STBINFMT
  char bin_char[4];   // STBINCHAR, not terminated when 4 characters long
  char sn_char[2];    // STSNCHAR, not terminated when 2 characters long
  int cost_mode;      // 1 weighted average (STWTCOST), 2 standard (STSTOCOST), else 0
  // Working values of the stock routines: cleared on every load.
  int work_ints[4];
  double work_amounts[4];
  char work_text[2][32];
  int batch_select;        // 0 when POBATCHSEL is "YES", else -1
  char cost_codes[5][22];  // cost defaults, emptied on every load
  char cost_anals[4][18];
  bool loaded;  // set once lifo_fifo_settings has run
};

// The block (zeroed until lifo_fifo_settings loads it).
StSettings& st_settings();

// The stock directory of the block; STFILESDD when the block is not loaded.
const char* st_settings_dir();
// The quantity and value decimals of the block; STQTYDEC / STVALDEC when it
// is not loaded.
int st_settings_qty_dec();
int st_settings_val_dec();

// Loads, validates and stores the settings under application "st" /
// "lifo_fifo" (the caller's application is named again at the end), and
// copies the values into every out argument that is not null: the decimals,
// the three directories (32 bytes each), the first characters of STLIFOFIFO,
// STBATINFO, STINSPECT, STCOSTTYPE, STWTAVCOST and BMREJCOST, the bin control
// letter, STBINFMT (12 bytes), STBINCHAR (5 bytes) and STSNCHAR (3 bytes).
// Every invalid value or combination ends the program through fw::aborterr
// with "bad_system_key" (key, value), "bad_system_key_0771", "bad_key_combo"
// (two keys), "no_memo_file" or "no_hist_file" (table). A stock lock whose
// description is the text of "stock_imbalance" shows form "stock_locked":
// F1 ends the program (finish(0)), F8 marks the lock ignored, F4 goes on.
void lifo_fifo_settings(int ignored, int* qty_dec, int* val_dec, char* st_dir, char* bm_dir,
                        char* op_dir, char* lifo_fifo, char* bat_info, char* inspect,
                        char* cost_type, char* wt_av_cost, char* rej_cost, char* bin_ctrl,
                        char* bin_fmt, char* bin_char, char* sn_char);

// Validates the account keys that the movement types of STNLMOVTYP name
// (nothing when NL_INSTAL is not "YES"); ends the program with
// "bad_system_key" on an unknown letter or an account key that is not a
// complete nominal code. With movement types, STNLBSACC is checked too; with
// a variance letter (T to Y), STNLWOIACC again.
void st_nl_accounts_check();

// Ends the program with "bad_system_key" (key, value) unless the value of
// key `name` (read mode "01") is a complete code of the structure `lengths`
// (an empty value fails).
void st_nl_account_check(const char* name, const int* lengths);

// The account key of movement type `letter`; "" for blank and 'Z'; null for
// a letter that is no movement type.
const char* st_movtype_account_key(char letter);

// Sets the nominal code browses' filters to expense accounts and codes
// without '-'; returns the dash filter's value (2).
int st_nl_filters_set();

}  // namespace tp

#endif  // TP_SALESDOCS_STOCK_SETTINGS_H_

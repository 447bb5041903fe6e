// The purchase-order and stock settings: about thirty system keys read in one
// pass of "sysdir.m" into one block the first time it is asked, and handed
// out unchanged for the rest of the run; and two cached switches.
#ifndef TP_SALESDOCS_PO_KEYS_H_
#define TP_SALESDOCS_PO_KEYS_H_

#include "framework/syskeys.h"

namespace tp {

// The block. Texts are NUL-terminated; each field is named after its key.
// The texts read whole from a key hold its longest value (kPoKeyText - 1
// characters): a 31-character directory must neither lose its last
// character nor spill its terminator into the next field.
inline constexpr int kPoKeyText = fw::kSyskeyValueLength + 1;

struct PoKeys {
  char pofilesdd[kPoKeyText];
  char plfilesdd[kPoKeyText];
  char stfilesdd[kPoKeyText];
  char workdd[kPoKeyText];
  char nlfilesdd[kPoKeyText];
  char stcalcfqty[kPoKeyText];
  char podefserv[21];   // "%-20.20s"; 20 blanks when absent
  int stqtydec;
  int stweightdp;
  int stvaldec;
  int localdec;
  int pocopysi;         // 1 for "YES"
  char pocosttype;
  char stcosttype;
  char popricing;       // 'P' or 'S'
  char req_numbering;   // 'N' no POLASTREQ, 'C' POREQSEQ "YES", else 'Y'
  char poshowdesc;      // 'Y' / 'N'
  char ponlcat;
  char pomultunit;      // 'Y' only with the stock module and "MULTIPLE"/"YES"
  char nl_instal;
  char st_instal;
  unsigned char ponegreq;  // 1 for "YES"
  char popercode;
  char podelcomp;
  char postledger[9];
  char pourgent[11];
  char pofmtchar[3];    // "@#" when absent
  char poprintpo;
  char cefilesdd[kPoKeyText];  // the next four only with switch DA0269
  char nlbasecurr[kPoKeyText];
  int poperiod;
  int poyear;
};

// The block, loaded on the first call (later calls do not read the table;
// the block never changes within the run). After a load the error cell holds
// the status of closing "sysdir.m". POMULTUNIT giving 'N' while STPRODCONV
// reads "YES" is a configuration error: "STPRODCONV_incomp" is shown and the
// run ends through aborterr (exit status 1, open work rolled back).
const PoKeys* po_keys_load();

// 1 when system key POREQS reads "YES", else 0; read once, then cached.
int po_reqs_on();

// Feature switch DA0269, asked once, then cached.
int po_using_da0269();

// Forgets the block and the caches (a new run; also registered with
// onfinish).
void po_keys_reset();

}  // namespace tp

#endif  // TP_SALESDOCS_PO_KEYS_H_

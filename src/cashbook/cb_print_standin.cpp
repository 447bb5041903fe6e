// Stand-in until the cheque, giro and remittance printing is built: nothing
// is printed; the run log says so once per posting run.
#include "cashbook/cb_print.h"

#include "framework/report.h"

namespace tp {

void test_print(char) {}
int print_rems(char) { return -1; }
void spool_open(char) {
  fw::printlog("cheques, giros and remittances not printed (stationery printing is not built yet)",
               nullptr);
}
void L20100(const char*, const char*, double, int) {}
void repeat_print() {}

}  // namespace tp

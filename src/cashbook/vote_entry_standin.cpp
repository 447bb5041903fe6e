// Stand-in until vote entry is built: no votes are kept, every check
// answers "not in use".
#include "cashbook/vote_entry.h"

namespace tp {

int vote_entry(const char*, const char*, const char*, const char*, double) { return 9; }
int vote_check(const char*, const char*, const char*, double) { return 4; }
void vote_delete(const char*, const char*, const char*) {}

}  // namespace tp

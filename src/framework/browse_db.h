// The browse's row source over a database table handle.
#ifndef TP_FRAMEWORK_BROWSE_DB_H_
#define TP_FRAMEWORK_BROWSE_DB_H_

#include <memory>

#include "framework/browse.h"

namespace fw {

// A source reading table `handle` by key `keyno` with dbi_read (no locks), rows
// of `rowlen` bytes, keys cut to `keylen` bytes. The handle's position is the
// source's: nothing else may read through it while a browse runs.
std::unique_ptr<BrowseSource> make_db_browse_source(int handle, int keyno, int keylen, int rowlen);

// Makes browse() read table handles through make_db_browse_source. Called once
// at program start (tmain) and by tests that browse real tables.
void use_db_browse_source();

}  // namespace fw

#endif  // TP_FRAMEWORK_BROWSE_DB_H_

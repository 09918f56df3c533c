#pragma once
// The demonstration program's database, filled at start with what its instrument holds, so a
// group or sample with values is shown as soon as the instrument is found (as after an import).

#include "sim/demo_options.h"

namespace orvalis {

// Stores the instrument's groups or samples and their values in DB/<serial number>.db of the
// program folder, unless the file already holds named sets (a kept data folder is not filled
// twice). Throws DatabaseError.
void prefill_demo_database(const DemoOptions& options);

} // namespace orvalis

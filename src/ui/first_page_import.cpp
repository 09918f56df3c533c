#include "ui/first_page.h"

namespace orvalis {

// Will copy the groups or samples and the records stored in the instrument into the database,
// in two background phases.
void FirstPage::read_records()
{
}

} // namespace orvalis

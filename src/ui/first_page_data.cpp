#include "ui/first_page.h"

namespace orvalis {

// Will judge every data row of the workflow again against the edited limits and recount Pass and NG.
void FirstPage::_limits_changed(Workflow workflow)
{
    Q_UNUSED(workflow);
}

} // namespace orvalis

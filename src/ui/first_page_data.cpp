#include "ui/first_page.h"

namespace orvalis {

// Will judge every data row of the workflow again against the edited limits and recount Pass and NG.
void FirstPage::_limits_changed(Workflow workflow)
{
    Q_UNUSED(workflow);
}

// TEMPORARY until the data table's branch lands: loads nothing.
bool FirstPage::_load_current_data()
{
    return false;
}

} // namespace orvalis

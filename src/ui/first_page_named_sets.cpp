#include "ui/first_page.h"

namespace orvalis {

// Will ask for a group name, store the new group and make it the current one.
void FirstPage::new_group()
{
}

// Will ask for a sample name (with a tip when the scale has changed), store the new sample and
// make it the current one; true when a sample was created.
bool FirstPage::new_sample(const QString& tip)
{
    Q_UNUSED(tip);
    return false;
}

} // namespace orvalis

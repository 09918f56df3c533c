#include "ui/first_page.h"

namespace orvalis {

// Will collect the live reader's bytes, cut out the live frames and store each measured value
// under the current group or sample.
void FirstPage::receive_live(const QByteArray& chunk)
{
    Q_UNUSED(chunk);
}

} // namespace orvalis

#include "ui/first_page.h"

namespace orvalis {

// Will delete every value stored under the current group or sample and set its count to 0.
void FirstPage::clear_data()
{
}

// Will write what the data table shows to an .xls workbook the operator chooses; true when written.
bool FirstPage::export_excel()
{
    return false;
}

} // namespace orvalis

// TEMPORARY stand-in so start-up links before the catalogue reader is merged.
// Delete this file when catalogue.cpp lands: both define the same functions.
#include "config/catalogue.h"

namespace orvalis {

Catalogue load_catalogue()
{
    return {};
}

void install_catalogue(const Catalogue&) {}

} // namespace orvalis

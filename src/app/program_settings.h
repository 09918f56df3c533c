#pragma once
// The program's own settings file (the user's, not the data folder's): today the central
// database's connection. Never a password.

#include "central/central_settings.h"

#include <QString>

namespace orvalis {

CentralSettings stored_central_settings();
void store_central_settings(const CentralSettings& settings);

// Tests point the settings at a file of their own; an empty path goes back to the user's.
void set_program_settings_file(const QString& path);

} // namespace orvalis

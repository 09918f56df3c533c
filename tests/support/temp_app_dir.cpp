#include "temp_app_dir.h"

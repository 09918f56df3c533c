#include "ui/main_window.h"

namespace orvalis {

MainWindow::MainWindow() = default;

} // namespace orvalis

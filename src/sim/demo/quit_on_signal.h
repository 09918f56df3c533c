#pragma once

class QWidget;

namespace orvalis {

// Interrupting the demo from its terminal (Ctrl-C, a time-out's SIGTERM) closes `window`
// the ordinary way, so the databases are closed and a temporary folder is removed. Does
// nothing where there are no such signals.
void close_on_termination_signal(QWidget& window);

} // namespace orvalis

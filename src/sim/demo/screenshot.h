#pragma once
#include <QString>

namespace orvalis {

class MainWindow;

// Once `window` has connected and settled, saves it in Chinese (`base`-zh.png), in English
// (`base`-en.png) and the whole screen (`base`-screen.png), then closes it. Gives up with a
// message and exit status 1 when it has not connected within `timeout_ms`.
void take_screenshots_when_connected(MainWindow& window, const QString& base, int timeout_ms = 60000);

} // namespace orvalis

#pragma once
#include <QString>

namespace orvalis {

class MainWindow;

// Once `window` has connected (or refused an unsupported instrument) and settled, saves it in Chinese (`base`-zh.png), in English
// (`base`-en.png) and the whole screen (`base`-screen.png), then closes it. When it has not
// connected within `timeout_ms`, saves the same pictures of the unconnected window and ends
// with exit status 1.
// Once `window` has connected and shows values with figures, sets empty limit fields one standard
// deviation either side of the average, so the first values are judged both ways: with both
// fields empty every value is "NG", and on a small screen the control window covers them.
void preset_limits_when_connected(MainWindow& window);

void take_screenshots_when_connected(MainWindow& window, const QString& base, int timeout_ms = 30000);

} // namespace orvalis

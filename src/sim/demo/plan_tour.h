#pragma once
// A walk through an inspection plan in the demonstration, for its pictures: a new group, an
// ISO 19840 plan for 500 m² at NDFT 250 μm set in the plan dialog, readings from the control
// window until "incomplete" turns into a named fail, the faulty reading excluded, one reading
// more to a pass, and the report in both languages. Exits when done (status 0) or stuck.

#include <QString>

namespace orvalis {

class ControlWindow;
class MainWindow;

void run_plan_tour(MainWindow& window, ControlWindow& control, const QString& base);

} // namespace orvalis

#pragma once

namespace orvalis {

// Which page serves an instrument: the catalogue's UI index. A catalogue may name a number
// other than 1 or 2; it is kept as read (the sample page serves it, with no data columns),
// so a value of this type can hold any int, not only the three named ones.
enum class Workflow : int { None = 0, Coating = 1, Hardness = 2 };

// The number as the catalogue and the widget names write it (lineEdit_avgValue2).
constexpr int workflow_number(Workflow workflow) { return static_cast<int>(workflow); }

} // namespace orvalis

#pragma once
// The demonstration program's instrument, built from its options: an identity the packaged
// catalogue serves (or, on request, one it does not), the display unit, and groups or
// samples with records in memory for the record import to read.

#include "comm/hid_backend.h"
#include "comm/serial_backend.h"
#include "config/catalogue.h"
#include "sim/demo_options.h"
#include "sim/virtual_instrument.h"

#include <QList>
#include <memory>

namespace orvalis {

// Meter numbers of the packaged catalogue (config/meterno) and one it does not list.
inline constexpr std::uint32_t DEMO_COATING_METER = 1101;
inline constexpr std::uint32_t DEMO_HARDNESS_METER = 2101;
inline constexpr std::uint32_t DEMO_UNSUPPORTED_METER = 9999;
// Function codes as newer instruments report them (0 coating, 1 hardness); 9 is served by none.
inline constexpr std::uint8_t DEMO_UNSUPPORTED_FUNCTION = 9;
// Unit number of μm in config/unitno: the coating gauge's display unit at start.
inline constexpr std::uint16_t DEMO_MICROMETRE_UNIT = 0;

SimIdentity demo_identity(const DemoOptions& options);
// The instrument's 60 unit numbers; only the coating workflow reads them.
QList<std::uint16_t> demo_units(const DemoOptions& options, std::uint16_t display_unit = DEMO_MICROMETRE_UNIT);
// Group (or sample) `number`, 1-based, as the instrument names it.
QString demo_set_name(SimWorkflow workflow, int number);
// Hardness scale numbers the stored samples cycle through, all in config/unitno.
const QList<std::uint16_t>& demo_sample_scales();

// What the instrument holds: each group or sample with its values (and a sample's scale).
struct DemoSet {
    QString name;
    std::uint16_t scale = 0;
    QList<CoatingValue> coating;
    QList<HardnessValue> hardness;
};
QList<DemoSet> demo_sets(const DemoOptions& options);

std::shared_ptr<VirtualInstrument> make_demo_instrument(const DemoOptions& options);

// The window's two instrument facilities: the one of the chosen link leads to the
// instrument, the other finds nothing.
struct DemoBackends {
    std::shared_ptr<HidBackend> hid;
    std::shared_ptr<SerialBackend> serial;
};
DemoBackends make_demo_backends(const DemoOptions& options, const std::shared_ptr<VirtualInstrument>& instrument);
// The port the serial instrument shows up as.
QString demo_serial_port();

// The catalogue's thickness units (the four names the coating workflow converts) and its
// hardness scales (every other entry), in unit-number order.
bool is_thickness_unit(const Unit& unit);
QList<Unit> thickness_units(const UnitTable& units);
QList<Unit> hardness_scales(const UnitTable& units);

} // namespace orvalis

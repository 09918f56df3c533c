/*
 * Builds the demonstration's virtual instrument and its fake USB and serial backends from the demo
 * options. The serial number, which has a default for each workflow, seeds the random readings, so
 * the same options give the same groups or samples on every run. demo_sets feeds both the
 * instrument and the database prefill. Coating groups get thicknesses around a typical value that
 * grows from group to group; hardness samples cycle through four scales. The unit helpers split a
 * unit table by name into thickness units and hardness scales.
 */
#include "sim/demo_instrument.h"

#include "sim/fake_hid_backend.h"
#include "sim/fake_serial_backend.h"

#include <QRandomGenerator>
#include <cmath>

namespace orvalis {

namespace {

struct ScaleReadings {
    std::uint16_t scale;
    double typical;
    double spread;
};

// Readings a real test block would give on each scale, so the demo's tables look plausible.
const QList<ScaleReadings>& scale_readings()
{
    static const QList<ScaleReadings> readings{
        {16, 45.0, 3.0},   // HRC
        {17, 85.0, 4.0},   // HRB
        {21, 220.0, 15.0}, // HV
        {32, 560.0, 20.0}, // HLD
    };
    return readings;
}

QList<CoatingValue> coating_values(std::uint32_t seed, int group, int count)
{
    // Mixing the group number into the seed gives each group its own sequence, and that sequence
    // repeats from run to run; bounded(-80, 81) adds between -80 and 80 inclusive.
    QRandomGenerator random(seed ^ std::uint32_t(group * 7919));
    // Around 50 µm for the first group, thicker for each later one.
    const int typical = 500 + 250 * ((group - 1) % 8);
    // Odd groups use substrate 1 and even groups use substrate 2.
    const std::uint8_t substrate = group % 2 == 1 ? 1 : 2;
    QList<CoatingValue> values;
    for (int i = 0; i < count; ++i)
        values.append({typical + random.bounded(-80, 81), substrate});
    return values;
}

QList<HardnessValue> hardness_values(std::uint32_t seed, int sample, const ScaleReadings& scale, int count)
{
    QRandomGenerator random(seed ^ std::uint32_t(sample * 7919));
    QList<HardnessValue> values;
    for (int i = 0; i < count; ++i) {
        // generateDouble lies in [0, 1), so each value falls within typical ± spread before
        // rounding to one decimal; for example, HRC gives 42.0 to 48.0.
        const double value = scale.typical + (random.generateDouble() * 2 - 1) * scale.spread;
        values.append({float(std::round(value * 10) / 10), scale.scale});
    }
    return values;
}

} // namespace

SimIdentity demo_identity(const DemoOptions& options)
{
    const bool coating = options.workflow == SimWorkflow::Coating;
    SimIdentity id;
    // Without a given serial number, coating uses 11010001 and hardness uses 21010001.
    id.serial_number = options.serial_number.value_or(coating ? 11010001u : 21010001u);
    id.firmware = options.firmware;
    id.software_category = SOFTWARE_CATEGORY;
    if (options.unsupported) {
        id.meter_number = DEMO_UNSUPPORTED_METER;
        id.function_code = DEMO_UNSUPPORTED_FUNCTION;
    } else {
        id.meter_number = coating ? DEMO_COATING_METER : DEMO_HARDNESS_METER;
        id.function_code = coating ? 0 : 1;
    }
    return id;
}

QList<std::uint16_t> demo_units(const DemoOptions& options, std::uint16_t display_unit)
{
    QList<std::uint16_t> units(InstrumentModel::UNIT_COUNT, 0);
    // Only the first unit slot is set, to the display unit for coating or to the first sample
    // scale (16) for hardness; the other slots stay 0.
    units[0] = options.workflow == SimWorkflow::Coating ? display_unit : demo_sample_scales().first();
    return units;
}

QString demo_set_name(SimWorkflow workflow, int number)
{
    // Chinese names, as operators give them on the instrument: they travel as GBK.
    return (workflow == SimWorkflow::Coating ? QString::fromUtf8("组%1") : QString::fromUtf8("样品%1")).arg(number);
}

const QList<std::uint16_t>& demo_sample_scales()
{
    static const QList<std::uint16_t> scales = [] {
        QList<std::uint16_t> out;
        for (const ScaleReadings& r : scale_readings())
            out.append(r.scale);
        return out;
    }();
    return scales;
}

QList<DemoSet> demo_sets(const DemoOptions& options)
{
    const std::uint32_t seed = demo_identity(options).serial_number;
    QList<DemoSet> sets;
    for (int n = 1; n <= options.groups; ++n) {
        DemoSet set;
        set.name = demo_set_name(options.workflow, n);
        if (options.workflow == SimWorkflow::Coating) {
            set.coating = coating_values(seed, n, options.records);
        } else {
            // Samples cycle through the scales: sample 1 is HRC, 2 is HRB, 3 is HV, 4 is HLD, and
            // sample 5 is HRC again.
            const ScaleReadings& scale = scale_readings()[(n - 1) % scale_readings().size()];
            set.scale = scale.scale;
            set.hardness = hardness_values(seed, n, scale, options.records);
        }
        sets.append(set);
    }
    return sets;
}

std::shared_ptr<VirtualInstrument> make_demo_instrument(const DemoOptions& options)
{
    // The instrument is returned as a shared pointer, so the backends built from it and the caller
    // hold the same instrument.
    auto instrument = std::make_shared<VirtualInstrument>();
    const SimIdentity id = demo_identity(options);
    instrument->set_identity(id);
    instrument->set_workflow(options.workflow);
    instrument->set_units(demo_units(options));
    instrument->set_paced(options.paced);
    // With the same options, demo_sets returns the same values here as in the database prefill.
    for (const DemoSet& set : demo_sets(options)) {
        if (options.workflow == SimWorkflow::Coating)
            instrument->add_group(set.name, set.coating);
        else
            instrument->add_sample(set.name, set.scale, set.hardness);
    }
    return instrument;
}

QString demo_serial_port()
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM3");
#else
    return QStringLiteral("ttyUSB0");
#endif
}

DemoBackends make_demo_backends(const DemoOptions& options, const std::shared_ptr<VirtualInstrument>& instrument)
{
    DemoBackends backends;
    if (options.link == DemoLink::Usb) {
        backends.hid = std::make_shared<FakeHidBackend>(instrument);
        // No ports at all: a silent port would cost every attempt seven seconds while the cable is out.
        backends.serial = std::make_shared<FakeSerialBackend>(instrument, QStringList{}, QString());
    } else {
        // The HID side looks at an instrument whose cable is never in.
        auto absent = std::make_shared<VirtualInstrument>();
        absent->unplug();
        backends.hid = std::make_shared<FakeHidBackend>(absent);
        // Only this serial backend lists a port, the one named by demo_serial_port, and it carries
        // the shared instrument.
        backends.serial = std::make_shared<FakeSerialBackend>(instrument, QStringList{demo_serial_port()},
                                                              demo_serial_port());
    }
    return backends;
}

bool is_thickness_unit(const Unit& unit)
{
    // Matching is by exact name, so any unit not named here counts as a hardness scale.
    static const QStringList NAMES{QString::fromUtf8("μm"), "mil", "mm", QString::fromUtf8("g/m²"), "g/m2"};
    return NAMES.contains(unit.name);
}

QList<Unit> thickness_units(const UnitTable& units)
{
    QList<Unit> out;
    for (const auto& [number, unit] : units)
        if (is_thickness_unit(unit))
            out.append(unit);
    return out;
}

QList<Unit> hardness_scales(const UnitTable& units)
{
    QList<Unit> out;
    for (const auto& [number, unit] : units)
        if (!is_thickness_unit(unit))
            out.append(unit);
    return out;
}

} // namespace orvalis

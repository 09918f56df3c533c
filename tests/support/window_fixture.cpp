/*
 * Sets up the window's environment for a test: it installs a small catalogue, gives the virtual
 * instrument a coating identity, and routes HID and serial to fake backends for the chosen
 * attachment, or to absent ones. The destructor undoes this in reverse, destroying the window
 * before clearing the environment and the catalogue, so the window never outlives what it was
 * built on.
 */
#include "window_fixture.h"

#include "config/catalogue.h"
#include "sim/absent_backends.h"
#include "ui/main_window.h"
#include "app/window_environment.h"

namespace orvalis::test {

namespace {

Catalogue test_catalogue()
{
    Catalogue catalogue;
    catalogue.devices[COATING_METER] = DeviceModel{COATING_METER, Workflow::Coating, 100};
    catalogue.devices[HARDNESS_METER] = DeviceModel{HARDNESS_METER, Workflow::Hardness, 100};
    // Unit ids are sparse; each map key matches the unit's own id.
    catalogue.units[0] = Unit{0, QStringLiteral("μm"), 1};
    catalogue.units[1] = Unit{1, QStringLiteral("mil"), 2};
    catalogue.units[2] = Unit{2, QStringLiteral("mm"), 4};
    catalogue.units[3] = Unit{3, QStringLiteral("g/m²"), 1};
    catalogue.units[16] = Unit{16, QStringLiteral("HRC"), 1};
    catalogue.units[21] = Unit{21, QStringLiteral("HV"), 0};
    return catalogue;
}

} // namespace

void use_no_instrument()
{
    // Replaces the whole environment, so fake backends set earlier are dropped as well.
    set_window_environment(
        {std::make_shared<AbsentHidBackend>(), std::make_shared<AbsentSerialBackend>(), CentralSettings{}});
}

WindowFixture::WindowFixture(Attach attach, const QStringList& serial_ports)
    : instrument(std::make_shared<VirtualInstrument>())
{
    // Installed before any window is built, and emptied again in the destructor.
    install_catalogue(test_catalogue());
    // Every fixture starts as a coating meter with the default serial number and firmware until
    // use_hardness is called.
    use_coating();
    WindowEnvironment environment;
    if (attach == Attach::Usb) {
        hid = std::make_shared<FakeHidBackend>(instrument);
        environment.hid = hid;
        environment.serial = std::make_shared<AbsentSerialBackend>();
    } else if (attach == Attach::Serial) {
        // The instrument sits on the last listed port, so serial_ports must not be empty.
        serial = std::make_shared<FakeSerialBackend>(instrument, serial_ports, serial_ports.last());
        environment.hid = std::make_shared<AbsentHidBackend>();
        environment.serial = serial;
    } else {
        environment.hid = std::make_shared<AbsentHidBackend>();
        environment.serial = std::make_shared<AbsentSerialBackend>();
    }
    // Never the user's own central database.
    environment.central = CentralSettings{};
    set_window_environment(environment);
}

WindowFixture::~WindowFixture()
{
    // The window goes first, while the environment it was built with is still in place.
    window.reset();
    set_window_environment({});
    install_catalogue(Catalogue{});
}

namespace {
void set_identity(VirtualInstrument& instrument, std::uint32_t meter, std::uint32_t serial_number,
                  std::uint16_t firmware, std::uint8_t function_code, SimWorkflow workflow)
{
    SimIdentity identity;
    identity.serial_number = serial_number;
    identity.meter_number = meter;
    identity.firmware = firmware;
    identity.function_code = function_code;
    instrument.set_identity(identity);
    instrument.set_workflow(workflow);
}
} // namespace

void WindowFixture::use_coating(std::uint32_t serial_number, std::uint16_t firmware)
{
    set_identity(*instrument, COATING_METER, serial_number, firmware, 0, SimWorkflow::Coating);
    // Sixty unit slots, all 0 except slot 1, which is set to 1.
    QList<std::uint16_t> units(60, 0);
    units[1] = 1;
    instrument->set_units(units);
}

void WindowFixture::use_hardness(std::uint32_t serial_number, std::uint16_t firmware)
{
    // Leaves the unit list set by use_coating in place.
    set_identity(*instrument, HARDNESS_METER, serial_number, firmware, 1, SimWorkflow::Hardness);
}

MainWindow& WindowFixture::open_window()
{
    // Replaces, and so destroys, any window built earlier by this fixture.
    window = std::make_unique<MainWindow>();
    window->show();
    return *window;
}

} // namespace orvalis::test

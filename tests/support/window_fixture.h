#pragma once
// The real main window with a virtual instrument behind its HID and serial facilities, a
// temporary program directory and a small catalogue; modal boxes are answered and recorded.

#include "modal_answerer.h"
#include "temp_app_dir.h"

#include "sim/fake_hid_backend.h"
#include "sim/fake_serial_backend.h"
#include "sim/virtual_instrument.h"

#include <memory>

namespace orvalis {
class MainWindow;
}

namespace orvalis::test {

// Meter numbers of the test catalogue.
inline constexpr std::uint32_t COATING_METER = 1101;  // coating, minimum firmware 100
inline constexpr std::uint32_t HARDNESS_METER = 2101; // hardness, minimum firmware 100
inline constexpr std::uint32_t UNKNOWN_METER = 777;   // in no catalogue entry

// Windows built afterwards find no instrument anywhere and touch no real port.
void use_no_instrument();

enum class Attach { Usb, Serial, Nothing };

struct WindowFixture {
    // The instrument starts plugged in on the chosen link (or nowhere) with a coating identity.
    explicit WindowFixture(Attach attach = Attach::Usb, const QStringList& serial_ports = {"ttyS0", "ttyUSB0"});
    ~WindowFixture();

    void use_coating(std::uint32_t serial_number = 20261216, std::uint16_t firmware = 130);
    void use_hardness(std::uint32_t serial_number = 424242, std::uint16_t firmware = 130);
    // Builds the window (after the instrument has been set up).
    MainWindow& open_window();

    TempAppDir app_dir;
    ModalAnswerer answerer;
    std::shared_ptr<VirtualInstrument> instrument;
    std::shared_ptr<FakeHidBackend> hid;
    std::shared_ptr<FakeSerialBackend> serial;
    std::unique_ptr<MainWindow> window;
};

} // namespace orvalis::test

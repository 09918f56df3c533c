#pragma once
// The instrument over USB HID: the byte stream travels in 64-byte reports, each holding the
// report ID, a length byte and up to 62 stream bytes.

#include "comm/hid_backend.h"
#include "comm/shared_handle.h"
#include "comm/transport.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace orvalis {

class LinkerUSB : public Transport {
public:
    static constexpr std::uint16_t VID = 0x2047;
    static constexpr std::uint16_t PID = 0x0301;
    static constexpr std::uint8_t REPORT_ID = 0x3F;
    static constexpr int REPORT_SIZE = 64;
    static constexpr int CHUNK_SIZE = 62;

    explicit LinkerUSB(std::shared_ptr<HidBackend> backend);

    // Whether an interface with VID and PID is enumerated; opens nothing, takes no lock.
    // A failing enumeration reaches the caller.
    static bool present(HidBackend& backend);

    // Opens the last enumerated interface; CommunicationError "HID 2047:0301 open failed"
    // carrying the reason as its cause.
    void open();

    bool connected() const override;
    void close() override;
    void drain() override;
    void write(const QByteArray& data) override;
    QByteArray read(qsizetype size, int timeout_ms) override;
    // The stream bytes of at most one report (or the live frames a drain kept); fails on a
    // closed link.
    QByteArray read_available(int timeout_ms = 50) override;

protected:
    // The stream bytes of the next valid report within `timeout_ms`.
    QByteArray _report(int timeout_ms);

private:
    std::shared_ptr<HidDevice> _open_device();
    // The stream bytes of the next valid report, or none when the time ran out.
    std::optional<QByteArray> _next_report(int timeout_ms);

    std::shared_ptr<HidBackend> _backend;
    SharedHandle<HidDevice> device;
};

} // namespace orvalis

#pragma once
// Facilities with no instrument behind them: no HID interface enumerated, no serial port listed.
// For windows that must find nothing and touch no real port.

#include "comm/hid_backend.h"
#include "comm/io_error.h"
#include "comm/serial_backend.h"

namespace orvalis {

class AbsentHidBackend : public HidBackend {
public:
    QList<QByteArray> enumerate(std::uint16_t, std::uint16_t) override { return {}; }
    std::unique_ptr<HidDevice> open(const QByteArray&) override { throw IoError("no such device"); }
};

class AbsentSerialBackend : public SerialBackend {
public:
    QStringList ports() override { return {}; }
    std::unique_ptr<SerialPort> open(const QString&) override { throw IoError("no such port"); }
};

} // namespace orvalis

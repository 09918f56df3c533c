#pragma once
// The two kinds of port FakeSerialBackend opens.

#include "comm/serial_backend.h"
#include "sim/virtual_instrument.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace orvalis {

// A port with the virtual instrument at the other end.
class FakeSerialPort : public SerialPort {
public:
    FakeSerialPort(std::shared_ptr<VirtualInstrument> instrument, std::shared_ptr<SimChannel> channel);
    ~FakeSerialPort() override;

    QByteArray read(int max_bytes, int timeout_ms) override;
    int bytes_waiting() override;
    void discard_input() override;
    int write(const QByteArray& data, int timeout_ms) override;
    void close() override;

private:
    std::shared_ptr<VirtualInstrument> instrument_;
    std::shared_ptr<SimChannel> channel_;
};

// A port with nothing on it: writes vanish, reads wait out their time-out.
class SilentSerialPort : public SerialPort {
public:
    QByteArray read(int max_bytes, int timeout_ms) override;
    int bytes_waiting() override;
    void discard_input() override;
    int write(const QByteArray& data, int timeout_ms) override;
    void close() override;

private:
    void check_open() const;

    std::mutex mutex_;
    std::condition_variable closed_cv_;
    bool closed_ = false;
};

} // namespace orvalis

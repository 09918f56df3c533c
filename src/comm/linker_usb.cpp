#include "comm/linker_usb.h"

#include "comm/communication_error.h"
#include "comm/io_error.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace orvalis {

namespace {

using Clock = std::chrono::steady_clock;

// No single report read waits longer, so every wait notices a deadline or a close soon.
constexpr int MAX_REPORT_WAIT_MS = 50;
constexpr int DRAIN_READS = 32;
// Draining takes what has already arrived and never waits: a wait here comes before every
// exchange, and a thousand-packet import would pay it a thousand times (and, on a busy
// machine, the scheduler's delay in waking up after it as well).
constexpr int DRAIN_WAIT_MS = 0;

// The stream bytes of a report; none for another report ID or an impossible length byte.
std::optional<QByteArray> stream_of(const QByteArray& report)
{
    if (report.size() < 2 || std::uint8_t(report[0]) != LinkerUSB::REPORT_ID)
        return std::nullopt;
    const int length = std::uint8_t(report[1]);
    if (length > LinkerUSB::CHUNK_SIZE || report.size() < length + 2)
        return std::nullopt;
    return report.mid(2, length);
}

int milliseconds_left(Clock::time_point deadline)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

} // namespace

LinkerUSB::LinkerUSB(std::shared_ptr<HidBackend> backend) : _backend(std::move(backend)) {}

bool LinkerUSB::present(HidBackend& backend)
{
    return !backend.enumerate(VID, PID).isEmpty();
}

void LinkerUSB::open()
{
    try {
        device.reset(_open_device());
        _reset_pending();
    } catch (...) {
        close();
        std::throw_with_nested(CommunicationError("HID 2047:0301 open failed"));
    }
}

std::shared_ptr<HidDevice> LinkerUSB::_open_device()
{
    const QList<QByteArray> paths = _backend->enumerate(VID, PID);
    if (paths.isEmpty())
        throw CommunicationError("HID instrument not found");
    std::shared_ptr<HidDevice> opened = closing_on_release(_backend->open(paths.last()));
    if (!opened)
        throw IoError("HID open gave no device handle");
    opened->set_blocking(true);
    return opened;
}

bool LinkerUSB::connected() const
{
    return device.held();
}

void LinkerUSB::close()
{
    device.reset();
    _discard_pending();
}

QByteArray LinkerUSB::_report(int timeout_ms)
{
    std::optional<QByteArray> stream = _next_report(timeout_ms);
    if (!stream)
        throw CommunicationError("HID read timeout");
    return *stream;
}

std::optional<QByteArray> LinkerUSB::_next_report(int timeout_ms)
{
    if (!device.held())
        throw CommunicationError("device disconnected");
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const int wait_ms = std::min(MAX_REPORT_WAIT_MS, timeout_ms);
    while (Clock::now() < deadline) {
        // A fresh copy each time: a close() from another thread ends the wait at the next read.
        const std::shared_ptr<HidDevice> handle = device.get();
        if (!handle)
            throw CommunicationError("device disconnected");
        // Another report ID or an impossible length byte is skipped, never an error.
        if (std::optional<QByteArray> stream = stream_of(handle->read(REPORT_SIZE, wait_ms)))
            return stream;
    }
    return std::nullopt;
}

void LinkerUSB::drain()
{
    QByteArray discarded = std::exchange(pending, QByteArray());
    if (const std::shared_ptr<HidDevice> handle = device.get()) {
        for (int i = 0; i < DRAIN_READS; ++i) {
            const QByteArray report = handle->read(REPORT_SIZE, DRAIN_WAIT_MS);
            if (report.isEmpty())
                break;
            if (const std::optional<QByteArray> stream = stream_of(report))
                discarded += *stream;
        }
    }
    _keep_live_frames(discarded);
}

void LinkerUSB::write(const QByteArray& data)
{
    const std::shared_ptr<HidDevice> handle = device.get();
    if (!handle)
        throw CommunicationError("device disconnected");
    for (qsizetype at = 0; at < data.size(); at += CHUNK_SIZE) {
        const QByteArray chunk = data.mid(at, CHUNK_SIZE);
        QByteArray report(REPORT_SIZE, '\0');
        report[0] = char(REPORT_ID);
        report[1] = char(chunk.size());
        report.replace(2, chunk.size(), chunk);
        if (handle->write(report) <= 0)
            throw CommunicationError("HID write failed");
    }
}

QByteArray LinkerUSB::read(qsizetype size, int timeout_ms)
{
    size = std::max<qsizetype>(size, 0);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (pending.size() < size) {
        const int left = milliseconds_left(deadline);
        if (left <= 0)
            throw CommunicationError("HID read timeout");
        const QByteArray stream = _report(left);
        // Tested per report, before joining pending: the instrument answers one frame per report.
        if (_is_short_reply(stream, size))
            throw CommunicationError("short instrument response");
        pending += stream;
        _align(pending);
    }
    const QByteArray reply = pending.first(size);
    pending.remove(0, size);
    return reply;
}

QByteArray LinkerUSB::read_available(int timeout_ms)
{
    return _poll(timeout_ms, [this](int wait_ms) { return _next_report(wait_ms).value_or(QByteArray()); });
}

} // namespace orvalis

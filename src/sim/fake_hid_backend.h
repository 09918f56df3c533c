#pragma once
// A HidBackend with the virtual instrument behind it: it enumerates the instrument's
// path only while the cable is in and speaks 64-byte reports with report ID 0x3F and a
// length byte. Silent interfaces with the same IDs can be listed ahead of it.

#include "comm/hid_backend.h"
#include "sim/virtual_instrument.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <mutex>

namespace orvalis {

class FakeHidBackend : public HidBackend {
public:
    static constexpr std::uint16_t VID = 0x2047;
    static constexpr std::uint16_t PID = 0x0301;
    static constexpr char REPORT_ID = 0x3F;
    static constexpr int REPORT_SIZE = 64;

    explicit FakeHidBackend(std::shared_ptr<VirtualInstrument> instrument,
                            const QByteArray& path = QByteArrayLiteral("/dev/hidraw-virtual0"));

    // Listed before the instrument; opens, never answers.
    void add_silent_interface(const QByteArray& path);
    // Raw reports (another report ID, an impossible length byte...) that go out
    // ahead of every message and that a link must skip.
    void set_stray_reports(const QList<QByteArray>& reports);
    // What fills a report after its stream bytes; the link must ignore it.
    void set_report_padding(char padding);
    // Makes enumerate() throw IoError, as a failing HID facility would.
    void set_enumerate_fails(bool fails);
    QByteArray instrument_path() const { return path_; }

    QList<QByteArray> enumerate(std::uint16_t vid, std::uint16_t pid) override;
    std::unique_ptr<HidDevice> open(const QByteArray& path) override;

private:
    std::shared_ptr<VirtualInstrument> instrument_;
    const QByteArray path_;
    mutable std::mutex mutex_;
    QList<QByteArray> silent_;
    char padding_ = '\0';
    bool enumerate_fails_ = false;
};

} // namespace orvalis

#pragma once
// A SerialBackend whose port list is chosen by the test: one port leads to the
// virtual instrument, the others are silent (open, nothing ever answers), absent (listed,
// but opening fails as for a vanished port) or denied (the user lacks the rights to open it).

#include "comm/serial_backend.h"
#include "sim/virtual_instrument.h"

#include <QSet>
#include <memory>
#include <mutex>

namespace orvalis {

class FakeSerialBackend : public SerialBackend {
public:
    explicit FakeSerialBackend(std::shared_ptr<VirtualInstrument> instrument,
                               const QStringList& ports = {QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")},
                               const QString& instrument_port = QStringLiteral("ttyUSB0"));

    void set_absent(const QString& port, bool absent = true);
    void set_denied(const QString& port, bool denied = true);
    // A USB serial adapter's port disappears with the cable (the default); a fixed
    // port stays listed and fails to open.
    void set_listed_while_unplugged(bool listed);
    QString instrument_port() const { return instrument_port_; }

    QStringList ports() override;
    std::unique_ptr<SerialPort> open(const QString& name) override;

private:
    void mark(QSet<QString>& ports, const QString& port, bool marked);

    std::shared_ptr<VirtualInstrument> instrument_;
    const QStringList ports_;
    const QString instrument_port_;
    mutable std::mutex mutex_;
    QSet<QString> absent_;
    QSet<QString> denied_;
    bool listed_while_unplugged_ = false;
    std::weak_ptr<SimChannel> open_channel_;
};

} // namespace orvalis

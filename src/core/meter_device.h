#pragma once
// The typed instrument operations on one open link. The link belongs to whoever made it
// (the main window); this only exchanges requests on it, one worker thread at a time.

#include "comm/transport.h"
#include "protocol/identity.h"
#include "protocol/replies.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvalis {

class MeterDevice {
public:
    static constexpr int IDENTITY_TIMEOUT_MS = 1000;
    static constexpr int TIMEOUT_MS = 6000;
    static constexpr int PACKET_SIZE = 256;
    static constexpr std::uint32_t BLOCKS_ADDRESS = 0x10000;
    static constexpr std::uint32_t RECORDS_ADDRESS = 0x80000000u;

    explicit MeterDevice(std::shared_ptr<Transport> transport);

    const std::shared_ptr<Transport>& link() const { return transport; }

    // Key information first; an instrument that does not give it (in any way) is asked the
    // legacy way, and only a failure of that reaches the caller.
    Identity identity();
    QList<std::uint16_t> units();
    GroupRecordCounts group_record_counts();
    QByteArray memory(std::uint32_t address, qint64 count);
    // `byte_count` bytes in packets of PACKET_SIZE, one exchange after the other; `progress`
    // gets the index and the bytes of each packet read, so a caller can work on them while
    // the next ones travel. A failing packet fails the whole read. An area beyond the 32-bit
    // address space is refused (std::out_of_range) before any exchange.
    using PacketRead = std::function<void(int index, const QByteArray& packet)>;
    QByteArray read_blocks(std::uint32_t address, qint64 byte_count, const PacketRead& progress = {});

private:
    std::shared_ptr<Transport> transport;
};

} // namespace orvalis

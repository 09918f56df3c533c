#include "core/meter_device.h"

#include "protocol/frame.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace orvalis {

MeterDevice::MeterDevice(std::shared_ptr<Transport> transport) : transport(std::move(transport))
{
    if (!this->transport)
        throw std::invalid_argument("MeterDevice needs a link");
}

Identity MeterDevice::identity()
{
    try {
        return parse_identity(transport->exchange(identity_request(), IDENTITY_REPLY_SIZE, IDENTITY_TIMEOUT_MS));
    } catch (const std::exception&) {
        // Older instruments have no key information: whatever went wrong, ask the old way.
    }
    Identity legacy = parse_legacy_identity(
        transport->exchange(legacy_identity_request(), PRODUCTION_INFO_REPLY_SIZE, TIMEOUT_MS));
    legacy.firmware = parse_version(
        transport->exchange(version_request(), VERSION_REPLY_SIZE, TIMEOUT_MS));
    return legacy;
}

QList<std::uint16_t> MeterDevice::units()
{
    return parse_units(transport->exchange(units_request(), UNITS_REPLY_SIZE, TIMEOUT_MS));
}

GroupRecordCounts MeterDevice::group_record_counts()
{
    return parse_group_record_counts(
        transport->exchange(counts_request(), COUNTS_REPLY_SIZE, TIMEOUT_MS));
}

QByteArray MeterDevice::memory(std::uint32_t address, qint64 count)
{
    // memory_read refuses a count that does not fit before anything is sent.
    const QByteArray request = memory_read(address, count);
    return parse_memory_payload(transport->exchange(request, count + MEMORY_REPLY_OVERHEAD, TIMEOUT_MS), count);
}

QByteArray MeterDevice::read_blocks(std::uint32_t address, qint64 byte_count, const PacketRead& progress)
{
    if (byte_count < 0)
        throw std::out_of_range("byte count " + std::to_string(byte_count) + " is negative");
    // The count comes from the instrument (erased memory reports 0xFFFFFFFF records): an area
    // that runs past the end of the 32-bit address space is refused before any exchange,
    // never wrapped, and nothing is reserved for it up front.
    constexpr qint64 ADDRESS_SPACE = qint64(1) << 32;
    if (byte_count > ADDRESS_SPACE - qint64(address))
        throw std::out_of_range("an area of " + std::to_string(byte_count) + " bytes at address "
                                + std::to_string(address) + " runs past the 32-bit address space");
    QByteArray result;
    int index = 0;
    for (qint64 offset = 0; offset < byte_count; offset += PACKET_SIZE) {
        const qint64 length = std::min<qint64>(PACKET_SIZE, byte_count - offset);
        // The buffer grows with the packets that really arrive.
        const QByteArray packet = memory(std::uint32_t(qint64(address) + offset), length);
        result.append(packet);
        if (progress)
            progress(index, packet);
        ++index;
    }
    return result;
}

} // namespace orvalis

/*
 * Builds the two identity requests and decodes their replies into Identity. Each decoder first
 * runs verify at its fixed reply size, then the lenient two-byte test, then reads little-endian
 * fields at fixed offsets. The key-information reply fills every field, while the
 * production-information reply is also checked against the CRC carried inside its object and
 * yields only the two numbers.
 */
#include "protocol/identity.h"

#include "protocol/frame.h"
#include "protocol/pair_test.h"

namespace orvalis {

namespace {

constexpr std::uint8_t IDENTITY_SELECTOR = 5;
constexpr std::uint8_t IDENTITY_COUNT = 18;
constexpr std::uint8_t IDENTITY_MARKER = 0xA5;
constexpr std::uint8_t PRODUCTION_INFO_ADDRESS = 0;
constexpr std::uint8_t PRODUCTION_INFO_COUNT = 20;
// The object starts at reply byte 8, and its own CRC sits 18 bytes later at 26 to 27; the frame
// CRC follows at 28 to 29, giving the 30-byte reply.
constexpr qsizetype PRODUCTION_INFO_OBJECT = 8;
constexpr qsizetype PRODUCTION_INFO_OBJECT_CRC = PRODUCTION_INFO_OBJECT + 18;

} // namespace

QByteArray identity_request()
{
    return dynamic_read(IDENTITY_SELECTOR, IDENTITY_COUNT);
}

QByteArray legacy_identity_request()
{
    return memory_read(PRODUCTION_INFO_ADDRESS, PRODUCTION_INFO_COUNT);
}

Identity parse_identity(const QByteArray& reply)
{
    const QByteArray r = verify(reply, IDENTITY_REPLY_SIZE);
    // Passes when byte 2 carries selector 5 or byte 6 carries the 0xA5 marker.
    detail::require_either_byte(r, 2, IDENTITY_SELECTOR, 6, IDENTITY_MARKER, "key information selector mismatch");
    Identity id;
    // The fields fill bytes 12 to 23, and the frame CRC takes 24 and 25 of the 26.
    id.serial_number = le32(r, 12);
    id.meter_number = le32(r, 16);
    id.software_category = std::uint8_t(r[20]);
    id.function_code = std::uint8_t(r[21]);
    id.firmware = le16(r, 22);
    return id;
}

Identity parse_legacy_identity(const QByteArray& reply)
{
    const QByteArray r = verify(reply, PRODUCTION_INFO_REPLY_SIZE);
    detail::require_either_byte(r, 2, PRODUCTION_INFO_ADDRESS, 6, PRODUCTION_INFO_COUNT,
                                "production information mismatch");
    // The object carries a CRC of its own, written when the instrument was made.
    if (crc16(r.constData() + PRODUCTION_INFO_OBJECT, PRODUCTION_INFO_OBJECT_CRC - PRODUCTION_INFO_OBJECT)
        != le16(r, PRODUCTION_INFO_OBJECT_CRC))
        throw ProtocolError("production information CRC mismatch");
    // firmware stays 0, and function_code and software_category stay absent.
    Identity id;
    id.serial_number = le32(r, PRODUCTION_INFO_OBJECT + 6);
    id.meter_number = le32(r, PRODUCTION_INFO_OBJECT + 10);
    return id;
}

} // namespace orvalis

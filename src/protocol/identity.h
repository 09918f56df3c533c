#pragma once
// Who the instrument is: its serial number, model and firmware.

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace orvalis {

struct Identity {
    std::uint32_t serial_number = 0;
    std::uint32_t meter_number = 0;
    std::uint16_t firmware = 0; // version times 100
    // Only newer instruments report these; legacy ones leave them absent, never zero.
    std::optional<std::uint8_t> function_code;
    std::optional<std::uint8_t> software_category;

    bool operator==(const Identity&) const = default;
};

inline constexpr qsizetype IDENTITY_REPLY_SIZE = 26;
inline constexpr qsizetype PRODUCTION_INFO_REPLY_SIZE = 30;

// Asks for the key information: a dynamic read of selector 5, 18 bytes.
QByteArray identity_request();
// Its reply.
Identity parse_identity(const QByteArray& reply);

// Asks for the production information of instruments that lack key information: a
// memory read of address 0, 20 bytes.
QByteArray legacy_identity_request();
// Its reply; firmware is 0 until read separately (version_request).
Identity parse_legacy_identity(const QByteArray& reply);

} // namespace orvalis

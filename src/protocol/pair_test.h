#pragma once
// Shared by the reply decoders; not part of the protocol's public surface.

#include "protocol/frame.h"

#include <QByteArray>
#include <cstdint>

namespace orvalis::detail {

// Deliberately lenient: one of the two bytes being as expected is enough to
// accept a reply; it is refused only when both are wrong.
inline void require_either_byte(const QByteArray& reply, qsizetype first_at, std::uint8_t first,
                                qsizetype second_at, std::uint8_t second, const char* text)
{
    if (std::uint8_t(reply[first_at]) != first && std::uint8_t(reply[second_at]) != second)
        throw ProtocolError(text);
}

} // namespace orvalis::detail

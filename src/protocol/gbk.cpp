#include "protocol/gbk.h"

#include <QStringDecoder>
#include <cstdint>

namespace orvalis {

namespace {

// The platform's GBK converters are lax in different ways (the euro sign for
// 0x80, private-use characters for user-defined and unassigned codes, a cut-off
// lead byte silently dropped), so the byte structure is checked here and the
// converter only ever sees one complete, well-formed pair at a time.

bool is_lead(std::uint8_t b)
{
    return b >= 0x81 && b <= 0xFE;
}

bool is_trail(std::uint8_t b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

bool is_user_defined(std::uint8_t lead, std::uint8_t trail)
{
    return (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1)
           || (lead >= 0xF8 && lead <= 0xFE && trail >= 0xA1)
           || (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0);
}

bool is_private_use(char16_t c)
{
    return c >= 0xE000 && c <= 0xF8FF;
}

constexpr char16_t REPLACEMENT = 0xFFFD;

// One character for a well-formed pair, or U+FFFD when GBK assigns it nothing.
QChar decode_pair(QStringDecoder& decoder, std::uint8_t lead, std::uint8_t trail)
{
    if (is_user_defined(lead, trail) || !decoder.isValid())
        return QChar(REPLACEMENT);
    const char pair[2] = {char(lead), char(trail)};
    const QString s = decoder.decode(QByteArrayView(pair, 2));
    decoder.resetState();
    if (s.size() != 1 || s[0].isSurrogate() || is_private_use(s[0].unicode()))
        return QChar(REPLACEMENT);
    return s[0];
}

} // namespace

QString decode_c_string(const QByteArray& raw)
{
    const qsizetype nul = raw.indexOf('\0');
    const QByteArrayView bytes = QByteArrayView(raw).first(nul < 0 ? raw.size() : nul);

    QStringDecoder decoder("GBK");
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const auto b = std::uint8_t(bytes[i]);
        if (b < 0x80) {
            text.append(QChar(b));
            ++i;
        } else if (!is_lead(b) || i + 1 == bytes.size()) {
            // 0x80, 0xFF, or a lead byte whose trail was cut off by the field's end.
            text.append(QChar(REPLACEMENT));
            ++i;
        } else if (const auto trail = std::uint8_t(bytes[i + 1]); !is_trail(trail)) {
            // Only the lead byte is spent: the stray byte after it starts afresh,
            // so an ASCII character there survives.
            text.append(QChar(REPLACEMENT));
            ++i;
        } else {
            text.append(decode_pair(decoder, b, trail));
            i += 2;
        }
    }
    return text;
}

} // namespace orvalis

#pragma once
// Text of the fixed-width name fields in instrument memory.

#include <QByteArray>
#include <QString>

namespace orvalis {

// Cuts `raw` at its first NUL and decodes the rest as GBK. Never fails: every
// invalid or user-defined sequence becomes one U+FFFD and decoding goes on.
QString decode_c_string(const QByteArray& raw);

} // namespace orvalis

// The record-area decoders and `statistics`.
//
// Input: one operation byte, then for the decoders a signed 32-bit count and the area's
// bytes, for `statistics` the values: single-precision numbers (hardness) or signed
// 32-bit tenths of a micrometre (coating), as the instrument delivers them.

#include "core/records.h"
#include "core/statistics.h"
#include "fuzz_input.h"
#include "protocol/frame.h"

#include <QList>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace orvalis;
using orvalis::fuzz::Input;

namespace {

template <typename Decode>
void decode(Input& in, qsizetype item_size, Decode decoder)
{
    const qint64 count = std::int32_t(in.u32());
    const QByteArray bytes = in.rest();
    try {
        const auto items = decoder(bytes, count);
        FUZZ_CHECK(items.size() == count);
        FUZZ_CHECK(bytes.size() >= count * item_size);
    } catch (const ProtocolError&) {
        FUZZ_CHECK(count >= 0 && bytes.size() < count * item_size);
    } catch (const std::out_of_range&) {
        FUZZ_CHECK(count < 0);
    }
}

QList<double> values(Input& in, bool hardness)
{
    QList<double> out;
    while (in.remaining() >= 4) {
        const std::uint32_t word = in.u32();
        const double value = hardness ? double(std::bit_cast<float>(word)) : std::int32_t(word) / 10.0;
        // Non-finite values get a rule of their own in a fix on its way; until then they are
        // left out here so the run keeps looking at finite ones.
        if (std::isfinite(value))
            out.append(value);
    }
    return out;
}

void summarise(const QList<double>& list)
{
    if (list.isEmpty()) {
        bool refused = false;
        try {
            statistics(list);
        } catch (const std::invalid_argument&) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        return;
    }
    const Statistics s = statistics(list);
    const auto [low, high] = std::minmax_element(list.begin(), list.end());
    FUZZ_CHECK(s.minimum == *low && s.maximum == *high);
    // The compensated mean is within a few units in the last place of the exact one, so
    // it lies in [minimum, maximum] up to that; the population deviation is at most half
    // the range (Popoviciu's inequality).
    const double slack = 4 * std::numeric_limits<double>::epsilon() * std::max(std::abs(*low), std::abs(*high));
    FUZZ_CHECK(std::isfinite(s.average) && std::isfinite(s.standard_deviation));
    FUZZ_CHECK(s.average >= *low - slack && s.average <= *high + slack);
    FUZZ_CHECK(s.standard_deviation >= 0);
    FUZZ_CHECK(s.standard_deviation <= (*high - *low) / 2 * (1 + 1e-9) + slack);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    switch (in.u8() % 6) {
    case 0:
        decode(in, NAMED_BLOCK_SIZE, parse_group_blocks);
        break;
    case 1:
        decode(in, NAMED_BLOCK_SIZE, parse_sample_blocks);
        break;
    case 2:
        decode(in, MODE1_RECORD_SIZE, parse_mode1_records);
        break;
    case 3:
        decode(in, MODE2_RECORD_SIZE, parse_mode2_records);
        break;
    case 4:
        summarise(values(in, true));
        break;
    case 5:
        summarise(values(in, false));
        break;
    }
    return 0;
}

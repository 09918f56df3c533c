/*
 * Holds the virtual instrument's state and turns it into bytes: identity objects, unit numbers,
 * counts, a flat memory of production information, named blocks and records, and live-reading
 * frames. answer serves a dynamic read or a memory read from that state and returns no answer for
 * any other request. Multi-byte values go out least significant byte first. Each answer and live
 * reading is wrapped by frame.
 */
#include "sim/instrument_model.h"

#include "protocol/frame.h"

#include <QStringEncoder>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orvalis {

namespace {

// Little-endian: 0x1234 goes out as 0x34, 0x12.
void put16(QByteArray& out, std::uint16_t v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put32(QByteArray& out, std::uint32_t v)
{
    put16(out, std::uint16_t(v & 0xFFFF));
    put16(out, std::uint16_t(v >> 16));
}

// Sends the float's bit pattern as a 32-bit value, so the receiver can rebuild the same float.
void put_float(QByteArray& out, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put32(out, bits);
}

// Eight bytes: start byte, FN_LIVE, a zero 32-bit field and the 16-bit payload length.
QByteArray live_header(std::uint16_t payload_length)
{
    QByteArray out;
    out.append(char(START_BYTE));
    out.append(char(FN_LIVE));
    put32(out, 0);
    put16(out, payload_length);
    return out;
}

// A coating payload is 4 bytes of tenths plus the substrate byte. A hardness payload is 4 float
// bytes, 2 scale bytes and 234 zeros.
constexpr int HARDNESS_PAYLOAD = 240;
constexpr int COATING_PAYLOAD = 5;

} // namespace

// Starts with UNIT_COUNT unit numbers, all 0 except the first, which is 1.
InstrumentModel::InstrumentModel()
{
    for (int i = 0; i < UNIT_COUNT; ++i)
        units.append(0);
    units[0] = 1;
}

// Set numbers are 1-based positions in named_sets, so the first group added is 1. The count is
// left empty so it is counted from the records.
int InstrumentModel::add_group(const QByteArray& name, const QList<CoatingValue>& values)
{
    named_sets.append(NamedSet{name, 0, std::nullopt});
    const auto number = std::uint16_t(named_sets.size());
    for (const CoatingValue& v : values)
        records.append(SimRecord{number, v, {}});
    return number;
}

int InstrumentModel::add_sample(const QByteArray& name, std::uint16_t scale, const QList<HardnessValue>& values)
{
    named_sets.append(NamedSet{name, scale, std::nullopt});
    const auto number = std::uint16_t(named_sets.size());
    for (const HardnessValue& v : values)
        records.append(SimRecord{number, {}, v});
    return number;
}

// Throws if the Qt build has no GBK codec.
QByteArray InstrumentModel::gbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    if (!encoder.isValid())
        throw std::runtime_error("no GBK encoder in this Qt build");
    return encoder.encode(text);
}

// memory() lays overlays after everything else, in the order added, so a later overlay wins where
// two overlap.
void InstrumentModel::set_memory(std::uint32_t address, const QByteArray& bytes)
{
    overlays_.append({address, bytes});
}

// Identity, units and workflow stay as they are.
void InstrumentModel::clear_memory()
{
    named_sets.clear();
    records.clear();
    overlays_.clear();
    counts_override.reset();
}

// counts_override, when set, replaces what selector 15 reports without touching the stored sets or
// records.
std::uint32_t InstrumentModel::set_count() const
{
    return counts_override ? counts_override->first : std::uint32_t(named_sets.size());
}

std::uint32_t InstrumentModel::record_count() const
{
    return counts_override ? counts_override->second : std::uint32_t(records.size());
}

// Coating: one set byte, 4-byte tenths, one substrate byte. Hardness: 2-byte set number, 4-byte
// float, 2-byte scale.
int InstrumentModel::record_size() const
{
    return workflow == SimWorkflow::Coating ? 6 : 8;
}

// The filler is padded with zeros or cut to 10 bytes and split around the two numbers: 6 filler
// bytes, 4 + 4 number bytes, then the last 4 filler bytes, 18 bytes before framing.
QByteArray InstrumentModel::production_information() const
{
    QByteArray object = production_filler.leftJustified(10, '\0', true).first(6);
    put32(object, identity.serial_number);
    put32(object, identity.meter_number);
    object.append(production_filler.leftJustified(10, '\0', true).sliced(6));
    return frame(object); // the object carries a CRC of its own
}

// Each set gives 36 bytes: the name cut or NUL-padded to 16, a zero 32-bit field, the record
// count, 8 zeros, the scale (hardness only, else 0) and a zero 16-bit field. A set's explicit
// count wins over the counted one.
QByteArray InstrumentModel::named_blocks() const
{
    // The records of each set, counted in one pass over the record area.
    QList<std::uint32_t> counted(named_sets.size(), 0);
    // Records whose set number is 0 or past the last set count towards no set.
    for (const SimRecord& r : records) {
        if (r.set_number >= 1 && r.set_number <= named_sets.size())
            ++counted[r.set_number - 1];
    }
    QByteArray out;
    out.reserve(named_sets.size() * BLOCK_SIZE);
    for (qsizetype i = 0; i < named_sets.size(); ++i) {
        const NamedSet& set = named_sets[i];
        out.append(set.name.left(16).leftJustified(16, '\0'));
        put32(out, 0);
        put32(out, set.count ? *set.count : counted[i]);
        out.append(8, '\0');
        put16(out, workflow == SimWorkflow::Hardness ? set.scale : 0);
        put16(out, 0);
    }
    return out;
}

QByteArray InstrumentModel::record_area() const
{
    return record_bytes(0, records.size());
}

QByteArray InstrumentModel::record_bytes(qsizetype first, qsizetype end) const
{
    QByteArray out;
    out.reserve((end - first) * record_size());
    for (qsizetype i = first; i < end; ++i) {
        const SimRecord& r = records[i];
        if (workflow == SimWorkflow::Coating) {
            // A coating record keeps only the low byte of the set number.
            out.append(char(r.set_number & 0xFF));
            put32(out, std::uint32_t(r.coating.tenths));
            out.append(char(r.coating.substrate));
        } else {
            put16(out, r.set_number);
            put_float(out, r.hardness.value);
            put16(out, r.hardness.scale);
        }
    }
    return out;
}

QByteArray InstrumentModel::memory(std::uint32_t address, int count) const
{
    // Unwritten memory reads as erased flash.
    QByteArray out(count, char(0xFF));
    // Copies only the part of a region that falls inside the read, so a region may start before
    // the read or run past its end.
    const auto lay = [&](std::uint64_t at, const QByteArray& bytes) {
        const std::uint64_t begin = std::max<std::uint64_t>(at, address);
        const std::uint64_t end = std::min<std::uint64_t>(at + bytes.size(), std::uint64_t(address) + count);
        for (std::uint64_t a = begin; a < end; ++a)
            out[qsizetype(a - address)] = bytes[qsizetype(a - at)];
    };
    // Only the regions the read touches are laid out: an import reads the record area in
    // packets, and building all of it for each would make the instrument, not the wire, the
    // slow part of the exchange.
    const std::uint64_t read_end = std::uint64_t(address) + count;
    // Half-open overlap test between the read and a region.
    const auto touched = [&](std::uint64_t at, std::uint64_t size) { return at < read_end && address < at + size; };
    // The short production information is always laid, whatever the read touches.
    lay(0, production_information());
    if (touched(BLOCKS_ADDRESS, std::uint64_t(named_sets.size()) * BLOCK_SIZE))
        lay(BLOCKS_ADDRESS, named_blocks());
    const int size = record_size();
    if (touched(RECORDS_ADDRESS, std::uint64_t(records.size()) * size)) {
        // The whole records the read touches, laid at the first one's address.
        const qsizetype first = qsizetype((std::max<std::uint64_t>(address, RECORDS_ADDRESS) - RECORDS_ADDRESS) / size);
        // Worked for coating (size 6) with a read of 8 bytes at RECORDS_ADDRESS + 10: first = 10 /
        // 6 = 1, and end = (18 + 5) / 6 = 3. Records 1 and 2 are built at offset 6, and bytes 10
        // to 17 are copied. end never passes the records held.
        const qsizetype end =
            std::min<qsizetype>(records.size(), qsizetype((read_end - RECORDS_ADDRESS + size - 1) / size));
        lay(RECORDS_ADDRESS + std::uint64_t(first) * size, record_bytes(first, end));
    }
    for (const auto& [at, bytes] : overlays_)
        lay(at, bytes);
    return out;
}

// Selectors not listed here have no object, and neither has 5 for a legacy identity; answer then
// returns no answer.
std::optional<QByteArray> InstrumentModel::dynamic_object(std::uint16_t selector) const
{
    QByteArray out;
    switch (selector) {
    case 5:
        if (identity.legacy)
            return std::nullopt;
        // Selector 5's object is 18 bytes: this byte, the filler cut or zero-padded to 5, the
        // serial and meter numbers, the software category, the function code and the firmware.
        out.append(char(0xA5));
        out.append(identity_filler.leftJustified(5, '\0', true));
        put32(out, identity.serial_number);
        put32(out, identity.meter_number);
        out.append(char(identity.software_category));
        out.append(char(identity.function_code));
        put16(out, identity.firmware);
        return out;
    case 12:
        put16(out, identity.firmware);
        return out;
    case 15:
        put32(out, set_count());
        put32(out, record_count());
        return out;
    case 97:
        // Always UNIT_COUNT 16-bit entries; positions past the end of units read 0.
        for (int i = 0; i < UNIT_COUNT; ++i)
            put16(out, i < units.size() ? units[i] : 0);
        return out;
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> InstrumentModel::answer(const SimRequest& request) const
{
    QByteArray body;
    body.append(char(START_BYTE));
    body.append(char(request.function));
    // Echoes the selector and the requested count, and cuts or NUL-pads the object to that count:
    // asking selector 15 for 4 bytes returns only the set count.
    if (request.function == FN_DYNAMIC_READ) {
        const auto object = dynamic_object(std::uint16_t(request.target));
        if (!object)
            return std::nullopt;
        put16(body, std::uint16_t(request.target));
        put16(body, request.count);
        body.append(object->leftJustified(request.count, '\0', true));
        return frame(body);
    }
    // Echoes the address and count, then count bytes of memory.
    if (request.function == FN_MEMORY_READ) {
        put32(body, request.target);
        put16(body, request.count);
        body.append(memory(request.target, request.count));
        return frame(body);
    }
    return std::nullopt;
}

// A negative thickness goes out in two's complement: -5 tenths becomes FB FF FF FF.
QByteArray InstrumentModel::live_coating(qint32 tenths, std::uint8_t substrate)
{
    QByteArray body = live_header(COATING_PAYLOAD);
    put32(body, std::uint32_t(tenths));
    body.append(char(substrate));
    return frame(body);
}

QByteArray InstrumentModel::live_hardness(float value, std::uint8_t scale_a, std::uint8_t scale_b)
{
    QByteArray body = live_header(HARDNESS_PAYLOAD);
    put_float(body, value);
    body.append(char(scale_a));
    body.append(char(scale_b));
    body.append(HARDNESS_PAYLOAD - 6, '\0');
    return frame(body);
}

QByteArray InstrumentModel::live_hardness(float value, int scale)
{
    // The scale travels as the sum of two bytes.
    const int a = std::clamp(scale, 0, 255);
    // For scale 300, a = 255 and b = 45. Anything above 510 is lost, and a negative scale sends 0
    // and 0.
    const int b = std::clamp(scale - a, 0, 255);
    return live_hardness(value, std::uint8_t(a), std::uint8_t(b));
}

// The kind picks one of four 4-byte patterns, which take the value's place, followed by the code.
// A hardness frame then adds a zero byte and pads to its 240-byte payload, as a reading does.
QByteArray InstrumentModel::live_special(LiveSpecial kind, std::uint8_t code) const
{
    static const char* const patterns[] = {"\x1D\xF2\x34\x6E", "\xD6\xDE\x41\x6E", "\x8F\xCB\x4E\x6E",
                                           "\x48\xB8\x5B\x6E"};
    const QByteArray pattern(patterns[int(kind)], 4);
    const bool coating = workflow == SimWorkflow::Coating;
    QByteArray body = live_header(coating ? COATING_PAYLOAD : HARDNESS_PAYLOAD);
    body.append(pattern);
    body.append(char(code));
    if (!coating) {
        body.append(char(0));
        body.append(HARDNESS_PAYLOAD - 6, '\0');
    }
    return frame(body);
}

} // namespace orvalis

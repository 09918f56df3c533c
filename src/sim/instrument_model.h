#pragma once
// What the virtual instrument knows and how it answers: its identity, units, named
// sets and records, and the bytes of every reply and live frame, built straight from
// the byte layouts (never through the program's decoders, so tests catch their faults).
// Not thread-safe on its own: VirtualInstrument guards it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

namespace orvalis {

enum class SimWorkflow { Coating = 1, Hardness = 2 };

struct SimIdentity {
    std::uint32_t serial_number = 12345678;
    std::uint32_t meter_number = 101;
    std::uint16_t firmware = 130;
    std::uint8_t function_code = 1;
    std::uint8_t software_category = 5;
    // An older instrument: no answer to selector 5; it is known by its
    // production-information object and selector 12 only.
    bool legacy = false;
};

struct CoatingValue {
    qint32 tenths = 0; // tenths of a micrometre
    std::uint8_t substrate = 1; // 1 Fe, 2 NFe
};

struct HardnessValue {
    float value = 0;
    std::uint16_t scale = 0;
};

// One stored record; `set_number` is the 1-based position of its group or sample
// and is stored as given, so tests can store numbers the import must cope with.
struct SimRecord {
    std::uint16_t set_number = 1;
    CoatingValue coating;
    HardnessValue hardness;
};

struct NamedSet {
    QByteArray name; // GBK bytes, at most 16 are stored
    std::uint16_t scale = 0; // samples only
    std::optional<std::uint32_t> count; // absent: the number of its records
};

// A request as the instrument understood it: `target` is the selector of a dynamic
// read or the address of a memory read.
struct SimRequest {
    std::uint8_t function = 0;
    std::uint32_t target = 0;
    std::uint16_t count = 0;
    QByteArray bytes;
};

enum class LiveSpecial { ParamChange, InfNegative, InfPositive, OverRange };

class InstrumentModel {
public:
    static constexpr std::uint32_t BLOCKS_ADDRESS = 0x10000;
    static constexpr std::uint32_t RECORDS_ADDRESS = 0x80000000u;
    static constexpr int BLOCK_SIZE = 36;
    static constexpr int UNIT_COUNT = 60;

    InstrumentModel();

    SimIdentity identity;
    QList<std::uint16_t> units; // always UNIT_COUNT entries when answered; padded with 0
    SimWorkflow workflow = SimWorkflow::Coating;
    QList<NamedSet> named_sets;
    QList<SimRecord> records;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> counts_override;
    // Filler for the identity and production-information bytes the program never reads.
    QByteArray identity_filler = QByteArray(5, '\0');
    QByteArray production_filler = QByteArray(10, '\0');

    // Adds a group (or sample) with its records appended to the record area;
    // gives its 1-based number.
    int add_group(const QByteArray& name, const QList<CoatingValue>& values = {});
    int add_sample(const QByteArray& name, std::uint16_t scale, const QList<HardnessValue>& values = {});
    static QByteArray gbk(const QString& text);
    // Raw bytes laid over whatever the memory map derives at `address`.
    void set_memory(std::uint32_t address, const QByteArray& bytes);
    void clear_memory();

    std::uint32_t set_count() const;
    std::uint32_t record_count() const;
    int record_size() const;

    QByteArray production_information() const; // the 20-byte object, own CRC included
    QByteArray named_blocks() const;
    QByteArray record_area() const;
    QByteArray memory(std::uint32_t address, int count) const;

    // The data object of a selector at its natural length, or nothing when the
    // instrument does not answer that selector.
    std::optional<QByteArray> dynamic_object(std::uint16_t selector) const;
    // The complete reply frame, or nothing when the instrument stays silent.
    std::optional<QByteArray> answer(const SimRequest& request) const;

    static QByteArray live_coating(qint32 tenths, std::uint8_t substrate);
    static QByteArray live_hardness(float value, std::uint8_t scale_a, std::uint8_t scale_b);
    static QByteArray live_hardness(float value, int scale);
    // `code` fills the substrate byte (or the first scale byte), which decoders must ignore.
    QByteArray live_special(LiveSpecial kind, std::uint8_t code = 0) const;

private:
    // The record area's bytes of records [first, end).
    QByteArray record_bytes(qsizetype first, qsizetype end) const;
    QList<std::pair<std::uint32_t, QByteArray>> overlays_;
};

} // namespace orvalis

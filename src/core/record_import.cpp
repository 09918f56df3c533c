/*
 * Turns instrument memory into stored values: phase_one reads the named-set and record counts and
 * the named-set blocks, phase_two reads the record area (and, for coating, the units), and each
 * area is read in packets with progress reported. merge_import_names settles the imported names
 * against the table's, asking the operator at most once about clashes. RecordStage decodes record
 * bytes as packets arrive, stages the rows in the database's temporary table, and store moves them
 * all into the data table at the end. Device failures become DeviceOperationError with the
 * operator's two texts and the cause nested.
 */
#include "core/record_import.h"

#include "core/device_operation_error.h"
#include "core/meter_device.h"
#include "core/named_set_rules.h"
#include "core/records.h"
#include "core/value_text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvalis {

namespace {

// Only called from inside a catch handler: std::throw_with_nested wraps the exception being
// handled, so the cause is kept under the operator's texts.
[[noreturn]] void fail_with(const TextPair& text)
{
    // The cause stays nested for the task log; the operator reads the two texts.
    std::throw_with_nested(DeviceOperationError(text.chinese, text.english));
}

// One area of instrument memory in packets, with a report before the first packet and
// after each one.
QByteArray read_area(MeterDevice& device, std::uint32_t address, qint64 size, const ImportProgress& progress,
                     const TextPair& failure, const RecordPackets& arrived = {})
{
    const int packets = packet_count(size);
    if (progress)
        progress(0, packets);
    try {
        // A throw from `arrived` or `progress` is caught below as well, so a staging failure also
        // reaches the caller as this area's failure text.
        return device.read_blocks(address, size, [&](int index, const QByteArray& packet) {
            if (arrived)
                arrived(packet);
            if (progress)
                progress(index, packets);
        });
    } catch (...) {
        fail_with(failure);
    }
}

// Coating records have one size; every other workflow uses the hardness size.
qint64 record_size(Workflow workflow)
{
    return workflow == Workflow::Coating ? MODE1_RECORD_SIZE : MODE2_RECORD_SIZE;
}

} // namespace

const ImportTexts& import_texts(Workflow workflow)
{
    static const ImportTexts groups{
        {QStringLiteral("读取组和记录数量失败!"), QStringLiteral("Failed to Read Group and Record Number!")},
        {QStringLiteral("读取组数据失败!"), QStringLiteral("Failed to Read Group Data!")},
        {QStringLiteral("插入组失败！"), QStringLiteral("Insert group fail!")},
        {QStringLiteral("已存在相同的组，是否覆盖?"),
         QStringLiteral("The same group already exists, do you want to overwrite it?")},
    };
    static const ImportTexts samples{
        {QStringLiteral("读取样品和记录数量失败!"), QStringLiteral("Failed to Read Sample and Record Number!")},
        {QStringLiteral("读取样品数据失败!"), QStringLiteral("Failed to Read Sample Data!")},
        {QStringLiteral("插入样品失败！"), QStringLiteral("Insert sample fail!")},
        {QStringLiteral("已存在相同的样品，是否覆盖?"),
         QStringLiteral("The same sample already exists, do you want to overwrite it?")},
    };
    return workflow == Workflow::Coating ? groups : samples;
}

TextPair import_summary(Workflow workflow, qsizetype named_sets, qint64 values)
{
    const bool groups = workflow == Workflow::Coating;
    // English is singular only for exactly one: 3 groups and 1 value give "Records read: 3 groups,
    // 1 value."; Chinese needs no plural.
    const QString english_named = named_sets == 1 ? (groups ? QStringLiteral("1 group") : QStringLiteral("1 sample"))
                                                  : QStringLiteral("%1 %2").arg(named_sets).arg(
                                                        groups ? QStringLiteral("groups") : QStringLiteral("samples"));
    const QString english_values =
        values == 1 ? QStringLiteral("1 value") : QStringLiteral("%1 values").arg(values);
    return {QStringLiteral("读取记录完成：%1个%2，%3个数据。")
                .arg(named_sets)
                .arg(groups ? QStringLiteral("组") : QStringLiteral("样品"))
                .arg(values),
            QStringLiteral("Records read: %1, %2.").arg(english_named, english_values)};
}

int packet_count(qint64 byte_count)
{
    // Rounds up, so a partly filled last packet still counts: 0 bytes give 0 packets, and one
    // packet's size plus one byte gives 2.
    return int((byte_count + MeterDevice::PACKET_SIZE - 1) / MeterDevice::PACKET_SIZE);
}

PhaseOneResult phase_one(MeterDevice& device, Workflow workflow, const ImportProgress& progress)
{
    const ImportTexts& texts = import_texts(workflow);
    GroupRecordCounts counts;
    try {
        counts = device.group_record_counts();
    } catch (...) {
        fail_with(texts.counts_failed);
    }
    PhaseOneResult result{counts.named_sets, counts.records, {}};
    // With no named sets the block area is not read and blocks stays empty; the record count is
    // still returned.
    if (result.named_count == 0)
        return result;
    result.blocks = read_area(device, MeterDevice::BLOCKS_ADDRESS, result.named_count * NAMED_BLOCK_SIZE, progress,
                              texts.blocks_failed);
    return result;
}

PhaseTwoResult phase_two(MeterDevice& device, Workflow workflow, qint64 record_count, const ImportProgress& progress,
                         const RecordPackets& packets)
{
    PhaseTwoResult result;
    const qint64 size = record_count * record_size(workflow);
    // A zero record count reads nothing from the record area.
    if (size != 0)
        result.records =
            read_area(device, MeterDevice::RECORDS_ADDRESS, size, progress, RECORDS_READ_FAILED, packets);
    if (workflow == Workflow::Coating) {
        try {
            result.units = device.units();
        } catch (...) {
            fail_with(UNITS_READ_FAILED);
        }
    }
    return result;
}

NameMerge merge_import_names(const QStringList& existing, const QStringList& imported,
                             const std::function<ImportChoice()>& ask)
{
    NameMerge merge;
    QHash<QString, QList<int>> rows_of; // names still in the table, with their positions
    for (int i = 0; i < existing.size(); ++i)
        rows_of[existing[i]].append(i);
    QSet<QString> given; // names taken by earlier blocks of this import
    // Where the search for a free suffix of a name goes on: what is taken stays taken
    // (a row that makes way hands its name to the block that overwrote it).
    QHash<QString, int> next_suffix;
    const auto taken = [&](const QString& name) { return rows_of.contains(name) || given.contains(name); };
    std::optional<ImportChoice> choice;

    merge.names.reserve(imported.size());
    for (const QString& name : imported) {
        // The operator is asked only at the first name that clashes with a row still in the table,
        // and that answer holds for the rest of the import.
        if (rows_of.contains(name) && !choice) {
            choice = ask();
            // Cancel stops the merge and returns a result whose first member is true and whose
            // lists are empty.
            if (*choice == ImportChoice::Cancel)
                return NameMerge{true, {}, {}};
        }
        // Every position holding the name is handed over at once, so later blocks with the same
        // name no longer clash with the table. They take a suffix instead.
        if (choice == ImportChoice::Overwrite && rows_of.contains(name))
            merge.overwritten += rows_of.take(name);
        QString stored = name;
        // Example: existing A and imported A, A. Overwrite stores A, then A_1. Any other answer
        // stores A_1, then A_2, because next_suffix resumes the search where the last one stopped.
        if (taken(name)) {
            int& suffix = next_suffix[name];
            do {
                stored = name + QLatin1Char('_') + QString::number(++suffix);
            } while (taken(stored));
        }
        given.insert(stored);
        merge.names.append(stored);
    }
    // Positions are into `existing`, sorted ascending.
    std::sort(merge.overwritten.begin(), merge.overwritten.end());
    return merge;
}

QList<DataRow> import_data_rows(Workflow workflow, const QByteArray& records, qint64 record_count,
                                const QStringList& names, const std::function<QString(qint64 number)>& data_id)
{
    QList<DataRow> rows;
    rows.reserve(record_count);
    const auto name_of = [&](qint64 position, int set_number) -> const QString& {
        // Set numbers are 1-based. A record at position 4 naming set 7 when there are 5 names
        // fails with "record 5 names set 7 of 5".
        if (set_number < 1 || set_number > names.size())
            throw std::out_of_range("record " + std::to_string(position + 1) + " names set "
                                    + std::to_string(set_number) + " of " + std::to_string(names.size()));
        return names[set_number - 1];
    };
    if (workflow == Workflow::Coating) {
        const QList<Mode1Record> decoded = parse_mode1_records(records, record_count);
        for (qint64 i = 0; i < decoded.size(); ++i) {
            const Mode1Record& record = decoded[i];
            // data_id gets the record's 1-based number within this batch.
            rows.append({data_id(i + 1), name_of(i, record.named_set), QString::number(record.value),
                         QString::number(record.substrate)});
        }
    } else {
        const QList<Mode2Record> decoded = parse_mode2_records(records, record_count);
        for (qint64 i = 0; i < decoded.size(); ++i) {
            const Mode2Record& record = decoded[i];
            rows.append({data_id(i + 1), name_of(i, record.named_set), hardness_value_text(record.value),
                         QString::number(record.scale)});
        }
    }
    return rows;
}

RecordStage::RecordStage(RecordDatabase& database, Workflow workflow, qint64 record_count, QStringList names,
                         QString id_time)
    : _database(database), _workflow(workflow), _record_count(record_count), _names(std::move(names)),
      _id_time(std::move(id_time))
{
    // Starts from an empty stage, dropping anything an earlier import left there.
    _database.begin_stage();
}

void RecordStage::add(const QByteArray& bytes)
{
    if (_failed)
        throw std::logic_error("the stage failed earlier");
    const qint64 size = record_size(_workflow);
    // Bytes beyond the record area, such as padding in the last packet, are ignored. Say records
    // were 10 bytes and 3 were expected: a 16-byte packet stages 1 record and keeps 6 bytes, and
    // the next packet adds only 14 bytes, which completes 2 more records.
    const qint64 wanted = std::min<qint64>(bytes.size(), _record_count * size - _taken);
    if (wanted <= 0)
        return;
    _taken += wanted;
    _partial.append(bytes.constData(), wanted);
    const qint64 whole = _partial.size() / size;
    if (whole == 0)
        return;
    try {
        const QString prefix = QStringLiteral("Data");
        const qint64 before = _staged;
        // Ids continue across packets: `before` is the count already staged, so the first record
        // of this batch gets number before + 1.
        _database.stage_rows(import_data_rows(_workflow, _partial.first(whole * size), whole, _names,
                                              [&](qint64 number) { return new_id(prefix, before + number, _id_time); }));
    } catch (...) {
        // Once a batch fails, every later add or store is refused. Only drop stays useful.
        _failed = true;
        throw;
    }
    _staged += whole;
    _partial.remove(0, whole * size);
}

void RecordStage::store(const QByteArray& area)
{
    // Feeds any part of the area that the packets did not deliver, so the stage holds the whole
    // area even when packets were not passed to add.
    if (_taken < area.size())
        add(area.sliced(_taken));
    if (_failed)
        throw std::logic_error("the stage failed earlier");
    // Stores nothing unless every expected record was staged. The rows stay in the stage until
    // drop.
    if (_staged != _record_count)
        throw std::length_error("the record area holds " + std::to_string(_staged) + " of "
                                + std::to_string(_record_count) + " records");
    _database.store_stage(_workflow);
}

void RecordStage::drop() noexcept
{
    // Errors are swallowed so drop can run during cleanup or unwinding under noexcept.
    try {
        _database.drop_stage();
    } catch (...) {
        // The stage is temporary: at worst it lasts until the connection closes.
    }
}

} // namespace orvalis

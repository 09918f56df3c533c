#pragma once
// Reading the instrument's records, the parts that need no widget: the two phases that run
// on the worker thread, the merging of imported names with the ones the page has, the
// mapping of records to named sets, and the texts the operator reads when a step fails.

#include "config/workflow.h"
#include "core/page_rules.h"
#include "core/record_database.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace orvalis {

class MeterDevice;

// What each step of an import tells the operator when it fails.
struct ImportTexts {
    TextPair counts_failed;       // the two counts cannot be read
    TextPair blocks_failed;       // the named blocks cannot be read
    TextPair insert_named_failed; // the named sets cannot be stored
    TextPair overwrite_question;  // a name exists already
};
// Groups for the coating workflow, samples for any other.
const ImportTexts& import_texts(Workflow workflow);
// What a finished import tells the operator: how many named sets and values it read.
TextPair import_summary(Workflow workflow, qsizetype named_sets, qint64 values);
inline const TextPair RECORDS_READ_FAILED{QStringLiteral("读取记录数据失败!"), QStringLiteral("Failed to Read Record Data!")};
inline const TextPair UNITS_READ_FAILED{QStringLiteral("读取单位编号失败!"), QStringLiteral("Failed to read unit no!")};
inline const TextPair INSERT_DATA_FAILED{QStringLiteral("插入数据失败！"), QStringLiteral("Insert data fail!")};
// The instrument an import was reading went away, or another took its place, before the
// import was done: what it read is not stored anywhere.
inline const TextPair IMPORT_ABANDONED{QStringLiteral("仪器连接已变更，读取的记录未保存！"),
                                       QStringLiteral("The instrument connection changed; the records read were not stored!")};

// The reporter a phase is given: (value, maximum), posted to the GUI thread.
using ImportProgress = std::function<void(int value, int maximum)>;

struct PhaseOneResult {
    qint64 named_count = 0;  // N
    qint64 record_count = 0; // R
    QByteArray blocks;       // N named blocks; empty when N is 0
};

struct PhaseTwoResult {
    QByteArray records;              // R records
    QList<std::uint16_t> units;      // coating only
};

// The packets of 256 bytes a read of `byte_count` bytes takes.
int packet_count(qint64 byte_count);

// Worker thread. The two counts, then the N named blocks at 0x10000 with a progress report
// before the first packet and after each one. Failures become DeviceOperationError with
// the workflow's texts.
PhaseOneResult phase_one(MeterDevice& device, Workflow workflow, const ImportProgress& progress);
// The bytes of each record packet, handed over on the worker thread as soon as it is read.
using RecordPackets = std::function<void(const QByteArray& packet)>;

// Worker thread. The R records at 0x80000000 (no read and no report when there are none),
// then, coating only, the unit numbers.
PhaseTwoResult phase_two(MeterDevice& device, Workflow workflow, qint64 record_count, const ImportProgress& progress,
                         const RecordPackets& packets = {});

// The operator's one answer when an imported name exists already.
enum class ImportChoice { Overwrite, Rename, Cancel };

struct NameMerge {
    bool cancelled = false;
    QStringList names;       // the name each block is stored under, in block order
    QList<int> overwritten;  // positions in the page's list whose rows make way, ascending
};

// Merges the names of the imported blocks with the page's list, block by block. At the
// first name in the list, `ask` is called (once per import); Overwrite lets every row of
// an existing name make way, Rename gives the block the first free "_1", "_2", ... name.
// Names stay unique within the import as well: a block whose name an earlier block of the
// same import already took gets the next free suffix too, without a question, so two named
// sets never share their values by sharing a name.
NameMerge merge_import_names(const QStringList& existing, const QStringList& imported,
                             const std::function<ImportChoice()>& ask);

// The stored rows of the R records: identifier `data_id(i + 1)`, the n-th imported name,
// the value and the substrate code or scale number as text. Throws when the records cannot
// be decoded or one names a set that is not there (0, or beyond the list): then none of
// them may be stored.
QList<DataRow> import_data_rows(Workflow workflow, const QByteArray& records, qint64 record_count,
                                const QStringList& names, const std::function<QString(qint64 number)>& data_id);

// The rows of an import's records, staged in the database (RecordDatabase::begin_stage) while
// the record packets still arrive, and stored together at the end: after the last packet only
// one copy inside the database is left to do. Lives no longer than the database it is given.
class RecordStage {
public:
    // Starts a stage on `database` for `record_count` records of `workflow` that name the
    // sets `names` (in block order); every row's identifier carries `id_time`.
    RecordStage(RecordDatabase& database, Workflow workflow, qint64 record_count, QStringList names,
                QString id_time);

    // The next bytes of the record area: each complete record is staged, a record cut by the
    // packet's end waits for the rest. Bytes beyond the R records are ignored. A record that
    // cannot be decoded or names a set that is not there fails the stage: this and every
    // later call throws, and nothing may be stored.
    void add(const QByteArray& bytes);
    // Bytes of the record area taken so far.
    qint64 taken() const { return _taken; }
    // Takes what `area` (the whole record area) holds beyond the bytes taken, then stores
    // every staged row in one transaction. Throws, storing nothing, when the stage failed,
    // the area lacks records or the database refuses.
    void store(const QByteArray& area);
    // Drops the staged rows; never throws.
    void drop() noexcept;

private:
    RecordDatabase& _database;
    Workflow _workflow;
    qint64 _record_count;
    QStringList _names;
    QString _id_time;
    qint64 _taken = 0;        // bytes of the area taken
    qint64 _staged = 0;       // records staged
    QByteArray _partial;      // the start of a record cut by a packet's end
    bool _failed = false;
};

// What the first phase hands to the second: remembered with the instrument it came from,
// so the records are never stored into another instrument's database.
struct PendingImport {
    qint64 record_count = 0;
    QStringList names; // imported names, in block order
    QString serial_number;
    Workflow workflow = Workflow::None;

    bool belongs_to(const QString& serial, Workflow current) const
    {
        return !serial.isEmpty() && serial == serial_number && current == workflow;
    }
};

} // namespace orvalis

// Reading the instrument's records: two background phases with the merging of names on the
// GUI thread between them.
//
// Every completion here may run nested inside a progress dialog's setValue (a window-modal
// dialog runs events), and itself opens questions and progress dialogs in which events run:
// the link may close, the page be cleared and another instrument connected meanwhile. So
// each step after a nested loop asks again whether the page still serves the instrument
// the import reads, and the phases keep their own share of the device.
#include "core/meter_device.h"
#include "core/named_set_rules.h"
#include "core/record_database.h"
#include "core/record_import.h"
#include "core/records.h"
#include "ui/first_page.h"
#include "app/instrument_session.h"
#include "ui_FirstPage.h"

#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>

#include <utility>

namespace orvalis {

namespace {

void tell(FirstPage& page, const TextPair& text)
{
    page.message(text.chinese, text.english);
}

} // namespace

bool FirstPage::_serves(const PendingImport& import) const
{
    return book.serves(import);
}

void FirstPage::read_records()
{
    if (!session || !session->is_connected() || session->busy() || book.phase_two_waiting || !book.is_open())
        return;
    // The instrument this import reads; its records go into its database or nowhere.
    const PendingImport source{0, {}, book.serial_text(), book.workflow()};
    const std::shared_ptr<MeterDevice> device = session->device();
    if (!device || source.workflow == Workflow::None)
        return;
    session->run_task(
        [device, workflow = source.workflow](const ProgressReporter& progress) {
            return phase_one(*device, workflow, progress);
        },
        [this, source](const PhaseOneResult& result) { _records_phase_one(result, source); },
        [this](const std::exception_ptr& failure) { _show_device_error(failure); }, true);
}

void FirstPage::_records_phase_one(const PhaseOneResult& result, const PendingImport& source)
{
    if (!_serves(source)) {
        tell(*this, IMPORT_ABANDONED);
        return;
    }
    if (result.named_count == 0)
        return;
    const Workflow workflow = source.workflow;
    const ImportTexts& texts = import_texts(workflow);
    QList<NamedBlock> blocks;
    try {
        blocks = workflow == Workflow::Coating ? parse_group_blocks(result.blocks, result.named_count)
                                               : parse_sample_blocks(result.blocks, result.named_count);
    } catch (const std::exception&) {
        tell(*this, texts.blocks_failed);
        return;
    }
    QStringList imported;
    imported.reserve(blocks.size());
    for (const NamedBlock& block : blocks)
        imported.append(block.name);

    // The question runs the event loop; nothing is deleted or stored before it is answered.
    const quint64 generation = _page_generation;
    std::optional<ImportChoice> answer;
    NameMerge merge = merge_import_names(book.named_names(), imported, [&] {
        answer = _ask_overwrite(texts.overwrite_question);
        return *answer;
    });
    if (merge.cancelled)
        return;
    if (answer) {
        if (_page_generation != generation) {
            tell(*this, IMPORT_ABANDONED);
            return;
        }
        // A sample made for a new scale while the question was open is in the table now.
        merge = merge_import_names(book.named_names(), imported, [&] { return *answer; });
    }

    if (!_make_way(merge.overwritten, workflow))
        return;

    QList<NamedSetRow> rows;
    rows.reserve(blocks.size());
    const QString prefix = named_set_texts(workflow).id_prefix;
    for (qsizetype i = 0; i < blocks.size(); ++i)
        rows.append({_new_id(prefix, i + 1), merge.names[i], QString::number(blocks[i].count)});
    try {
        book.store_named(rows);
    } catch (const std::exception&) {
        tell(*this, texts.insert_named_failed);
        return;
    }
    _batch_insert_named(rows, workflow);
    if (_page_generation != generation) {
        tell(*this, IMPORT_ABANDONED);
        return;
    }
    _clear_data_rows(workflow);

    book.pending_import = PendingImport{result.record_count, merge.names, source.serial_number, workflow};
    _start_phase_two();
}

ImportChoice FirstPage::_ask_overwrite(const TextPair& question_text)
{
    QMessageBox box(QMessageBox::Question, choose(QStringLiteral("提示"), QStringLiteral("Tip")),
                    question_text.in(chinese()), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return ImportChoice::Overwrite;
    case QMessageBox::No:
        return ImportChoice::Rename;
    default:
        return ImportChoice::Cancel; // Cancel, Escape and the close button
    }
}

bool FirstPage::_make_way(const QList<int>& positions, Workflow workflow)
{
    QTableWidget* table = _named_table(workflow);
    // Last first, so the positions of the rows above stay valid.
    for (auto position = positions.crbegin(); position != positions.crend(); ++position) {
        const int row = *position;
        const bool current_name = book.named_sets()[row].name == book.current_name();
        try {
            book.delete_named(row);
        } catch (const std::exception&) {
            const TextPair& failed = named_set_texts(workflow).delete_failed;
            message(failed.chinese, failed.english);
            return false;
        }
        if (current_name) {
            // Its values are gone: live values must not go on being stored under it.
            book.set_current(-1);
            _current_name_label(workflow)->clear();
            _clear_data_rows(workflow);
        }
        table->removeRow(row);
    }
    return true;
}

void FirstPage::_start_phase_two()
{
    if (!book.pending_import)
        return;
    if (!_serves(*book.pending_import) || !session || !session->is_connected()) {
        book.phase_two_waiting = false;
        book.pending_import.reset();
        tell(*this, IMPORT_ABANDONED);
        return;
    }
    if (session->busy()) {
        // Another task took the runner while this import's questions and fills ran (a unit
        // re-read after a settings change): phase two follows it instead of being dropped.
        book.phase_two_waiting = true;
        QTimer::singleShot(PHASE_TWO_RETRY_MS, this, [this] { _start_phase_two(); });
        return;
    }
    book.phase_two_waiting = false;
    const std::shared_ptr<MeterDevice> device = session->device();
    const Workflow workflow = book.pending_import->workflow;
    const qint64 record_count = book.pending_import->record_count;
    // One moment for the whole batch, stored in one transaction: asking the clock and its time
    // zone once per record was a third of the import's work after the last packet.
    try {
        book.record_stage = std::make_unique<RecordStage>(*book.database(), workflow, record_count, book.pending_import->names,
                                                      id_time(QDateTime::currentDateTime()));
    } catch (const std::exception&) {
        book.record_stage.reset(); // the records are staged from the result at the end instead
    }
    session->run_task(
        [device, workflow, record_count](const ProgressReporter& progress, const PartReporter& packet) {
            return phase_two(*device, workflow, record_count, progress, packet);
        },
        [this](const PhaseTwoResult& result) { _records_phase_two(result); },
        [this](const std::exception_ptr& failure) { _phase_two_failed(failure); }, true,
        [this](const QByteArray& packet) { _stage_record_packet(packet); });
}

void FirstPage::_stage_record_packet(const QByteArray& packet)
{
    // The page was cleared meanwhile: the stage went with its connection.
    if (!book.record_stage)
        return;
    try {
        book.record_stage->add(packet);
    } catch (const std::exception&) {
        // The stage remembers its failure; the result's completion tells the operator.
    }
}

void FirstPage::_phase_two_failed(const std::exception_ptr& failure)
{
    if (book.record_stage)
        book.record_stage->drop();
    book.record_stage.reset();
    book.pending_import.reset();
    _show_device_error(failure);
}

void FirstPage::_records_phase_two(const PhaseTwoResult& result)
{
    std::unique_ptr<RecordStage> stage = std::move(book.record_stage);
    if (!book.pending_import)
        return;
    const PendingImport pending = *std::exchange(book.pending_import, std::nullopt);
    if (!_serves(pending)) {
        tell(*this, IMPORT_ABANDONED);
        return;
    }
    try {
        // What the packets staged, the rest from the whole area: one copy inside the database.
        if (!stage)
            stage = std::make_unique<RecordStage>(*book.database(), pending.workflow, pending.record_count, pending.names,
                                                  id_time(QDateTime::currentDateTime()));
        stage->store(result.records);
    } catch (const std::exception&) {
        if (stage)
            stage->drop();
        tell(*this, INSERT_DATA_FAILED);
        return;
    }
    if (pending.workflow == Workflow::Coating) {
        book.unit_numbers = result.units;
        update_data_headers();
    }
    const quint64 generation = _page_generation;
    _load_current_data();
    // The operator learns what came over, and that the import is over (the values need not
    // belong to the named set on show).
    if (_page_generation == generation) {
        const TextPair summary = import_summary(pending.workflow, pending.names.size(), pending.record_count);
        message(summary.chinese, summary.english);
    }
}

} // namespace orvalis

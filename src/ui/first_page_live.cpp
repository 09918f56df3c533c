// Live intake: the bytes the instrument pushes while connected become stored values, a short
// over-range note, or the handling of changed settings.
#include "core/device_operation_error.h"
#include "core/live_buffer.h"
#include "core/meter_device.h"
#include "core/named_set_rules.h"
#include "core/page_rules.h"
#include "core/record_database.h"
#include "core/record_import.h"
#include "ui/first_page.h"
#include "app/instrument_session.h"
#include "ui_FirstPage.h"

#include <QMessageBox>
#include <QTimer>

namespace orvalis {

namespace {

const TextPair VERIFY_FAILED{QStringLiteral("测量值校验不通过！"), QStringLiteral("Measurement value verification failed!")};
const TextPair OVER_RANGE_NOTE{QStringLiteral("测量值超量程！"), QStringLiteral("Measurement value exceeds the range!")};
const TextPair SELECT_GROUP{QStringLiteral("请先选择一个组！"), QStringLiteral("Please select a group!")};
const TextPair SELECT_SAMPLE{QStringLiteral("请先选择一个样品！"), QStringLiteral("Please select a sample")};
const TextPair SCALE_CHANGED{QStringLiteral("标尺已更改，需要新建样品！"),
                             QStringLiteral("Scale changed, Need to create new sample!")};
const TextPair SETTINGS_CHANGED{QStringLiteral("仪器设置发生变更，是否保存数据？"),
                                QStringLiteral("The Instrument Settings Have Changed. Do You Want to Save the Data?")};

} // namespace

void FirstPage::receive_live(const QByteArray& chunk)
{
    if (session)
        session->receive_live(chunk);
}

void FirstPage::_live_event(const LiveEvent& event)
{
    // Events that come with no instrument on the page are the tail of a link already closed.
    if (ui_index == Workflow::None || !book.is_open() || read_only())
        return;
    switch (event.kind) {
    case LiveEvent::Kind::Invalid:
        message(VERIFY_FAILED.chinese, VERIFY_FAILED.english);
        break;
    case LiveEvent::Kind::ParameterChange:
        meter_parameter_changed();
        break;
    case LiveEvent::Kind::OverRange:
        _auto_close_message(OVER_RANGE_NOTE.chinese, OVER_RANGE_NOTE.english);
        break;
    case LiveEvent::Kind::Value:
        _save_live_value(live_value_text(event.measured), QString::number(event.extra));
        break;
    }
}

void FirstPage::_auto_close_message(const QString& chinese_text, const QString& english_text)
{
    QMessageBox box(QMessageBox::Information, choose(QStringLiteral("提示"), QStringLiteral("Tip")),
                    choose(chinese_text, english_text), QMessageBox::NoButton, this);
    // Said outright: a box given no buttons at all would add an OK button of its own.
    box.setStandardButtons(QMessageBox::NoButton);
    // A box without buttons ignores close requests; done() ends its exec all the same.
    QTimer::singleShot(AUTO_CLOSE_MS, &box, [&box] { box.done(0); });
    box.exec();
}

void FirstPage::_save_live_value(const QString& measured, const QString& extra)
{
    const Workflow workflow = ui_index;
    if (workflow != Workflow::Coating && workflow != Workflow::Hardness)
        return;
    DataRow row{_new_id(QStringLiteral("Data"), book.row_count() + 1), QString(), measured, extra};

    if (workflow == Workflow::Hardness) {
        const QString first_scale = _first_scale();
        if (!first_scale.isEmpty() && first_scale != _scale_name(extra)) {
            const quint64 generation = _page_generation;
            const bool created = new_sample(SCALE_CHANGED.in(chinese()));
            // The dialog ran the event loop: an instrument that went meanwhile takes its value with it.
            if (_page_generation != generation || !created)
                return;
        }
    }

    if (book.current() < 0) {
        const TextPair& text = workflow == Workflow::Coating ? SELECT_GROUP : SELECT_SAMPLE;
        message(text.chinese, text.english);
        return;
    }
    try {
        book.store_value(row, _lower(), _upper());
    } catch (const std::exception&) {
        // Nothing was stored, the count included.
        message(INSERT_DATA_FAILED.chinese, INSERT_DATA_FAILED.english);
        return;
    }
    _show_current_count();
    _insert_data();
}

void FirstPage::_increment_named_count(const QString& name, Workflow workflow)
{
    if (workflow != book.workflow() || name != book.current_name())
        return;
    book.add_to_current_count(1);
    _show_current_count();
}

void FirstPage::meter_parameter_changed()
{
    const quint64 generation = _page_generation;
    if (book.row_count() > 0 && _ask_yes_no(TIP_TITLE, SETTINGS_CHANGED))
        export_excel();
    if (_page_generation != generation)
        return; // the instrument went while the question or the export was open

    if (ui_index != Workflow::Coating) {
        _load_current_data();
        return;
    }
    book.unit_numbers.clear();
    const std::shared_ptr<MeterDevice> device = session ? session->device() : nullptr;
    if (!device)
        return;
    session->run_task(
        [device](const ProgressReporter&) {
            try {
                return device->units();
            } catch (...) {
                std::throw_with_nested(DeviceOperationError(UNITS_READ_FAILED.chinese, UNITS_READ_FAILED.english));
            }
        },
        [this, generation](const QList<std::uint16_t>& units) {
            // Units of an instrument that has gone since are no one's.
            if (_page_generation == generation)
                _parameter_units_ready(units);
        },
        [this](const std::exception_ptr& failure) { _show_device_error(failure); });
}

void FirstPage::_parameter_units_ready(const QList<std::uint16_t>& units)
{
    book.unit_numbers = units;
    update_data_headers();
    _load_current_data();
}

} // namespace orvalis

/*
 * Demo control window that acts on a VirtualInstrument shared with the rest of the demo and reads
 * back what the MainWindow made of it. Its buttons and the continuous-measure timer push coating,
 * hardness, over-range and parameter-change frames into the instrument. The cable buttons plug or
 * unplug it and, on the USB link, pass the matching hotplug event to the main window. A 250 ms
 * timer polls the cable and the window's link state into labels and enables the measurement and
 * frame boxes only while the window is connected. Closing this window closes the main window too.
 */
#include "sim/demo/control_window.h"

#include "config/catalogue.h"
#include "sim/demo_instrument.h"
#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <random>

namespace orvalis {

namespace {

constexpr int REFRESH_MS = 250;
// Continuous measuring: one reading this often, scattered around the set value.
constexpr int CONTINUOUS_MS = 700;
// The spread is relative, so a set value of 52.3 gives a standard deviation of about 2.09.
constexpr double SCATTER = 0.04; // standard deviation as a share of the set value

QString both(const char* english, const char* chinese)
{
    return QString::fromUtf8(english) + " / " + QString::fromUtf8(chinese);
}

// The order of these texts is the index order used by link_state_text; they are also measured to
// fix the label's width.
const QStringList& link_state_texts()
{
    static const QStringList texts{
        both("Connected over USB", "已通过 USB 连接"),
        both("Connected over serial", "已通过串口连接"),
        both("Unsupported, held", "仪器不匹配"),
        both("Connecting…", "正在连接…"),
        both("Searching", "正在查找仪器"),
    };
    return texts;
}

// States are tested in priority order: connected (USB or serial), then unsupported instrument
// held, then a connection in progress, else still searching.
QString link_state_text(const MainWindow& window)
{
    const QStringList& texts = link_state_texts();
    if (window.is_connected())
        return window.session().link_type() == LinkKind::Usb ? texts[0] : texts[1];
    if (window._unsupported_present())
        return texts[2];
    if (window.session().busy())
        return texts[3];
    return texts[4];
}

} // namespace

// No parent and a top-level, stay-on-top flag: the window floats above the main window instead of
// being placed inside it.
ControlWindow::ControlWindow(std::shared_ptr<VirtualInstrument> instrument, const DemoOptions& options,
                             MainWindow& window)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), instrument_(std::move(instrument)),
      options_(options), window_(window)
{
    setWindowTitle(both("Virtual instrument", "虚拟仪器"));
    auto* layout = new QVBoxLayout(this);
    details_button_ = new QPushButton;
    details_button_->setCheckable(true);
    details_button_->setChecked(true);
    connect(details_button_, &QPushButton::toggled, this, &ControlWindow::set_details_shown);
    layout->addWidget(details_button_);
    details_ = build_instrument_box();
    layout->addWidget(details_);
    // The operator's controls side by side: the window is wide and low, so that on a small
    // screen it covers the charts rather than the data table's rows.
    auto* controls = new QHBoxLayout;
    controls->addWidget(build_measurement_box());
    auto* other = new QVBoxLayout;
    other->addWidget(build_frames_box());
    other->addWidget(build_cable_box());
    other->addStretch();
    controls->addLayout(other);
    layout->addLayout(controls);
    layout->addStretch();

    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ControlWindow::refresh);
    timer->start(REFRESH_MS);
    // Fills the labels and enabled states at once rather than leaving them blank for the first 250
    // ms.
    refresh();
    // The button is already checked, so this only sets its text and the details' visibility and
    // sizes the window.
    set_details_shown(true);
}

void ControlWindow::set_details_shown(bool shown)
{
    // The toggled signal re-enters with the same value; the check then finds them equal, so there
    // is no further recursion.
    if (details_button_->isChecked() != shown)
        details_button_->setChecked(shown); // comes back here through toggled
    details_button_->setText(shown ? both("Hide instrument details", "隐藏仪器信息")
                                   : both("Show instrument details", "显示仪器信息"));
    details_->setVisible(shown);
    // Folded, the window gives the room back; it keeps its top left corner.
    layout()->activate();
    adjustSize();
}

QWidget* ControlWindow::build_instrument_box()
{
    auto* box = new QGroupBox(both("Instrument", "仪器"));
    auto* form = new QFormLayout(box);
    // Read once: the identity rows are not refreshed afterwards.
    const SimIdentity id = instrument_->identity();
    const auto row = [form](const QString& label, const QString& text) {
        auto* value = new QLabel(text);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label + ":", value);
    };
    row(both("Kind", "类型"), options_.workflow == SimWorkflow::Coating ? both("coating gauge", "涂层测厚仪")
                                                                         : both("hardness tester", "硬度计"));
    row(both("Serial number", "序列号"), QString::number(id.serial_number));
    row(both("Meter number", "型号编号"),
        QString::number(id.meter_number) + (options_.unsupported ? " " + both("(unsupported)", "（不支持）") : ""));
    // Firmware 1234 shows as "12.34" and 305 as "3.05"; the minor part is zero-padded to two
    // digits.
    row(both("Firmware", "固件版本"), QString("%1.%2").arg(id.firmware / 100).arg(id.firmware % 100, 2, 10, QChar('0')));
    row(both("Link", "连接方式"), (options_.link == DemoLink::Usb ? QStringLiteral("USB HID")
                                                                    : both("serial", "串口") + " " + demo_serial_port())
                                      + (options_.paced ? " · " + both("real rates", "真实速率") : QString()));
    cable_state_ = new QLabel;
    link_state_ = new QLabel;
    // Wide enough for every state, so the window keeps its size and place as the state changes.
    int widest = 0;
    for (const QString& text : link_state_texts())
        widest = std::max(widest, link_state_->fontMetrics().horizontalAdvance(text));
    link_state_->setMinimumWidth(widest);
    form->addRow(both("Cable", "线缆") + ":", cable_state_);
    form->addRow(both("Window", "软件") + ":", link_state_);
    return box;
}

QWidget* ControlWindow::build_measurement_box()
{
    auto* box = new QGroupBox(both("Measurement", "测量"));
    measurement_ = box;
    auto* form = new QFormLayout(box);
    value_ = new QDoubleSpinBox;
    value_->setDecimals(1);
    if (options_.workflow == SimWorkflow::Coating) {
        // The instrument sends tenths of a micrometre whatever unit it displays.
        value_->setRange(-100.0, 50000.0);
        value_->setSuffix(QString::fromUtf8(" μm"));
        value_->setValue(52.3);
        form->addRow(both("Thickness", "厚度") + ":", value_);
        substrate_ = new QComboBox;
        // The item data (1 or 2) is the substrate code that measure sends in the frame.
        substrate_->addItem("Fe", 1);
        substrate_->addItem("NFe", 2);
        form->addRow(both("Substrate", "基体") + ":", substrate_);
    } else {
        value_->setRange(0.0, 5000.0);
        value_->setValue(45.3);
        form->addRow(both("Hardness", "硬度") + ":", value_);
        scale_ = new QComboBox;
        // Each item's data is the scale's unit number; with no scales listed, the box stays empty
        // and measure sends nothing.
        for (const Unit& scale : hardness_scales(UNITS()))
            scale_->addItem(QString("%1 (%2)").arg(scale.name).arg(scale.number), int(scale.number));
        form->addRow(both("Scale", "标尺") + ":", scale_);
    }
    auto* measure = new QPushButton(both("Measure", "测量"));
    connect(measure, &QPushButton::clicked, this, &ControlWindow::measure);
    form->addRow(measure);
    // Readings one after another, as an operator working down a batch: the charts follow them.
    auto* continuous = new QCheckBox(both("Measure continuously", "连续测量"));
    continuous->setObjectName(QStringLiteral("checkBox_continuous"));
    auto* timer = new QTimer(this);
    timer->setInterval(CONTINUOUS_MS);
    connect(timer, &QTimer::timeout, this, [this] { measure_scattered(); });
    // Ticking the box starts the timer and unticking it stops it, so readings arrive only while it
    // is ticked.
    connect(continuous, &QCheckBox::toggled, timer, [timer](bool on) { on ? timer->start() : timer->stop(); });
    form->addRow(continuous);
    return box;
}

QWidget* ControlWindow::build_frames_box()
{
    auto* box = new QGroupBox(both("Other frames", "其他数据帧"));
    frames_ = box;
    auto* form = new QFormLayout(box);
    auto* over_range = new QPushButton(both("Over-range", "超量程"));
    connect(over_range, &QPushButton::clicked, this, &ControlWindow::send_over_range);
    form->addRow(over_range);
    if (options_.workflow == SimWorkflow::Coating) {
        unit_ = new QComboBox;
        for (const Unit& unit : thickness_units(UNITS()))
            unit_->addItem(unit.name, int(unit.number));
        // If the micrometre unit is not among the listed units, findData gives -1 and the box
        // shows no selection.
        unit_->setCurrentIndex(unit_->findData(int(DEMO_MICROMETRE_UNIT)));
        form->addRow(both("Display unit", "显示单位") + ":", unit_);
    }
    auto* change = new QPushButton(both("Parameter change", "参数变更"));
    connect(change, &QPushButton::clicked, this, &ControlWindow::send_parameter_change);
    form->addRow(change);
    return box;
}

QWidget* ControlWindow::build_cable_box()
{
    auto* box = new QGroupBox(both("Cable", "线缆"));
    auto* row = new QHBoxLayout(box);
    unplug_ = new QPushButton(both("Unplug", "拔出"));
    plug_ = new QPushButton(both("Plug in", "插入"));
    connect(unplug_, &QPushButton::clicked, this, [this] { set_cable(false); });
    connect(plug_, &QPushButton::clicked, this, [this] { set_cable(true); });
    row->addWidget(unplug_);
    row->addWidget(plug_);
    return box;
}

void ControlWindow::measure()
{
    if (options_.workflow == SimWorkflow::Coating) {
        // Converts to the tenths the frame carries, rounding half away from zero: 52.3 μm becomes
        // 523.
        const auto tenths = qint32(std::lround(value_->value() * 10));
        instrument_->push_coating(tenths, std::uint8_t(substrate_->currentData().toInt()));
    } else if (scale_->count() > 0) {
        instrument_->push_hardness(float(value_->value()), scale_->currentData().toInt());
    }
}

void ControlWindow::measure_scattered()
{
    const double set = value_->value();
    // The deviation never falls below 0.1, so a set value of 0 still scatters.
    std::normal_distribution<double> scatter(set, std::max(0.1, std::abs(set) * SCATTER));
    // Clamping keeps a reading within the spin box's range, e.g. never below 0 for hardness.
    const double reading = std::clamp(scatter(*QRandomGenerator::global()), value_->minimum(), value_->maximum());
    if (options_.workflow == SimWorkflow::Coating) {
        instrument_->push_coating(qint32(std::lround(reading * 10)), std::uint8_t(substrate_->currentData().toInt()));
    } else if (scale_->count() > 0) {
        instrument_->push_hardness(float(reading), scale_->currentData().toInt());
    }
}

void ControlWindow::send_over_range()
{
    instrument_->push_special(LiveSpecial::OverRange);
}

void ControlWindow::send_parameter_change()
{
    // A coating gauge's settings change is typically its display unit: the window reads the
    // unit numbers again on this frame.
    if (unit_ && unit_->count() > 0)
        instrument_->set_units(demo_units(options_, std::uint16_t(unit_->currentData().toInt())));
    instrument_->push_special(LiveSpecial::ParamChange);
}

void ControlWindow::set_cable(bool in)
{
    // Pressing for the state already in place does nothing, so no duplicate hotplug event is sent.
    if (in == instrument_->plugged())
        return;
    if (in)
        instrument_->plug();
    else
        instrument_->unplug();
    // The fake HID facility raises no system notification; send the one the system would.
    if (options_.link == DemoLink::Usb)
        window_._usb_hotplug(in ? HotplugEvent::Arrival : HotplugEvent::Removal);
    // Updates the labels and buttons at once instead of waiting for the next timer tick.
    refresh();
}

void ControlWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Only a visible main window is closed, so an already closed one is not closed again.
    if (window_.isVisible())
        window_.close();
}

void ControlWindow::refresh()
{
    const bool in = instrument_->plugged();
    cable_state_->setText(in ? both("in", "已插入") : both("out", "已拔出"));
    link_state_->setText(link_state_text(window_));
    unplug_->setEnabled(in);
    plug_->setEnabled(!in);
    // Frames only travel while the window listens on an open link.
    const bool listening = window_.is_connected();
    measurement_->setEnabled(listening);
    frames_->setEnabled(listening);
}

} // namespace orvalis

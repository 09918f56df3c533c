#pragma once
// The demonstration's control window: stands in for the operator's hands on the instrument.
// It measures, sends over-range and parameter-change frames, and pulls or puts back the
// cable, and shows what the main window made of it. A tool: its labels carry both languages.

#include "sim/demo_options.h"
#include "sim/virtual_instrument.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace orvalis {

class MainWindow;

class ControlWindow : public QWidget {
    Q_OBJECT
public:
    ControlWindow(std::shared_ptr<VirtualInstrument> instrument, const DemoOptions& options, MainWindow& window);

    // What the buttons do.
    void measure();
    // One reading scattered around the set value (normally, a few per cent).
    void measure_scattered();
    void send_over_range();
    void send_parameter_change();
    void set_cable(bool in);

    // Re-reads the cable and the window's link state into the labels.
    void refresh();

    // Shows or folds away the instrument's details (kind, numbers, link): folded, the window
    // keeps only what the operator's hands do, small enough to sit beside the page's columns.
    void set_details_shown(bool shown);

protected:
    // The demo ends with either of its windows.
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* build_instrument_box();
    QWidget* build_measurement_box();
    QWidget* build_frames_box();
    QWidget* build_cable_box();

    std::shared_ptr<VirtualInstrument> instrument_;
    const DemoOptions options_;
    MainWindow& window_;

    QDoubleSpinBox* value_ = nullptr;
    QComboBox* substrate_ = nullptr; // coating
    QComboBox* scale_ = nullptr;     // hardness
    QComboBox* unit_ = nullptr;      // coating: display unit sent with a parameter change
    QLabel* cable_state_ = nullptr;
    QLabel* link_state_ = nullptr;
    QPushButton* unplug_ = nullptr;
    QPushButton* plug_ = nullptr;
    QWidget* details_ = nullptr;
    QPushButton* details_button_ = nullptr;
    QWidget* measurement_ = nullptr;
    QWidget* frames_ = nullptr;
};

} // namespace orvalis

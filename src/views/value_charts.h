#pragma once
// The run chart and the histogram of the shown values, as Qt Charts. The same two charts
// serve the page's panel and the printed report; GUI thread only.

#include "core/chart_data.h"
#include "ui/views.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <optional>

QT_BEGIN_NAMESPACE
class QAreaSeries;
class QChart;
class QChartView;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace orvalis {

// The two charts with their series, built once and updated in place: `show` lays everything
// out anew, `append` and `set_limits` change only what a live value or a limit moves, so a
// long run does not cost a redraw of every point. The charts are not owned: a chart view or a
// graphics scene takes them.
//
// The run chart is also the individuals control chart: the control limits (UCL/LCL, mean ±
// 3·MR̄/1.128) as dashed lines labelled at their right end, and a ring around each value that
// breaks one of Nelson's rules 1 to 4 against them. Both follow every value appended: a new
// value moves the mean and MR̄, and so may change any value's marks.
class ValueCharts {
public:
    ValueCharts();
    ~ValueCharts();
    ValueCharts(const ValueCharts&) = delete;
    ValueCharts& operator=(const ValueCharts&) = delete;

    QChart* run_chart() const { return run_; }
    QChart* histogram_chart() const { return histogram_; }

    // Replaces every series' points (each with one call) and the texts.
    void show(const ChartInput& input);
    // One more value after the last, with the new mean: one point of the run chart (its last
    // bucket's once the run is long) and one bin of the histogram change, unless the value
    // moves the bins or the axes.
    void append(double value, bool failed, std::optional<double> mean);
    // Other limits, and the NG flags they give the values (one per value).
    void set_limits(std::optional<double> lower, std::optional<double> upper, const QList<bool>& failed);
    // What the charts show now.
    const ChartInput& input() const { return input_; }
    // The control limits and each value's Nelson marks as drawn now.
    const RunChartControl& control() const { return control_; }
    // What a tooltip at `at` (in the run chart's coordinates) says: the value under it that
    // breaks Nelson rules with the rules, or the control limit under it; empty over anything else.
    QString tip_at(const QPointF& at) const;

private:
    void show_run();
    void show_histogram();
    void show_texts();
    // Sets the axes where the values and limits now need them; only what differs is touched,
    // since a new range lays out the axis's labels again.
    void fit_run_axes();
    void fit_histogram_axes();
    void show_markers();
    // The control limits and Nelson marks of the values now, their lines, rings and labels.
    void show_control();
    void place_control_labels();

    QList<QMetaObject::Connection> relayouts_;
    ChartInput input_;
    double run_low_ = 0; // the values' extremes
    double run_high_ = 0;
    qsizetype bucket_ = 1;

    QChart* run_ = nullptr;
    QLineSeries* values_ = nullptr;
    QScatterSeries* failed_ = nullptr;
    QLineSeries* lower_ = nullptr;
    QLineSeries* upper_ = nullptr;
    QLineSeries* mean_ = nullptr;
    RunChartControl control_;
    QLineSeries* control_lower_ = nullptr;
    QLineSeries* control_upper_ = nullptr;
    QScatterSeries* nelson_ = nullptr;
    QGraphicsSimpleTextItem* lower_label_ = nullptr; // owned by the run chart
    QGraphicsSimpleTextItem* upper_label_ = nullptr;
    QValueAxis* run_x_ = nullptr;
    QValueAxis* run_y_ = nullptr;
    std::optional<AxisTicks> run_x_shown_;
    std::optional<AxisRange> run_y_shown_;

    QChart* histogram_ = nullptr;
    Histogram bins_;
    std::optional<AxisTicks> bins_y_shown_;
    QLineSeries* outline_ = nullptr;
    QAreaSeries* bins_series_ = nullptr;
    QLineSeries* bins_lower_ = nullptr;
    QLineSeries* bins_upper_ = nullptr;
    QValueAxis* bins_x_ = nullptr;
    QValueAxis* bins_y_ = nullptr;
    std::optional<AxisRange> bins_x_shown_;
};

// The panel under the data table: the run chart, the wider, beside the histogram.
class ChartPanel : public QWidget, public ChartsView {
    Q_OBJECT
public:
    explicit ChartPanel(QWidget* parent = nullptr);
    ValueCharts& charts() { return charts_; }
    // Tall enough for a title, a plot, the axes and a legend line; the table keeps the rest.
    QSize sizeHint() const override;

    QWidget* widget() override { return this; }
    void draw(const ChartInput& input) override { charts_.show(input); }
    void append(double value, bool failed, std::optional<double> mean) override { charts_.append(value, failed, mean); }
    void set_limits(std::optional<double> lower, std::optional<double> upper, const QList<bool>& failed) override
    {
        charts_.set_limits(lower, upper, failed);
    }
    const ChartInput& input() const override { return charts_.input(); }

protected:
    // Tooltips over the run chart: what a marked value breaks, what a control limit stands at.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ValueCharts charts_;
    QChartView* run_view_ = nullptr;
};

} // namespace orvalis

#pragma once
// The run chart and the histogram of the shown values, as Qt Charts. The same two charts
// serve the page's panel and the printed report; GUI thread only.

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

QT_BEGIN_NAMESPACE
class QAreaSeries;
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace orvalis {

// What both charts show.
struct ChartInput {
    QList<double> values; // the shown values in table order; empty cells left out
    QList<bool> failed;   // per value: judged NG
    std::optional<double> lower;
    std::optional<double> upper;
    std::optional<double> mean;
    QString unit;     // unit or scale name, in the value axis title
    int decimals = 1; // the values' decimals
    bool chinese = true;
};

// The two charts with their series, built once and updated in place. The charts are not
// owned: a chart view or a graphics scene takes them.
class ValueCharts {
public:
    ValueCharts();

    QChart* run_chart() const { return run_; }
    QChart* histogram_chart() const { return histogram_; }

    // Replaces every series' points (each with one call) and the texts.
    void show(const ChartInput& input);

private:
    void show_run(const ChartInput& input);
    void show_histogram(const ChartInput& input);
    void show_texts(const ChartInput& input);

    QChart* run_ = nullptr;
    QLineSeries* values_ = nullptr;
    QScatterSeries* failed_ = nullptr;
    QLineSeries* lower_ = nullptr;
    QLineSeries* upper_ = nullptr;
    QLineSeries* mean_ = nullptr;
    QValueAxis* run_x_ = nullptr;
    QValueAxis* run_y_ = nullptr;

    QChart* histogram_ = nullptr;
    QLineSeries* outline_ = nullptr;
    QAreaSeries* bins_ = nullptr;
    QLineSeries* bins_lower_ = nullptr;
    QLineSeries* bins_upper_ = nullptr;
    QValueAxis* bins_x_ = nullptr;
    QValueAxis* bins_y_ = nullptr;
};

// The panel beside the data table: the run chart above the histogram.
class ChartPanel : public QWidget {
    Q_OBJECT
public:
    explicit ChartPanel(QWidget* parent = nullptr);
    void show_data(const ChartInput& input) { charts_.show(input); }

private:
    ValueCharts charts_;
};

} // namespace orvalis

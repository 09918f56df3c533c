#pragma once
// The charts and the report live in a module of their own (src/views/), loaded the first time
// the page needs them: Qt Charts and Qt PrintSupport, with what they bring, are then no part of
// the program's start. This header is all the page and the module share: plain data and one
// interface, nothing either side must link.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace orvalis {

// What both charts show.
struct ChartInput {
    QList<double> values; // the shown values in table order; empty cells left out
    QList<bool> failed;   // per value: judged NG
    std::optional<double> lower;
    std::optional<double> upper;
    std::optional<double> mean;
    QString unit;     // unit or scale name, in the value axis title; several: "HRC, HV"
    int decimals = 1; // the values' decimals
    bool chinese = true;
};

// The inspection plan's part of the report, after the readings, already in the report's
// language: what the customer reads and the reviewer signs.
struct ReportPlan {
    QString heading;
    QList<QPair<QString, QString>> header;  // caption, value: project, structure, ..., instrument, date
    QList<QPair<QString, QString>> figures; // the rule's figures, the area, readings needed and taken
    QString verdict;
    bool failed = false; // the verdict is drawn in red, else a pass in green
    bool passed = false;
    QStringList conditions; // every condition of the rule with what was found and whether it holds
    // Small tables of their own: SSPC-PA 2 spots and areas, excluded readings.
    struct Table {
        QString heading;
        QStringList headers;
        QList<QStringList> rows;
    };
    QList<Table> tables;
    QStringList signature; // the reviewer's lines, each followed by room to sign
};

// Everything the report shows, already in the report's language.
struct ReportContent {
    bool chinese = true;
    QString title;
    QList<QPair<QString, QString>> details; // caption, value: instrument, workflow, set, date, limits
    QList<QPair<QString, QString>> figures; // caption, value: statistics and capability
    QStringList notes;                      // lines under the figures: what they are computed from
    ChartInput charts;
    QStringList headers;      // value, substrate or scale, verdict
    QList<QStringList> rows;  // one per value, same columns as the headers
    QString fail_text;        // a verdict cell with this text is drawn in red
    std::optional<ReportPlan> plan; // pages of their own after the readings
};

// The panel under the data table: the run chart beside the histogram.
class ChartsView {
public:
    virtual ~ChartsView() = default;
    // The panel itself, owned by the parent it was made with.
    virtual QWidget* widget() = 0;
    // Replaces everything shown.
    virtual void draw(const ChartInput& input) = 0;
    // One more value after the last, with the new mean.
    virtual void append(double value, bool failed, std::optional<double> mean) = 0;
    // Other limits, and the NG flags they give the values (one per value).
    virtual void set_limits(std::optional<double> lower, std::optional<double> upper, const QList<bool>& failed) = 0;
    // What the charts show now.
    virtual const ChartInput& input() const = 0;
};

enum class PrintOutcome { Printed, Cancelled };

// Raised whenever the structures above or the entry points change: a module of another build
// is refused, not called.
inline constexpr int VIEWS_INTERFACE_VERSION = 2;

// The module's entry points. Each throws std::runtime_error (the cause in its text) when its
// output cannot be made.
struct ViewsModule {
    // A new panel, a child of `parent`; the parent owns it.
    ChartsView* (*make_charts)(QWidget* parent);
    // The report as an A4 PDF file; the number of pages.
    int (*write_report_pdf)(const QString& path, const ReportContent& content);
    // Asks for a printer (a dialog titled `dialog_title`, over `parent`), then prints what
    // `content` gives once a printer is chosen.
    PrintOutcome (*print_report)(QWidget* parent, const std::function<ReportContent()>& content,
                                 const QString& document_name, const QString& dialog_title);
};

// The module could not be loaded; its text says where it was looked for and why it failed.
class ViewsMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the module on first use (GUI thread only) and keeps it for the run of the program.
// Throws ViewsMissing, on every call, when it cannot be loaded.
const ViewsModule& views();

// Tests: where the module is looked for instead (empty: the program's own places). The next
// `views()` looks again; what the module made meanwhile stays.
void set_views_places(const QStringList& paths);

} // namespace orvalis

#pragma once
// The printable report of one named set: what it holds, how its table is spread over pages,
// and drawing it onto any paged device (a PDF file, a printer). No dialogs here.

#include "views/value_charts.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QPagedPaintDevice;
QT_END_NAMESPACE

namespace orvalis {

// One page's share of the table: rows [first, first + count).
struct ReportPage {
    qsizetype first = 0;
    qsizetype count = 0;
    bool operator==(const ReportPage&) const = default;
};

// The table spread over pages: the first page holds `first_capacity` rows below the summary,
// each further page `capacity`. There is always a first page, even for no rows.
QList<ReportPage> report_pages(qsizetype rows, qsizetype first_capacity, qsizetype capacity);

// How the table's bands and columns share the page's width.
struct TableLayout {
    int bands = 1;
    QList<double> columns; // each column's width within a band
    bool operator==(const TableLayout&) const = default;
};

// `natural`: each column's widest text, header included, with its padding. As many bands as fit
// side by side (at most `max_bands`, `gap` between bands); each column gets its natural width
// and an equal share of what is left over. When one band is already too wide, its columns
// shrink in proportion (and the drawing elides what no longer fits).
TableLayout table_layout(const QList<double>& natural, double width, double gap, int max_bands);

// Draws the report on the device, page after page; returns the number of pages. Throws
// std::runtime_error when the device cannot be painted on.
int render_report(QPagedPaintDevice& device, const ReportContent& content);

// The report as an A4 PDF file, replacing the file only once it is complete. Returns the
// number of pages; throws std::runtime_error when the file cannot be written.
int write_report_pdf(const QString& path, const ReportContent& content);

} // namespace orvalis

/*
 * Draws a paged report. The first page holds the title, detail pairs two to a line, figure pairs
 * five to a line and two charts. The table rows follow in three bands side by side, running on
 * over further pages, and every page gets a footer. render_report measures in the device's own
 * pixels through Metrics, sizes the first page by the room left under the summary and later pages
 * by the full height, splits the rows with report_pages, then draws. write_report_pdf renders onto
 * an A4 PDF through QSaveFile.
 */
#include "ui/report.h"

#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

namespace orvalis {

namespace {

// Table bands side by side on a page: four narrow columns fit three times across A4.
constexpr int BANDS = 3;
constexpr double MARGIN_MM = 15;
constexpr double CHART_HEIGHT_MM = 68;
constexpr double GAP_MM = 4;
// The charts are laid out at this size in their own coordinates, then scaled onto the page.
constexpr double CHART_SCENE_WIDTH = 480;

const QColor FAIL_COLOUR(0xd6, 0x33, 0x33);
const QColor RULE_COLOUR(0x9d, 0xb7, 0xd9);

QFont font_of(double points, bool bold = false)
{
    QFont font;
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Sizes on one device, in its pixels.
struct Metrics {
    // Fonts are set in points, so each line height is measured against the device to get its
    // pixels, then widened by a spacing factor.
    explicit Metrics(QPaintDevice& device)
        : dpi(device.logicalDpiY())
        , width(device.width())
        , height(device.height())
        , title(font_of(15, true))
        , body(font_of(9))
        , bold(font_of(9, true))
        , table(font_of(8))
        , table_head(font_of(8, true))
        , body_line(QFontMetricsF(body, &device).height() * 1.35)
        , row(QFontMetricsF(table, &device).height() * 1.3)
        , title_line(QFontMetricsF(title, &device).height() * 1.4)
        , footer(QFontMetricsF(body, &device).height() * 1.8)
    {
    }
    // Millimetres to device pixels through the vertical DPI, e.g. 15 mm at 300 dpi is 15 × 300 /
    // 25.4 ≈ 177 pixels.
    double mm(double millimetres) const { return millimetres * dpi / 25.4; }

    double dpi;
    double width;
    double height;
    QFont title, body, bold, table, table_head;
    double body_line, row, title_line, footer;
};

// Rows a band holds in `space` pixels of height, its header row included.
qsizetype band_rows(const Metrics& m, double space)
{
    // One row goes to the header, so a height of 10.9 rows gives 10 − 1 = 9 data rows, and never
    // fewer than zero.
    return std::max<qsizetype>(0, qsizetype(space / m.row) - 1);
}

double summary_height(const Metrics& m, const ReportContent& content)
{
    // Must follow the summary drawing in render_report. Details take ceil(n/2) lines and figures
    // ceil(n/5), e.g. 5 details and 6 figures give 3 and 2 lines. The three gaps are the two
    // halves and one whole used in drawing, plus one between charts and table.
    const auto detail_lines = (content.details.size() + 1) / 2;
    const auto figure_lines = (content.figures.size() + 4) / 5;
    return m.title_line + double(detail_lines + figure_lines) * m.body_line + m.mm(CHART_HEIGHT_MM)
        + 3 * m.mm(GAP_MM);
}

void draw_pairs(QPainter& painter, const Metrics& m, const QList<QPair<QString, QString>>& pairs, int per_line,
                double y)
{
    const double column = m.width / per_line;
    for (qsizetype k = 0; k < pairs.size(); ++k) {
        const double x = double(k % per_line) * column;
        const double top = y + double(k / per_line) * m.body_line;
        const QRectF cell(x, top, column - m.mm(2), m.body_line);
        painter.setFont(m.bold);
        const QString caption = pairs[k].first + QStringLiteral(": ");
        const double caption_width = QFontMetricsF(m.bold, painter.device()).horizontalAdvance(caption);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, caption);
        painter.setFont(m.body);
        painter.drawText(cell.adjusted(caption_width, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, pairs[k].second);
    }
}

// Both charts are laid out CHART_SCENE_WIDTH wide at the aspect of their half of the page, 10
// units apart in the scene so they do not overlap there. Each is rendered into its half. The
// scene, and with it the charts, goes at return.
void draw_charts(QPainter& painter, const Metrics& m, const ChartInput& input, double y)
{
    const double gap = m.mm(GAP_MM);
    const double width = (m.width - gap) / 2;
    const double height = m.mm(CHART_HEIGHT_MM);
    const QSizeF scene_size(CHART_SCENE_WIDTH, CHART_SCENE_WIDTH * height / width);
    // The scene owns the charts and their series once they are added.
    QGraphicsScene scene;
    ValueCharts charts;
    charts.show(input);
    double x = 0;
    double scene_x = 0;
    for (QChart* chart : {charts.run_chart(), charts.histogram_chart()}) {
        scene.addItem(chart);
        const QRectF source(QPointF(scene_x, 0), scene_size);
        chart->setGeometry(source);
        scene.render(&painter, QRectF(x, y, width, height), source);
        x += width + gap;
        scene_x += scene_size.width() + 10;
    }
}

// Column shares of a band: number, value, substrate or scale, verdict.
constexpr double COLUMN_SHARES[] = {0.2, 0.3, 0.27, 0.23};

// A page's rows run down the first band, then the second, then the third. Band b starts at
// page.first + b × rows_per_band, so with 40 rows a band, the page's row 85 lands in band 2.
void draw_table(QPainter& painter, const Metrics& m, const ReportContent& content, const ReportPage& page,
                double y, qsizetype rows_per_band)
{
    if (rows_per_band <= 0)
        return;
    const double gap = m.mm(GAP_MM);
    const double band_width = (m.width - gap * (BANDS - 1)) / BANDS;
    const double pad = m.mm(1);
    const double baseline = m.row * 0.72;
    QStringList headers{content.chinese ? QStringLiteral("序号") : QStringLiteral("No.")};
    headers += content.headers;
    const QPen text_pen(Qt::black);
    const QPen fail_pen(FAIL_COLOUR);
    for (int band = 0; band < BANDS; ++band) {
        const qsizetype first = page.first + band * rows_per_band;
        // The last page's bands may be short. The first band with no rows left ends the loop.
        const qsizetype last = std::min(page.first + page.count, first + rows_per_band);
        if (first >= last)
            break;
        const double left = band * (band_width + gap);
        double x = left;
        QList<double> columns;
        for (const double share : COLUMN_SHARES) {
            columns << x + pad;
            x += band_width * share;
        }
        painter.setFont(m.table_head);
        painter.setPen(text_pen);
        for (qsizetype c = 0; c < headers.size() && c < columns.size(); ++c)
            painter.drawText(QPointF(columns[c], y + baseline), headers[c]);
        painter.setPen(QPen(RULE_COLOUR, m.mm(0.2)));
        painter.drawLine(QPointF(left, y + m.row), QPointF(left + band_width, y + m.row));
        painter.setFont(m.table);
        painter.setPen(text_pen);
        double top = y + m.row;
        for (qsizetype r = first; r < last; ++r, top += m.row) {
            const QStringList& row = content.rows[r];
            // Rows are numbered from 1 across the whole report, not per page.
            painter.drawText(QPointF(columns[0], top + baseline), QString::number(r + 1));
            for (qsizetype c = 0; c < row.size() && c + 1 < columns.size(); ++c) {
                // Only the last column is compared with fail_text, and an empty cell is never
                // drawn red.
                const bool failed = c + 1 == columns.size() - 1 && row[c] == content.fail_text && !row[c].isEmpty();
                if (failed)
                    painter.setPen(fail_pen);
                painter.drawText(QPointF(columns[c + 1], top + baseline), row[c]);
                if (failed)
                    painter.setPen(text_pen);
            }
        }
    }
}

void draw_footer(QPainter& painter, const Metrics& m, const ReportContent& content, int page, int pages)
{
    // The footer takes the page's last footer height: the title on the left, "page k of n" on the
    // right.
    const QRectF line(0, m.height - m.footer, m.width, m.footer);
    painter.setPen(QPen(RULE_COLOUR, m.mm(0.2)));
    painter.drawLine(line.topLeft(), line.topRight());
    painter.setPen(Qt::black);
    painter.setFont(m.body);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, content.title);
    const QString number = content.chinese ? QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(pages)
                                           : QStringLiteral("Page %1 of %2").arg(page).arg(pages);
    painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, number);
}

} // namespace

// The first page always has an entry, even with no rows, since it carries the summary. Later pages
// take capacity rows each, e.g. 100 rows, first 30, capacity 60 give {0,30}, {30,60}, {90,10}.
// With a capacity of zero or less, only the first page is returned.
QList<ReportPage> report_pages(qsizetype rows, qsizetype first_capacity, qsizetype capacity)
{
    QList<ReportPage> pages;
    const qsizetype first = std::clamp<qsizetype>(first_capacity, 0, rows);
    pages.append({0, first});
    if (capacity <= 0)
        return pages;
    for (qsizetype at = first; at < rows; at += capacity)
        pages.append({at, std::min(capacity, rows - at)});
    return pages;
}

int render_report(QPagedPaintDevice& device, const ReportContent& content)
{
    QPainter painter;
    if (!painter.begin(&device))
        throw std::runtime_error("the report cannot be drawn on this device");
    const Metrics m(device);
    const double table_space = m.height - m.footer - m.mm(GAP_MM);
    const double first_table_top = summary_height(m, content);
    // Zero when the summary leaves no room, in which case the table starts on page two.
    const qsizetype first_rows = band_rows(m, table_space - first_table_top);
    const qsizetype rows = band_rows(m, table_space);
    // Later pages must hold at least one data row, or the rows past the first page would have
    // nowhere to go.
    if (rows <= 0) {
        painter.end();
        throw std::runtime_error("the page is too small for the report");
    }
    const QList<ReportPage> pages = report_pages(content.rows.size(), first_rows * BANDS, rows * BANDS);

    // The summary: title, details, figures, charts.
    double y = 0;
    painter.setFont(m.title);
    painter.drawText(QRectF(0, y, m.width, m.title_line), Qt::AlignLeft | Qt::AlignVCenter, content.title);
    y += m.title_line + m.mm(GAP_MM) / 2;
    draw_pairs(painter, m, content.details, 2, y);
    y += double((content.details.size() + 1) / 2) * m.body_line + m.mm(GAP_MM) / 2;
    draw_pairs(painter, m, content.figures, 5, y);
    y += double((content.figures.size() + 4) / 5) * m.body_line + m.mm(GAP_MM);
    draw_charts(painter, m, content.charts, y);

    const int count = int(pages.size());
    for (int k = 0; k < count; ++k) {
        // The painter is ended before each throw, as at every failure after begin.
        if (k > 0 && !device.newPage()) {
            painter.end();
            throw std::runtime_error("the report's next page cannot be started");
        }
        const bool first = k == 0;
        draw_table(painter, m, content, pages[k], first ? first_table_top : 0, first ? first_rows : rows);
        draw_footer(painter, m, content, k + 1, count);
    }
    if (!painter.end())
        throw std::runtime_error("the report could not be finished");
    return count;
}

int write_report_pdf(const QString& path, const ReportContent& content)
{
    // QSaveFile replaces `path` only on commit, so an exception from render_report leaves any
    // earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot create " + path.toStdString() + ": " + file.errorString().toStdString());
    int pages = 0;
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(MARGIN_MM, MARGIN_MM, MARGIN_MM, MARGIN_MM), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(content.title);
        writer.setCreator(QStringLiteral("Orvalis"));
        pages = render_report(writer, content);
    }
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    return pages;
}

} // namespace orvalis

/*
 * Draws the measurement report on a paged device and writes it as an A4 PDF. render_report first
 * builds both charts in a scene of their own and picks font families that cover every text of the
 * report. It then measures everything on the device. The first page holds the summary and charts,
 * with as many table rows as fit below them. Further pages continue the table in up to three
 * side-by-side bands, and the plan's lines follow as a flow paginated by flow_pages. Metrics holds
 * every size in device pixels, so the layout follows the device's resolution.
 */
#include "views/report.h"

#include "views/report_fonts.h"

#include <QAbstractAxis>
#include <QAbstractSeries>
#include <QAreaSeries>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHash>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace orvalis {

namespace {

// At most three table bands side by side: four narrow columns fit three times across A4.
constexpr int MAX_BANDS = 3;
// Set on the PDF writer as page margins; the device's width and height then give only the area
// inside them, with (0, 0) at its top-left corner.
constexpr double MARGIN_MM = 15;
// The charts' row on the first page; both charts take this whole height, side by side.
constexpr double CHART_HEIGHT_MM = 68;
constexpr double GAP_MM = 4;
constexpr double CELL_PAD_MM = 1;
// The charts are laid out at this size in their own coordinates, then scaled onto the page.
constexpr double CHART_SCENE_WIDTH = 480;

// Colour of a failed verdict cell; the plan's failed verdict uses it too.
const QColor FAIL_COLOUR(0xd6, 0x33, 0x33);
// Colour of the thin rules under table headers and above the footer.
const QColor RULE_COLOUR(0x9d, 0xb7, 0xd9);

// The size is in points, so on a 300 dpi device the same font covers proportionally more pixels
// than on screen.
QFont font_of(const QStringList& families, double points, bool bold = false)
{
    QFont font = report_font(QFont(), families);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Sizes on one device, in its pixels.
struct Metrics {
    // Each line height is the font's height on this device times a leading factor, e.g. a table
    // row is 1.3 table-font heights.
    Metrics(QPaintDevice& device, const QStringList& families)
        : device(&device)
        , dpi(device.logicalDpiY())
        , width(device.width())
        , height(device.height())
        , title(font_of(families, 15, true))
        , body(font_of(families, 9))
        , bold(font_of(families, 9, true))
        , note(font_of(families, 7.5))
        , table(font_of(families, 8))
        , table_head(font_of(families, 8, true))
        , body_line(QFontMetricsF(body, &device).height() * 1.35)
        , note_line(QFontMetricsF(note, &device).height() * 1.3)
        , row(QFontMetricsF(table, &device).height() * 1.3)
        , title_line(QFontMetricsF(title, &device).height() * 1.4)
        , footer(QFontMetricsF(body, &device).height() * 1.8)
    {
    }
    // Millimetres to device pixels: at 300 dpi, the 15 mm margin is 15 * 300 / 25.4, about 177
    // pixels.
    double mm(double millimetres) const { return millimetres * dpi / 25.4; }

    // Kept so later measurements (notes, flow texts) use this device's resolution.
    const QPaintDevice* device;
    double dpi;
    double width;
    double height;
    QFont title, body, bold, note, table, table_head;
    double body_line, note_line, row, title_line, footer;
};

QString number_header(bool chinese)
{
    return chinese ? QStringLiteral("序号") : QStringLiteral("No.");
}

// In the footer; report_texts calls it with page 1 of 2 only to collect its characters.
QString page_number(bool chinese, int page, int pages)
{
    return chinese ? QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(pages)
                   : QStringLiteral("Page %1 of %2").arg(page).arg(pages);
}

// The two charts, laid out in a scene of their own; the scene owns them once they are added.
struct ReportCharts {
    explicit ReportCharts(const ChartInput& input)
    {
        charts.show(input);
        // Once added, the charts belong to the scene, which deletes them when it is destroyed, so
        // the scene must stay alive while it is rendered.
        for (QChart* chart : both())
            scene.addItem(chart);
    }
    QList<QChart*> both() const { return {charts.run_chart(), charts.histogram_chart()}; }

    QGraphicsScene scene;
    ValueCharts charts;
};

// Every text the charts draw, their numbers' characters included.
QStringList chart_texts(const ReportCharts& charts)
{
    // Axis labels are numbers not listed here, so digits, point and minus are added for the family
    // choice to cover them.
    QStringList texts{QStringLiteral("0123456789.-")};
    for (QChart* chart : charts.both()) {
        texts << chart->title();
        for (const QAbstractAxis* axis : chart->axes())
            texts << axis->titleText();
        for (const QAbstractSeries* series : chart->series())
            texts << series->name();
    }
    return texts;
}

// Every text of the report, the table's cells by their characters (a long table repeats a
// few characters many times).
QStringList report_texts(const ReportContent& content, const ReportCharts& charts)
{
    // One page_number stands for every footer: only its characters matter to the family choice.
    QStringList texts{content.title, number_header(content.chinese), page_number(content.chinese, 1, 2),
                      content.fail_text};
    for (const auto& [caption, value] : content.details + content.figures)
        texts << caption + QStringLiteral(": ") << value;
    texts << content.notes << content.headers << chart_texts(charts);
    // Each distinct character of the rows is kept once, in order of first appearance, e.g. rows
    // "OK", "NG", "OK" add only "OKNG".
    QSet<QChar> seen;
    QString cells;
    for (const QStringList& row : content.rows) {
        for (const QString& cell : row) {
            for (const QChar c : cell) {
                if (!seen.contains(c)) {
                    seen.insert(c);
                    cells.append(c);
                }
            }
        }
    }
    texts << cells;
    if (content.plan) {
        const ReportPlan& plan = *content.plan;
        texts << plan.heading << plan.verdict << plan.conditions << plan.signature;
        for (const auto& [caption, value] : plan.header + plan.figures)
            texts << caption + QStringLiteral(": ") << value;
        for (const ReportPlan::Table& table : plan.tables) {
            texts << table.heading << table.headers;
            for (const QStringList& row : table.rows)
                texts << row;
        }
    }
    return texts;
}

void use_families(QChart* chart, const QStringList& families)
{
    // The chart fonts were made before the families were known, so the title, legend and each
    // axis's label and title fonts are passed through report_font again.
    const auto with = [&](const QFont& font) { return report_font(font, families); };
    chart->setTitleFont(with(chart->titleFont()));
    chart->legend()->setFont(with(chart->legend()->font()));
    for (QAbstractAxis* axis : chart->axes()) {
        axis->setLabelsFont(with(axis->labelsFont()));
        axis->setTitleFont(with(axis->titleFont()));
    }
}

// A note wraps at the page's width.
QRectF note_rect(const Metrics& m, const QString& note, double y)
{
    // The room is as tall as the page, so only its width limits the wrapped note.
    const QRectF room(0, y, m.width, m.height);
    return QFontMetricsF(m.note, m.device).boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, note);
}

double notes_height(const Metrics& m, const QStringList& notes)
{
    double height = 0;
    for (const QString& note : notes)
        height += note_rect(m, note, 0).height() + m.note_line - QFontMetricsF(m.note, m.device).height();
    return height;
}

double pairs_height(const Metrics& m, qsizetype count, int per_line)
{
    // Ceiling division: 7 figures at 5 per line take (7 + 4) / 5 = 2 lines; no pairs take no
    // height.
    return double((count + per_line - 1) / per_line) * m.body_line;
}

constexpr int DETAILS_PER_LINE = 2;
constexpr int FIGURES_PER_LINE = 5;

double summary_height(const Metrics& m, const ReportContent& content)
{
    // Must equal where the table starts on the first page. The drawing uses two half gaps and one
    // full gap before the charts; the third gap separates the charts from the table.
    return m.title_line + pairs_height(m, content.details.size(), DETAILS_PER_LINE)
        + pairs_height(m, content.figures.size(), FIGURES_PER_LINE) + notes_height(m, content.notes)
        + m.mm(CHART_HEIGHT_MM) + 3 * m.mm(GAP_MM);
}

void draw_pairs(QPainter& painter, const Metrics& m, const QList<QPair<QString, QString>>& pairs, int per_line,
                double y)
{
    const double column = m.width / per_line;
    for (qsizetype k = 0; k < pairs.size(); ++k) {
        const double x = double(k % per_line) * column;
        const double top = y + double(k / per_line) * m.body_line;
        // Each cell is 2 mm narrower than its column, so a value keeps clear of the next caption.
        const QRectF cell(x, top, column - m.mm(2), m.body_line);
        painter.setFont(m.bold);
        const QString caption = pairs[k].first + QStringLiteral(": ");
        const double caption_width = QFontMetricsF(m.bold, painter.device()).horizontalAdvance(caption);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, caption);
        painter.setFont(m.body);
        // The value starts right after the bold caption's measured width, in the body font.
        painter.drawText(cell.adjusted(caption_width, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, pairs[k].second);
    }
}

void draw_charts(QPainter& painter, const Metrics& m, ReportCharts& charts, double y)
{
    const double gap = m.mm(GAP_MM);
    // Two charts share the width minus one gap: on A4 with 15 mm margins, (180 - 4) / 2 = 88 mm
    // each.
    const double width = (m.width - gap) / 2;
    const double height = m.mm(CHART_HEIGHT_MM);
    // The scene rectangle keeps the page rectangle's aspect, e.g. 480 * 68 / 88, about 371 scene
    // units high, so rendering fills the target without stretching.
    const QSizeF scene_size(CHART_SCENE_WIDTH, CHART_SCENE_WIDTH * height / width);
    // Side by side in the scene, apart, so that each one's part of the scene holds it alone.
    QList<QRectF> sources;
    for (QChart* chart : charts.both()) {
        // The second chart starts one scene width plus 10 units to the right, so the first source
        // rectangle cannot catch any of it.
        sources << QRectF(QPointF(double(sources.size()) * (scene_size.width() + 10), 0), scene_size);
        chart->setGeometry(sources.last());
        // Laid out now, with the texts and legend entries show() gave: no event loop runs
        // before the scene is drawn.
        chart->layout()->activate();
    }
    for (qsizetype k = 0; k < sources.size(); ++k)
        charts.scene.render(&painter, QRectF(double(k) * (width + gap), y, width, height), sources[k]);
}

// The table's texts measured on the device: its natural column widths.
QList<double> natural_columns(const Metrics& m, const ReportContent& content, const QPaintDevice* device)
{
    // Column 0 holds the row numbers, as wide as the wider of its header and the highest number,
    // e.g. "250" for 250 rows, plus padding on both sides.
    const QFontMetricsF head(m.table_head, device);
    const QFontMetricsF cell(m.table, device);
    const double pad = 2 * m.mm(CELL_PAD_MM);
    QList<double> widths{std::max(head.horizontalAdvance(number_header(content.chinese)),
                                  cell.horizontalAdvance(QString::number(content.rows.size())))
                         + pad};
    for (const QString& header : content.headers)
        widths << head.horizontalAdvance(header) + pad;
    // Cells repeat (verdicts, substrates, scales): each text is measured once.
    QHash<QString, double> measured;
    for (const QStringList& row : content.rows) {
        // A cell beyond the header count has no column and is not measured.
        for (qsizetype c = 0; c < row.size() && c + 1 < widths.size(); ++c) {
            auto found = measured.find(row[c]);
            if (found == measured.end())
                found = measured.insert(row[c], cell.horizontalAdvance(row[c]));
            widths[c + 1] = std::max(widths[c + 1], *found + pad);
        }
    }
    return widths;
}

// Draws a cell's text from its left edge, elided when the column is narrower than the text.
void draw_cell(QPainter& painter, const QFontMetricsF& metrics, double x, double baseline, double room,
               const QString& text)
{
    // Only a text wider than the room is elided; a text that fits is drawn as it is.
    const QString shown = metrics.horizontalAdvance(text) <= room ? text : metrics.elidedText(text, Qt::ElideRight, room);
    painter.drawText(QPointF(x, baseline), shown);
}

void draw_table(QPainter& painter, const Metrics& m, const ReportContent& content, const TableLayout& layout,
                const ReportPage& page, double y, qsizetype rows_per_band)
{
    // A band that holds no rows draws nothing, not even its header row.
    if (rows_per_band <= 0)
        return;
    const double gap = m.mm(GAP_MM);
    double band_width = 0;
    for (const double column : layout.columns)
        band_width += column;
    const double pad = m.mm(CELL_PAD_MM);
    const double baseline = m.row * 0.72;
    QStringList headers{number_header(content.chinese)};
    headers += content.headers;
    const QFontMetricsF head_metrics(m.table_head, painter.device());
    const QFontMetricsF cell_metrics(m.table, painter.device());
    const QPen text_pen(Qt::black);
    const QPen fail_pen(FAIL_COLOUR);
    for (int band = 0; band < layout.bands; ++band) {
        // Band b continues where band b - 1 stopped, capped at the page's end. With first 40,
        // count 90 and 30 rows per band, the bands hold rows 40-69, 70-99 and 100-129.
        const qsizetype first = page.first + band * rows_per_band;
        const qsizetype last = std::min(page.first + page.count, first + rows_per_band);
        // The first empty band ends the page, so a short last page draws fewer bands.
        if (first >= last)
            break;
        // All bands have the same column widths, so each starts a band width plus a gap to the
        // right of the last.
        const double left = band * (band_width + gap);
        QList<double> starts;
        double x = left;
        for (const double column : layout.columns) {
            starts << x + pad;
            x += column;
        }
        const auto room = [&](qsizetype c) { return layout.columns[c] - 2 * pad; };
        painter.setFont(m.table_head);
        painter.setPen(text_pen);
        for (qsizetype c = 0; c < headers.size() && c < starts.size(); ++c)
            draw_cell(painter, head_metrics, starts[c], y + baseline, room(c), headers[c]);
        painter.setPen(QPen(RULE_COLOUR, m.mm(0.2)));
        painter.drawLine(QPointF(left, y + m.row), QPointF(left + band_width, y + m.row));
        painter.setFont(m.table);
        painter.setPen(text_pen);
        double top = y + m.row;
        for (qsizetype r = first; r < last; ++r, top += m.row) {
            const QStringList& row = content.rows[r];
            // Row numbers count from 1 in the whole table, not per page or band.
            draw_cell(painter, cell_metrics, starts[0], top + baseline, room(0), QString::number(r + 1));
            for (qsizetype c = 0; c < row.size() && c + 1 < starts.size(); ++c) {
                // Only the last column, the verdict, can turn red, and only when its text equals
                // fail_text; an empty fail_text matches no cell.
                const bool failed = c + 1 == starts.size() - 1 && row[c] == content.fail_text && !row[c].isEmpty();
                if (failed)
                    painter.setPen(fail_pen);
                draw_cell(painter, cell_metrics, starts[c + 1], top + baseline, room(c + 1), row[c]);
                if (failed)
                    painter.setPen(text_pen);
            }
        }
    }
}

void draw_footer(QPainter& painter, const Metrics& m, const ReportContent& content, int page, int pages)
{
    // The footer takes the page's last footer height, inside the margins, with a rule along its
    // top.
    const QRectF line(0, m.height - m.footer, m.width, m.footer);
    painter.setPen(QPen(RULE_COLOUR, m.mm(0.2)));
    painter.drawLine(line.topLeft(), line.topRight());
    painter.setPen(Qt::black);
    painter.setFont(m.body);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, content.title);
    painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, page_number(content.chinese, page, pages));
}

// The plan's part laid out as a flow of lines, page after page; a table's header comes again
// at the top of each page it goes on to.
struct FlowLine {
    // One kind per line; flow_height and draw_flow_page each handle every kind.
    enum Kind { Heading, Pairs, Verdict, Text, TableHeading, TableHead, TableRow, Signature };
    Kind kind;
    QStringList cells;
    QList<QPair<QString, QString>> pairs;
    QColor colour = Qt::black;
    // Set by plan_flow for table rows only; every other line keeps -1.
    qsizetype head = -1; // a table row's header line, by its place in the flow
};

FlowLine flow_line(FlowLine::Kind kind, const QStringList& cells, const QList<QPair<QString, QString>>& pairs = {},
                   const QColor& colour = Qt::black)
{
    FlowLine line{kind, cells, pairs, colour, -1};
    return line;
}

constexpr int PLAN_PAIRS_PER_LINE = 2;

QList<FlowLine> plan_flow(const ReportPlan& plan)
{
    QList<FlowLine> lines;
    lines.append(flow_line(FlowLine::Heading, {plan.heading}));
    // Pairs go two per line, e.g. five header pairs make three lines, the last holding one.
    for (const auto* pairs : {&plan.header, &plan.figures}) {
        for (qsizetype k = 0; k < pairs->size(); k += PLAN_PAIRS_PER_LINE)
            lines.append(flow_line(FlowLine::Pairs, {}, pairs->mid(k, PLAN_PAIRS_PER_LINE)));
    }
    // A failed verdict is red, a passed one green, and one that is neither gets a third colour.
    const QColor verdict_colour = plan.failed ? FAIL_COLOUR : plan.passed ? QColor(0x1e, 0x8e, 0x3e) : QColor(0xb0, 0x70, 0x00);
    lines.append(flow_line(FlowLine::Verdict, {plan.verdict}, {}, verdict_colour));
    for (const QString& condition : plan.conditions)
        lines.append(flow_line(FlowLine::Text, {condition}));
    for (const ReportPlan::Table& table : plan.tables) {
        lines.append(flow_line(FlowLine::TableHeading, {table.heading}));
        lines.append(flow_line(FlowLine::TableHead, table.headers));
        for (const QStringList& row : table.rows)
            lines.append(flow_line(FlowLine::TableRow, row));
    }
    for (const QString& line : plan.signature)
        lines.append(flow_line(FlowLine::Signature, {line}));
    // The header line each row repeats on a new page.
    qsizetype head = -1;
    // Each table row points at the nearest TableHead before it, which is the header of its own
    // table, since each table appends its header right before its rows.
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (lines[k].kind == FlowLine::TableHead)
            head = k;
        else if (lines[k].kind == FlowLine::TableRow)
            lines[k].head = head;
    }
    return lines;
}

// Both flow_pages and draw_flow_page use these heights, so a page breaks exactly where its drawing
// would reach the footer.
double flow_height(const Metrics& m, const FlowLine& line)
{
    switch (line.kind) {
    case FlowLine::Heading:
        return m.title_line;
    case FlowLine::Pairs:
        return m.body_line;
    case FlowLine::Verdict:
        return m.body_line * 1.5;
    case FlowLine::Text: {
        const QRectF room(0, 0, m.width, m.height);
        // A condition wraps at the page's width; its wrapped height plus 0.3 of a body line keeps
        // consecutive conditions apart.
        return QFontMetricsF(m.body, m.device).boundingRect(room, Qt::TextWordWrap, line.cells.value(0)).height()
               + m.body_line * 0.3;
    }
    case FlowLine::TableHeading:
        return m.body_line * 1.4;
    case FlowLine::TableHead:
    case FlowLine::TableRow:
        return m.row;
    case FlowLine::Signature:
        return m.body_line * 2.6;
    }
    return m.body_line;
}

// The lines of each page, a table's header repeated where a page starts inside it.
QList<QList<const FlowLine*>> flow_pages(const Metrics& m, const QList<FlowLine>& lines)
{
    // The same space the table pages have: the page less its footer and one gap.
    const double space = m.height - m.footer - m.mm(GAP_MM);
    QList<QList<const FlowLine*>> pages(1);
    double y = 0;
    for (const FlowLine& line : lines) {
        const double height = flow_height(m, line);
        // A new page starts only when the current page already holds something, so a line taller
        // than the whole space still lands on a page of its own rather than opening empty pages
        // without end.
        if (y + height > space && !pages.last().isEmpty()) {
            pages.append(QList<const FlowLine*>());
            y = 0;
            // A table row that opens a page gets its table's header first, and the header's height
            // counts towards that page.
            if (line.kind == FlowLine::TableRow && line.head >= 0) {
                pages.last().append(&lines[line.head]);
                y += flow_height(m, lines[line.head]);
            }
        }
        pages.last().append(&line);
        y += height;
    }
    return pages;
}

void draw_flow_page(QPainter& painter, const Metrics& m, const QList<const FlowLine*>& page)
{
    // Lines are stacked with the same heights flow_pages used to fill the page.
    double y = 0;
    const double pad = m.mm(CELL_PAD_MM);
    for (const FlowLine* line : page) {
        const double height = flow_height(m, *line);
        const QRectF rect(0, y, m.width, height);
        painter.setPen(Qt::black);
        switch (line->kind) {
        case FlowLine::Heading:
            painter.setFont(m.title);
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, line->cells.value(0));
            break;
        case FlowLine::Pairs:
            draw_pairs(painter, m, line->pairs, PLAN_PAIRS_PER_LINE, y);
            break;
        case FlowLine::Verdict:
            painter.setFont(m.title);
            painter.setPen(line->colour);
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, line->cells.value(0));
            break;
        case FlowLine::Text:
            painter.setFont(m.body);
            painter.drawText(rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line->cells.value(0));
            break;
        case FlowLine::TableHeading:
            painter.setFont(m.bold);
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignBottom, line->cells.value(0));
            break;
        case FlowLine::TableHead:
        case FlowLine::TableRow: {
            const bool head = line->kind == FlowLine::TableHead;
            painter.setFont(head ? m.table_head : m.table);
            const QFontMetricsF metrics(painter.font(), painter.device());
            // Columns are an even share of the width by this line's cell count, at least one so an
            // empty line divides by one; a header and its rows align when they have equally many
            // cells.
            const qsizetype columns = std::max<qsizetype>(1, line->cells.size());
            const double column = m.width / double(columns);
            for (qsizetype c = 0; c < line->cells.size(); ++c)
                draw_cell(painter, metrics, c * column + pad, y + m.row * 0.72, column - 2 * pad, line->cells[c]);
            if (head) {
                painter.setPen(QPen(RULE_COLOUR, m.mm(0.2)));
                painter.drawLine(QPointF(0, y + m.row), QPointF(m.width, y + m.row));
            }
            break;
        }
        case FlowLine::Signature: {
            painter.setFont(m.body);
            const QString caption = line->cells.value(0);
            const double caption_width = QFontMetricsF(m.body, painter.device()).horizontalAdvance(caption + QLatin1Char(' '));
            // The caption sits on a baseline three quarters down the line; the rule to sign on
            // runs from just after the caption and a space to 60 percent of the width.
            const double baseline = y + height * 0.75;
            painter.drawText(QPointF(0, baseline), caption);
            painter.setPen(QPen(Qt::black, m.mm(0.2)));
            painter.drawLine(QPointF(caption_width, baseline), QPointF(m.width * 0.6, baseline));
            break;
        }
        }
        y += height;
    }
}

} // namespace

// There is always a first page, even with no rows, holding up to first_capacity rows. With 100
// rows, first capacity 30 and capacity 90, the pages are {0, 30} and {30, 70}. A capacity of zero
// or less returns the first page alone.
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

TableLayout table_layout(const QList<double>& natural, double width, double gap, int max_bands)
{
    TableLayout layout;
    double needed = 0;
    for (const double column : natural)
        needed += column;
    if (natural.isEmpty() || needed <= 0) {
        // With no columns or no width, the widths are kept as they are and bands stays at
        // TableLayout's default.
        layout.columns = natural;
        return layout;
    }
    layout.bands = std::max(1, max_bands);
    while (layout.bands > 1 && needed * layout.bands + gap * (layout.bands - 1) > width)
        --layout.bands;
    const double band_width = (width - gap * (layout.bands - 1)) / layout.bands;
    const double spare = band_width - needed;
    for (const double column : natural)
        layout.columns << (spare >= 0 ? column + spare / double(natural.size()) : column * band_width / needed);
    return layout;
}

int render_report(QPagedPaintDevice& device, const ReportContent& content)
{
    // The charts are built first so their titles and series names join the texts that decide the
    // families.
    ReportCharts charts(content.charts);
    const QStringList families = report_families(report_texts(content, charts));
    for (QChart* chart : charts.both())
        use_families(chart, families);

    QPainter painter;
    if (!painter.begin(&device))
        throw std::runtime_error("the report cannot be drawn on this device");
    const Metrics m(device, families);
    const TableLayout layout = table_layout(natural_columns(m, content, &device), m.width, m.mm(GAP_MM), MAX_BANDS);
    const double table_space = m.height - m.footer - m.mm(GAP_MM);
    const double first_table_top = summary_height(m, content);
    // Rows a band holds, its header row aside.
    const auto band_rows = [&](double space) { return std::max<qsizetype>(0, qsizetype(space / m.row) - 1); };
    const qsizetype first_rows = band_rows(table_space - first_table_top);
    const qsizetype rows = band_rows(table_space);
    // first_rows may be zero when the summary fills the first page; the rows then start on page
    // two. Only a page that holds no row at all is refused.
    if (rows <= 0) {
        painter.end();
        throw std::runtime_error("the page is too small for the report");
    }
    const QList<ReportPage> pages =
        report_pages(content.rows.size(), first_rows * layout.bands, rows * layout.bands);
    const QList<FlowLine> plan_lines = content.plan ? plan_flow(*content.plan) : QList<FlowLine>();
    const QList<QList<const FlowLine*>> plan_pages =
        content.plan ? flow_pages(m, plan_lines) : QList<QList<const FlowLine*>>();

    // The summary: title, details, figures and what they are computed from, charts.
    double y = 0;
    painter.setFont(m.title);
    painter.drawText(QRectF(0, y, m.width, m.title_line), Qt::AlignLeft | Qt::AlignVCenter, content.title);
    y += m.title_line + m.mm(GAP_MM) / 2;
    draw_pairs(painter, m, content.details, DETAILS_PER_LINE, y);
    y += pairs_height(m, content.details.size(), DETAILS_PER_LINE) + m.mm(GAP_MM) / 2;
    draw_pairs(painter, m, content.figures, FIGURES_PER_LINE, y);
    y += pairs_height(m, content.figures.size(), FIGURES_PER_LINE);
    painter.setFont(m.note);
    for (const QString& note : content.notes) {
        const QRectF rect = note_rect(m, note, y);
        painter.drawText(QRectF(0, y, m.width, rect.height()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, note);
        y += rect.height() + m.note_line - QFontMetricsF(m.note, m.device).height();
    }
    y += m.mm(GAP_MM);
    draw_charts(painter, m, charts, y);

    // Table pages come first and plan pages after them; the footers count both.
    const int count = int(pages.size() + plan_pages.size());
    for (int k = 0; k < count; ++k) {
        // The first page is opened by painter.begin; each later one needs newPage, and a failure
        // there ends the painter before throwing.
        if (k > 0 && !device.newPage()) {
            painter.end();
            throw std::runtime_error("the report's next page cannot be started");
        }
        const bool first = k == 0;
        if (k < pages.size())
            draw_table(painter, m, content, layout, pages[k], first ? first_table_top : 0, first ? first_rows : rows);
        else
            draw_flow_page(painter, m, plan_pages[k - pages.size()]);
        draw_footer(painter, m, content, k + 1, count);
    }
    if (!painter.end())
        throw std::runtime_error("the report could not be finished");
    return count;
}

int write_report_pdf(const QString& path, const ReportContent& content)
{
    // QSaveFile writes to a temporary file and only commit puts it in place, so an exception
    // thrown before commit leaves whatever was at path untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot create " + path.toStdString() + ": " + file.errorString().toStdString());
    int pages = 0;
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(MARGIN_MM, MARGIN_MM, MARGIN_MM, MARGIN_MM), QPageLayout::Millimeter);
        // Every size in Metrics follows this resolution, e.g. the 4 mm gap is about 47 pixels.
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

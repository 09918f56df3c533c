/*
 * Switches the first page's texts between Chinese and English and sizes the data table to fit
 * them. set_language records the new language and then re-texts, in order: the fixed widgets, the
 * statistics captions and their basis tool tips, the group and sample headers, the data headers,
 * the guidance, the addition and plan texts, the row-button delegates, and finally the data rows.
 * update_data_headers also chooses the coating display unit and converts typed limits when that
 * unit changes. It then fits the table's minimum width and refreshes the charts. _update_guidance
 * picks one of three messages.
 */
#include "ui/first_page.h"

#include "config/catalogue.h"
#include "core/data_display.h"
#include "core/named_set_rules.h"
#include "core/page_rules.h"
#include "ui/delete_button_delegate.h"
#include "ui/operator_widget.h"
#include "ui_FirstPage.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>
#include <vector>

namespace orvalis {

namespace {

// A group box takes the text as its title, a label or button as its text.
void apply_text(QWidget* widget, const QString& text)
{
    // The three casts cover separate types, so at most one branch applies. Any other widget type,
    // or a null widget, is left unchanged.
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        box->setTitle(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
}

// Each call installs a new header item per column. If there are fewer labels than columns, the
// remaining headers keep their old items.
void set_header_labels(QTableWidget* table, const QStringList& labels)
{
    // Only the form's columns are named; labelling never adds a column.
    for (int column = 0; column < table->columnCount() && column < labels.size(); ++column)
        table->setHorizontalHeaderItem(column, new QTableWidgetItem(labels[column]));
}

} // namespace

void FirstPage::set_language(bool chinese_now)
{
    // Set before anything else, so that every text applied below follows the new choice.
    language_ = language_of(chinese_now);
    _apply_widget_texts();

    // Both workflows are re-texted, not just the shown one, so moving to the other page later
    // needs no further call.
    for (const Workflow workflow : {Workflow::Coating, Workflow::Hardness}) {
        for (const StatisticsKey& key : statistics_keys()) {
            // A key with no caption field in this workflow is skipped.
            if (QLineEdit* caption = _statistics_caption(key.key, workflow))
                caption->setText(key.caption.in(chinese()));
        }
        // Runs per workflow after its captions, since the tips go on those caption fields and on
        // the value fields.
        _apply_basis_tips(workflow);
    }

    // The group table serves Coating and the sample table serves Hardness. Each gets the headers
    // of its own workflow.
    for (const auto& [table, workflow] : {std::pair{ui->tableWidget_group, Workflow::Coating}, std::pair{ui->tableWidget_sample, Workflow::Hardness}}) {
        QStringList labels;
        for (const TextPair& header : named_set_headers(workflow))
            labels << header.in(chinese());
        set_header_labels(table, labels);
    }

    // Runs before the data rows are re-texted at the end, so the columns and their labels are
    // already in place for them.
    update_data_headers();
    _update_guidance();
    _apply_addition_texts();
    _apply_plan_texts();

    // One widget stands for every row's Delete and Modify.
    for (QTableWidget* table : {ui->tableWidget_group, ui->tableWidget_sample}) {
        if (auto* operations = table->findChild<OperatorWidget*>())
            operations->set_language(chinese());
        // The cast yields null if another kind of delegate sits on that column, and then that
        // table's delegate is not told.
        if (auto* buttons = qobject_cast<RowButtonsDelegate*>(table->itemDelegateForColumn(NAMED_OPERATION_COLUMN)))
            buttons->texts_changed();
    }

    _data_rows_to_language();
}

void FirstPage::_apply_widget_texts()
{
    // Each pair holds the Chinese text first and the English second. in() picks one by the current
    // language.
    const std::vector<std::pair<QWidget*, TextPair>> texts = {
        {ui->groupBox_deviceInformation, {QStringLiteral("仪器信息"), QStringLiteral("Device information")}},
        {ui->label_serialNo, {QStringLiteral("SN号："), QStringLiteral("SN:")}},
        {ui->label_firmwareVersion, {QStringLiteral("版本号："), QStringLiteral("Firmware Version:")}},
        {ui->groupBox_allGroup, {QStringLiteral("所有组"), QStringLiteral("All Group")}},
        {ui->pushButton_newGroup, {QStringLiteral("新建组"), QStringLiteral("New Group")}},
        {ui->groupBox_statisticalResults1, {QStringLiteral("统计结果"), QStringLiteral("Statistical Results")}},
        {ui->label_current1, {QStringLiteral("当前组名称："), QStringLiteral("Current Group Name:")}},
        {ui->groupBox_limitSetting1, {QStringLiteral("限值设置"), QStringLiteral("Limit Setting")}},
        {ui->label_lower1, {QStringLiteral("下限值："), QStringLiteral("Lower:")}},
        {ui->label_upper1, {QStringLiteral("上限值："), QStringLiteral("Upper:")}},
        {ui->groupBox_allSample, {QStringLiteral("所有样品"), QStringLiteral("All Sample")}},
        {ui->pushButton_newSample, {QStringLiteral("新建样品"), QStringLiteral("New Sample")}},
        {ui->groupBox_statisticalResults2, {QStringLiteral("统计结果"), QStringLiteral("Statistical Results")}},
        {ui->label_current2, {QStringLiteral("当前样品名称："), QStringLiteral("Current Sample Name:")}},
        {ui->groupBox_limitSetting2, {QStringLiteral("限值设置"), QStringLiteral("Limit Setting")}},
        {ui->label_lower2, {QStringLiteral("下限值："), QStringLiteral("Lower:")}},
        {ui->label_upper2, {QStringLiteral("上限值："), QStringLiteral("Upper:")}},
        {ui->pushButton_readRecords, {QStringLiteral("读取仪器记录"), QStringLiteral("Read Records")}},
        {ui->pushButton_clearData, {QStringLiteral("清除数据"), QStringLiteral("Clear Data")}},
        {ui->pushButton_exportExcel, {QStringLiteral("导出Excel"), QStringLiteral("Export Excel")}},
    };
    for (const auto& [widget, text] : texts)
        apply_text(widget, text.in(chinese()));
}

void FirstPage::_update_guidance()
{
    // The checks go in priority order: read-only first, then a connected but unsupported meter,
    // then the plain not-connected text.
    if (read_only()) {
        ui->label_noInstrument->setText(choose(QStringLiteral("<h2>未选择仪器</h2><p>请在左侧选择一台仪器，查看其保存的数据。</p>"),
                                               QStringLiteral("<h2>No instrument chosen</h2>"
                                                              "<p>Choose an instrument on the left to see its stored values.</p>")));
        return;
    }
    // The optional holds the meter number, which fills the %1 in either language.
    if (unsupported_meter_) {
        ui->label_noInstrument->setText(
            choose(QStringLiteral("<h2>仪器已连接，但不受支持</h2>"
                                  "<p>已连接的仪器（仪器编号 %1）与当前软件不匹配，无法读取其数据。<br>"
                                  "请连接本软件支持的仪器。</p>"),
                   QStringLiteral("<h2>Instrument connected but not supported</h2>"
                                  "<p>The connected instrument (meter number %1) does not match this software, "
                                  "so its data cannot be read.<br>Connect an instrument this software supports.</p>"))
                .arg(*unsupported_meter_));
        return;
    }
    QString text = choose(QStringLiteral("<h2>未连接仪器</h2>"
                                         "<p>请用USB线连接仪器，或将仪器接到串口（19200波特）。<br>"
                                         "找到仪器后，仪器信息和测量数据显示在这里。</p>"),
                          QStringLiteral("<h2>No instrument connected</h2>"
                                         "<p>Connect the instrument with its USB cable, or to a serial port "
                                         "(19200 baud).<br>Once it is found, its information and measurements "
                                         "appear here.</p>"));
    // Refused ports are joined into one comma-separated list and escaped, because the label shows
    // HTML: a "<" or "&" in a port name shows literally.
    if (!refused_ports.isEmpty()) {
        const QString ports = refused_ports.join(QStringLiteral(", ")).toHtmlEscaped();
        text += choose(QStringLiteral("<p>无权打开串口 %1。请将当前用户加入 dialout 组"
                                      "（sudo usermod -aG dialout $USER），然后重新登录。</p>"),
                       QStringLiteral("<p>No permission to open the serial port %1. Add your user to the dialout "
                                      "group (sudo usermod -aG dialout $USER), then log in again.</p>"))
                    .arg(ports);
    }
    ui->label_noInstrument->setText(text);
}

// Keys from both the statistics and the capability lists are checked.
void FirstPage::_apply_basis_tips(Workflow workflow)
{
    // The deviation shown and the one the capability figures use differ: each field says
    // which it is, so the operator does not check Cp against the σ beside it.
    for (const QList<StatisticsKey>* keys : {&statistics_keys(), &capability_keys()}) {
        for (const StatisticsKey& key : *keys) {
            // A key with no basis is skipped, and its fields keep whatever tool tip they had.
            const std::optional<TextPair> basis = statistics_basis(key.key);
            if (!basis)
                continue;
            for (QLineEdit* field : {_statistics_caption(key.key, workflow), _statistics_value(key.key, workflow)}) {
                if (field)
                    field->setToolTip(basis->in(chinese()));
            }
        }
    }
}

void FirstPage::update_data_headers()
{
    QList<TextPair> headers;
    // For Coating, the unit comes from the instrument's unit numbers. If display_unit finds none,
    // headers stays empty and the table drops to zero columns.
    if (ui_index == Workflow::Coating) {
        if (const std::optional<Unit> unit = display_unit(book.unit_numbers, UNITS())) {
            // Limits are converted only when a previous unit name exists and differs. On the first
            // pass unit_name is empty, so the typed limits are kept as they are.
            if (!book.unit_name.isEmpty() && unit->name != book.unit_name)
                _convert_limits(book.unit_name, *unit);
            book.unit_name = unit->name;
            book.decimals = unit->decimals;
            headers = data_headers(Workflow::Coating, book.unit_name);
        }
    } else {
        headers = data_headers(ui_index, book.unit_name);
    }

    QTableWidget* table = ui->tableWidget_data;
    table->setColumnCount(int(headers.size()));
    if (!headers.isEmpty()) {
        QStringList labels;
        for (const TextPair& header : headers)
            labels << header.in(chinese());
        table->setHorizontalHeaderLabels(labels);
    }
    // With zero columns, or too few, nothing is hidden.
    if (table->columnCount() > DATA_NAME_COLUMN) {
        table->hideColumn(DATA_ID_COLUMN);
        table->hideColumn(DATA_NAME_COLUMN);
    }
    _hide_read_only_columns();
    // Comes after the hiding above, because hidden columns are left out of the width sum.
    _fit_data_headers();
    // The value axes name the unit.
    _charts_changed();
}

void FirstPage::_convert_limits(const QString& from_unit, const Unit& to_unit)
{
    // Limits typed for the old unit would judge every value of the new one: 40/60 typed for
    // μm made every value in mm NG. Every caller shows the rows again afterwards, so the old
    // rows are not judged against the converted texts first.
    QLineEdit* const edits[] = {ui->lineEdit_lower1, ui->lineEdit_upper1};
    MeasurementBook::LimitTexts& limits = book.limits(Workflow::Coating);
    QString* const texts[] = {&limits.lower, &limits.upper};
    // Index 0 is the lower limit and index 1 the upper, in edits, texts and converted_limits
    // alike.
    for (int k = 0; k < 2; ++k) {
        QString& text = *texts[k];
        std::optional<ConvertedLimit>& last = book.converted_limits[k];
        // The micrometres a text stood for are known while it is the one written here.
        const std::optional<double> known =
            last && last->text == text ? std::optional<double>(last->micrometres) : std::nullopt;
        last = convert_limit(text, known, from_unit, to_unit.name, to_unit.decimals);
        // When convert_limit gives nothing, the text and edit stay as they were, and the stored
        // conversion is cleared for the next call.
        if (last) {
            text = last->text;
            // Blocks the edit's signals so that writing the converted text does not run its change
            // handlers; the book's text is already updated just above.
            const QSignalBlocker quiet(edits[k]);
            edits[k]->setText(last->text);
        }
    }
}

void FirstPage::_fit_data_headers()
{
    // The table is never narrower than what its shown columns need together (each its header
    // whole and its widest possible cell), whatever the language and unit; the columns
    // stretch over the width it has.
    QTableWidget* table = ui->tableWidget_data;
    const QHeaderView* header = table->horizontalHeader();
    const QFontMetrics cells(table->font());
    // For example, two texts of 30 and 50 pixels give 50 plus two average character widths of
    // padding.
    const auto widest = [&](const QStringList& texts) {
        int width = 0;
        for (const QString& text : texts)
            width = std::max(width, cells.horizontalAdvance(text));
        return width + 2 * cells.averageCharWidth();
    };
    QStringList extras;
    // Both languages' texts are measured, so the width does not change when the language does. For
    // Coating these are the names of substrate codes "1" and "2"; otherwise they are every unit
    // name.
    if (ui_index == Workflow::Coating) {
        for (const QString& code : {QStringLiteral("1"), QStringLiteral("2")}) {
            if (const std::optional<TextPair> name = substrate_name(code))
                extras << name->chinese << name->english;
        }
    } else {
        for (const auto& [number, unit] : UNITS())
            extras << unit.name;
    }
    QStringList verdicts;
    for (const Verdict verdict : {Verdict::Pass, Verdict::Fail})
        verdicts << verdict_text(verdict, true) << verdict_text(verdict, false);
    int needed = 0;
    for (int column = 0; column < table->columnCount(); ++column) {
        if (table->isColumnHidden(column))
            continue;
        // The header's own size hint is the floor, so the header text always fits before any cell
        // text is considered.
        int need = header->sectionSizeHint(column);
        if (column == DATA_EXTRA_COLUMN)
            need = std::max(need, widest(extras));
        else if (column == DATA_VERDICT_COLUMN)
            need = std::max(need, widest(verdicts));
        else if (column == DATA_DELETE_COLUMN)
            need = std::max(need, widest(QStringList{DELETE_TEXT.chinese, DELETE_TEXT.english}));
        needed += need;
    }
    // Room for the row numbers of the largest table an export takes (65,535 rows).
    const QFontMetrics numbers(table->verticalHeader()->font());
    // Six wide digits cover the five of 65,535 with one spare. The 8 adds a few pixels of margin.
    const int row_numbers = numbers.horizontalAdvance(QStringLiteral("888888")) + 8;
    // Counts the frame on both sides plus the vertical scroll bar's width, whether or not the bar
    // is currently shown.
    const int frame = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
    table->setMinimumWidth(needed + row_numbers + frame);
}

} // namespace orvalis

#include "ui/first_page.h"

#include "config/catalogue.h"
#include "core/device_operation_error.h"
#include "core/page_rules.h"
#include "core/record_database.h"
#include "protocol/identity.h"
#include "ui/views.h"
#include "ui/whole_text_tip.h"
#include "ui_FirstPage.h"

#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QAction>
#include <QScrollBar>

namespace orvalis {

namespace {

// The catalogue's number of the micrometre.
constexpr std::uint16_t MICROMETRE_UNIT = 0;

} // namespace

FirstPage::FirstPage(MeasurementBook& shown, Language& language, InstrumentSession* instrument_session,
                     QWidget* parent)
    : QWidget(parent)
    , book(shown)
    , session(instrument_session)
    , language_(language)
    , ui(std::make_unique<Ui::FirstPage>())
{
    ui->setupUi(this);
    for (const StatisticsKey& key : statistics_keys()) {
        for (const Workflow workflow : {Workflow::Coating, Workflow::Hardness}) {
            for (const QString& name :
                 {statistics_caption_name(key.key, workflow), statistics_value_name(key.key, workflow)}) {
                statistics_fields_.insert(name, findChild<QLineEdit*>(name));
            }
        }
    }

    _show_instrument(false);

    for (QTableWidget* table : {ui->tableWidget_group, ui->tableWidget_sample}) {
        table->hideColumn(NAMED_ID_COLUMN);
        for (const int column : {NAMED_NAME_COLUMN, NAMED_COUNT_COLUMN, NAMED_OPERATION_COLUMN})
            table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
        table->setColumnWidth(NAMED_SELECT_COLUMN, 120);
        // A long name is cut to its column: its tooltip shows it whole.
        table->setItemDelegateForColumn(NAMED_NAME_COLUMN, new WholeTextTipDelegate(table));
    }
    _setup_named_table(ui->tableWidget_group, Workflow::Coating);
    _setup_named_table(ui->tableWidget_sample, Workflow::Hardness);
    ui->tableWidget_data->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    _setup_data_table();
    _setup_additions();
    _setup_plan();

    auto* validator = new QRegularExpressionValidator(QRegularExpression(LIMIT_PATTERN), this);
    for (QLineEdit* limit : {ui->lineEdit_lower1, ui->lineEdit_upper1, ui->lineEdit_lower2, ui->lineEdit_upper2})
        limit->setValidator(validator);

    _reset_statistics(Workflow::Coating);
    _reset_statistics(Workflow::Hardness);

    // In a dialog every push button is auto-default: Enter in a limit edit would click one.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    connect(ui->pushButton_newGroup, &QPushButton::clicked, this, [this] { new_group(); });
    connect(ui->pushButton_newSample, &QPushButton::clicked, this, [this] { new_sample(QString()); });
    connect(ui->pushButton_readRecords, &QPushButton::clicked, this, [this] { read_records(); });
    connect(ui->pushButton_clearData, &QPushButton::clicked, this, [this] { clear_data(); });
    connect(ui->pushButton_exportExcel, &QPushButton::clicked, this, [this] { export_excel(); });
    // What the operator types goes to the book at once; the verdicts follow from there.
    const auto limit_edit = [this](QLineEdit* edit, Workflow workflow, QString MeasurementBook::LimitTexts::*text) {
        connect(edit, &QLineEdit::textChanged, this, [this, workflow, text](const QString& typed) {
            book.limits(workflow).*text = typed;
            _limits_changed(workflow);
        });
    };
    limit_edit(ui->lineEdit_lower1, Workflow::Coating, &MeasurementBook::LimitTexts::lower);
    limit_edit(ui->lineEdit_upper1, Workflow::Coating, &MeasurementBook::LimitTexts::upper);
    limit_edit(ui->lineEdit_lower2, Workflow::Hardness, &MeasurementBook::LimitTexts::lower);
    limit_edit(ui->lineEdit_upper2, Workflow::Hardness, &MeasurementBook::LimitTexts::upper);
    if (read_only())
        _apply_read_only();
    // No language texts here: the window calls set_language once it has made the page.
}

FirstPage::~FirstPage()
{
    // The child widgets are torn down after this body, and their models still signal then:
    // nothing may reach a page that is no longer one.
    ui->tableWidget_data->model()->disconnect(this);
}

bool FirstPage::chinese() const
{
    return language_ == Language::Chinese;
}

QString FirstPage::choose(const QString& chinese_text, const QString& english_text) const
{
    return chinese() ? chinese_text : english_text;
}

void FirstPage::message(const QString& chinese_text, const QString& english_text, const QString& detail,
                        const QString& cause)
{
    QMessageBox box(QMessageBox::Information, choose(QStringLiteral("提示"), QStringLiteral("Tip")),
                    choose(chinese_text, english_text), QMessageBox::Ok, this);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    if (!cause.isEmpty())
        box.setInformativeText(cause_text(cause).in(chinese()));
    box.exec();
}

void FirstPage::_show_device_error(std::exception_ptr failure)
{
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceOperationError& error) {
        message(error.chinese, error.english);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        message(text, text);
    } catch (...) {
        // A failure without a text of its own still must not pass silently.
        const QString text = QStringLiteral("unknown failure");
        message(text, text);
    }
}

bool FirstPage::initialize(const Identity& identity, const QList<std::uint16_t>& units, bool units_ok, bool notify)
{
    return initialize(identity,
                      find_model(DEVICES(), identity.meter_number, identity.function_code, identity.software_category),
                      units, units_ok, notify);
}

bool FirstPage::initialize(const Identity& identity, const std::optional<DeviceModel>& model,
                           const QList<std::uint16_t>& units, bool units_ok, bool notify)
{
    const auto refuse = [&](const QString& chinese_text, const QString& english_text,
                            const QString& detail = QString()) {
        if (notify)
            message(chinese_text, english_text, detail);
        return false;
    };

    const QString serial = QString::number(identity.serial_number);
    ui->lineEdit_serialNo->setText(serial);
    ui->lineEdit_firmwareVersion->setText(firmware_text(identity.firmware));

    if (!model)
        return refuse(INSTRUMENT_MISMATCH.chinese, INSTRUMENT_MISMATCH.english);
    ui_index = model->ui_index;
    if (identity.firmware < model->minimum_version)
        return refuse(QStringLiteral("仪器版本过低!"), QStringLiteral("The instrument version is too low!"));
    if (ui_index == Workflow::Coating && !units_ok)
        return refuse(QStringLiteral("读取单位编号失败!"), QStringLiteral("Failed to read unit no!"));

    ui->stackedWidget->setCurrentWidget(ui_index == Workflow::Coating ? ui->page_group : ui->page_sample);
    _show_instrument(true);

    try {
        book.open(identity, ui_index);
    } catch (const std::exception& failure) {
        // The file is left as it was; the details say which file and why.
        return refuse(QStringLiteral("打开数据库失败！"), QStringLiteral("Open database fail!"),
                      QDir::toNativeSeparators(RecordDatabase::file_path(serial)) + QLatin1Char('\n')
                          + QString::fromUtf8(failure.what()));
    }
    book.unit_numbers = units;

    update_data_headers();

    const Workflow workflow = _named_workflow();
    QList<NamedSetRow> stored;
    try {
        stored = book.read_named_sets();
    } catch (const std::exception&) {
        // A file that opens but cannot be read serves no better than one that does not open.
        book.close();
        return refuse(QStringLiteral("打开数据库失败！"), QStringLiteral("Open database fail!"));
    }
    if (!stored.isEmpty()) {
        // Both fills run nested event loops, in which the link may close and clear the page.
        const quint64 generation = _page_generation;
        _batch_insert_named(stored, workflow);
        if (_page_generation != generation)
            return false;
        _restore_current_named(workflow);
        _load_current_data();
        if (_page_generation != generation)
            return false;
    }
    book.set_served();
    return true;
}

void FirstPage::clear_page()
{
    book.close();
    ui->lineEdit_serialNo->clear();
    ui->lineEdit_firmwareVersion->clear();
    _show_instrument(false);
    ui->tableWidget_group->setRowCount(0);
    ui->tableWidget_sample->setRowCount(0);
    ui->label_currentName1->clear();
    ui->label_currentName2->clear();
    _reset_statistics(Workflow::Coating);
    _reset_statistics(Workflow::Hardness);
    ui->tableWidget_data->setRowCount(0);
    book.unit_numbers.clear();
    ui_index = Workflow::None;
    ++_page_generation;
}

void FirstPage::_apply_read_only()
{
    // Hidden, not disabled: an operator looking at a stored file has no use for them. The
    // limits stay typeable: they only judge and are not stored.
    const QList<QWidget*> commands{ui->pushButton_newGroup, ui->pushButton_newSample, ui->pushButton_readRecords,
                                   ui->pushButton_clearData, plan_button_};
    for (QWidget* command : commands)
        command->hide();
    for (QAction* action : {exclude_action_, include_action_})
        action->setVisible(false);
    ui->tableWidget_group->setContextMenuPolicy(Qt::NoContextMenu);
    for (QTableWidget* table : {ui->tableWidget_group, ui->tableWidget_sample})
        table->hideColumn(NAMED_OPERATION_COLUMN);
    _hide_read_only_columns();
}

void FirstPage::_hide_read_only_columns()
{
    // A column count set anew forgets which columns were hidden.
    QTableWidget* table = ui->tableWidget_data;
    if (read_only() && table->columnCount() > DATA_DELETE_COLUMN)
        table->hideColumn(DATA_DELETE_COLUMN);
}

bool FirstPage::open_stored(const QString& path, const QString& serial_number, Workflow workflow)
{
    clear_page();
    if (!read_only() || (workflow != Workflow::Coating && workflow != Workflow::Hardness))
        return false;
    const auto refuse = [&](const std::exception& failure) {
        clear_page();
        message(QStringLiteral("打开数据库失败！"), QStringLiteral("Open database fail!"),
                QDir::toNativeSeparators(path) + QLatin1Char('\n') + QString::fromUtf8(failure.what()));
        return false;
    };
    ui->lineEdit_serialNo->setText(serial_number);
    ui_index = workflow;
    ui->stackedWidget->setCurrentWidget(ui_index == Workflow::Coating ? ui->page_group : ui->page_sample);
    _show_instrument(true);
    QList<NamedSetRow> stored;
    try {
        book.open_stored(path, serial_number, workflow);
        // The file keeps thickness in tenths of a micrometre and not the unit the instrument showed.
        if (workflow == Workflow::Coating)
            book.unit_numbers = {MICROMETRE_UNIT};
        update_data_headers();
        stored = book.read_named_sets();
    } catch (const std::exception& failure) {
        return refuse(failure);
    }
    if (!stored.isEmpty()) {
        const quint64 generation = _page_generation;
        _batch_insert_named(stored, workflow);
        if (_page_generation != generation)
            return false;
        _load_current_data();
        if (_page_generation != generation)
            return false;
    }
    return true;
}

bool FirstPage::reread_stored()
{
    if (!book.is_read_only())
        return false;
    const Workflow workflow = _named_workflow();
    QTableWidget* data = ui->tableWidget_data;
    const QScrollBar* scroll = data->verticalScrollBar();
    const bool at_bottom = scroll->value() == scroll->maximum();
    MeasurementBook::Reread change;
    try {
        change = book.reread(_lower(), _upper());
    } catch (const std::exception&) {
        // Half read, the book no longer matches what is drawn: nothing is shown rather than that.
        clear_page();
        return false;
    }
    if (change.named_changed) {
        QTableWidget* table = _named_table(workflow);
        const QList<NamedSetRow>& named = book.named_sets();
        table->setRowCount(int(named.size()));
        for (int row = 0; row < named.size(); ++row)
            _fill_named_row(table, row, named[row]);
        _show_current_named(workflow);
    }
    if (change.reloaded) {
        _redraw_table(data->columnCount());
        _calculate_statistics();
    } else if (change.first_appended >= 0) {
        data->setRowCount(book.row_count());
        for (int row = change.first_appended; row < book.row_count(); ++row)
            _fill_data_row(row);
        _show_statistics();
        _charts_changed();
    }
    if (at_bottom && (change.reloaded || change.first_appended >= 0))
        data->scrollToBottom();
    return true;
}

void FirstPage::_restore_current_named(Workflow workflow)
{
    // A cable pulled and put back must not send the next values into another named set: the
    // one that was current stays so while it is still stored under the same key and name.
    const int row = book.remembered_current();
    if (row < 0)
        return;
    book.set_current(row);
    _show_current_named(workflow);
    QTableWidget* table = _named_table(workflow);
    table->scrollToItem(table->item(row, NAMED_NAME_COLUMN));
}

void FirstPage::_show_instrument(bool shown)
{
    ui->stackedWidget->setVisible(shown);
    ui->tableWidget_data->setVisible(shown);
    // The constructor shows the guidance before it builds the splitter.
    if (data_splitter_) {
        if (shown)
            _make_chart_panel();
        // The guidance takes the whole width while the table's column is empty.
        data_splitter_->setVisible(shown);
        if (chart_panel)
            chart_panel->widget()->setVisible(shown && charts_button_->isChecked());
    }
    ui->label_noInstrument->setVisible(!shown);
}

void FirstPage::set_unsupported_instrument(std::optional<std::uint32_t> meter_number)
{
    if (meter_number == unsupported_meter_)
        return;
    unsupported_meter_ = meter_number;
    _update_guidance();
}

void FirstPage::set_refused_ports(const QStringList& ports)
{
    if (ports == refused_ports)
        return;
    refused_ports = ports;
    _update_guidance();
}

void FirstPage::_reset_statistics(Workflow workflow)
{
    for (const QList<StatisticsKey>* keys : {&statistics_keys(), &capability_keys()}) {
        for (const StatisticsKey& key : *keys) {
            if (QLineEdit* field = _statistics_value(key.key, workflow))
                field->setText(NO_STATISTIC);
        }
    }
    // Every caller empties the data table next.
    figures_.reset();
    drawn_spot_rows_.clear();
    drawn_spot_means_.clear();
    _charts_changed();
}

double FirstPage::_lower() const
{
    return book.lower(ui_index);
}

double FirstPage::_upper() const
{
    return book.upper(ui_index);
}

QString FirstPage::_cell(int row, int column, const QTableWidget* table) const
{
    return _cell_at(table ? table : ui->tableWidget_data, row, column);
}

QString FirstPage::_cell_at(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

QTableWidgetItem* FirstPage::_centred_item(const QString& text)
{
    // A copy of one centred item shares its data until the text is set: one allocation per
    // item instead of two, which counts at tens of thousands of rows.
    static const QTableWidgetItem centred = [] {
        QTableWidgetItem item;
        item.setTextAlignment(Qt::AlignCenter);
        return item;
    }();
    QTableWidgetItem* item = centred.clone();
    item->setText(text);
    return item;
}

QTableWidgetItem* FirstPage::_set_item(QTableWidget* table, int row, int column, const QString& text)
{
    QTableWidgetItem* item = _centred_item(text);
    table->setItem(row, column, item);
    return item;
}

QLineEdit* FirstPage::_statistics_value(const QString& key, Workflow workflow) const
{
    return statistics_fields_.value(statistics_value_name(key, workflow));
}

QLineEdit* FirstPage::_statistics_caption(const QString& key, Workflow workflow) const
{
    return statistics_fields_.value(statistics_caption_name(key, workflow));
}

} // namespace orvalis

// Clearing the current named set's values and exporting the data table to a workbook.
#include "ui/first_page.h"

#include "core/record_database.h"
#include "core/xls_writer.h"
#include "ui/page_progress.h"
#include "ui_FirstPage.h"

#include <QDateTime>
#include <QFileDialog>

namespace orvalis {

namespace {

// The exported columns: the shown value, the substrate or scale, the verdict.
constexpr int EXPORTED_COLUMNS[] = {2, 3, 4};

} // namespace

void FirstPage::clear_data()
{
    if (ui_index != Workflow::Coating && ui_index != Workflow::Hardness)
        return;
    const bool coating = ui_index == Workflow::Coating;
    if (ui->tableWidget_data->rowCount() > 0) {
        const bool yes =
            coating ? question(QStringLiteral("清除数据将会清除当前组的所有记录，是否确认清除?"),
                               QStringLiteral("Clear data will clear current group all records. Are you sure you want "
                                              "to clear it?"))
                    : question(QStringLiteral("清除数据将会清除当前样品的所有记录，是否确认清除?"),
                               QStringLiteral("Clear data will clear current sample all records. Are you sure you want "
                                              "to clear it?"));
        // The instrument may have gone while the question was open.
        if (!yes || ui_index != (coating ? Workflow::Coating : Workflow::Hardness))
            return;
    }
    const Workflow workflow = ui_index;
    const QString name = (coating ? ui->label_currentName1 : ui->label_currentName2)->text();
    if (name.isEmpty())
        return;
    try {
        if (!database)
            throw DatabaseError(QStringLiteral("no database open"));
        if (coating)
            database->clear_group_data(name);
        else
            database->clear_sample_data(name);
    } catch (const std::exception&) {
        message(QStringLiteral("清除数据失败！"), QStringLiteral("Clear data fail!"));
        return;
    }
    _reset_statistics(workflow);
    ui->tableWidget_data->setRowCount(0);

    const int named_row = _checked_named_row(workflow, name);
    if (named_row < 0)
        return;
    try {
        _store_named_count(workflow, named_row, 0);
    } catch (const std::exception&) {
        message(QStringLiteral("更新数量失败！"), QStringLiteral("Update count fail!"));
    }
}

bool FirstPage::export_excel()
{
    QTableWidget* table = ui->tableWidget_data;
    const int count = table->rowCount();
    if (count == 0)
        return false;

    const QString proposed = QStringLiteral("Data") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    const QString path = QFileDialog::getSaveFileName(
        this, choose(QStringLiteral("保存数据到Excel"), QStringLiteral("Save Data to Excel")), proposed,
        QStringLiteral("Excel(*.xls)"));
    if (path.isEmpty())
        return _retry_export();

    // An existing file is not deleted first: the writer replaces it only once the new
    // workbook is complete, so a failed export leaves the old file as it was.
    try {
        PageProgress progress(this,
                              choose(QStringLiteral("正在导出数据，请等待……"), QStringLiteral("Exporting data, please wait...")),
                              choose(QStringLiteral("取消"), QStringLiteral("Cancel")), count);
        QStringList headers;
        for (const int column : EXPORTED_COLUMNS) {
            const QTableWidgetItem* header = table->horizontalHeaderItem(column);
            if (!header)
                throw XlsError("the data table has no header for an exported column");
            headers << header->text();
        }
        QList<QStringList> rows;
        rows.reserve(count);
        for (int row = 0; row < count; ++row) {
            // Emptied while the dialog let events run (the instrument went away): no partial export.
            if (row >= table->rowCount())
                throw XlsError("the data table changed during the export");
            QStringList cells;
            for (const int column : EXPORTED_COLUMNS)
                cells << _cell(row, column);
            rows << cells;
            progress.set_value(row + 1);
        }
        export_xls(path, headers, rows);
    } catch (const std::exception&) {
        return _retry_export();
    }
    message(QStringLiteral("导出数据成功！"), QStringLiteral("Exporting data success!"));
    return true;
}

bool FirstPage::_retry_export()
{
    if (!question(QStringLiteral("导出数据失败，是否重新保存数据？"),
                  QStringLiteral("Exporting data failed, do you want to save the data again?")))
        return false;
    return export_excel();
}

} // namespace orvalis

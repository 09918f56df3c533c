// Clearing the current named set's values; exporting the data table to a workbook or a CSV
// file, and copying its selected rows.
#include "ui/first_page.h"

#include "core/named_set_rules.h"
#include "core/delimited_text.h"
#include "core/page_rules.h"
#include "core/record_database.h"
#include "core/xls_writer.h"
#include "ui/page_progress.h"
#include "ui_FirstPage.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>

#include <algorithm>
#include <stdexcept>

namespace orvalis {

void FirstPage::clear_data()
{
    if (read_only())
        return;
    if (ui_index != Workflow::Coating && ui_index != Workflow::Hardness)
        return;
    const bool coating = ui_index == Workflow::Coating;
    const quint64 generation = _page_generation;
    if (book.row_count() > 0) {
        const bool yes =
            coating ? _ask_yes_no(TIP_TITLE, {QStringLiteral("清除数据将会清除当前组的所有记录，是否确认清除?"),
                                              QStringLiteral("Clear data will clear current group all records. Are "
                                                             "you sure you want to clear it?")})
                    : _ask_yes_no(TIP_TITLE, {QStringLiteral("清除数据将会清除当前样品的所有记录，是否确认清除?"),
                                              QStringLiteral("Clear data will clear current sample all records. Are "
                                                             "you sure you want to clear it?")});
        // The instrument may have gone while the question was open.
        if (!yes || _page_generation != generation)
            return;
    }
    const Workflow workflow = ui_index;
    const QString name = book.current_name();
    if (name.isEmpty() || !book.is_open())
        return;
    try {
        book.database()->clear_values(workflow, name);
    } catch (const std::exception&) {
        message(QStringLiteral("清除数据失败！"), QStringLiteral("Clear data fail!"));
        return;
    }
    _clear_data_rows(workflow);
    try {
        book.set_current_count(0);
    } catch (const std::exception&) {
        message(QStringLiteral("更新数量失败！"), QStringLiteral("Update count fail!"));
    }
    _show_current_count();
}

bool FirstPage::export_excel()
{
    if (book.row_count() == 0)
        return false;

    const QString path = _ask_save_path({QStringLiteral("保存数据到Excel"), QStringLiteral("Save Data to Excel")},
                                        QStringLiteral("Data"), QString(), QStringLiteral("Excel(*.xls)"),
                                        QStringLiteral("xls"));
    if (path.isEmpty())
        return _retry_export();

    // An existing file is not deleted first: the writer replaces it only once the new
    // workbook is complete, so a failed export leaves the old file as it was.
    try {
        // The plan, when the group has one, on a sheet of its own after the values.
        QList<XlsSheet> more;
        const QList<QStringList> plan = _plan_export_rows();
        if (!plan.isEmpty())
            more.append({choose(QStringLiteral("检验计划"), QStringLiteral("Inspection plan")), plan.first(), plan.mid(1)});
        _write_exported([&](const QStringList& headers, const QList<QStringList>& rows) {
            export_xls(path, headers, rows, more);
        });
    } catch (const std::exception& failure) {
        return _retry_export(QString::fromUtf8(failure.what()));
    }
    message(QStringLiteral("导出数据成功！"), QStringLiteral("Exporting data success!"));
    return true;
}

QStringList FirstPage::_exported_headers() const
{
    QStringList headers;
    for (const int column : EXPORTED_COLUMNS) {
        const QTableWidgetItem* header = ui->tableWidget_data->horizontalHeaderItem(column);
        if (!header)
            throw std::runtime_error("the data table has no header for an exported column");
        headers << header->text();
    }
    return headers;
}

QString FirstPage::_ask_save_path(const TextPair& title, const QString& stem, const QString& suffix,
                                  const QString& filter, const QString& default_suffix)
{
    const QString proposed =
        stem + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + suffix;
    QFileDialog dialog(this, title.in(chinese()), proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets the file type's, as the system's save dialog
    // adds the chosen type's: "Lot 7" is saved as "Lot 7.xls", which a double click opens.
    dialog.setDefaultSuffix(default_suffix);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

void FirstPage::_write_exported(const std::function<void(const QStringList&, const QList<QStringList>&)>& write)
{
    const int count = book.row_count();
    PageProgress progress(this,
                          choose(QStringLiteral("正在导出数据，请等待……"), QStringLiteral("Exporting data, please wait...")),
                          CANCEL_TEXT.in(chinese()), count);
    const QStringList headers = _exported_headers();
    // The dialog stays up while the file is written.
    write(headers, _exported_rows(progress));
}

void FirstPage::_tell_write_failure(const TextPair& text, const QString& path, const std::exception& failure)
{
    message(text.chinese, text.english,
            QDir::toNativeSeparators(path) + QLatin1Char('\n') + QString::fromUtf8(failure.what()),
            QString::fromUtf8(failure.what()));
}

QList<QStringList> FirstPage::_exported_rows(PageProgress& progress) const
{
    const quint64 generation = _page_generation;
    const int count = book.row_count();
    QList<QStringList> rows;
    rows.reserve(count);
    for (int row = 0; row < count; ++row) {
        // Cleared while the dialog let events run (the instrument went away): no partial export.
        if (_page_generation != generation || row >= book.row_count())
            throw std::runtime_error("the page was cleared during the export");
        rows << _exported_row(row);
        progress.set_value(row + 1);
    }
    return rows;
}

QStringList FirstPage::_exported_row(int row) const
{
    // EXPORTED_COLUMNS as the book holds them, in the current language; a value left out of
    // acceptance says so where its verdict would be, as the table shows it.
    const QString verdict = book.excluded(row) ? EXCLUDED_TEXT.in(chinese()) : verdict_text(book.verdict(row), chinese());
    return {book.rows()[row].shown, book.extra_text(row, chinese()), verdict};
}

void FirstPage::copy_selected_rows()
{
    const QItemSelectionModel* selection = ui->tableWidget_data->selectionModel();
    if (!selection)
        return;
    // Rows in table order, each once, however the selection was made.
    QList<int> rows;
    for (const QItemSelectionRange& range : selection->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows << row;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty())
        return;
    QList<QStringList> cells;
    cells.reserve(rows.size());
    for (const int row : rows)
        cells << _exported_row(row);
    QGuiApplication::clipboard()->setText(delimited_text(cells, QLatin1Char('\t')));
}

bool FirstPage::export_csv_data()
{
    if (book.row_count() == 0)
        return false;
    const QString path = _ask_save_path({QStringLiteral("保存数据到CSV"), QStringLiteral("Save Data to CSV")},
                                        QStringLiteral("Data"), QStringLiteral(".csv"), QStringLiteral("CSV(*.csv)"),
                                        QStringLiteral("csv"));
    if (path.isEmpty())
        return false;
    try {
        // The plan, when the group has one, as a section after a blank line.
        const QList<QStringList> plan = _plan_export_rows();
        _write_exported([&](const QStringList& headers, const QList<QStringList>& rows) {
            export_csv(path, headers, plan.isEmpty() ? rows : rows + QList<QStringList>{QStringList()} + plan);
        });
    } catch (const std::exception& failure) {
        _tell_write_failure({QStringLiteral("导出数据失败！"), QStringLiteral("Exporting data failed!")}, path, failure);
        return false;
    }
    message(QStringLiteral("导出数据成功！"), QStringLiteral("Exporting data success!"));
    return true;
}

bool FirstPage::_retry_export(const QString& cause)
{
    if (!_ask_yes_no(TIP_TITLE,
                     {QStringLiteral("导出数据失败，是否重新保存数据？"),
                      QStringLiteral("Exporting data failed, do you want to save the data again?")},
                     cause))
        return false;
    return export_excel();
}

} // namespace orvalis

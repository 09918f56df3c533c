#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "config/catalogue.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

class QLineEdit;
class QTableWidget;
class QTableWidgetItem;

namespace Ui {
class FirstPage;
}

namespace orvalis {

class MainWindow;
class RecordDatabase;
struct Identity;

// The one measurement page of the main window; it serves both workflows: 1 coating
// (groups, substrate, thickness unit) and 2 hardness (samples, scales). GUI thread only.
class FirstPage : public QWidget {
    Q_OBJECT
public:
    // What the first phase of reading instrument records hands to the second.
    struct PendingImport {
        qint64 record_count = 0;
        QStringList names; // imported names, in block order
    };

    explicit FirstPage(MainWindow& window);
    ~FirstPage() override;

    // The text of the current language.
    QString choose(const QString& chinese_text, const QString& english_text) const;
    // A modal information box titled in the current language, with one OK button.
    void message(const QString& chinese_text, const QString& english_text);
    // Shows a background operation's failure: both texts of a DeviceOperationError, or the
    // failure's own text in either language.
    void _show_device_error(std::exception_ptr failure);

    // Applies an identified instrument: shows it, picks the workflow, opens its database.
    // False when it cannot be served; notify=false leaves out the message boxes. The model is
    // looked up in the catalogue here unless the caller has resolved it already.
    bool initialize(const Identity& identity, const QList<std::uint16_t>& units = {}, bool units_ok = true,
                    bool notify = true);
    bool initialize(const Identity& identity, const std::optional<DeviceModel>& model,
                    const QList<std::uint16_t>& units, bool units_ok, bool notify);
    // Forgets the instrument; the language, the limits and the display unit stay.
    void clear_page();
    void set_language(bool chinese);
    // The data table's columns for the current workflow and display unit.
    void update_data_headers();
    // The seven statistics values of a workflow back to "----".
    void _reset_statistics(Workflow workflow);

    // The current workflow's limits; a text that is not a number counts as 0.0.
    double _lower() const;
    double _upper() const;

    // A cell's text, empty when the cell has no item; `_cell` reads the data table unless told otherwise.
    QString _cell(int row, int column, const QTableWidget* table = nullptr) const;
    static QString _cell_at(const QTableWidget* table, int row, int column);
    // Puts a new centred item with the text into the cell and returns it.
    static QTableWidgetItem* _set_item(QTableWidget* table, int row, int column, const QString& text);

    // A statistics field by its key (max, min, avg, stdev, pass, ng, count) and workflow.
    QLineEdit* _statistics_value(const QString& key, Workflow workflow) const;
    QLineEdit* _statistics_caption(const QString& key, Workflow workflow) const;

    // Operator commands and live intake.
    void new_group();
    bool new_sample(const QString& tip = QString());
    void read_records();
    void clear_data();
    bool export_excel();
    void _limits_changed(Workflow workflow);
    void receive_live(const QByteArray& chunk);

    // The owner; it supplies the device, the connection state and the task runner.
    MainWindow& window;
    bool chinese = true;
    Workflow ui_index = Workflow::None;
    QList<std::uint16_t> unit_numbers;
    QString unit_name; // display unit of the coating workflow
    int decimals = 0;  // its decimals
    QStringList group_names;  // one per row of tableWidget_group, in row order
    QStringList sample_names; // one per row of tableWidget_sample, in row order
    std::unique_ptr<RecordDatabase> database;
    QByteArray live_buffer;
    std::optional<PendingImport> _pending_import;

private:
    void _apply_widget_texts();

    std::unique_ptr<Ui::FirstPage> ui;
    QHash<QString, QLineEdit*> statistics_fields_;
};

} // namespace orvalis

#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/language.h"
#include "app/measurement_book.h"
#include "config/catalogue.h"
#include "core/live_buffer.h"
#include "core/record_database.h"
#include "core/data_display.h"
#include "core/record_import.h"
#include "core/statistics.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSplitter;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;

namespace Ui {
class FirstPage;
}

namespace orvalis {

class ChartsView;
class DeleteButtonDelegate;
class InstrumentSession;
class OperatorWidget;
class PageProgress;
struct ChartInput;
struct Identity;
struct ReportContent;
struct ReportPlan;
struct TextPair;

// The measurement page; it serves both workflows: 1 coating (groups, substrate, thickness unit)
// and 2 hardness (samples, scales). The main window shows it with its instrument session; the
// data browser shows it without one, over a stored file, read-only. GUI thread only.
class FirstPage : public QWidget {
    Q_OBJECT
public:
    // The page draws `book` and speaks `language`, both its owner's. `session` supplies the
    // device, the live values and the task runner; null, the page only reads: no live intake,
    // no import, and nothing offered that would change the file. `parent` is the widget the page
    // goes into (the window's stacked area); building the page there saves moving its many
    // widgets afterwards.
    FirstPage(MeasurementBook& book, Language& language, InstrumentSession* session, QWidget* parent);
    ~FirstPage() override;

    // The text of the current language.
    QString choose(const QString& chinese_text, const QString& english_text) const;
    // A modal information box titled in the current language, with one OK button; a
    // `detail` (a path, a cause) goes into the box's details, in either language alike.
    // A `cause` (a failure's own text) is shown under the text, so a failure says why.
    void message(const QString& chinese_text, const QString& english_text, const QString& detail = QString(),
                 const QString& cause = QString());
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
    // Read-only page: shows a stored file of the workflow without its instrument, as
    // `initialize` shows a connected one (coating values in micrometres, the unit they are
    // stored in). False, after telling the operator, when the file cannot be read.
    bool open_stored(const QString& path, const QString& serial_number, Workflow workflow);
    // Read-only page: another connection committed to the shown file; what changed is drawn
    // again (values added are appended, and the table stays at its bottom when it was there).
    // False when the file could not be read again; the page is cleared then.
    bool reread_stored();
    // No session: the page only reads.
    bool read_only() const { return session == nullptr; }
    // The serial ports that the last connection attempt could not open for lack of rights; the
    // page says how to mend that while no instrument is connected.
    void set_refused_ports(const QStringList& ports);
    // An instrument this program does not serve is plugged in (its meter number), or none is:
    // the page says it is connected but not supported rather than asking for a cable.
    void set_unsupported_instrument(std::optional<std::uint32_t> meter_number);
    void set_language(bool chinese);
    // The data table's columns for the current workflow and display unit.
    void update_data_headers();
    // The seven statistics values and the capability figures of a workflow back to "----".
    void _reset_statistics(Workflow workflow);

    // The current workflow's limits; a text that is not a number counts as 0.0.
    double _lower() const;
    double _upper() const;

    // A cell's text, empty when the cell has no item; `_cell` reads the data table unless told otherwise.
    QString _cell(int row, int column, const QTableWidget* table = nullptr) const;
    static QString _cell_at(const QTableWidget* table, int row, int column);
    // Puts a new centred item with the text into the cell and returns it.
    static QTableWidgetItem* _set_item(QTableWidget* table, int row, int column, const QString& text);
    // A new centred item with the text, in no table yet.
    static QTableWidgetItem* _centred_item(const QString& text);

    // A statistics field by its key (max, min, avg, stdev, pass, ng, count; range, cp, cpk
    // for the capability figures) and workflow.
    QLineEdit* _statistics_value(const QString& key, Workflow workflow) const;
    QLineEdit* _statistics_caption(const QString& key, Workflow workflow) const;

    // Operator commands and live intake.
    void new_group();
    bool new_sample(const QString& tip = QString());
    void read_records();
    void clear_data();
    bool export_excel();
    void _limits_changed(Workflow workflow);

    // --- live intake ---------------------------------------------------------------------
    static constexpr int AUTO_CLOSE_MS = 2000;
    // The columns of the group and sample tables, and of the data table: the forms' order,
    // named here only.
    static constexpr int NAMED_ID_COLUMN = 0; // holds the stored row's key
    static constexpr int NAMED_NAME_COLUMN = 1;
    static constexpr int NAMED_COUNT_COLUMN = 2;
    static constexpr int NAMED_OPERATION_COLUMN = 3; // Delete and Modify
    static constexpr int NAMED_SELECT_COLUMN = 4;    // the check box of the current set
    static constexpr int DATA_ID_COLUMN = 0;         // hidden; holds the stored row's key
    static constexpr int DATA_NAME_COLUMN = 1;       // hidden
    static constexpr int DATA_VALUE_COLUMN = 2;
    static constexpr int DATA_EXTRA_COLUMN = 3; // substrate or scale name
    static constexpr int DATA_VERDICT_COLUMN = 4;
    static constexpr int DATA_DELETE_COLUMN = 5;
    // Only while an SSPC-PA 2 plan judges the group: each reading's spot and area.
    static constexpr int DATA_SPOT_COLUMN = 6;
    // What a data row's cells stand for, kept beside their texts so that nothing is read back
    // from a text: the verdict (a `Verdict` as a number) and the substrate's stored code.
    static constexpr int DATA_VERDICT_ROLE = Qt::UserRole;
    static constexpr int DATA_SUBSTRATE_ROLE = Qt::UserRole;
    // A chunk of bytes the live reader picked up: the session cuts each live frame out of it
    // and hands it to _live_event. Safe to re-enter from the nested event loops it opens.
    void receive_live(const QByteArray& chunk);
    // One live frame of the instrument: stored, noted or acted on.
    void _live_event(const LiveEvent& event);
    // An information box without buttons that closes itself after AUTO_CLOSE_MS.
    void _auto_close_message(const QString& chinese_text, const QString& english_text);
    // Stores a live value under the current named set, shows it and counts it; in the
    // hardness workflow a value of another scale asks for a new sample first.
    void _save_live_value(const QString& measured, const QString& extra);
    // Raises the current named set's count by one when it bears the name. Throws DatabaseError.
    void _increment_named_count(const QString& name, Workflow workflow);
    // The instrument's settings changed: offers the export, then re-reads the units
    // (coating) or reloads the current sample's values (hardness).
    void meter_parameter_changed();
    void _parameter_units_ready(const QList<std::uint16_t>& units);

    // --- reading instrument records ------------------------------------------------------
    // How often a phase two that found the task runner busy looks again.
    static constexpr int PHASE_TWO_RETRY_MS = 50;
    // Phase one's result on the GUI thread: merges the names, stores the named sets and
    // starts phase two. `source` names the instrument phase one read.
    void _records_phase_one(const PhaseOneResult& result, const PendingImport& source);
    // A record packet of the running phase two, staged at once.
    void _stage_record_packet(const QByteArray& packet);
    // Phase two's result: the records stored under their named sets in one transaction.
    void _records_phase_two(const PhaseTwoResult& result);
    // Phase two failed: nothing of it is stored; the operator reads why.
    void _phase_two_failed(const std::exception_ptr& failure);

    // --- Data table, clearing, export ---------------------------------------------------------
    // The shown texts of stored values, in the display unit or the scale's decimals.
    QString _format_value1(const QString& stored) const;
    QString _format_value2(const QString& stored, const QString& scale) const;
    QString _scale_name(const QString& scale) const;
    QString _substrate_name(const QString& code) const;
    int _decimal_for_scale_name(const QString& name) const;
    // The scale name of the first data row; empty without rows.
    QString _first_scale() const;
    // A new verdict item for a shown value: "合格"/"Pass", "不合格"/"NG" in red, or empty.
    QTableWidgetItem* _pass_item(const QString& text, double lower, double upper) const;
    QTableWidgetItem* _verdict_item(Verdict verdict) const;
    // Shows the current named set's stored values with their statistics; true when there were any.
    bool _load_current_data();
    // Shows the values in the book and fills the data table from the top under a progress
    // dialog; false when the page was cleared meanwhile (the fill then stops).
    bool _batch_insert_data(const QList<DataRow>& rows);
    // Draws the book's row; its stored key stays in column 0's item (Qt::UserRole).
    void _fill_data_row(int row);
    // Draws a value the book appended at its last row, and the statistics; returns its row.
    int _insert_data();
    // The Delete cell that was clicked; its row is looked up once the question is answered.
    void _delete_data(const QPersistentModelIndex& cell);
    void _calculate_statistics();
    // The statistics and capability fields, leaving the charts to the caller.
    void _show_statistics();
    // Shows the current named set's count as the book holds it.
    void _show_current_count();
    // Asks whether to try the export again, saying why it failed when known; on Yes runs it again.
    bool _retry_export(const QString& cause = QString());
    // The data table's columns the exports and the copy take: value, substrate or scale, verdict.
    static constexpr int EXPORTED_COLUMNS[] = {DATA_VALUE_COLUMN, DATA_EXTRA_COLUMN, DATA_VERDICT_COLUMN};
    // Those columns' headers; throws std::runtime_error when one is missing.
    QStringList _exported_headers() const;
    // Every data row's exported cells, read under the progress dialog; throws
    // std::runtime_error when the page is cleared while the dialog lets events run.
    QList<QStringList> _exported_rows(PageProgress& progress) const;
    // The exported columns' shown texts of one row.
    QStringList _exported_row(int row) const;
    // Under the export's progress dialog, hands the headers and every row's exported cells to
    // `write`; throws what reading the rows or `write` throws.
    void _write_exported(const std::function<void(const QStringList&, const QList<QStringList>&)>& write);
    // The save dialog of an export, titled in the current language, proposing `stem`, the
    // local time (yyyyMMddHHmmss) and `suffix`; empty when cancelled.
    // A name typed without an extension gets `default_suffix`.
    QString _ask_save_path(const TextPair& title, const QString& stem, const QString& suffix, const QString& filter,
                           const QString& default_suffix);
    // A file could not be written: says so, with the path and the cause as details.
    void _tell_write_failure(const TextPair& text, const QString& path, const std::exception& failure);

    // --- charts, capability figures, copy, CSV and report ----------------------------------
    // The run chart and histogram under the data table; the operator can hide it. Made when an
    // instrument is first shown (null until then): the window starts without it, hidden as it
    // would be, since making its charts is a good part of making the page.
    // Made by the charts module, a child of the splitter; null until made, and for good when
    // the module cannot be loaded.
    ChartsView* chart_panel = nullptr;
    void _make_chart_panel();
    void set_charts_shown(bool shown);
    // What the charts show now: the shown values with their verdicts, limits, mean, unit.
    ChartInput _chart_input();
    // The unit the values are in: the display unit, or every scale of the rows ("HRC, HV").
    QString _chart_unit() const;
    // Whether the value axis titled `shown` already names row `row`'s unit or scale.
    bool _chart_unit_names(const QString& shown, int row) const;
    // The charts are out of date: they are redrawn once, when the event loop next turns, so a
    // burst of changes costs one redraw.
    void _charts_changed();
    void _refresh_charts();
    // A value appended at `row`, or limits moved, with the statistics' inputs in step: the
    // charts change only there, at once, unless a redraw is due anyway.
    void _chart_appended(int row);
    void _chart_limits_moved();
    // The range, Cp and Cpk of the current values against the current limits.
    void _show_capability();
    // Copies the selected data rows' exported cells as tab-separated text.
    void copy_selected_rows();
    // Writes the exported columns to a CSV file chosen in a save dialog of its own.
    bool export_csv_data();
    // The current named set's report: to a PDF file chosen in a save dialog, or to a printer
    // chosen in the print dialog.
    bool save_report_pdf();
    bool print_report();
    // The report as the page shows the named set now, in the current language.
    ReportContent _report_content();

    // What the page shows: the instrument, its named sets and values. The page only draws it.
    MeasurementBook& book;
    // The device, the connection state and the task runner; null for a read-only page.
    InstrumentSession* const session;
    // The window's language, the one every view follows.
    bool chinese() const;
    Workflow ui_index = Workflow::None;
    // Where the book keeps what these names stood for.
    RecordDatabase* database() const { return book.database(); }
    QStringList group_names() const { return _names_of(Workflow::Coating); }
    QStringList sample_names() const { return _names_of(Workflow::Hardness); }
    const QList<std::uint16_t>& unit_numbers() const { return book.unit_numbers; }
    QString unit_name() const { return book.unit_name; }
    std::optional<PendingImport>& _pending_import() { return book.pending_import; }
    QStringList refused_ports;
    std::optional<std::uint32_t> unsupported_meter_;
    // Whether phase two waits for the task runner (the book keeps it with the pending import).
    bool _phase_two_waiting() const { return book.phase_two_waiting; }

    // --- inspection plans (coating) and values left out of acceptance ----------------------
    // Opens the plan dialog for the group at `row`; the plan is stored for it and for the
    // groups ticked there, and the page follows at once when the current group is among them.
    void edit_plan(int row);
    // Leaves the selected data rows out of acceptance with one reason asked for them all, or
    // takes them back; the verdicts, figures, plan and charts follow.
    void exclude_selected_rows();
    void include_selected_rows();
    // The plan panel and the coating limits as the current group's plan has them.
    void _show_plan();
    // The plan's pages of the report in the current language; none without a plan.
    std::optional<ReportPlan> _report_plan() const;
    // The same as rows of texts, for the exports' plan sheet or section; empty without a plan.
    QList<QStringList> _plan_export_rows() const;

    // --- named sets: the group table (coating) and the sample table (hardness) -------------
    // Appends stored named sets with one progress dialog; the last row becomes current. Stops
    // when the page is cleared while the dialog runs.
    void _batch_insert_named(const QList<NamedSetRow>& rows, Workflow workflow);
    // A row's identifier, name and count, its key kept with the identifier, and its check box.
    void _fill_named_row(QTableWidget* table, int row, const NamedSetRow& named_set);
    // Draws the book's last named set and makes it current.
    void _insert_named(Workflow workflow);
    // The book's current named set: its row checked, its name shown.
    void _show_current_named(Workflow workflow);
    // Empties the data table and the statistics of the workflow, and the book's rows.
    void _clear_data_rows(Workflow workflow);
    // Sets up a named-set table's painted Delete/Modify buttons and check boxes.
    void _setup_named_table(QTableWidget* table, Workflow workflow);
    // The prefix, the number and the local time as yymmddHHMMSS.
    QString _new_id(const QString& prefix, qint64 number) const;
    // `cell` is the clicked cell, followed by the table through nested event loops: invalid
    // once its row is gone.
    void _delete_named(const QPersistentModelIndex& cell, Workflow workflow);
    void _modify_named(const QPersistentModelIndex& cell, Workflow workflow);
    // Runs for the operator's clicks only; boxes set by the program never come here.
    void _select_named(const QPersistentModelIndex& cell, bool checked, Workflow workflow);
    // Bumped by clear_page: work that ran a nested event loop finds out whether the page
    // still shows the instrument it started with.
    quint64 _page_generation = 0;

private:
    void _apply_widget_texts();
    // The owner's language, the one every view follows.
    Language& language_;
    // Hides what would change the file: the commands and the row buttons.
    void _apply_read_only();
    void _hide_read_only_columns();

    // Makes the named set the instrument had when it was last closed current again, when it
    // is still stored as it was.
    void _restore_current_named(Workflow workflow);

    // Reading instrument records.
    // The page still shows the import's instrument, in its workflow, with its database open.
    bool _serves(const PendingImport& import) const;
    // The one overwrite question of an import: Yes, No or Cancel.
    ImportChoice _ask_overwrite(const TextPair& question_text);
    // Deletes the overwritten named sets (rows at these positions) and their values; false
    // when the database refused, after telling the operator.
    bool _make_way(const QList<int>& positions, Workflow workflow);
    // Starts phase two of the pending import, once the task runner is free, unless the
    // instrument it belongs to has gone.
    void _start_phase_two();
    // The table and current-name label of the groups (coating) or samples (hardness).
    QTableWidget* _named_table(Workflow workflow) const;
    QLabel* _current_name_label(Workflow workflow) const;
    // The names of the workflow's named sets in row order; empty for the other workflow.
    QStringList _names_of(Workflow workflow) const;
    // Coating or Hardness for the named sets of the current instrument, None without one.
    Workflow _named_workflow() const;
    bool _new_named(Workflow workflow, const QString& tip);
    void _check_only(Workflow workflow, int checked_row);
    // A Yes/No question box titled and worded in the current language; true for Yes.
    bool _ask_yes_no(const TextPair& title, const TextPair& text, const QString& cause = QString());

    // Data table, clearing, export.
    void _setup_data_table();
    // The coating limits' texts in the new display unit, with its decimals.
    void _convert_limits(const QString& from_unit, const Unit& to_unit);
    // Keeps the data table at least as wide as its shown headers and cells need together.
    void _fit_data_headers();
    // Verdicts, substrate names and Delete texts of the data rows in the current language.
    void _data_rows_to_language();
    DeleteButtonDelegate* delete_buttons_ = nullptr;
    // Shows the instrument's tables, or while there is none what to do to connect one.
    void _show_instrument(bool shown);
    void _update_guidance();

    // Charts, capability, copy, CSV and report.
    void _setup_additions();
    void _apply_addition_texts();
    // The tooltips that name what the deviation and the capability fields are computed from.
    void _apply_basis_tips(Workflow workflow);
    void _add_capability_fields(Workflow workflow);
    std::optional<double> _set_limit(bool upper) const;
    // The figures of the shown values, their decimals, and the values with their verdicts in
    // table order (cells without a number left out), kept for the capability and the charts.
    std::optional<Statistics> figures_;
    int figures_places_ = 0;
    bool charts_pending_ = false;
    bool charts_dirty_ = true;
    bool charts_missing_ = false; // the charts module could not be loaded
    QPushButton* csv_button_ = nullptr;
    QPushButton* report_button_ = nullptr;
    QPushButton* charts_button_ = nullptr;
    QSplitter* data_splitter_ = nullptr; // the data table above the chart panel
    QAction* copy_action_ = nullptr;
    QAction* csv_action_ = nullptr;
    QAction* pdf_action_ = nullptr;
    QAction* print_action_ = nullptr;

    // Inspection plans and excluded values.
    void _setup_plan();
    void _apply_plan_texts();
    // The verdict cell of a row: its verdict, or that it is left out of acceptance.
    QTableWidgetItem* _row_verdict_item(int row) const;
    // Draws these rows again from the book, announced as one change.
    void _redraw_rows(const QList<int>& rows);
    // Draws the whole table again from the book with this many columns.
    void _redraw_table(int columns);
    // The selected data rows, top to bottom.
    QList<int> _selected_data_rows() const;
    // SSPC-PA 2: the spot column of the data table and the spot summary beside the verdict,
    // drawn on from where they were when only readings were appended.
    void _show_spots();
    QList<int> drawn_spot_rows_;
    QString drawn_spots_for_;
    QList<double> drawn_spot_means_;
    QTableWidget* spot_table_ = nullptr;
    QGroupBox* plan_box_ = nullptr;
    QLabel* plan_summary_ = nullptr;
    QLabel* plan_verdict_ = nullptr;
    QLabel* plan_conditions_ = nullptr;
    QPushButton* plan_button_ = nullptr;
    QAction* exclude_action_ = nullptr;
    QAction* include_action_ = nullptr;

    std::unique_ptr<Ui::FirstPage> ui;
    QHash<QString, QLineEdit*> statistics_fields_;
};

} // namespace orvalis

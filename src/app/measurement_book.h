#pragma once
// What the page shows, held below it: the connected instrument's identity and database, its
// named sets with the current one and their counts, and the current named set's values as
// typed rows with their verdicts and statistics. The page draws from here and changes
// things through here; nothing is read back from a widget. No widgets; GUI thread only.

#include "config/workflow.h"
#include "core/acceptance.h"
#include "core/data_display.h"
#include "core/coating_plan.h"
#include "core/record_database.h"
#include "core/record_import.h"
#include "protocol/identity.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvalis {

// One stored value as the page shows it.
struct BookRow {
    DataRow stored;
    // The value in the display unit, or with its scale's decimals.
    QString shown;
};

class MeasurementBook {
public:
    MeasurementBook() = default;
    MeasurementBook(const MeasurementBook&) = delete;
    MeasurementBook& operator=(const MeasurementBook&) = delete;

    // --- the instrument -------------------------------------------------------------------
    // Opens the instrument's database for its workflow (a workflow number other than 1 is
    // served by the hardness tables) and forgets what was shown before. Throws DatabaseError
    // with the cause; the book is closed then.
    void open(const Identity& identity, Workflow workflow);
    // While a central database is configured, each instrument's file opened from now on also
    // queues every change for it, as the station `station_id`; `written` is told after each
    // commit that queued changes how many (to wake the sender). An empty station stops it for
    // the next file.
    void mirror_changes(const QString& station_id, std::function<void(qint64)> written = {})
    {
        mirror_station_ = station_id;
        mirror_written_ = std::move(written);
    }
    // Opens an instrument's stored file for reading only, without the instrument: by its path,
    // its serial number and the workflow the file holds. The meter number and firmware are not
    // in the file and stay unknown (empty). Every write then throws DatabaseError. Throws
    // DatabaseError with the cause; the book is closed then.
    void open_stored(const QString& path, const QString& serial_number, Workflow workflow);
    bool is_read_only() const { return database_ && database_->is_read_only(); }
    // Read-only book: whether another connection has committed to the file since the book
    // opened it or last asked; cheap enough to ask twice a second. Throws DatabaseError.
    bool stored_changed();
    // What reading a stored file again found, after another connection committed to it.
    struct Reread {
        bool named_changed = false; // the named sets, their names, counts or order
        int first_appended = -1;    // values were only added after the shown ones, from this row
        bool reloaded = false;      // anything else: the current named set's rows are new
    };
    // Reads the named sets and the current one's values again; the current named set stays by
    // its key (none once it is gone). Rows appended are judged against the limits. Throws
    // DatabaseError; the book may then be half read, and the caller closes it.
    Reread reread(double lower, double upper);
    // The instrument is shown whole: from now on closing remembers its current named set.
    void set_served() { served_ = true; }
    // Remembers which named set was current for a served instrument, then forgets it all.
    void close();
    bool is_open() const { return database_ != nullptr; }
    std::optional<std::uint32_t> serial_number() const;
    // The serial number as the database file and the import name it; the meter number and
    // the firmware version as shown; each empty while closed.
    QString serial_text() const;
    QString meter_text() const;
    QString firmware() const;
    // Coating or Hardness while open, None otherwise.
    Workflow workflow() const { return workflow_; }
    // Null while closed.
    RecordDatabase* database() const { return database_.get(); }
    // Whether the book still serves an import begun for its instrument and workflow.
    bool serves(const PendingImport& import) const;

    // The limits as the operator typed them, per workflow (coating, hardness for any other);
    // they stay when the instrument goes. A text that is not a number counts as 0.0 for the
    // verdicts and as no limit for the capability figures and the charts.
    struct LimitTexts {
        QString lower;
        QString upper;
    };
    LimitTexts& limits(Workflow workflow) { return workflow == Workflow::Coating ? limits_[0] : limits_[1]; }
    const LimitTexts& limits(Workflow workflow) const
    {
        return workflow == Workflow::Coating ? limits_[0] : limits_[1];
    }
    double lower(Workflow workflow) const;
    double upper(Workflow workflow) const;
    // The limits the current named set is judged by, as shown: the current group's plan's
    // bounds for one reading in the display unit (a side the plan leaves open is empty), or
    // else the limits as typed.
    LimitTexts shown_limits(Workflow workflow) const;
    // The coating limit texts (lower, upper) last written by a unit conversion, with the
    // micrometres each stands for: converting on from there starts from those, not from the
    // rounded text.
    std::optional<ConvertedLimit> converted_limits[2];

    // The instrument's unit numbers (coating) and the display unit chosen from them.
    QList<std::uint16_t> unit_numbers;
    QString unit_name;
    int decimals = 0;

    // --- named sets ---------------------------------------------------------------------
    const QList<NamedSetRow>& named_sets() const { return named_; }
    QStringList named_names() const;
    // The current named set's row, -1 without one; its name, empty without one.
    int current() const { return current_; }
    QString current_name() const;
    // The row becomes current (-1: none).
    void set_current(int row);
    // Every stored named set, in stored order. Throws DatabaseError.
    QList<NamedSetRow> read_named_sets();
    // A named set already stored, shown at `row`.
    void insert_named_at(int row, const NamedSetRow& named_set);
    // Stores a new named set and appends it. Throws DatabaseError.
    NamedSetRow create_named(const QString& id, const QString& name);
    // Stores named sets in one transaction (their keys are set). Throws DatabaseError.
    void store_named(QList<NamedSetRow>& rows);
    // Renames / deletes the stored row and its values. Throws DatabaseError; nothing changes then.
    void rename_named(int row, const QString& new_name);
    void delete_named(int row);
    // Adds to the current named set's stored count; a count that is not a number stays.
    // Throws DatabaseError.
    void add_to_current_count(qint64 change);
    // Stores the current named set's count. Throws DatabaseError; nothing changes then.
    void set_current_count(qint64 count);
    // The named set the instrument had current when it was last closed, when it is still
    // stored under the same key and name; -1 otherwise.
    int remembered_current() const;

    // --- the current named set's values ---------------------------------------------------
    const QList<BookRow>& rows() const { return rows_; }
    int row_count() const { return int(rows_.size()); }
    Verdict verdict(int row) const { return inputs_.verdict(row); }
    const StatisticsInputs& statistics_inputs() const { return inputs_; }
    // The spread within that Cp and Cpk take: the moving range of the values in table order
    // (MR̄/1.128), or, under an SSPC-PA 2 plan, the spots as subgroups (s̄/c4). None when the
    // values cannot give it.
    std::optional<double> within_sigma() const;
    // The spots' size while an SSPC-PA 2 plan makes them the subgroups, and the spots of an
    // area, as the rule counts them; none otherwise.
    std::optional<int> spot_subgroup_size() const;
    std::optional<int> spots_per_area() const;
    // The current named set's stored values. Throws DatabaseError.
    QList<DataRow> read_current_values();
    // Shows these values, judged against the limits.
    void set_rows(const QList<DataRow>& rows, double lower, double upper);
    void clear_rows();
    // Stores a value under the current named set with its count raised, in one transaction;
    // returns its row. Throws DatabaseError (nothing stored, nothing changed) or, without a
    // current named set, std::logic_error.
    int store_value(DataRow value, double lower, double upper);
    // Deletes a stored value, then lowers its named set's count. Throws DatabaseError from the
    // delete (nothing changed); a count that could not be lowered is reported as `count_failed`.
    void delete_value(int row, bool& count_failed);
    // Judges every row again; returns the rows whose verdict changed.
    QList<int> judge_all(double lower, double upper);
    // The first row's scale or substrate text; empty without rows.
    QString first_extra() const { return rows_.isEmpty() ? QString() : rows_.first().stored.extra; }
    // The shown text of a stored value in the display unit or its scale's decimals.
    QString shown_text(const DataRow& value) const;
    // The decimals the statistics take: the display unit's, or the last row's scale's.
    int statistics_decimals() const;
    // The text of a row's substrate (coating, in the language) or scale (hardness).
    QString extra_text(int row, bool chinese) const;

    // --- the current group's inspection plan (coating) ------------------------------------
    // While the current group has a plan, each row's verdict is the plan's condition for one
    // reading and the whole set is judged by the plan's rule; the typed limits wait meanwhile.
    const std::optional<InspectionPlan>& plan() const { return plan_; }
    bool has_plan(int named_row) const;
    // Stores the plan for the named sets at these rows (the current one among them or not)
    // in one transaction. A plan whose rule is None removes theirs. Returns the rows whose
    // verdict changed. Throws DatabaseError; nothing changes then.
    QList<int> store_plan(const QList<int>& named_rows, const InspectionPlan& plan);
    QList<int> remove_plan(int named_row);
    // The plan's verdict over the current rows, those excluded left out; Incomplete with no
    // plan.
    AcceptanceResult acceptance() const;
    // The rows of the readings the plan judges, in table order.
    const QList<int>& judged_rows() const { return judged_rows_; }
    // What the inspector knows a failed condition's reading, spot or area by, from 1: a
    // reading by its row in the table (readings left out are not counted by the rule).
    int condition_number(const FailedCondition& condition) const;
    // SSPC-PA 2: the spot and the area (from 1) a row's reading belongs to; none for a row
    // the plan does not judge or under another rule.
    struct SpotPlace {
        int spot = 0;
        int area = 0;
    };
    std::optional<SpotPlace> spot_place(int row) const;

    // --- values left out of acceptance --------------------------------------------------
    // An excluded value stays stored and shown; it has no verdict and takes no part in the
    // plan, the statistics or the charts.
    bool excluded(int row) const { return excluded_.contains(rows_[row].stored.key); }
    QString exclusion_reason(int row) const { return excluded_.value(rows_[row].stored.key); }
    // The current named set's excluded values in table order: row and reason.
    QList<QPair<int, QString>> exclusions() const;
    // The row's verdict and the figures follow at once. Each throws DatabaseError; nothing
    // changes then.
    void exclude(int row, const QString& reason);
    void include(int row);

    // --- reading instrument records -------------------------------------------------------
    std::optional<PendingImport> pending_import;
    // Phase two waits for the task runner; another import cannot start meanwhile.
    bool phase_two_waiting = false;
    // The running phase two's records, staged as their packets arrive.
    std::unique_ptr<RecordStage> record_stage;

private:
    struct Remembered {
        Workflow workflow = Workflow::None;
        RowKey key = 0;
        QString name;
    };
    // By serial number, for the run of the program: the same instrument plugged in again goes
    // on filling the named set it had.
    QHash<std::uint32_t, Remembered> remembered_;

    std::unique_ptr<RecordDatabase> database_;
    QString mirror_station_;
    std::function<void(qint64)> mirror_written_;
    qint64 seen_version_ = 0; // the file's data version the book last read at
    bool served_ = false;
    std::optional<Identity> identity_;
    Workflow workflow_ = Workflow::None;
    QList<NamedSetRow> named_;
    int current_ = -1;
    QList<BookRow> rows_;
    LimitTexts limits_[2];
    StatisticsInputs inputs_;

    // The row's entry for the statistics and its verdict: by the plan, or by the limits.
    void append_input(int row, double lower, double upper);
    Verdict plan_verdict(int row) const;
    // Reads the plan of the current group (none for another workflow or without one).
    void take_plan();
    // Makes every row's entry again by the limits or the plan; the rows whose verdict changed.
    QList<int> rejudge();
    // Gives the plan's evaluator the row's reading, when it has one.
    void evaluate_row(int row);
    // Feeds the plan's evaluator every judged reading again.
    void evaluate_all();
    // The stored thickness of a row in micrometres; none when it is not a whole number.
    std::optional<double> micrometres(int row) const;

    QHash<RowKey, InspectionPlan> plans_; // by group key, read with the named sets
    std::optional<InspectionPlan> plan_;
    std::optional<AcceptanceEvaluator> evaluator_;
    QList<int> judged_rows_;
    QHash<RowKey, QString> excluded_;
};

} // namespace orvalis

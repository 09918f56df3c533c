/*
 * Keeps the record database of one instrument (by serial number) or of a stored file, in one
 * served workflow. It holds the named sets with at most one current, the rows of the current set,
 * and for a coating group with a plan, that plan and its evaluator. rows_, inputs_ and
 * judged_rows_ move together: inputs_ gets one value and verdict per row, and judged_rows_ lists,
 * in table order, the rows whose readings the evaluator holds. Each change writes to the database
 * first and then to memory, so a throw leaves memory as it was. Changes that affect verdicts end
 * in rejudge or evaluate_all.
 */
#include "app/measurement_book.h"

#include "config/catalogue.h"
#include "core/named_set_rules.h"
#include "core/page_rules.h"
#include "core/process_control.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvalis {

namespace {

// Rows with equal contents but different stored keys count as different, so a row deleted and
// stored again is not taken for the old one.
bool same_row(const DataRow& a, const DataRow& b)
{
    return a == b && a.key == b.key;
}

// A catalogue's workflow number other than 1 or 2 is served by the hardness tables.
Workflow named_workflow(Workflow workflow)
{
    if (workflow == Workflow::None)
        return Workflow::None;
    return workflow == Workflow::Coating ? Workflow::Coating : Workflow::Hardness;
}

} // namespace

void MeasurementBook::open(const Identity& identity, Workflow workflow)
{
    // Closing first remembers the previous instrument's current set and empties every list, so
    // nothing of the old book survives if the database below refuses the file.
    close();
    const Workflow served = named_workflow(workflow);
    // Made before anything is kept: a file refused leaves the book closed.
    auto database = std::make_unique<RecordDatabase>(QString::number(identity.serial_number), served);
    // The outbox is kept only when a mirror station is set; mirror_written_ goes along with it.
    if (!mirror_station_.isEmpty())
        database->keep_outbox(mirror_station_, mirror_written_);
    database_ = std::move(database);
    // identity_ and workflow_ are set only once the database is held, so the close() guard sees a
    // book served whole or not at all.
    identity_ = identity;
    workflow_ = served;
}

void MeasurementBook::open_stored(const QString& path, const QString& serial_number, Workflow workflow)
{
    close();
    // The serial number must parse as unsigned: "12a" throws here, before any file is opened, and
    // the book stays closed from the close() above.
    bool ok = false;
    const std::uint32_t serial = serial_number.toUInt(&ok);
    if (!ok)
        throw DatabaseError(QStringLiteral("invalid serial number: %1").arg(serial_number));
    const Workflow served = named_workflow(workflow);
    auto database = std::make_unique<RecordDatabase>(RecordDatabase::ReadOnly{}, path, served);
    // Taken before anything is read: a commit made while the page reads is seen at the next look.
    seen_version_ = database->data_version();
    database_ = std::move(database);
    // Only the serial number is known from a stored file; meter_text and firmware return empty
    // text for a read-only book rather than these defaults.
    Identity identity;
    identity.serial_number = serial;
    identity_ = identity;
    workflow_ = served;
}

// Each call takes the version as seen, so two calls with no commit between them return true at
// most once.
bool MeasurementBook::stored_changed()
{
    if (!database_)
        throw DatabaseError(QStringLiteral("no database open"));
    const qint64 version = database_->data_version();
    const bool changed = version != seen_version_;
    seen_version_ = version;
    return changed;
}

// Reads the named sets and the current set's rows again from the file. It either appends the rows
// that only grew at the end or reloads them all, and reports which in Reread.
MeasurementBook::Reread MeasurementBook::reread(double lower, double upper)
{
    if (!database_)
        throw DatabaseError(QStringLiteral("no database open"));
    Reread result;
    // Key 0 stands for no current set. The current set is found again by key rather than by row,
    // so it survives other sets being added or removed before it.
    const RowKey current_key = current_ >= 0 ? named_[current_].key : 0;
    const std::optional<InspectionPlan> plan_before = plan_;
    const QList<NamedSetRow> named = read_named_sets();
    const auto same = [](const NamedSetRow& a, const NamedSetRow& b) { return a == b && a.key == b.key; };
    // A change in the count, the contents or the key of any named set reports named_changed.
    result.named_changed = named.size() != named_.size() || !std::equal(named.cbegin(), named.cend(), named_.cbegin(), same);
    named_ = named;
    current_ = -1;
    // If the remembered key is gone from the file, current_ stays -1 and no rows are read below.
    for (int row = 0; row < named_.size() && current_key != 0; ++row) {
        if (named_[row].key == current_key)
            current_ = row;
    }
    // Made again only when the plan changed: a new evaluator forgets the readings it was given.
    const bool coating = workflow_ == Workflow::Coating && current_ >= 0;
    const auto found = coating ? plans_.constFind(named_[current_].key) : plans_.cend();
    // When the plan did change, take_plan leaves an empty evaluator, and appended below is false,
    // so set_rows refills it.
    if ((found == plans_.cend() ? std::nullopt : std::optional<InspectionPlan>(*found)) != plan_before)
        take_plan();
    QList<DataRow> values;
    QHash<RowKey, QString> excluded;
    if (current_ >= 0) {
        values = database_->values(workflow_, current_name());
        excluded = database_->excluded_values(workflow_, current_name());
    }
    // Values only added after the shown ones, judged as before: drawn on from there.
    bool appended = plan_ == plan_before && excluded == excluded_ && values.size() >= rows_.size();
    for (qsizetype row = 0; appended && row < rows_.size(); ++row)
        appended = same_row(values[row], rows_[row].stored);
    if (appended) {
        if (values.size() == rows_.size())
            return result;
        // For example, with 5 rows shown and 7 in the file, first_appended is 5 and rows 5 and 6
        // are judged and added.
        result.first_appended = int(rows_.size());
        for (qsizetype row = rows_.size(); row < values.size(); ++row) {
            rows_.append({values[row], shown_text(values[row])});
            append_input(int(rows_.size()) - 1, lower, upper);
        }
        return result;
    }
    // Anything else (a row changed, deleted or inserted earlier) reloads every row with the new
    // exclusions.
    excluded_ = excluded;
    set_rows(values, lower, upper);
    result.reloaded = true;
    return result;
}

void MeasurementBook::close()
{
    // An instrument not shown whole leaves an earlier memory as it was.
    if (served_ && database_ && identity_ && workflow_ != Workflow::None) {
        // The current set is remembered by key and name under the serial number. With no current
        // set, the earlier memory for that instrument is dropped.
        if (current_ >= 0)
            remembered_.insert(identity_->serial_number, {workflow_, named_[current_].key, named_[current_].name});
        else
            remembered_.remove(identity_->serial_number);
    }
    // Its rows lived in the connection that closes now. A pending import stays: phase two
    // finds that the book no longer serves it and says so.
    record_stage.reset();
    database_.reset();
    served_ = false;
    identity_.reset();
    workflow_ = Workflow::None;
    unit_numbers.clear();
    named_.clear();
    current_ = -1;
    plans_.clear();
    plan_.reset();
    excluded_.clear();
    clear_rows();
}

std::optional<std::uint32_t> MeasurementBook::serial_number() const
{
    return identity_ ? std::optional<std::uint32_t>(identity_->serial_number) : std::nullopt;
}

QString MeasurementBook::serial_text() const
{
    return identity_ ? QString::number(identity_->serial_number) : QString();
}

QString MeasurementBook::meter_text() const
{
    // A stored file does not say which model wrote it.
    return identity_ && !is_read_only() ? QString::number(identity_->meter_number) : QString();
}

QString MeasurementBook::firmware() const
{
    return identity_ && !is_read_only() ? firmware_text(identity_->firmware) : QString();
}

bool MeasurementBook::serves(const PendingImport& import) const
{
    // Serves an import only while a database is open and the import belongs to this serial number
    // and workflow.
    return database_ && import.belongs_to(serial_text(), workflow_);
}

double MeasurementBook::lower(Workflow workflow) const
{
    return limit_value(limits(workflow).lower);
}

double MeasurementBook::upper(Workflow workflow) const
{
    return limit_value(limits(workflow).upper);
}

// With a plan on the current coating group, the plan's acceptance bounds are shown, in micrometres
// converted to the display unit with the book's decimals. A missing bound or a failed conversion
// shows as empty text.
MeasurementBook::LimitTexts MeasurementBook::shown_limits(Workflow workflow) const
{
    if (workflow != Workflow::Coating || !plan_ || workflow_ != Workflow::Coating)
        return limits(workflow);
    const ReadingBounds bounds = reading_bounds(plan_->acceptance);
    const auto shown = [this](std::optional<double> micrometres) {
        if (!micrometres)
            return QString();
        const std::optional<double> value = in_display_unit(*micrometres, unit_name);
        return value ? QString::number(*value, 'f', decimals) : QString();
    };
    return {shown(bounds.lower), shown(bounds.upper)};
}

QStringList MeasurementBook::named_names() const
{
    QStringList names;
    names.reserve(named_.size());
    for (const NamedSetRow& row : named_)
        names.append(row.name);
    return names;
}

QString MeasurementBook::current_name() const
{
    return current_ >= 0 ? named_[current_].name : QString();
}

// An out-of-range row selects no set. Reselecting the same stored set keeps its exclusions; any
// other choice drops them until the page reads the new rows.
void MeasurementBook::set_current(int row)
{
    const RowKey before = current_ >= 0 ? named_[current_].key : 0;
    current_ = row >= 0 && row < named_.size() ? row : -1;
    const RowKey after = current_ >= 0 ? named_[current_].key : 0;
    // Exclusions belong to the rows shown; the page loads the new set's rows next.
    if (after != before || after == 0)
        excluded_.clear();
    take_plan();
}

// Returns the sets without storing them in named_; as a side effect it replaces plans_ with the
// plans found in the file, and only for coating.
QList<NamedSetRow> MeasurementBook::read_named_sets()
{
    if (!database_)
        throw DatabaseError(QStringLiteral("no database open"));
    QList<NamedSetRow> rows = database_->named_sets(workflow_);
    plans_.clear();
    if (workflow_ == Workflow::Coating) {
        for (const RowKey key : database_->planned_groups()) {
            // A plan this version cannot read (a newer program's rule) leaves its group without
            // one here; its values and the plan in the file stay as they are.
            try {
                if (const std::optional<InspectionPlan> plan = database_->plan(key))
                    plans_.insert(key, *plan);
            } catch (const DatabaseError&) {
            }
        }
    }
    return rows;
}

// Changes memory only. For example, with current_ at 2, inserting at row 2 moves current_ to 3, so
// the same set stays current.
void MeasurementBook::insert_named_at(int row, const NamedSetRow& named_set)
{
    named_.insert(row, named_set);
    if (current_ >= row)
        ++current_;
}

// A new set starts with count "0" and the key the database gave it, at the end of the list.
NamedSetRow MeasurementBook::create_named(const QString& id, const QString& name)
{
    if (!database_)
        throw DatabaseError(QStringLiteral("no database open"));
    NamedSetRow named_set{id, name, QStringLiteral("0")};
    named_set.key = database_->insert_named(workflow_, named_set);
    named_.append(named_set);
    return named_set;
}

// The keys come back in the order of rows and are written into the caller's rows; named_ is not
// touched here.
void MeasurementBook::store_named(QList<NamedSetRow>& rows)
{
    if (!database_)
        throw DatabaseError(QStringLiteral("no database open"));
    const QList<RowKey> keys = database_->insert_named_many(workflow_, rows);
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i].key = keys[i];
}

// The database rename runs first, so a failure leaves the name in memory as it was.
void MeasurementBook::rename_named(int row, const QString& new_name)
{
    if (!database_)
        throw DatabaseError(QStringLiteral("no database open"));
    NamedSetRow& named_set = named_[row];
    database_->rename_named(workflow_, named_set.key, named_set.name, new_name);
    // The values go with their named set's name.
    if (row == current_) {
        for (BookRow& value : rows_)
            value.stored.name = new_name;
    }
    named_set.name = new_name;
}

// current_ follows its set: deleting the current row clears it, and deleting a row before it moves
// it up by one.
void MeasurementBook::delete_named(int row)
{
    if (!database_)
        throw DatabaseError(QStringLiteral("no database open"));
    const NamedSetRow& named_set = named_[row];
    database_->delete_named(workflow_, named_set.key, named_set.name);
    plans_.remove(named_set.key);
    named_.removeAt(row);
    if (current_ == row)
        current_ = -1;
    else if (current_ > row)
        --current_;
}

// With count "12", a change of 1 stores 13. With no current set this does nothing.
void MeasurementBook::add_to_current_count(qint64 change)
{
    if (current_ < 0)
        return;
    const NamedSetRow& named_set = named_[current_];
    // A count that is not a number stays as it is: there is nothing sound to change.
    const std::optional<qint64> count = parse_integer(named_set.count);
    if (count)
        set_current_count(*count + change);
}

// Key 0 means the set was never stored, so there is no row to count. The count in memory changes
// only after the database accepted it.
void MeasurementBook::set_current_count(qint64 count)
{
    if (current_ < 0)
        return;
    NamedSetRow& named_set = named_[current_];
    if (!database_ || named_set.key == 0)
        throw DatabaseError(QStringLiteral("no stored named set to count"));
    database_->set_named_count(workflow_, named_set.key, count);
    named_set.count = QString::number(count);
}

// The remembered set is found only in the same workflow and only if both its key and its name
// still match; a renamed set is not restored.
int MeasurementBook::remembered_current() const
{
    if (!identity_)
        return -1;
    const auto remembered = remembered_.constFind(identity_->serial_number);
    if (remembered == remembered_.cend() || remembered->workflow != workflow_)
        return -1;
    for (int row = 0; row < named_.size(); ++row) {
        if (named_[row].key == remembered->key && named_[row].name == remembered->name)
            return row;
    }
    return -1;
}

// Also refreshes excluded_, so the exclusions always belong to the rows just read.
QList<DataRow> MeasurementBook::read_current_values()
{
    if (!database_)
        throw DatabaseError(QStringLiteral("no database open"));
    QList<DataRow> values = database_->values(workflow_, current_name());
    excluded_ = database_->excluded_values(workflow_, current_name());
    return values;
}

QString MeasurementBook::shown_text(const DataRow& value) const
{
    return workflow_ == Workflow::Coating ? coating_display_text(value.measured_value, unit_name, decimals)
                                          : hardness_display_text(value.measured_value, value.extra, UNITS());
}

// For example, 1000 rows reserve room for 1564.
void MeasurementBook::set_rows(const QList<DataRow>& rows, double lower, double upper)
{
    clear_rows();
    // Room for the values the operator measures next: growing a list of tens of thousands of
    // rows by a live value copies all of them, a pause the operator would see.
    rows_.reserve(rows.size() + rows.size() / 2 + 64);
    for (const DataRow& value : rows) {
        rows_.append({value, shown_text(value)});
        append_input(int(rows_.size()) - 1, lower, upper);
    }
}

void MeasurementBook::clear_rows()
{
    rows_.clear();
    inputs_.clear();
    judged_rows_.clear();
    if (evaluator_)
        evaluator_->set_readings({});
}

// The stored value is an integer in tenths: "253" gives 25.3. Anything that is not an integer
// gives none.
std::optional<double> MeasurementBook::micrometres(int row) const
{
    const std::optional<qint64> tenths = parse_integer(rows_[row].stored.measured_value);
    return tenths ? std::optional<double>(double(*tenths) / 10.0) : std::nullopt;
}

// Called only while a plan is held; a row without an integer reading gets no verdict.
Verdict MeasurementBook::plan_verdict(int row) const
{
    const std::optional<double> value = micrometres(row);
    if (!value)
        return Verdict::None;
    return reading_bounds(plan_->acceptance).admits(*value) ? Verdict::Pass : Verdict::Fail;
}

// An excluded row gets neither a number nor a verdict and is never handed to the evaluator.
// Without a plan, the typed limits judge the shown text; with a plan, the plan's bounds judge it
// and the reading goes to the evaluator.
void MeasurementBook::append_input(int row, double lower, double upper)
{
    const BookRow& value = rows_[row];
    if (excluded_.contains(value.stored.key)) {
        // Shown, but no measurement of the set any more.
        inputs_.append(std::nullopt, Verdict::None);
        return;
    }
    if (!plan_) {
        inputs_.append(parse_decimal(value.shown), judge(value.shown, lower, upper));
        return;
    }
    inputs_.append(parse_decimal(value.shown), plan_verdict(row));
    evaluate_row(row);
}

// judged_rows_[i] is the table row of the evaluator's reading i. With rows 0, 2 and 3 judged,
// reading 1 is row 2.
void MeasurementBook::evaluate_row(int row)
{
    if (const std::optional<double> reading = micrometres(row)) {
        judged_rows_.append(row);
        evaluator_->append(*reading);
    }
}

// A new evaluator starts with no readings; callers refill it, through rejudge or set_rows.
void MeasurementBook::take_plan()
{
    const bool coating = workflow_ == Workflow::Coating && current_ >= 0;
    const auto found = coating ? plans_.constFind(named_[current_].key) : plans_.cend();
    if (found == plans_.cend()) {
        plan_.reset();
        evaluator_.reset();
    } else {
        plan_ = *found;
        evaluator_.emplace(found->acceptance);
    }
}

// Rebuilds every value and verdict with the book's own limits, and returns the rows whose verdict
// differs from before so only those need redrawing.
QList<int> MeasurementBook::rejudge()
{
    QList<Verdict> before;
    before.reserve(rows_.size());
    for (int row = 0; row < rows_.size(); ++row)
        before.append(inputs_.verdict(row));
    inputs_.clear();
    judged_rows_.clear();
    if (evaluator_)
        evaluator_->set_readings({});
    const double low = lower(workflow_);
    const double high = upper(workflow_);
    for (int row = 0; row < rows_.size(); ++row)
        append_input(row, low, high);
    QList<int> changed;
    for (int row = 0; row < rows_.size(); ++row) {
        if (inputs_.verdict(row) != before[row])
            changed.append(row);
    }
    return changed;
}

// Refeeds only the evaluator and judged_rows_; values and verdicts in inputs_ stay as they are.
void MeasurementBook::evaluate_all()
{
    judged_rows_.clear();
    if (!plan_)
        return;
    evaluator_->set_readings({});
    for (int row = 0; row < rows_.size(); ++row) {
        if (!excluded_.contains(rows_[row].stored.key))
            evaluate_row(row);
    }
}

// Only the SSPC-PA 2 rule counts spots. With 5 readings per spot and 5 spots per area, reading 12
// is in spot 3 of area 1.
std::optional<MeasurementBook::SpotPlace> MeasurementBook::spot_place(int row) const
{
    if (!plan_ || plan_->acceptance.rule != AcceptanceRule::SspcPa2)
        return std::nullopt;
    // The judged rows are in table order: the reading's place among them by a binary search.
    const auto found = std::lower_bound(judged_rows_.cbegin(), judged_rows_.cend(), row);
    if (found == judged_rows_.cend() || *found != row)
        return std::nullopt;
    const int reading = int(found - judged_rows_.cbegin());
    const AcceptancePlan& rule = evaluator_->plan();
    const int spot = reading / rule.spot_readings;
    return SpotPlace{spot + 1, spot / rule.spots_per_area + 1};
}

// A reading condition's index counts the evaluator's readings and is turned into a 1-based table
// row: index 1 with rows {0, 2, 3} judged gives 3. Other conditions are simply numbered from 1.
int MeasurementBook::condition_number(const FailedCondition& condition) const
{
    const bool reading = condition.kind == FailedCondition::Kind::ReadingBelowFloor
                         || condition.kind == FailedCondition::Kind::ReadingAboveMaximum;
    if (reading && condition.index >= 0 && condition.index < judged_rows_.size())
        return judged_rows_[condition.index] + 1;
    return condition.index + 1;
}

// plan_ is held whenever evaluator_ is, since take_plan sets and resets them together.
std::optional<int> MeasurementBook::spot_subgroup_size() const
{
    if (!evaluator_ || plan_->acceptance.rule != AcceptanceRule::SspcPa2)
        return std::nullopt;
    return evaluator_->plan().spot_readings;
}

std::optional<int> MeasurementBook::spots_per_area() const
{
    if (!spot_subgroup_size())
        return std::nullopt;
    return evaluator_->plan().spots_per_area;
}

// Without spots, the moving range works on all values. With spots, the readings that are numbers
// are packed so each subgroup holds that many consecutive readings.
std::optional<double> MeasurementBook::within_sigma() const
{
    const std::optional<int> spot = spot_subgroup_size();
    // Rows without a number are NaN and left out either way; the moving range needs no copy,
    // which counts since it runs for every live value.
    if (!spot)
        return within_sigma_moving_range(inputs_.values());
    QList<double> readings;
    readings.reserve(inputs_.size());
    for (const double value : inputs_.values()) {
        if (!std::isnan(value))
            readings.append(value);
    }
    return within_sigma_subgroups(readings, *spot);
}

bool MeasurementBook::has_plan(int named_row) const
{
    return named_row >= 0 && named_row < named_.size() && plans_.contains(named_[named_row].key);
}

// Plans are only for coating groups. A plan with no rule removes the plans of all the chosen sets
// in one transaction; any other plan is stored for them all. Returns the rows whose verdict
// changed.
QList<int> MeasurementBook::store_plan(const QList<int>& named_rows, const InspectionPlan& plan)
{
    if (!database_)
        throw DatabaseError(QStringLiteral("no database open"));
    if (workflow_ != Workflow::Coating)
        throw std::logic_error("inspection plans are for groups");
    QList<RowKey> keys;
    for (const int row : named_rows)
        keys.append(named_[row].key);
    if (plan.acceptance.rule == AcceptanceRule::None) {
        database_->in_transaction([&] {
            for (const RowKey key : keys)
                database_->remove_plan(key);
        });
        for (const RowKey key : keys)
            plans_.remove(key);
    } else {
        database_->store_plan(keys, plan);
        for (const RowKey key : keys)
            plans_.insert(key, plan);
    }
    take_plan();
    return rejudge();
}

QList<int> MeasurementBook::remove_plan(int named_row)
{
    return store_plan({named_row}, InspectionPlan{});
}

AcceptanceResult MeasurementBook::acceptance() const
{
    return evaluator_ ? evaluator_->result() : AcceptanceResult{};
}

// Pairs each excluded shown row with its reason, in table order.
QList<QPair<int, QString>> MeasurementBook::exclusions() const
{
    QList<QPair<int, QString>> found;
    if (excluded_.isEmpty())
        return found;
    for (int row = 0; row < rows_.size(); ++row) {
        const auto reason = excluded_.constFind(rows_[row].stored.key);
        if (reason != excluded_.cend())
            found.append({row, *reason});
    }
    return found;
}

// The exclusion is stored first. rejudge then takes the row's number and verdict away and leaves
// it out of the evaluator.
void MeasurementBook::exclude(int row, const QString& reason)
{
    if (!database_ || rows_[row].stored.key == 0)
        throw DatabaseError(QStringLiteral("no stored row to exclude"));
    database_->exclude_value(rows_[row].stored.key, reason);
    excluded_.insert(rows_[row].stored.key, reason);
    rejudge();
}

void MeasurementBook::include(int row)
{
    if (!database_ || rows_[row].stored.key == 0)
        throw DatabaseError(QStringLiteral("no stored row to include"));
    database_->include_value(rows_[row].stored.key);
    excluded_.remove(rows_[row].stored.key);
    rejudge();
}

// The set's count in memory is raised inside the transaction. For example "7" becomes "8", and if
// the commit fails it is put back to "7", since nothing was stored.
int MeasurementBook::store_value(DataRow value, double lower, double upper)
{
    if (current_ < 0)
        throw std::logic_error("no current named set");
    if (!database_)
        throw DatabaseError(QStringLiteral("no database open"));
    value.name = current_name();
    // The value and its named set's count are committed together: each commit waits for the
    // disk, and a value is never stored without its count raised.
    const QString count_before = named_[current_].count;
    try {
        database_->in_transaction([&] {
            value.key = database_->insert_value(workflow_, value);
            add_to_current_count(1);
        });
    } catch (...) {
        named_[current_].count = count_before; // nothing was stored
        throw;
    }
    rows_.append({value, shown_text(value)});
    append_input(int(rows_.size()) - 1, lower, upper);
    // The index of the new row, the last in the table.
    return int(rows_.size()) - 1;
}

// The value stays deleted even when its count cannot be lowered; count_failed tells the caller.
// The key and the name are taken before the row is removed.
void MeasurementBook::delete_value(int row, bool& count_failed)
{
    count_failed = false;
    const RowKey key = rows_[row].stored.key;
    const QString name = rows_[row].stored.name;
    if (!database_ || key == 0)
        throw DatabaseError(QStringLiteral("no stored row to delete"));
    database_->delete_data(key);
    rows_.removeAt(row);
    inputs_.remove(row);
    excluded_.remove(key);
    // The rows after it moved up, and the readings they stand for with them.
    evaluate_all();
    // The count of the named set the value was under, when that is the current one.
    if (current_ < 0 || named_[current_].name != name)
        return;
    try {
        add_to_current_count(-1);
    } catch (const std::exception&) {
        count_failed = true;
    }
}

// Only verdicts that differ are set and reported, so a page can redraw just those rows.
QList<int> MeasurementBook::judge_all(double lower, double upper)
{
    QList<int> changed;
    // The typed limits wait while a plan judges; an excluded row's number is none, so it
    // stays without a verdict below.
    if (plan_)
        return changed;
    for (int row = 0; row < rows_.size(); ++row) {
        const Verdict verdict = inputs_.judged(row, lower, upper);
        if (verdict != inputs_.verdict(row)) {
            inputs_.set_verdict(row, verdict);
            changed.append(row);
        }
    }
    return changed;
}

int MeasurementBook::statistics_decimals() const
{
    if (workflow_ == Workflow::Coating)
        return decimals;
    // Only the last row's scale decides the decimals.
    return rows_.isEmpty() ? decimals_for_scale_name(QString(), UNITS())
                           : decimals_for_scale_name(scale_name(rows_.last().stored.extra, UNITS()), UNITS());
}

// For coating, the extra field names the substrate in the chosen language; otherwise it names the
// hardness scale.
QString MeasurementBook::extra_text(int row, bool chinese) const
{
    const QString& extra = rows_[row].stored.extra;
    if (workflow_ == Workflow::Coating) {
        const std::optional<TextPair> name = substrate_name(extra);
        return name ? name->in(chinese) : QString();
    }
    return scale_name(extra, UNITS());
}

} // namespace orvalis

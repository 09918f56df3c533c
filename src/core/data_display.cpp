/*
 * Turns stored cell texts into what the data table shows, judges shown values against the limits
 * and formats the statistics and capability fields. Thickness is stored as whole tenths of a
 * micrometre: parse_integer reads it, and in_display_unit scales it into the display unit.
 * Hardness keeps its value and takes its decimals from the scale's entry in the unit table.
 * StatisticsInputs keeps one number per row (NaN for none) and one verdict per row, with pass and
 * fail counts that set_verdict keeps current. For that reason append and remove route verdict
 * changes through set_verdict. Its figures feed statistics_texts, and judged() compares a row's
 * number the way judge() compares shown text.
 */
#include "core/data_display.h"

#include "core/statistics.h"
#include "core/value_text.h"

#include <cmath>
#include <limits>

namespace orvalis {

namespace {

const TextPair PASS_TEXT{QStringLiteral("合格"), QStringLiteral("Pass")};
const TextPair FAIL_TEXT{QStringLiteral("不合格"), QStringLiteral("NG")};

bool is_ascii_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "g/m2" however the catalogue writes the square and whatever blanks surround it.
bool is_grams_per_square_metre(const QString& unit_name)
{
    // Surrounding blanks go first, so " g/m² " and "g/m2" both match.
    QString name = unit_name.trimmed();
    name.replace(QChar(0x00B2), QLatin1Char('2'));
    return name == QLatin1String("g/m2");
}

// No value: the scale is not a whole integer; a null unit: no unit bears that number.
std::optional<const Unit*> unit_at(const QString& scale, const UnitTable& units)
{
    // A scale of "+3" or " 3 " is read as 3, and "3.0" or "x" as no number.
    const std::optional<qint64> number = parse_integer(scale);
    if (!number)
        return std::nullopt;
    const auto found = units.find(*number);
    if (found == units.end())
        return nullptr;
    return &found->second;
}

} // namespace

std::optional<qint64> parse_integer(const QString& text)
{
    const QString body = text.trimmed();
    qsizetype at = 0;
    bool negative = false;
    // The size check keeps an empty text from being indexed; the sign is optional.
    if (at < body.size() && (body[at] == QLatin1Char('+') || body[at] == QLatin1Char('-'))) {
        negative = body[at] == QLatin1Char('-');
        ++at;
    }
    // A sign with no digits after it, or an empty text, is no number.
    if (at == body.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; at < body.size(); ++at) {
        if (!is_ascii_digit(body[at]))
            return std::nullopt;
        // Non-digits have already been refused, so the digit is 0 to 9.
        const int digit = body[at].unicode() - '0';
        // Guards value*10-digit against going below the lowest qint64; integer division truncates
        // toward zero, which rounds the negative bound up. For "-9223372036854775808", the last
        // step has value -922337203685477580 and digit 8; the bound is equal to the value, so the
        // step is allowed and lands exactly on the lowest value.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so "9223372036854775808" is refused here,
        // while its negative form is returned.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<double> in_display_unit(double micrometres, const QString& unit_name)
{
    // The first three names are compared exactly as the catalogue gives them.
    if (unit_name == QStringLiteral("μm"))
        return micrometres;
    if (unit_name == QLatin1String("mil"))
        return micrometres / 25.4;
    if (unit_name == QLatin1String("mm"))
        return micrometres / 1000;
    if (is_grams_per_square_metre(unit_name))
        return micrometres * 7.13;
    return std::nullopt;
}

std::optional<double> in_micrometres(double shown, const QString& unit_name)
{
    if (unit_name == QStringLiteral("μm"))
        return shown;
    if (unit_name == QLatin1String("mil"))
        return shown * 25.4;
    if (unit_name == QLatin1String("mm"))
        return shown * 1000;
    if (is_grams_per_square_metre(unit_name))
        return shown / 7.13;
    return std::nullopt;
}

QString coating_display_text(const QString& stored, const QString& unit_name, int decimals)
{
    // A stored text with a fraction, such as "40.5", is no whole integer and shows as empty.
    const std::optional<qint64> tenths = parse_integer(stored);
    if (!tenths)
        return QString();
    // Stored "400" is 40.0 μm; in "mil" that is 40/25.4 = 1.5748…, which with 2 decimals is passed
    // to fixed_text.
    const std::optional<double> shown = in_display_unit(double(*tenths) / 10, unit_name);
    return shown ? fixed_text(*shown, decimals) : QString();
}

std::optional<ConvertedLimit> convert_limit(const QString& text, std::optional<double> micrometres,
                                            const QString& from_unit, const QString& to_unit, int decimals)
{
    // The text is read only when the caller has no micrometres from an earlier conversion.
    if (!micrometres) {
        const std::optional<double> typed = parse_decimal(text);
        if (!typed)
            return std::nullopt;
        micrometres = in_micrometres(*typed, from_unit);
    }
    // This is reached after in_micrometres has refused a unit that is not a thickness unit.
    if (!micrometres)
        return std::nullopt;
    const std::optional<double> shown = in_display_unit(*micrometres, to_unit);
    if (!shown)
        return std::nullopt;
    // The micrometres are returned with the text, so the caller can pass them back for the next
    // conversion instead of the rounded text.
    return ConvertedLimit{fixed_text(*shown, decimals), *micrometres};
}

QString hardness_display_text(const QString& stored, const QString& scale, const UnitTable& units)
{
    // NaN and infinities, as an instrument can send them, are shown as stored: no number
    // to the verdict and the statistics, which read the shown text.
    const std::optional<double> value = parse_value_text(stored);
    const std::optional<const Unit*> unit = unit_at(scale, units);
    // Only a scale that is no whole integer makes this empty; a whole-integer scale missing from
    // the table still shows the value.
    if (!value || !unit)
        return QString();
    // A null unit means the scale number is not in the table; the value then gets 0 decimals.
    return fixed_text(*value, *unit ? (*unit)->decimals : 0);
}

QString scale_name(const QString& scale, const UnitTable& units)
{
    const std::optional<const Unit*> unit = unit_at(scale, units);
    // Both levels must hold: the scale parsed, and a unit found for it.
    return unit && *unit ? (*unit)->name : QString();
}

std::optional<TextPair> substrate_name(const QString& code)
{
    if (code == QLatin1String("1"))
        return IRON_SUBSTRATE;
    if (code == QLatin1String("2"))
        return NON_FERROUS_SUBSTRATE;
    return std::nullopt;
}

int decimals_for_scale_name(const QString& name, const UnitTable& units)
{
    // The table is ordered by unit number, so the first match is the lowest.
    for (const auto& [number, unit] : units) {
        if (unit.name == name)
            return unit.decimals;
    }
    return 0;
}

Verdict judge(const QString& display_text, double lower, double upper)
{
    const std::optional<double> value = parse_decimal(display_text);
    if (!value)
        return Verdict::None;
    // A value equal to either limit passes.
    return *value < lower || *value > upper ? Verdict::Fail : Verdict::Pass;
}

QString verdict_text(Verdict verdict, bool chinese)
{
    switch (verdict) {
    case Verdict::Pass:
        return PASS_TEXT.in(chinese);
    case Verdict::Fail:
        return FAIL_TEXT.in(chinese);
    case Verdict::None:
        // No verdict falls through to the empty text.
        break;
    }
    return QString();
}

QString StatisticsTexts::of(const QString& key) const
{
    if (key == QLatin1String("max"))
        return max;
    if (key == QLatin1String("min"))
        return min;
    if (key == QLatin1String("avg"))
        return avg;
    if (key == QLatin1String("stdev"))
        return stdev;
    if (key == QLatin1String("pass"))
        return pass;
    if (key == QLatin1String("ng"))
        return ng;
    if (key == QLatin1String("count"))
        return count;
    // An unknown key gives the empty text.
    return QString();
}

StatisticsTexts statistics_texts(const QList<double>& values, qsizetype passed, qsizetype failed, int decimals)
{
    // An empty list never reaches statistics(); it takes the no-values branch.
    return statistics_texts(values.isEmpty() ? std::nullopt : std::optional<Statistics>(statistics(values)), passed,
                            failed, decimals);
}

StatisticsTexts statistics_texts(const std::optional<Statistics>& figures, qsizetype passed, qsizetype failed,
                                 int decimals)
{
    StatisticsTexts texts;
    if (!figures) {
        texts.max = texts.min = texts.avg = texts.stdev = NO_STATISTIC;
        // Without figures, the counts read "0" whatever passed and failed say.
        texts.pass = texts.ng = texts.count = QStringLiteral("0");
        return texts;
    }
    texts.pass = QString::number(passed);
    texts.ng = QString::number(failed);
    // The count comes from the figures, not from passed plus failed, so rows that have a number
    // but no verdict are counted too.
    texts.count = QString::number(figures->count);
    texts.max = fixed_text(figures->maximum, decimals);
    texts.min = fixed_text(figures->minimum, decimals);
    texts.avg = fixed_text(figures->average, decimals);
    texts.stdev = fixed_text(figures->standard_deviation, decimals);
    return texts;
}

QString CapabilityTexts::of(const QString& key) const
{
    if (key == QLatin1String("range"))
        return range;
    if (key == QLatin1String("pp"))
        return pp;
    if (key == QLatin1String("ppk"))
        return ppk;
    if (key == QLatin1String("cp"))
        return cp;
    if (key == QLatin1String("cpk"))
        return cpk;
    return QString();
}

CapabilityTexts capability_texts(const std::optional<Statistics>& figures, std::optional<double> lower,
                                 std::optional<double> upper, std::optional<double> within_sigma, int decimals)
{
    // Every field starts as "----" and keeps that text when there are no figures.
    CapabilityTexts texts{NO_STATISTIC, NO_STATISTIC, NO_STATISTIC, NO_STATISTIC, NO_STATISTIC};
    if (!figures)
        return texts;
    const Capability found = capability(*figures, lower, upper, within_sigma);
    // A figure that capability() could not compute keeps "----".
    const auto shown = [](const std::optional<double>& figure, int places) {
        return figure ? fixed_text(*figure, places) : NO_STATISTIC;
    };
    texts.range = shown(found.range, decimals);
    texts.pp = shown(found.pp, CAPABILITY_DECIMALS);
    texts.ppk = shown(found.ppk, CAPABILITY_DECIMALS);
    texts.cp = shown(found.cp, CAPABILITY_DECIMALS);
    texts.cpk = shown(found.cpk, CAPABILITY_DECIMALS);
    return texts;
}

void StatisticsInputs::clear()
{
    values_.clear();
    verdicts_.clear();
    passed_ = failed_ = 0;
}

void StatisticsInputs::append(const std::optional<double>& value, Verdict verdict)
{
    values_.append(value.value_or(std::numeric_limits<double>::quiet_NaN()));
    // The row starts as None, so set_verdict has no old verdict to subtract and counts only the
    // new one.
    verdicts_.append(Verdict::None);
    set_verdict(verdicts_.size() - 1, verdict);
}

void StatisticsInputs::remove(qsizetype row)
{
    // The row's verdict is taken out of the counts before the row itself is removed.
    set_verdict(row, Verdict::None);
    values_.removeAt(row);
    verdicts_.removeAt(row);
}

void StatisticsInputs::set_verdict(qsizetype row, Verdict verdict)
{
    Verdict& old = verdicts_[row];
    // The bools count as 0 or 1. Going from Pass to Fail takes 1 from passed_ and adds 1 to
    // failed_; setting the same verdict again changes neither count.
    passed_ += (verdict == Verdict::Pass) - (old == Verdict::Pass);
    failed_ += (verdict == Verdict::Fail) - (old == Verdict::Fail);
    old = verdict;
}

Verdict StatisticsInputs::judged(qsizetype row, double lower, double upper) const
{
    const double value = values_[row];
    // A row with no number has no verdict, as judge() gives none for a shown text that is no
    // number.
    if (std::isnan(value))
        return Verdict::None;
    return value < lower || value > upper ? Verdict::Fail : Verdict::Pass;
}

StatisticsTexts StatisticsInputs::texts(int decimals) const
{
    return texts(figures(), decimals);
}

StatisticsTexts StatisticsInputs::texts(const std::optional<Statistics>& figures, int decimals) const
{
    return statistics_texts(figures, passed_, failed_, decimals);
}

std::optional<Statistics> StatisticsInputs::figures() const
{
    // statistics() leaves out what is no number itself: the rows without one go as they are.
    for (const double value : values_) {
        // The first real number is enough; the whole list, NaN rows included, goes to
        // statistics(). When every row is NaN, or there are no rows, the result is none.
        if (!std::isnan(value))
            return statistics(values_);
    }
    return std::nullopt;
}

void StatisticsInputs::shown(QList<double>& values, QList<bool>& failed) const
{
    values.clear();
    failed.clear();
    values.reserve(values_.size());
    failed.reserve(values_.size());
    for (qsizetype row = 0; row < values_.size(); ++row) {
        // A row with no number is dropped from both lists, so values and failed stay aligned index
        // by index.
        if (std::isnan(values_[row]))
            continue;
        values.append(values_[row]);
        failed.append(verdicts_[row] == Verdict::Fail);
    }
}

} // namespace orvalis

#pragma once
// What the data table shows for a stored value, how it is judged against the limits and
// how the statistics fields read: decisions without widgets, on the displayed texts.

#include "config/catalogue.h"
#include "core/page_rules.h"
#include "core/statistics.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvalis {

// A whole text read as a decimal integer: optional surrounding white space, an optional
// sign, ASCII digits only. Anything else, and a number beyond 64 bits, is not one.
std::optional<qint64> parse_integer(const QString& text);

// A coating value stored in tenths of a micrometre, shown in the display unit with its
// decimals: "μm" n/10, "mil" n/10/25.4, "mm" n/10/1000, "g/m2" (trimmed, "²" read as "2")
// n/10*7.13. Any other unit, or a stored text that is not a whole integer: empty text.
QString coating_display_text(const QString& stored, const QString& unit_name, int decimals);
// A thickness in micrometres in one of those four units, and back; none for any other unit.
std::optional<double> in_display_unit(double micrometres, const QString& unit_name);
std::optional<double> in_micrometres(double shown, const QString& unit_name);

// A limit typed for one thickness unit, in another with that unit's decimals. The
// micrometres it stood for, when known, are taken instead of the text, so a limit converted
// there and back reads as typed (40 μm -> 1.57 mil -> 40.0 μm, not 39.9). None when the text
// is not a number (an empty limit stays empty) or either unit is not a thickness unit.
struct ConvertedLimit {
    QString text;
    double micrometres = 0;
};
std::optional<ConvertedLimit> convert_limit(const QString& text, std::optional<double> micrometres,
                                            const QString& from_unit, const QString& to_unit, int decimals);

// A hardness value with the decimals of its scale (0 for a scale not in the table); empty
// when the value is not a number or the scale not a whole integer. A stored "nan", "inf"
// or "-inf" is shown as it is.
QString hardness_display_text(const QString& stored, const QString& scale, const UnitTable& units);

// The name of the scale's unit; empty when the scale is not a whole integer or unknown.
QString scale_name(const QString& scale, const UnitTable& units);

// "1" is Fe ("铁"), "2" NFe ("非铁"), compared as exact texts; anything else has no name.
std::optional<TextPair> substrate_name(const QString& code);

// The decimals of the lowest-numbered unit bearing exactly this name; 0 when none does.
int decimals_for_scale_name(const QString& name, const UnitTable& units);

// A value judged against the limits; a value equal to a limit passes, and the limits are
// not checked against each other.
enum class Verdict { None, Pass, Fail };
Verdict judge(const QString& display_text, double lower, double upper);
// "合格"/"Pass", "不合格"/"NG"; the empty text for no verdict.
QString verdict_text(Verdict verdict, bool chinese);

// The seven statistics fields as shown. With no values: "----" for the four figures and
// "0" for the three counts.
struct StatisticsTexts {
    QString max, min, avg, stdev, pass, ng, count;
    // The text for a key of statistics_keys().
    QString of(const QString& key) const;
    friend bool operator==(const StatisticsTexts&, const StatisticsTexts&) = default;
};
StatisticsTexts statistics_texts(const QList<double>& values, qsizetype passed, qsizetype failed, int decimals);
// The same from figures already computed; none: the texts of no values.
StatisticsTexts statistics_texts(const std::optional<Statistics>& figures, qsizetype passed, qsizetype failed,
                                 int decimals);

// Pp, Ppk, Cp and Cpk are shown with two decimals whatever the values' decimals.
inline constexpr int CAPABILITY_DECIMALS = 2;

// The capability fields as shown: the range with the values' decimals, Pp, Ppk, Cp and Cpk
// with CAPABILITY_DECIMALS; "----" for a figure that cannot be computed (see capability()).
// `within_sigma` is the spread within subgroups that Cp and Cpk are computed from (for the
// page: within_sigma_moving_range of the values in table order).
struct CapabilityTexts {
    QString range, pp, ppk, cp, cpk;
    // The text for a key of capability_keys().
    QString of(const QString& key) const;
    friend bool operator==(const CapabilityTexts&, const CapabilityTexts&) = default;
};
CapabilityTexts capability_texts(const std::optional<Statistics>& figures, std::optional<double> lower,
                                 std::optional<double> upper, std::optional<double> within_sigma, int decimals);

// What the statistics are computed from, one entry per data row in row order: the shown
// value read as a number (when it is one) and the verdict. Reading tens of thousands of cell
// texts back for every new value costs far more than the figures do; a row appended or
// removed changes one entry here instead.
class StatisticsInputs {
public:
    void clear();
    qsizetype size() const { return values_.size(); }
    void append(const std::optional<double>& value, Verdict verdict);
    void remove(qsizetype row);
    void set_verdict(qsizetype row, Verdict verdict);
    Verdict verdict(qsizetype row) const { return verdicts_[row]; }
    // The row's number; NaN when its shown text is none.
    double value(qsizetype row) const { return values_[row]; }
    // Every row's number in row order, NaN where the shown text is none: what the functions
    // that leave out non-finite values (statistics(), the moving range) take without a copy.
    const QList<double>& values() const { return values_; }
    // The row's value judged as judge() judges its shown text.
    Verdict judged(qsizetype row, double lower, double upper) const;
    StatisticsTexts texts(int decimals) const;
    // The figures of the rows' numbers (none without any), and the texts from figures
    // computed so already.
    std::optional<Statistics> figures() const;
    StatisticsTexts texts(const std::optional<Statistics>& figures, int decimals) const;
    // The rows' numbers in order, rows without one left out, each with whether it is NG.
    void shown(QList<double>& values, QList<bool>& failed) const;

private:
    QList<double> values_; // NaN where the shown text is no number
    QList<Verdict> verdicts_;
    qsizetype passed_ = 0;
    qsizetype failed_ = 0;
};

} // namespace orvalis

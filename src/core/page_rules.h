#pragma once
// Decisions of the measurement page that need no widget: the texts of its tables, the
// display unit, limit parsing and language switches of cell texts.

#include "config/catalogue.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvalis {

// One text in both languages.
struct TextPair {
    QString chinese;
    QString english;
    QString in(bool chinese_now) const { return chinese_now ? chinese : english; }
    friend bool operator==(const TextPair&, const TextPair&) = default;
};

// The limit edits admit a non-negative decimal number without a leading zero; \d is
// ASCII only because the expression is compiled without Unicode properties.
inline const QString LIMIT_PATTERN = QStringLiteral("^(0|[1-9]\\d*)(\\.\\d+)?$");

// An identified instrument that no catalogue entry serves: the window and the page say so
// in the same words.
inline const TextPair INSTRUMENT_MISMATCH{QStringLiteral("仪器与当前软件不匹配！"),
                                          QStringLiteral("The instrument does not match the current software!")};
// The substrate names: code "1" is iron, "2" non-ferrous.
inline const TextPair IRON_SUBSTRATE{QStringLiteral("铁"), QStringLiteral("Fe")};
inline const TextPair NON_FERROUS_SUBSTRATE{QStringLiteral("非铁"), QStringLiteral("NFe")};

// The model the lookup found, by its kind, as the reports name it: the catalogue names no
// models, only their numbers.
inline const TextPair MODEL_COATING{QStringLiteral("涂层测厚仪"), QStringLiteral("Coating thickness gauge")};
inline const TextPair MODEL_HARDNESS{QStringLiteral("硬度计"), QStringLiteral("Hardness tester")};

// Where a value left out of acceptance has its verdict: in the table, the copy and the exports.
inline const TextPair EXCLUDED_TEXT{QStringLiteral("已排除"), QStringLiteral("Excluded")};

// What a statistics value field shows while there is nothing to summarise.
inline const QString NO_STATISTIC = QStringLiteral("----");

// Keys of the statistics fields, in the order they are shown.
struct StatisticsKey {
    QString key; // max, min, avg, stdev, pass, ng, count
    TextPair caption;
};
const QList<StatisticsKey>& statistics_keys();
// Keys of the capability fields shown beside them: range, pp, ppk, cp, cpk. Their fields are named
// like the statistics fields (statistics_caption_name, statistics_value_name).
const QList<StatisticsKey>& capability_keys();
// A failure's own text as the line under a message: "原因：…" / "Cause: …".
TextPair cause_text(const QString& cause);

// What a figure is computed from, where that is not plain: the deviation field shows the
// population σ (divided by n), Pp and Ppk use the overall sample s (divided by n-1), Cp and Cpk
// the within spread MR̄/1.128. The report says the same.
std::optional<TextPair> statistics_basis(const QString& key);

// Object names of a statistics caption or value field, e.g. lineEdit_avgValue2.
QString statistics_caption_name(const QString& key, Workflow workflow);
QString statistics_value_name(const QString& key, Workflow workflow);

// Headers of the group table (workflow 1) or the sample table (any other workflow).
QList<TextPair> named_set_headers(Workflow workflow);

// The unit that the first unit number selects, when the unit table holds it.
std::optional<Unit> display_unit(const QList<std::uint16_t>& unit_numbers, const UnitTable& units);

// Headers of the data table: coating (workflow 1) with the unit name in parentheses when
// it has one, hardness (workflow 2), none for any other workflow.
QList<TextPair> data_headers(Workflow workflow, const QString& unit_name);

// The firmware number in hundredths as a version with two decimals: 123 -> "1.23", 5 -> "0.05".
QString firmware_text(std::uint16_t firmware);

// A whole text read as a decimal number: optional surrounding white space and sign, digits
// with an optional point and fraction ("12." and ".5" included), an optional exponent.
// Anything else, the empty text and infinities or NaN included, is not a number.
std::optional<double> parse_decimal(const QString& text);

// A limit edit's value: its text as a decimal number, or 0.0 when it is not one.
double limit_value(const QString& text);


} // namespace orvalis

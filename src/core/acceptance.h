#pragma once
// Acceptance of a coat by an inspection plan's rule: how many readings an area needs, and
// whether the readings taken so far pass, fail (naming each failed condition and by how much)
// or are still too few. Pure: no widget, no file. Thicknesses are in micrometres.

#include <QList>
#include <QString>

#include <optional>

namespace orvalis {

enum class AcceptanceRule {
    None,     // the named set's own limits decide, reading by reading
    Iso19840, // mean >= NDFT, all >= 80 %, at most 20 % in [80 %, 100 %), all <= maximum
    Imo9010,  // >= 90 % of readings >= NDFT, none < 90 % of NDFT
    SspcPa2,  // spot means within [low % of minimum, high % of maximum], area means within [minimum, maximum]
    Custom,   // >= X % of readings >= NDFT, none < Y % of NDFT
};

struct AcceptancePlan {
    AcceptanceRule rule = AcceptanceRule::None;
    double ndft = 0;                  // nominal dry film thickness (ISO 19840, IMO, custom)
    std::optional<double> maximum;    // ISO 19840 (optional) and SSPC-PA 2
    double minimum = 0;               // SSPC-PA 2
    double area = 0;                  // m²
    std::optional<int> typed_count;   // the count the inspector types for areas under 1 m² (ISO 19840)
    double roughness_correction = 0;  // ISO 19840: subtracted from each reading for the evaluation only
    int spot_readings = 3;            // SSPC-PA 2: readings per spot (at least 3)
    int spots_per_area = 5;           // SSPC-PA 2
    double spot_low_percent = 80;     // SSPC-PA 2 restriction level 3; other levels typed
    double spot_high_percent = 120;
    double at_least_percent = 90;     // custom X
    double none_below_percent = 90;   // custom Y
    bool operator==(const AcceptancePlan&) const = default;
};

// The readings the plan needs for its area; none when it cannot say (ISO 19840 under 1 m²
// without a typed count, a rule without counts).
std::optional<int> required_readings(const AcceptancePlan& plan);
// SSPC-PA 2: the areas to measure for the plan's area.
int sspc_areas(double area);

// One failed condition: which, the value found and the bound it broke, in micrometres or
// percent as the condition states.
struct FailedCondition {
    enum class Kind {
        MeanBelowNominal,    // ISO 19840
        ReadingBelowFloor,   // ISO 19840 (80 %), IMO (90 %), custom (Y %)
        TooManyInBand,       // ISO 19840: share of readings in [80 %, 100 %) above 20 %
        ReadingAboveMaximum, // ISO 19840
        TooFewAtNominal,     // IMO (90 %), custom (X %)
        SpotOutside,         // SSPC-PA 2
        AreaOutside,         // SSPC-PA 2
    };
    Kind kind;
    double found = 0;
    double bound = 0;
    int index = -1; // the reading, spot or area concerned; -1 for a figure of the whole set
    bool operator==(const FailedCondition&) const = default;
};

struct AcceptanceResult {
    enum class Verdict { Incomplete, Pass, Fail };
    Verdict verdict = Verdict::Incomplete;
    int taken = 0;
    std::optional<int> required;
    // Every condition broken by the readings so far (a failure is final only once complete,
    // but an inspector sees it at once).
    QList<FailedCondition> failed;
    // SSPC-PA 2: the spot means and the area means of the complete spots and areas.
    QList<double> spot_means;
    QList<double> area_means;
    // The figures the conditions look at, over the readings as evaluated (the roughness
    // correction taken off); none before the first reading.
    std::optional<double> mean;
    std::optional<double> lowest;
    std::optional<double> highest;
    double in_band_percent = 0;    // ISO 19840: share in [80 %, 100 %) of NDFT
    double at_nominal_percent = 0; // share at or above NDFT
};

// Evaluates the plan over the readings, in the order taken. Incremental: `append` costs the
// same at the 65,535th reading as at the first; `set_readings` starts over.
class AcceptanceEvaluator {
public:
    explicit AcceptanceEvaluator(AcceptancePlan plan = {});
    const AcceptancePlan& plan() const { return plan_; }
    void set_readings(const QList<double>& readings);
    void append(double reading);
    AcceptanceResult result() const;

private:
    double evaluated(double reading) const;
    AcceptancePlan plan_;
    int count_ = 0;
    double sum_ = 0;
    int below_floor_ = 0;       // below the rule's floor (80 %, 90 % or Y % of NDFT)
    int in_band_ = 0;           // ISO 19840: in [80 %, 100 %) of NDFT
    int at_nominal_ = 0;        // at or above NDFT
    int above_maximum_ = 0;
    double lowest_ = 0;
    double highest_ = 0;
    int lowest_index_ = -1;
    int highest_index_ = -1;
    // SSPC-PA 2.
    double spot_sum_ = 0;
    int spot_count_ = 0;
    QList<double> spot_means_;
    QList<double> area_means_;
    QList<FailedCondition> sspc_failed_; // in the order the spots and areas were completed
};

} // namespace orvalis

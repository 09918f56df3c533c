// The cost of the acceptance verdict after each new reading, at the largest named set one
// table holds: every rule, 65,535 readings, the evaluation kept up to date one reading at a
// time and its result asked for after each, as the page does for a live value.

#include "core/acceptance.h"

#include <QElapsedTimer>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

using namespace orvalis;

namespace {

constexpr int READINGS = 65535;

void run(const char* name, const AcceptancePlan& plan)
{
    QRandomGenerator random(17);
    AcceptanceEvaluator evaluator(plan);
    QList<double> costs;
    costs.reserve(READINGS);
    QElapsedTimer timer;
    int failed = 0;
    for (int k = 0; k < READINGS; ++k) {
        const double reading = 90 + random.bounded(80);
        timer.start();
        evaluator.append(reading);
        const AcceptanceResult result = evaluator.result();
        costs.append(double(timer.nsecsElapsed()) / 1e6);
        failed = int(result.failed.size());
    }
    std::sort(costs.begin(), costs.end());
    std::printf("%-10s one reading at up to %d: median %.4f ms, max %.3f ms (goal <= 5 ms); %d conditions failed "
                "at the end\n",
                name, READINGS, costs[costs.size() / 2], costs.last(), failed);
    timer.start();
    AcceptanceEvaluator fresh(plan);
    QList<double> all(READINGS, 120.0);
    fresh.set_readings(all);
    std::printf("%-10s all %d readings evaluated afresh: %.1f ms\n", name, READINGS,
                double(timer.nsecsElapsed()) / 1e6);
}

} // namespace

int main()
{
    AcceptancePlan iso;
    iso.rule = AcceptanceRule::Iso19840;
    iso.ndft = 120;
    iso.maximum = 160;
    iso.area = 500;
    run("ISO 19840", iso);
    AcceptancePlan imo;
    imo.rule = AcceptanceRule::Imo9010;
    imo.ndft = 110;
    imo.area = 500;
    run("IMO 90/10", imo);
    AcceptancePlan sspc;
    sspc.rule = AcceptanceRule::SspcPa2;
    sspc.minimum = 100;
    sspc.maximum = 150;
    sspc.area = 500;
    run("SSPC-PA 2", sspc);
    AcceptancePlan custom;
    custom.rule = AcceptanceRule::Custom;
    custom.ndft = 110;
    custom.typed_count = 70000;
    custom.at_least_percent = 85;
    custom.none_below_percent = 75;
    run("custom X/Y", custom);
    return 0;
}

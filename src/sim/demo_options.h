#pragma once
// The demonstration program's command line: what instrument it pretends to be, over which
// link, and where it keeps its databases. Plain parsing, no application object needed, so
// `--help` works without a display.

#include "sim/instrument_model.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace orvalis {

enum class DemoLink { Usb, Serial };

struct DemoOptions {
    SimWorkflow workflow = SimWorkflow::Coating;
    DemoLink link = DemoLink::Usb;
    int groups = 3;  // stored groups or samples
    int records = 5; // records stored for each of them
    // Absent: one per workflow, so a kept data folder never mixes the two database schemas.
    std::optional<std::uint32_t> serial_number;
    std::uint16_t firmware = 131; // hundredths: 1.31
    bool unsupported = false;     // an identity no catalogue entry matches
    bool paced = false;           // real link rates
    QString data_dir;             // empty: a temporary folder removed at exit
    QString screenshot;           // empty: none; else the base name of the pictures
    QString plan_tour;            // empty: none; else the base name of the tour's pictures and reports
    // Empty: no central database, whatever the program's settings say (a demonstration's
    // values never reach a real one unasked); else the URL of the one to mirror to.
    QString central_db;
};

// Limits of the stored memory: a coating record holds its group number in one byte, and
// instruments keep a few hundred thousand readings at most.
inline constexpr int MAX_DEMO_GROUPS = 255;
inline constexpr int MAX_DEMO_RECORDS = 900;

class DemoOptionsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DemoCommand {
    DemoOptions options;
    bool help = false;
};

// `arguments` as the process got them, program name first. Throws DemoOptionsError with a
// text for the operator on an unknown option, a missing or malformed value.
DemoCommand parse_demo_command(const QStringList& arguments);
// What `--help` prints.
QString demo_help_text();

// "1.31" or "131" (hundredths) → 131.
std::uint16_t parse_firmware(const QString& text);

} // namespace orvalis

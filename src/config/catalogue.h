#pragma once
// Which instruments the program serves and how their values are shown: the meter-number
// and unit catalogues, read once at start-up and never changed afterwards.

#include "config/workflow.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvalis {

struct DeviceModel {
    qint64 meter_number = 0;
    Workflow ui_index = Workflow::None;
    int minimum_version = 0; // firmware in hundredths; lower is refused, equal accepted
    bool operator==(const DeviceModel&) const = default;
};

struct FunctionProfile {
    Workflow ui_index = Workflow::None;
    int minimum_version = 0;
};

struct Unit {
    qint64 number = 0;
    QString name;
    int decimals = 0;
    bool operator==(const Unit&) const = default;
};

using DeviceTable = std::map<qint64, DeviceModel>;
using UnitTable = std::map<qint64, Unit>;

inline constexpr int SOFTWARE_CATEGORY = 5;
const std::map<int, FunctionProfile>& FUNCTION_PROFILES();

// A catalogue file that exists but breaks the format; the whole file is refused.
class CatalogueError : public std::runtime_error {
public:
    CatalogueError(const QString& file, int line, const QString& problem);
    QString file;
    int line; // 1-based; 0 when the problem is not tied to one line
    QString problem;
};

// The external `meterno` in the program directory when it is a regular file, else the packaged one.
QString devices_file();
QString units_file();

// Missing or unreadable file: empty table. Malformed file: CatalogueError.
DeviceTable load_devices();
UnitTable load_units();
DeviceTable parse_devices(const QByteArray& content, const QString& file_name);
UnitTable parse_units(const QByteArray& content, const QString& file_name);

std::optional<DeviceModel> model_from_function_code(qint64 meter_number, std::optional<int> function_code,
                                                    std::optional<int> software_category);
// The one model lookup: the device table first, then the function code.
std::optional<DeviceModel> find_model(const DeviceTable& devices, qint64 meter_number,
                                      std::optional<int> function_code, std::optional<int> software_category);

// Both tables as start-up loads them: a refused file gives an empty table and a problem
// text for the operator ("<file>, line N: <problem>").
struct Catalogue {
    DeviceTable devices;
    UnitTable units;
    QStringList problems;
};
Catalogue load_catalogue();

// The tables of this run, installed once by start-up (tests install their own).
const DeviceTable& DEVICES();
const UnitTable& UNITS();
void install_catalogue(const Catalogue& catalogue);

} // namespace orvalis

/*
 * Reads the meter-number and unit catalogue files into maps keyed by number and keeps the tables
 * installed for this run. Each file passes through read_file, which refuses an oversize file, then
 * read_sections, which turns parse_ini's format errors into a CatalogueError naming the file and
 * line, and then per-section key checks. load_catalogue loads the two tables separately, so a
 * refused file empties only its own table and adds its message to `problems`. find_model looks in
 * the device table first and falls back on fixed function-code profiles.
 */
#include "config/catalogue.h"

#include "config/decimals.h"
#include "config/ini_reader.h"
#include "config/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvalis {

namespace {

struct Tables {
    DeviceTable devices;
    UnitTable units;
};

Tables& installed()
{
    // Created on first use and empty until install_catalogue copies a catalogue into it.
    static Tables tables;
    return tables;
}

qint64 integer_key(const IniSection& section, const QString& key, const QString& file)
{
    const auto found = section.keys.find(key);
    if (found == section.keys.end())
        throw CatalogueError(file, section.line, QStringLiteral("section [%1] lacks the key %2").arg(section.name, key));
    const QString text = found->second.trimmed();
    // Decimal only, with an optional sign: no hex, no spaces inside, no digits of other scripts.
    bool digits = !text.isEmpty();
    for (qsizetype i = 0; i < text.size() && digits; ++i) {
        const QChar c = text[i];
        // A sign counts only in front and only when digits follow. Example: "+12" and "-7" pass;
        // "+" alone, "0x1F" and "1 2" fail.
        const bool sign = i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')) && text.size() > 1;
        digits = sign || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }
    bool ok = false;
    // toLongLong runs only on all-digit text, and it still reports failure when the value exceeds
    // qint64, so both cases reach the same error.
    const qint64 value = digits ? text.toLongLong(&ok) : 0;
    if (!ok)
        throw CatalogueError(file, section.line,
                             QStringLiteral("%1 in section [%2] is not an integer: \"%3\"").arg(key, section.name, text));
    return value;
}

int small_integer_key(const IniSection& section, const QString& key, const QString& file)
{
    const qint64 value = integer_key(section, key, file);
    // MeterNo may use the whole qint64 range; keys that are stored as int are refused outside
    // int's range rather than being cut down.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw CatalogueError(file, section.line, QStringLiteral("%1 in section [%2] is out of range").arg(key, section.name));
    return int(value);
}

QString too_large()
{
    return QStringLiteral("the file is larger than %1 bytes").arg(MAX_CATALOGUE_BYTES);
}

std::vector<IniSection> read_sections(const QByteArray& content, const QString& file)
{
    // Checked here as well because parse_devices and parse_units can be given content that did not
    // come through read_file.
    if (content.size() > MAX_CATALOGUE_BYTES)
        throw CatalogueError(file, 0, too_large());
    try {
        return parse_ini(content);
    } catch (const IniFormatError& e) {
        throw CatalogueError(file, e.line, e.problem);
    }
}

// A missing or unreadable file is an empty catalogue, not an error. A huge one is refused
// before it is read: start-up would otherwise hang over it.
std::optional<QByteArray> read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Decided from the file size before anything is read.
    if (f.size() > MAX_CATALOGUE_BYTES)
        throw CatalogueError(QDir::toNativeSeparators(path), 0, too_large());
    // One byte more than allowed is enough to tell a file that grew meanwhile.
    return f.read(MAX_CATALOGUE_BYTES + 1);
}

} // namespace

CatalogueError::CatalogueError(const QString& file, int line, const QString& problem)
    // One multi-argument arg: a path holding "%2" must not be filled in by the next one.
    : std::runtime_error((line > 0 ? QStringLiteral("%1, line %2: %3").arg(file, QString::number(line), problem)
                                   : QStringLiteral("%1: %2").arg(file, problem))
                             .toStdString()),
      file(file), line(line), problem(problem)
{
}

const std::map<int, FunctionProfile>& FUNCTION_PROFILES()
{
    // For instruments missing from the device table: function code 0 serves the coating page and 1
    // the hardness page, each with minimum version 0.
    static const std::map<int, FunctionProfile> profiles{
        {0, FunctionProfile{Workflow::Coating, 0}},
        {1, FunctionProfile{Workflow::Hardness, 0}},
    };
    return profiles;
}

QString devices_file()
{
    // An external meterno overrides the packaged one; units have no such override.
    const QString external = QDir(app_dir()).filePath(QStringLiteral("meterno"));
    if (QFileInfo(external).isFile())
        return external;
    return resource_path(QStringLiteral("config/meterno"));
}

QString units_file()
{
    return resource_path(QStringLiteral("config/unitno"));
}

DeviceTable parse_devices(const QByteArray& content, const QString& file_name)
{
    DeviceTable table;
    for (const IniSection& section : read_sections(content, file_name)) {
        DeviceModel model;
        model.meter_number = integer_key(section, QStringLiteral("MeterNo"), file_name);
        model.ui_index = static_cast<Workflow>(small_integer_key(section, QStringLiteral("UIIndex"), file_name));
        model.minimum_version = small_integer_key(section, QStringLiteral("Version"), file_name);
        table[model.meter_number] = model; // a later section with the same number wins
    }
    return table;
}

UnitTable parse_units(const QByteArray& content, const QString& file_name)
{
    UnitTable table;
    for (const IniSection& section : read_sections(content, file_name)) {
        Unit unit;
        unit.number = integer_key(section, QStringLiteral("UnitNo"), file_name);
        // UnitName is optional; when it is absent the name is empty.
        const auto name = section.keys.find(QStringLiteral("UnitName"));
        unit.name = name == section.keys.end() ? QString() : name->second;
        unit.decimals = small_integer_key(section, QStringLiteral("DecimalNumber"), file_name);
        // One unit with out-of-range decimals refuses the whole file, not just that section.
        if (unit.decimals < 0 || unit.decimals > MAX_DECIMALS)
            throw CatalogueError(file_name, section.line,
                                 QStringLiteral("DecimalNumber in section [%1] must be 0 to %2: %3")
                                     .arg(section.name, QString::number(MAX_DECIMALS), QString::number(unit.decimals)));
        table[unit.number] = unit;
    }
    return table;
}

DeviceTable load_devices()
{
    const QString path = devices_file();
    const auto content = read_file(path);
    // Native separators make the messages show the path the way the platform writes it.
    return content ? parse_devices(*content, QDir::toNativeSeparators(path)) : DeviceTable{};
}

UnitTable load_units()
{
    const QString path = units_file();
    const auto content = read_file(path);
    return content ? parse_units(*content, QDir::toNativeSeparators(path)) : UnitTable{};
}

std::optional<DeviceModel> model_from_function_code(qint64 meter_number, std::optional<int> function_code,
                                                    std::optional<int> software_category)
{
    // All three facts are needed. Example: category 5 and function code 1 give a Hardness model
    // with the given meter number; without a category, nothing.
    if (!software_category || *software_category != SOFTWARE_CATEGORY || !function_code)
        return std::nullopt;
    const auto profile = FUNCTION_PROFILES().find(*function_code);
    if (profile == FUNCTION_PROFILES().end())
        return std::nullopt;
    return DeviceModel{meter_number, profile->second.ui_index, profile->second.minimum_version};
}

std::optional<DeviceModel> find_model(const DeviceTable& devices, qint64 meter_number,
                                      std::optional<int> function_code, std::optional<int> software_category)
{
    const auto known = devices.find(meter_number);
    if (known != devices.end())
        return known->second;
    return model_from_function_code(meter_number, function_code, software_category);
}

Catalogue load_catalogue()
{
    Catalogue catalogue;
    try {
        // A separate try for each file, so a broken device file still leaves the unit table
        // loaded, and the other way round.
        catalogue.devices = load_devices();
    } catch (const CatalogueError& e) {
        catalogue.problems << QString::fromStdString(e.what());
    }
    try {
        catalogue.units = load_units();
    } catch (const CatalogueError& e) {
        catalogue.problems << QString::fromStdString(e.what());
    }
    return catalogue;
}

const DeviceTable& DEVICES()
{
    return installed().devices;
}

const UnitTable& UNITS()
{
    return installed().units;
}

void install_catalogue(const Catalogue& catalogue)
{
    // The tables are copied in; references from DEVICES() and UNITS() stay valid but see the new
    // contents.
    installed().devices = catalogue.devices;
    installed().units = catalogue.units;
}

} // namespace orvalis

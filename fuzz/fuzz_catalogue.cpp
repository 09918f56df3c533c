// The catalogue reader on arbitrary file contents: a file is read into a table or refused
// with a CatalogueError that names the file and a line inside it; nothing else escapes.
//
// Input: one byte (bit 0: the unit catalogue, else the meter catalogue), then the file.

#include "config/catalogue.h"
#include "fuzz_input.h"

using namespace orvalis;
using orvalis::fuzz::Input;

namespace {

// The reader is quadratic in the number of sections and has no size limit yet (a fix is on
// its way); files beyond this would only slow the run down.
constexpr std::size_t MAX_FILE = 64 * 1024;

template <typename Table>
void check_keys(const Table& table)
{
    for (const auto& [key, entry] : table) {
        if constexpr (std::is_same_v<Table, DeviceTable>)
            FUZZ_CHECK(entry.meter_number == key);
        else
            FUZZ_CHECK(entry.number == key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > MAX_FILE)
        return 0;
    Input in(data, size);
    const bool units = in.u8() & 1;
    const QByteArray content = in.rest();
    const QString name = QStringLiteral("C:/Orvalis/config/%1").arg(units ? "unitno" : "meterno");
    try {
        if (units)
            check_keys(parse_units(content, name));
        else
            check_keys(parse_devices(content, name));
    } catch (const CatalogueError& e) {
        // Line numbers count from 1; a file without a final newline has as many lines
        // as newlines plus one.
        FUZZ_CHECK(e.file == name);
        FUZZ_CHECK(e.line >= 0 && e.line <= content.count('\n') + 1);
        FUZZ_CHECK(!e.problem.isEmpty());
    }
    return 0;
}

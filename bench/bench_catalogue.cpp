// Reading a catalogue file at the size limit (1 MB) that holds a section every few bytes, the
// worst shape for the reader: each section name is looked up among the earlier ones.

#include "config/catalogue.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace orvalis;

int main()
{
    QByteArray content;
    int sections = 0;
    while (content.size() < MAX_CATALOGUE_BYTES - 64) {
        content += "[" + QByteArray::number(sections) + "]\nUnitNo = " + QByteArray::number(sections)
                   + "\nDecimalNumber = 1\n";
        ++sections;
    }
    for (int run = 1; run <= 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const UnitTable table = parse_units(content, QStringLiteral("unitno"));
        std::printf("run %d: %d sections, %lld bytes, %zu units in %.3f s\n", run, sections,
                    static_cast<long long>(content.size()), table.size(), timer.nsecsElapsed() / 1e9);
    }
    return 0;
}

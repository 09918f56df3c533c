#pragma once
// What the benchmarks print beside their times: memory figures of the process and CPU time.

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <ctime>

namespace orvalis::bench {

// A field of /proc/self/status ("VmHWM:" the peak resident memory, "VmRSS:" the current);
// "unknown" where there is no such file.
inline QString process_status(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("unknown");
    QTextStream in(&status);
    const QLatin1String wanted(field);
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed();
    }
    return QStringLiteral("unknown");
}

inline QString peak_rss()
{
    return process_status("VmHWM:");
}

// The machine is shared: CPU time beside wall time tells waiting apart from work.
class Stopwatch {
public:
    void start()
    {
        wall_.start();
        cpu_ = std::clock();
    }
    long long wall_ms() const { return static_cast<long long>(wall_.elapsed()); }
    long long cpu_ms() const { return static_cast<long long>((std::clock() - cpu_) * 1000 / CLOCKS_PER_SEC); }

private:
    QElapsedTimer wall_;
    std::clock_t cpu_ = 0;
};

} // namespace orvalis::bench

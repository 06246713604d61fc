/*
 * Reads processor clocks through one shared conversion, runs pending events until a pass handles
 * none or the limit is reached, and picks medians by sorting.
 */
#include "bench_support.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <ctime>

namespace tolvane::bench {

namespace {

double clock_ms(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace

double thread_cpu_ms()
{
    return clock_ms(CLOCK_THREAD_CPUTIME_ID);
}

double process_cpu_ms()
{
    return clock_ms(CLOCK_PROCESS_CPUTIME_ID);
}

void settle(int limit_ms)
{
    QElapsedTimer timer;
    timer.start();
    // The limit is tested between passes only, so one long handler can outlast it.
    while (timer.elapsed() < limit_ms) {
        QCoreApplication::sendPostedEvents();
        if (!QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents))
            break;
    }
}

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Four values give index 2, the upper of the middle pair.
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace tolvane::bench

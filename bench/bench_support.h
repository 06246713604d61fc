#pragma once
// What the GUI benches share: processor clocks, letting the event loop settle, medians.

#include <vector>

namespace tolvane::bench {

// Processor time of the calling thread, or of the whole process, in milliseconds: on a machine
// shared with other work, wall times swing widely while these stay put.
double thread_cpu_ms();
double process_cpu_ms();

// Lets queued work (batched layout, deferred repaints) finish, for at most `limit_ms`.
void settle(int limit_ms);

double median_of(std::vector<double> values);

} // namespace tolvane::bench

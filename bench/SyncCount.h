#pragma once
// Counts the calls of fsync and fdatasync that this process makes (the database engine's
// included), for the benchmarks that measure how often a command forces data to the disk.

namespace kv::bench {

// Calls of fsync and fdatasync since the process started, of every thread.
long long syncCalls();

}  // namespace kv::bench

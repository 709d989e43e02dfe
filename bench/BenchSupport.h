#pragma once
// What several benchmarks share: the processes they start and the rows they make up.

#include "platform/Db.h"

#include <QProcess>

#include <ctime>

namespace kv::bench {

// Nanoseconds of the monotonic clock, which a probe process and the benchmark read alike.
inline long long monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Makes a process ready to start under the offscreen platform, its errors passed through.
void prepareOffscreen(QProcess &process);

// Inserts `rows` free rows of the organisation in form 670, form of study 1: entries 1000,
// 1001, ... spread over the dictionary sections 6 to 54 in turn, with made-up values in
// every value column.
void insertNumberedFreeRows(db::Connection &conn, long long org, int rows);

}  // namespace kv::bench

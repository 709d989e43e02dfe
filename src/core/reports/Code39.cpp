/*
 * Passes the text unchanged to onDemand<Failure>() for its Code 39 bars.
 */
#include "reports/Code39.h"

#include "platform/OnDemand.h"

namespace kv::reports {

BarcodeBars code39Bars(const QString &text)
{
    return onDemand<Failure>().code39Bars(text);
}

}  // namespace kv::reports

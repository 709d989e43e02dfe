// The on-demand library's one exported function (platform/OnDemand.h).

#include "ondemand/Functions.h"

namespace {

using namespace kv::ondemand;

// Filled by position, so this order must match the fields of kv::OnDemandFunctions, with the
// version first.
const kv::OnDemandFunctions functions{kv::OnDemandFunctionsVersion,
                                      postForm,
                                      proxiesFor,
                                      openEntry,
                                      closeEntry,
                                      entryName,
                                      entrySize,
                                      readEntry,
                                      readWholeEntry,
                                      entryNames,
                                      packDeflated,
                                      code39Bars};

}  // namespace

// C linkage and default visibility keep the name unmangled and exported. The table is a static, so
// the pointer stays valid while the library is loaded and nothing is to be freed.
extern "C" __attribute__((visibility("default"))) const kv::OnDemandFunctions *kvOnDemandFunctions()
{
    return &functions;
}

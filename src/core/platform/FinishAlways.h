#pragma once
// A step that ends a piece of work whether the work succeeds or fails: a commit that keeps
// what was done up to an error, or a flush of what was held back.

#include <utility>

namespace kv {

// Runs `work`, then `finish`. When `work` throws, `finish` still runs and the error of
// `work` is the one that goes on (an error of `finish` then is dropped); otherwise an error
// of `finish` goes on.
template <typename Work, typename Finish>
void finishAlways(Work &&work, Finish &&finish)
{
    try {
        std::forward<Work>(work)();
    } catch (...) {
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    finish();
}

}  // namespace kv

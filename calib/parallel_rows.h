#pragma once
// Splits row-wise work of the photo stitcher over the machine's cores.
#include <functional>

namespace kv {

// Runs work(begin, end) over [0, count) in contiguous ranges, shared out among one
// thread per core (the calling thread among them), and returns when all are done.
// Range boundaries are multiples of `align` (2 keeps the 2 x 2 chroma blocks whole).
// When no thread can be started the calling thread does all the work.
void ForEachRowRange(int count, int align, const std::function<void(int begin, int end)>& work);

}  // namespace kv

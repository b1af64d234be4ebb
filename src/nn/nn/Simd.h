#pragma once

// Which vector width the convolution kernels use. Both widths perform exactly the same scalar
// operations per output cell, so results never depend on the choice; AVX2 is used when the
// processor has it. Tests switch it off to exercise the baseline (SSE) kernels as well.
namespace simd {

bool UseAvx2();
// Allows AVX2 when the processor has it (the default), or forbids it. Set before a network runs,
// never while one does.
void AllowAvx2(bool allowed);

}  // namespace simd

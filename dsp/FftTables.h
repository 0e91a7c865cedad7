#pragma once

// The transform's shared twiddle table, for the core's own real-data transforms.
// cos(2 pi k / 2^log2n) for k = 0..2^log2n / 4, each value from its own angle; built on first
// request and kept for the life of the process (thread-safe). Null when 2 <= log2n <= 30 does not
// hold or memory runs out.
const double* FftQuarterWave(int log2n);

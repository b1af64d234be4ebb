#pragma once

#include <vector>

// Peak picker for magnitude spectra, shared by the analysis and the time-stretching playback.
// Scans from bin 0: bin i is a peak when it is strictly greater than every other bin of the
// 5-bin window starting 2 bins before it (starting at bin 0 for bins 0 and 1, cut short at the
// end); after a peak the scan resumes past that window, so no second peak lies inside it.
// Appends the peak bin indices, ascending, to `peaks`.
void DftPeaks(const std::vector<double>& magnitudes, std::vector<int>* peaks);

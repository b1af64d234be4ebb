#pragma once

#include <vector>

#include "core/Peak.h"

// Appends the peaks of a row (see ScanPeaks in PeakScan.h for the exact rules): left_ is the
// left valley, top_ the top (last index of a plateau), right_ the right valley, value_ -1.0.
void FindPeaks(const std::vector<float>& row, std::vector<Peak>* peaks);
void FindPeaks(const std::vector<double>& row, std::vector<Peak>* peaks);

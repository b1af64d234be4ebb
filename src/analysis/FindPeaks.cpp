/*
 * Gives callers float and double entry points without including the scan's header.
 */
#include "FindPeaks.h"

#include "PeakScan.h"

void FindPeaks(const std::vector<float>& row, std::vector<Peak>* peaks) {
  ScanPeaks(row, peaks);
}

void FindPeaks(const std::vector<double>& row, std::vector<Peak>* peaks) {
  ScanPeaks(row, peaks);
}

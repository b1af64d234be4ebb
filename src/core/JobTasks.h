#pragma once

#include <QMetaType>

// The phases of a job, as reported with progress.
namespace JobTasks {
enum Tasks {
  kLoadAudio = 0,         // decoding the audio
  kPreprocess = 1,        // beat and downbeat detection
  kPreview = 2,           // preview spectrogram and Q-map
  kLeftChannel = 3,       // main spectrogram
  kRightChannel = 4,      // reported by no phase
  kFindNotes = 5,         // note network
  kSaveFile = 6,          // building and saving the sheet music
  kCombinedChannels = 7,  // display recalculation of the main spectrogram
};
}  // namespace JobTasks

Q_DECLARE_METATYPE(JobTasks::Tasks)

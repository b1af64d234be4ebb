#pragma once

#include <QMetaType>
#include <QString>
#include <map>

// Every user-facing text that is not part of a form. Code passes a code; the text is looked up
// only where it is shown (message box or standard output). Built once, then read-only.
class Messages {
 public:
  enum Language { kEnglish = 0 };

  enum Message {
    kChangeAllNotesWarning = 3,
    kInvalidFormat = 4,
    kFileFromNewerVersion = 5,
    kFileFromOlderVersion = 6,
    kAudioPermissionDenied = 7,
    kAudioLoadError = 8,
    kFileNotAccessible = 9,
    kAudioFormatNotSupported = 10,
    kAudioFileNotFound = 11,
    kAudioLibrariesMissingWindows = 12,
    kAudioLibrariesMissingLinux = 13,
    kAudioTooShort = 14,
    kConfirmOverwrite = 15,
    kCouldNotFindAudioFile = 16,
    kContributePrompt = 17,
    kContributeThanks = 18,
    kCrashReportPrompt = 19,
    kCrashReportThreadsReduced = 20,
    kGenericMessage = 21,
    kFeedbackReceived = 22,
    kFileOpenError = 23,
    kFileWriteError = 24,
    kLowMemory = 35,
    kKeyboardShortcuts = 36,
    kSheetMusicProgramHint = 40,
    kNewInVersion = 41,
    kOutOfMemory = 42,
    kPlaybackError = 43,
    kUnsavedChanges = 44,
    kServerCommunicationError = 45,
    kServerResponseError = 46,
    kNewVersionAvailable = 48,
    kLatestVersion = 49,
    kDownloadNewVersion = 50,
    kInstallUpdate = 51,
    // Inputs that are damaged, empty or cannot be used; each is completed by the file's path
    // (and, for the audio warnings, where the damage lies).
    kInputIsFolder = 60,
    kInputEmpty = 61,
    kInputTooShort = 62,
    kAudioCutShort = 63,
    kAudioDamaged = 64,
    kMidiWithoutNotes = 65,
    kPianoSamplesMissing = 66,
    kNoMeasures = 67,
  };

  enum Label {
    kCancel = 2,
    kDataFilesFilter = 3,
    kAudioFilesFilter = 4,
    kAll = 5,
    kSelection = 12,
    kHereToEnd = 13,
    kStartToEnd = 14,
    kFilename = 15,
    kFilenameOverwrite = 16,
    kInitializing = 17,
    kLoadingAudio = 18,
    kFindingNotes = 19,
    kPreprocessing = 20,
    kSavingFile = 21,
    kChannel = 22,
    kCombinedChannels = 23,
    kLeftChannel = 24,
    kPreview = 25,
    kRightChannel = 26,
    kAbout = 28,
    kConfirm = 30,
    kCommunityContribution = 31,
    kSetSheetMusicFolder = 32,
    kSelectExternalProgram = 33,
    kSendFeedback = 34,
    kSelectDataFile = 35,
    kSelectFile = 36,
    kSelectFiles = 37,
    kPreferences = 39,
    kSaveAs = 40,
    kBugReport = 41,
    kUpdates = 42,
    kViewer = 43,
  };

  explicit Messages(Language language = kEnglish);

  // English is the only table, so every language yields the same texts.
  void SetLanguage(Language language);
  void SetEnglish();

  // A code without a text is a programming error: both throw std::out_of_range.
  QString GetMessage(Message code) const;
  QString GetLabel(Label label) const;
  // Only kOutOfMemory is fatal: it cancels the job and ends a windowed run with exit code 1.
  bool IsFatalError(Message code) const;

  // Every message code of the table, ascending (for callers and tests that walk the table).
  static const Message kAllMessages[];
  static const int kMessageCount;

 private:
  std::map<Message, QString> messages_;
  std::map<Label, QString> labels_;
};

Q_DECLARE_METATYPE(Messages::Message)

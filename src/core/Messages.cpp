/*
 * Holds user-facing texts in two maps, one for messages and one for labels, and hands out copies
 * by code. The constructor calls SetLanguage(), which empties both maps and has SetEnglish()
 * refill them, so lookups work as soon as an object exists. Lookups take no lock, so calling
 * SetLanguage() while another thread reads would be a data race. Several texts end in a colon and
 * a space, leaving room for a detail such as a path or an error code.
 */
#include "Messages.h"

#include "Constants.h"

// The header declares this array without a bound, so other files cannot apply sizeof to it and
// need kMessageCount to walk it. A new entry belongs at the place its numeric value gives it.
const Messages::Message Messages::kAllMessages[] = {
    kChangeAllNotesWarning,
    kInvalidFormat,
    kFileFromNewerVersion,
    kFileFromOlderVersion,
    kAudioPermissionDenied,
    kAudioLoadError,
    kFileNotAccessible,
    kAudioFormatNotSupported,
    kAudioFileNotFound,
    kAudioLibrariesMissingWindows,
    kAudioLibrariesMissingLinux,
    kAudioTooShort,
    kConfirmOverwrite,
    kCouldNotFindAudioFile,
    kContributePrompt,
    kContributeThanks,
    kCrashReportPrompt,
    kCrashReportThreadsReduced,
    kGenericMessage,
    kFeedbackReceived,
    kFileOpenError,
    kFileWriteError,
    kLowMemory,
    kKeyboardShortcuts,
    kSheetMusicProgramHint,
    kNewInVersion,
    kOutOfMemory,
    kPlaybackError,
    kUnsavedChanges,
    kServerCommunicationError,
    kServerResponseError,
    kNewVersionAvailable,
    kLatestVersion,
    kDownloadNewVersion,
    kInstallUpdate,
};
// Follows the list by itself: 35 entries give 35. It must stay below the array's definition, where
// the size becomes known.
const int Messages::kMessageCount = sizeof(kAllMessages) / sizeof(kAllMessages[0]);

Messages::Messages(Language language) {
  SetLanguage(language);
}

void Messages::SetLanguage(Language /*language*/) {
  messages_.clear();
  labels_.clear();
  // SetEnglish() assigns nothing to this code, and GetMessage() throws for a code without an
  // entry, so the entry is made here.
  messages_[kGenericMessage] = QString();
  SetEnglish();
}

// Writes through operator[], which replaces an existing entry, so running it again yields the same
// texts. Called on its own it neither clears the maps nor adds kGenericMessage; SetLanguage() does
// both.
void Messages::SetEnglish() {
  // Shared by two messages below, so the plain prompt and the one about the reduced thread count
  // begin identically.
  const QString crash_prompt = QStringLiteral(
      "A crash report was saved from the previous session. Click Ok to send a bug report to the "
      "developers. Reporting the bug helps improve the software.");
  QString documentation = Constants::documentation_url;
  documentation.remove(QStringLiteral("https://")).remove(QStringLiteral("http://"));

  // The reference matters: a plain auto would copy the map, and the texts would be lost on return.
  auto& m = messages_;
  m[kChangeAllNotesWarning] =
      QStringLiteral("Warning: changing all notes will override individual note settings!");
  m[kInvalidFormat] = QStringLiteral("There was an error loading the file. Invalid format.");
  m[kFileFromNewerVersion] = QStringLiteral(
      "This file comes from a newer version of IvoryCanvas. Please update to the latest version "
      "to open it.");
  m[kFileFromOlderVersion] = QStringLiteral(
      "This file comes from an older version of IvoryCanvas. Some newer features may be "
      "missing.");
  m[kAudioPermissionDenied] =
      QStringLiteral("Permission denied when trying to read the audio file.");
  m[kAudioLoadError] = QStringLiteral("Error loading audio. Error code: ");
  m[kFileNotAccessible] = QStringLiteral("The file does not exist or could not be accessed.");
  m[kAudioFormatNotSupported] =
      QStringLiteral("This audio file format is not supported. Please choose another file.");
  m[kAudioFileNotFound] = QStringLiteral("The audio file could not be found.");
  // Only raised on the other desktop platform; its vendor page is not part of this build.
  m[kAudioLibrariesMissingWindows] = QStringLiteral(
      "Audio playback libraries were not found on this computer. If you are using an \"N\" "
      "version of Windows, you need to install a media pack from Microsoft: ");
  m[kAudioLibrariesMissingLinux] = QStringLiteral(
      "Audio playback libraries were not found on this computer. Make sure you follow the linux "
      "installation steps in the README.");
  m[kAudioTooShort] =
      QStringLiteral("This audio clip is too short to process. Please select a longer song");
  m[kConfirmOverwrite] =
      QStringLiteral("This file already exists. Are you sure you want to overwrite it?");
  m[kCouldNotFindAudioFile] = QStringLiteral("Could not find the audio file: ");
  // The documentation address comes last with no full stop after it, so punctuation cannot be
  // taken for part of it.
  m[kContributePrompt] =
      QStringLiteral(
          "Do you want to contribute this file to help improve the software's accuracy? The "
          "edits you make to fix mistakes in the automatic transcription can be used to help "
          "improve the accuracy of the software in the future. For more info, see ") +
      documentation;
  m[kContributeThanks] = QStringLiteral("Thank you for contributing!");
  m[kCrashReportPrompt] = crash_prompt;
  // crash_prompt ends at its full stop, so the second literal starts with a space to keep the
  // sentences apart.
  m[kCrashReportThreadsReduced] =
      crash_prompt +
      QStringLiteral(
          " The CPU thread count was set to 1 to use less memory. This may help prevent crashes "
          "at the expense of speed. You can change this in Preferences.");
  m[kFeedbackReceived] = QStringLiteral("Your feedback was received. Thank you.");
  m[kFileOpenError] =
      QStringLiteral("There was an error opening the file. Please check that it exists.");
  m[kFileWriteError] = QStringLiteral(
      "There was an error writing to file. Please try saving to a different folder. Failed "
      "path: ");
  // Ends in a space, so another sentence can be appended without a separator.
  m[kLowMemory] =
      QStringLiteral("Low memory. You may not have enough free memory to process this song. ");
  // One string with line breaks inside. It is text only: changing a key here rebinds nothing.
  m[kKeyboardShortcuts] = QStringLiteral(
      "Open: Ctrl + o\nSave: Ctrl + s\nShow/hide harmonic lines: h\nPlay: p\nPlay/stop: "
      "<spacebar>\nToogle loop: l\nNote mode: 1\nMeasure mode: 2");
  m[kSheetMusicProgramHint] = QStringLiteral(
      "You can save sheet music as a MusicXML file by clicking File->Save and importing it into "
      "most music notation programs. If you want sheet music to automatically open, install "
      "MuseScore. If you have MuseScore installed, please locate the application.");
  // The version number is written into the literal, so it has to be edited by hand together with
  // the list of changes.
  m[kNewInVersion] = QStringLiteral(
      "New in 4.1.4 (See 'help' menu to display again)\n*Faster saving of changes (orange text "
      "for no-prompt overwrite)\n*Show asterisk in title for unsaved changes\n*Fixed memory leak "
      "when processing multiple files\n*Improved error messages\n*Bug fixes");
  m[kOutOfMemory] = QStringLiteral(
      "Fatal error: out of memory. Reduce memory usage by using fewer processor cores in the "
      "preferences menu or processing a smaller section of the song at a time.");
  m[kPlaybackError] = QStringLiteral("Error during audio playback. Error code: ");
  m[kUnsavedChanges] = QStringLiteral("There are unsaved changes. Do you want to save your work?");
  m[kServerCommunicationError] = QStringLiteral(
      "There was a problem communicating with the server. Please check your internet connection "
      "and and firewall settings and try again.");
  m[kServerResponseError] =
      QStringLiteral("Unable to process the server's response. Please contact ") +
      Constants::support_email + QStringLiteral(".");
  m[kNewVersionAvailable] = QStringLiteral("A new version is available.");
  m[kLatestVersion] = QStringLiteral("You are using the latest version.");
  m[kDownloadNewVersion] = QStringLiteral(
      "Click Ok to download the new version. (Update checks can be disabled in preferences.)");
  m[kInstallUpdate] = QStringLiteral("Click Ok to close this application and install the update.");
  // From here to kNoMeasures the texts end in a colon and a space; trimming that space would run
  // the appended path into the text.
  m[kInputIsFolder] = QStringLiteral("This is a folder, not a file that can be opened: ");
  m[kInputEmpty] = QStringLiteral("The file is empty: ");
  m[kInputTooShort] = QStringLiteral("The file is too short to hold any audio: ");
  m[kAudioCutShort] = QStringLiteral(
      "Warning: the audio file ends early (it was cut short or is damaged at its end); it was "
      "transcribed as far as it goes: ");
  m[kAudioDamaged] = QStringLiteral(
      "Warning: part of the audio file could not be decoded; it was replaced by silence of the "
      "same length, so later notes keep their times: ");
  m[kMidiWithoutNotes] = QStringLiteral("The MIDI file holds no notes: ");
  m[kPianoSamplesMissing] =
      QStringLiteral("The piano samples that MIDI input is rendered with could not be read: ");
  m[kNoMeasures] = QStringLiteral(
      "No sheet music was written: no measures were found (no beats, or no downbeat among "
      "them), so the score has none to write. Path: ");

  // Labels need a map of their own because the numbers overlap: kSelection and
  // kAudioLibrariesMissingWindows are both 12, so in one map keyed by number one text would
  // overwrite the other.
  auto& l = labels_;
  l[kCancel] = QStringLiteral("Cancel");
  l[kDataFilesFilter] = QStringLiteral("IvoryCanvas Data Files");
  l[kAudioFilesFilter] = QStringLiteral("Audio Files");
  l[kAll] = QStringLiteral("All");
  l[kSelection] = QStringLiteral("Selection");
  l[kHereToEnd] = QStringLiteral("Here to End");
  l[kStartToEnd] = QStringLiteral("Start to End");
  l[kFilename] = QStringLiteral("Filename");
  l[kFilenameOverwrite] = QStringLiteral("Filename (overwrite, no prompt)");
  l[kInitializing] = QStringLiteral("Initializing");
  l[kLoadingAudio] = QStringLiteral("Loading Audio");
  l[kFindingNotes] = QStringLiteral("Finding Notes");
  l[kPreprocessing] = QStringLiteral("Preprocessing");
  l[kSavingFile] = QStringLiteral("Saving File");
  l[kChannel] = QStringLiteral("Channel");
  l[kCombinedChannels] = QStringLiteral("Combined Channels");
  l[kLeftChannel] = QStringLiteral("Left Channel");
  l[kPreview] = QStringLiteral("Preview");
  l[kRightChannel] = QStringLiteral("Right Channel");
  l[kAbout] = QStringLiteral("About");
  l[kConfirm] = QStringLiteral("Confirm");
  l[kCommunityContribution] = QStringLiteral("Community Contribution");
  l[kSetSheetMusicFolder] = QStringLiteral("Set sheet music destination folder");
  l[kSelectExternalProgram] = QStringLiteral("Select external music notation program");
  l[kSendFeedback] = QStringLiteral("Send Feedback");
  l[kSelectDataFile] = QStringLiteral("Select IvoryCanvas Data File");
  l[kSelectFile] = QStringLiteral("Select File");
  l[kSelectFiles] = QStringLiteral("Select Files");
  l[kPreferences] = QStringLiteral("Preferences");
  l[kSaveAs] = QStringLiteral("Save As");
  l[kBugReport] = QStringLiteral("Bug Report");
  l[kUpdates] = QStringLiteral("Updates");
  l[kViewer] = QStringLiteral("Viewer");
}

// Uses at() because operator[] is not const and would insert an empty text for an unknown code
// instead of throwing. The caller gets its own QString, so appending a detail to it leaves the
// table unchanged.
QString Messages::GetMessage(Message code) const {
  return messages_.at(code);
}

// Label and Message are distinct enum types, so passing a message code here does not compile.
QString Messages::GetLabel(Label label) const {
  return labels_.at(label);
}

// Tests the code alone without consulting the table, so it gives an answer even for a code that
// has no text.
bool Messages::IsFatalError(Message code) const {
  return code == kOutOfMemory;
}

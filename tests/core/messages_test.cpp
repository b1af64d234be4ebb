/*
 * Pins the texts that a Messages object returns for message and label codes. Expected texts are
 * keyed by number and cast to the enum, so a renumbered code fails here as well as a reworded
 * text. A known code must give its text, an unknown one must throw std::out_of_range, and each
 * entry of kAllMessages must have a text. The last test ties the fatal flag to one code and shows
 * that choosing a language leaves the message texts as they were. Each test builds its own object.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "core/Messages.h"

namespace {

// Texts are compared character by character, so endings count: codes 8, 16, 24 and 43 end in a
// colon and a space, which matters where a detail such as a path follows. A change of wording in
// the program needs the same change in this map.
TEST(MessagesTest, EveryMessageTextByCode) {
  // The texts that fit on a line; the long ones are checked by their start and end.
  const std::map<int, QString> exact = {
      {3, "Warning: changing all notes will override individual note settings!"},
      {4, "There was an error loading the file. Invalid format."},
      {7, "Permission denied when trying to read the audio file."},
      {8, "Error loading audio. Error code: "},
      {9, "The file does not exist or could not be accessed."},
      {10, "This audio file format is not supported. Please choose another file."},
      {11, "The audio file could not be found."},
      {13,
       "Audio playback libraries were not found on this computer. Make sure you follow the "
       "linux installation steps in the README."},
      {14, "This audio clip is too short to process. Please select a longer song"},
      {15, "This file already exists. Are you sure you want to overwrite it?"},
      {16, "Could not find the audio file: "},
      {18, "Thank you for contributing!"},
      {21, ""},
      {22, "Your feedback was received. Thank you."},
      {23, "There was an error opening the file. Please check that it exists."},
      {24,
       "There was an error writing to file. Please try saving to a different folder. Failed "
       "path: "},
      {35, "Low memory. You may not have enough free memory to process this song. "},
      {36,
       "Open: Ctrl + o\nSave: Ctrl + s\nShow/hide harmonic lines: h\nPlay: p\nPlay/stop: "
       "<spacebar>\nToogle loop: l\nNote mode: 1\nMeasure mode: 2"},
      {42,
       "Fatal error: out of memory. Reduce memory usage by using fewer processor cores in the "
       "preferences menu or processing a smaller section of the song at a time."},
      {43, "Error during audio playback. Error code: "},
      {44, "There are unsaved changes. Do you want to save your work?"},
      {45,
       "There was a problem communicating with the server. Please check your internet "
       "connection and and firewall settings and try again."},
      {48, "A new version is available."},
      {49, "You are using the latest version."},
      {50,
       "Click Ok to download the new version. (Update checks can be disabled in "
       "preferences.)"},
      {51, "Click Ok to close this application and install the update."},
  };
  const Messages messages;
  // EXPECT_EQ carries on after a mismatch and prints the code, so one run lists every text that
  // differs.
  for (const auto& [code, text] : exact)
    EXPECT_EQ(messages.GetMessage(static_cast<Messages::Message>(code)), text) << code;

  EXPECT_TRUE(messages.GetMessage(Messages::kFileFromNewerVersion)
                  .startsWith("This file comes from a newer version of IvoryCanvas."));
  // The version number is part of the expected start, so this line has to change together with the
  // text.
  EXPECT_TRUE(messages.GetMessage(Messages::kNewInVersion).startsWith("New in 4.1.4 (See 'help'"));
  EXPECT_TRUE(messages.GetMessage(Messages::kNewInVersion).endsWith("\n*Bug fixes"));
  EXPECT_TRUE(
      messages.GetMessage(Messages::kContributePrompt).startsWith("Do you want to contribute"));
  EXPECT_TRUE(
      messages.GetMessage(Messages::kSheetMusicProgramHint).endsWith("locate the application."));
  EXPECT_TRUE(messages.GetMessage(Messages::kServerResponseError)
                  .startsWith("Unable to process the server's response. Please contact "));
  // The text for reduced threads must contain this whole prompt and go on from it. Reading the
  // prompt from the object keeps the two tied: rewording it in only one of them breaks the match
  // below.
  const QString prompt = messages.GetMessage(Messages::kCrashReportPrompt);
  EXPECT_TRUE(prompt.startsWith("A crash report was saved from the previous session."));
  EXPECT_TRUE(
      messages.GetMessage(Messages::kCrashReportThreadsReduced).startsWith(prompt + " The CPU"));

  // Reaches codes that the checks above leave out: one listed in kAllMessages without a text would
  // make GetMessage throw. The loop relies on kMessageCount being no larger than the array.
  for (int i = 0; i < Messages::kMessageCount; ++i)
    EXPECT_NO_THROW(messages.GetMessage(Messages::kAllMessages[i]));
  // Code 1 has no message. A caller that casts a bare number to the enum has to be ready for this
  // exception.
  EXPECT_THROW(messages.GetMessage(static_cast<Messages::Message>(1)), std::out_of_range);
}

// Labels are numbered apart from messages: 3 is a warning as a message but the name of a file type
// as a label. Numbers missing from this map, such as 6 to 11, are not checked, apart from code 1
// at the end.
TEST(MessagesTest, EveryLabelTextByCode) {
  const std::map<int, QString> labels = {{2, "Cancel"},
                                         {3, "IvoryCanvas Data Files"},
                                         {4, "Audio Files"},
                                         {5, "All"},
                                         {12, "Selection"},
                                         {13, "Here to End"},
                                         {14, "Start to End"},
                                         {15, "Filename"},
                                         {16, "Filename (overwrite, no prompt)"},
                                         {17, "Initializing"},
                                         {18, "Loading Audio"},
                                         {19, "Finding Notes"},
                                         {20, "Preprocessing"},
                                         {21, "Saving File"},
                                         {22, "Channel"},
                                         {23, "Combined Channels"},
                                         {24, "Left Channel"},
                                         {25, "Preview"},
                                         {26, "Right Channel"},
                                         {28, "About"},
                                         {30, "Confirm"},
                                         {31, "Community Contribution"},
                                         {32, "Set sheet music destination folder"},
                                         {33, "Select external music notation program"},
                                         {34, "Send Feedback"},
                                         {35, "Select IvoryCanvas Data File"},
                                         {36, "Select File"},
                                         {37, "Select Files"},
                                         {39, "Preferences"},
                                         {40, "Save As"},
                                         {41, "Bug Report"},
                                         {42, "Updates"},
                                         {43, "Viewer"}};
  const Messages messages;
  for (const auto& [code, text] : labels)
    EXPECT_EQ(messages.GetLabel(static_cast<Messages::Label>(code)), text) << code;
  EXPECT_THROW(messages.GetLabel(static_cast<Messages::Label>(1)), std::out_of_range);
}

TEST(MessagesTest, OnlyOutOfMemoryIsFatalAndLanguageChangesNothing) {
  Messages messages;
  for (int i = 0; i < Messages::kMessageCount; ++i) {
    const auto code = Messages::kAllMessages[i];
    // Both sides are bools, so this works in two directions: kOutOfMemory must be fatal, and a
    // second fatal code would fail as well.
    EXPECT_EQ(messages.IsFatalError(code), code == Messages::kOutOfMemory) << code;
  }
  // Taken before the language calls, because the same object is read again at the end.
  const QString before = messages.GetMessage(Messages::kOutOfMemory);
  messages.SetLanguage(Messages::kEnglish);
  // The cast passes a bare number as the language, and the texts must still be those of a new
  // object afterwards.
  messages.SetLanguage(static_cast<Messages::Language>(3));
  // A new object on which SetLanguage was never called is the reference for each code. If the
  // calls changed something that both objects share, the two would still agree, and only the copy
  // taken earlier would show the difference.
  for (int i = 0; i < Messages::kMessageCount; ++i)
    EXPECT_EQ(Messages().GetMessage(Messages::kAllMessages[i]),
              messages.GetMessage(Messages::kAllMessages[i]));
  EXPECT_EQ(messages.GetMessage(Messages::kOutOfMemory), before);
}

}  // namespace

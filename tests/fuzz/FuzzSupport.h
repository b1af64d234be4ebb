#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstdint>

#include "Check.h"
#include "Icdt.h"
#include "MidiIo.h"
#include "SheetMusic.h"
#include "TranscriptionJob.h"

// The reader's debug lines would flood the fuzzer's output.
inline void SilenceQtMessages() {
  static const bool installed = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return true;
  }();
  (void)installed;
}

// Reads `bytes` as a whole data file into a fresh job; afterwards a job that loaded must be
// consistent enough to be written again and to give its score and its MIDI file, as the
// pipeline's outputs of a data file are made.
inline void ReadAndWriteBack(const ivorycanvas::ByteVector& bytes) {
  SilenceQtMessages();
  TranscriptionJob job;
  Icdt icdt;
  icdt.ReadBytes(bytes, &job);
  if (!job.cancelled_) {
    ivorycanvas::Icdt record;
    icdt.SetIcdt(job, &record);
    ivorycanvas::Icdt back;
    IVC_CHECK(back.ParseFromBytes(record.SerializeToBytes()));
    record.ToJson();
    SheetMusic sheet;
    sheet.GetScore(&job);
    sheet.DocumentText();
    MidiFile midi = MidiIo::BuildMidiFile(&job);
    midi.toBytes();
  }
}

#pragma once

#include "AudioSink.h"

class QAudioOutput;

// The default output device through Qt Multimedia.
class QtAudioSink : public AudioSink {
  Q_OBJECT
 public:
  // Null when the default output device does not support `format`.
  static AudioSink* Create(const QAudioFormat& format, QObject* parent);

  void Start(QIODevice* source) override;
  void Stop() override;
  void Suspend() override;
  void Resume() override;
  void SetNotifyInterval(int ms) override;
  void SetVolume(double volume) override;
  qint64 ProcessedUSecs() const override;
  QAudio::Error Error() const override;

 private:
  QtAudioSink(const QAudioFormat& format, QObject* parent);

  QAudioOutput* output_;  // child of this sink
};

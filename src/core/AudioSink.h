#pragma once

#include <QAudio>
#include <QAudioFormat>
#include <QObject>
#include <functional>

class QIODevice;

// The audio output that playback drives: a pull-mode device reading 16-bit interleaved PCM from
// a QIODevice. Behind this interface so that the rendering is tested without a sound device.
class AudioSink : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~AudioSink() override = default;

  virtual void Start(QIODevice* source) = 0;  // pull mode from `source`
  virtual void Stop() = 0;
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  virtual void SetNotifyInterval(int ms) = 0;
  virtual void SetVolume(double volume) = 0;  // 0 to 1
  // Microseconds of audio the device has played since Start.
  virtual qint64 ProcessedUSecs() const = 0;
  virtual QAudio::Error Error() const = 0;

 signals:
  // Every notify interval of played audio.
  void Notify();
  void StateChanged(QAudio::State state);
};

// Makes the sink for a format, as a child of `parent`; null when the device does not support it.
using AudioSinkFactory = std::function<AudioSink*(const QAudioFormat& format, QObject* parent)>;

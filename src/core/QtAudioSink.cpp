/*
 * Plays sound on the default output device by passing each call to one QAudioOutput, whose signals
 * come back out as the sink's own. Create is the way in, since the constructor is private and
 * checks nothing.
 */
#include "QtAudioSink.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>

AudioSink* QtAudioSink::Create(const QAudioFormat& format, QObject* parent) {
  const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
  // A null device stands for a machine without an output; tested here because a constructor could
  // not hand back null.
  if (device.isNull() || !device.isFormatSupported(format))
    return nullptr;
  return new QtAudioSink(format, parent);
}

QtAudioSink::QtAudioSink(const QAudioFormat& format, QObject* parent)
    : AudioSink(parent), output_(new QAudioOutput(format, this)) {
  connect(output_, &QAudioOutput::notify, this, &AudioSink::Notify);
  connect(output_, &QAudioOutput::stateChanged, this, &AudioSink::StateChanged);
}

void QtAudioSink::Start(QIODevice* source) {
  output_->start(source);
}
void QtAudioSink::Stop() {
  output_->stop();
}
void QtAudioSink::Suspend() {
  output_->suspend();
}
void QtAudioSink::Resume() {
  output_->resume();
}
void QtAudioSink::SetNotifyInterval(int ms) {
  output_->setNotifyInterval(ms);
}
void QtAudioSink::SetVolume(double volume) {
  output_->setVolume(volume);
}
qint64 QtAudioSink::ProcessedUSecs() const {
  return output_->processedUSecs();
}
QAudio::Error QtAudioSink::Error() const {
  return output_->error();
}

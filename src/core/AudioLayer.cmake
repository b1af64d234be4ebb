# Audio part of the application core: decoding and sample operations, piano samples, playback.
# Included from src/CMakeLists.txt, so paths are relative to src/ (write core/Name.cpp).
set(IVC_AUDIO_SOURCES
  core/Audio.cpp
  core/AudioDecoder.cpp
)
ivc_layer(ivc_audio SOURCES ${IVC_AUDIO_SOURCES}
  LINKS ivc_base ivc_analysis PkgConfig::KISSFFT Qt5::Multimedia PkgConfig::FFMPEG)

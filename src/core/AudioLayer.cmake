# Audio part of the application core: decoding and sample operations, piano samples, playback.
set(_dir ${CMAKE_CURRENT_SOURCE_DIR}/core)
ivc_layer(ivc_audio
  LINKS ivc_base ivc_analysis PkgConfig::KISSFFT Qt5::Multimedia PkgConfig::FFMPEG)

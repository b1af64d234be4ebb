# Audio part of the application core: decoding and sample operations, piano samples, playback.
# Included from src/CMakeLists.txt, so paths are relative to src/ (write core/Name.cpp).
set(IVC_AUDIO_SOURCES
  core/Audio.cpp
  core/AudioDecoder.cpp
  core/AudioSink.cpp
  core/PianoKeyLoader.cpp
  core/PlaybackManager.cpp
  core/QtAudioSink.cpp
  core/WavReader.cpp
)
ivc_layer(ivc_audio SOURCES ${IVC_AUDIO_SOURCES}
  LINKS ivc_base ivc_analysis PkgConfig::KISSFFT Qt5::Multimedia PkgConfig::FFMPEG)

# The 88 piano samples, rendered into IC_resources beside the program; rendered again only when
# the script or the soundfont changes.
set(IVC_SOUNDFONT /usr/share/sounds/sf2/FluidR3_GM.sf2 CACHE FILEPATH
  "General MIDI soundfont the piano samples are rendered from")
set(IVC_PIANO_SAMPLES)
foreach(key RANGE 87)
  list(APPEND IVC_PIANO_SAMPLES ${CMAKE_CURRENT_BINARY_DIR}/IC_resources/piano_key_${key}.wav)
endforeach()
add_custom_command(OUTPUT ${IVC_PIANO_SAMPLES}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/render-piano-samples.sh
          ${CMAKE_CURRENT_BINARY_DIR}/IC_resources ${IVC_SOUNDFONT}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/render-piano-samples.sh ${IVC_SOUNDFONT}
  COMMENT "Rendering the 88 piano samples"
  VERBATIM)
add_custom_target(ivc_piano_samples ALL DEPENDS ${IVC_PIANO_SAMPLES})

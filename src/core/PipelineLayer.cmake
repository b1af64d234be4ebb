# Upper half of the application core: the job processor and the job manager.
# Included from src/CMakeLists.txt, so paths are relative to src/ (write core/Name.cpp).
set(IVC_PIPELINE_SOURCES
  core/JobManager.cpp
  core/JobManagerSave.cpp
  core/JobManagerServer.cpp
  core/JobProcessor.cpp
)
ivc_layer(ivc_pipeline SOURCES ${IVC_PIPELINE_SOURCES}
  LINKS ivc_base ivc_nn ivc_analysis ivc_proto ivc_audio ivc_formats ivc_icdt ivc_viewer ivc_server
        Qt5::Widgets)

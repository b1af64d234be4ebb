# Upper half of the application core: the job processor and the job manager.
set(_dir ${CMAKE_CURRENT_SOURCE_DIR}/core)
ivc_layer(ivc_pipeline
  LINKS ivc_base ivc_nn ivc_analysis ivc_proto ivc_audio ivc_formats ivc_icdt ivc_viewer ivc_server
        Qt5::Widgets)

# The LV2 format: our layer in front of JUCE's entry points (Lv2Entry.cpp), and the corrections to
# the description JUCE's generator writes into the bundle (Lv2BundleFix.cpp), made right after it.
# Included from plugin/CMakeLists.txt, whose directory holds the LV2 target.

if(TARGET VelorinPlugin_LV2)
  # JUCE's entry points get other names, so that ours answer the host under the standard ones.
  set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp PROPERTIES
    COMPILE_DEFINITIONS "lv2_descriptor=velorin_juce_lv2_descriptor;lv2ui_descriptor=velorin_juce_lv2ui_descriptor")
  set(VELORIN_LV2_SOURCES ${CMAKE_CURRENT_LIST_DIR}/Lv2Entry.cpp ${CMAKE_CURRENT_LIST_DIR}/Lv2UiWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Lv2HostOutput.cpp)
  target_sources(VelorinPlugin_LV2 PRIVATE ${VELORIN_LV2_SOURCES})
  set_source_files_properties(${VELORIN_LV2_SOURCES} PROPERTIES COMPILE_OPTIONS "${VELORIN_WARNINGS}")

  add_executable(velorin-lv2-bundle-fix ${CMAKE_CURRENT_LIST_DIR}/Lv2BundleFix.cpp)
  target_compile_options(velorin-lv2-bundle-fix PRIVATE ${VELORIN_WARNINGS})
  add_dependencies(VelorinPlugin_LV2 velorin-lv2-bundle-fix)
  # A changed fix relinks the plug-in, so that the steps below write the description again.
  set_property(TARGET VelorinPlugin_LV2 APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:velorin-lv2-bundle-fix>)
  # After JUCE's own post-build step, which writes the description (juce_add_plugin adds it first).
  add_custom_command(TARGET VelorinPlugin_LV2 POST_BUILD
    COMMAND velorin-lv2-bundle-fix $<TARGET_FILE_DIR:VelorinPlugin_LV2>
    VERBATIM)
endif()

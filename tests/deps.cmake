# --- linguistic library (nlp) ---
foreach(t nlp_words_test nlp_entry_test)
  if(TARGET ${t} AND TARGET morvane)
    target_link_libraries(${t} PRIVATE morvane)
  endif()
endforeach()

# --- viewer host and plug-in (tests/host_*_test.cpp, tests/plugin_*_test.cpp) ---
foreach(src ${TAVIK_TESTS})
  get_filename_component(t ${src} NAME_WE)
  if(t MATCHES "^(host|plugin)_" AND TARGET ${t} AND TARGET viewerhost)
    target_link_libraries(${t} PRIVATE viewerhost)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../plugin ${CMAKE_CURRENT_SOURCE_DIR}/../engine)
    if(TARGET dovkZARVOTAVIK)
      add_dependencies(${t} dovkZARVOTAVIK)
    endif()
  endif()
endforeach()
if(TARGET host_viewer_test AND TARGET tavik-viewer)
  add_dependencies(host_viewer_test tavik-viewer)
endif()

# --- PDF fixtures (testkit/pdf) ---
if(TARGET pdf_fixtures_test AND TARGET testkit_pdf)
  target_link_libraries(pdf_fixtures_test PRIVATE testkit_pdf)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PDF_FIXTURES_POPPLER REQUIRED IMPORTED_TARGET poppler-cpp)
  target_link_libraries(pdf_fixtures_test PRIVATE PkgConfig::PDF_FIXTURES_POPPLER)
  add_dependencies(pdf_fixtures_test tavik-embed)
  if(TARGET sample_pdfs)
    add_dependencies(pdf_fixtures_test sample_pdfs)
    target_compile_definitions(pdf_fixtures_test PRIVATE TAVIK_SAMPLE_PDFS=1)
  endif()
endif()
# --- character tables (tools/mktable) ---
foreach(t chars_test mktable_test)
  if(TARGET ${t} AND TARGET chartables)
    add_dependencies(${t} chartables)
    target_compile_definitions(${t} PRIVATE TAVIK_TABLE_DIR="${TAVIK_TABLE_DIR}")
  endif()
endforeach()
# --- session and page pool ---
if(TARGET session_test AND TARGET chartables)
  add_dependencies(session_test chartables)
endif()
# --- lexicons and term ids (engine/lexicon, engine/termids) ---
# lexicon_test and termids_test link a scripted NlpEntry (tests/nlp_fake.cpp)
# as an object of the executable: a definition in the executable takes
# precedence over the one in libmorvane.so that vekt brings along.
if(TARGET lexicon_test OR TARGET termids_test)
  add_library(nlpfake OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/nlp_fake.cpp)
  target_include_directories(nlpfake PUBLIC ${CMAKE_SOURCE_DIR}/nlp ${CMAKE_SOURCE_DIR}/testkit)
endif()
foreach(t lexicon_test termids_test)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE nlpfake)
  endif()
endforeach()
foreach(t lexicon_test lexicon_real_test termids_test)
  if(TARGET ${t} AND TARGET chartables)
    add_dependencies(${t} chartables)
    target_compile_definitions(${t} PRIVATE TAVIK_TABLE_DIR="${TAVIK_TABLE_DIR}")
  endif()
endforeach()
if(TARGET lexicon_real_test AND TARGET morvane_dictionaries)
  add_dependencies(lexicon_real_test morvane_dictionaries)
endif()
# --- topic ranking (engine/ranking) ---
if(TARGET ranking_test AND TARGET chartables)
  add_dependencies(ranking_test chartables)
endif()
# --- query evaluation and the search entry (engine/evaluate, engine/searchentry) ---
foreach(t evaluate_test search_test)
  if(TARGET ${t} AND TARGET chartables)
    add_dependencies(${t} chartables)
  endif()
endforeach()
# --- hit walking and highlight masks (engine/hitwalk) ---
if(TARGET hitwalk_test AND TARGET chartables)
  add_dependencies(hitwalk_test chartables)
endif()
# --- index location and search requests (plugin/index_location, plugin/search_requests) ---
# The request decoding is tested as a pure function: its source is compiled
# into the test. The index location runs against the viewer host through the
# tables a test fixture hands out (tests/plugin_tables_fixture.cpp).
if(TARGET plugin_requests_test)
  target_sources(plugin_requests_test PRIVATE ${CMAKE_SOURCE_DIR}/plugin/search_requests.cpp)
endif()
if(TARGET plugin_index_test)
  target_sources(plugin_index_test PRIVATE
    ${CMAKE_SOURCE_DIR}/plugin/index_location.cpp
    ${CMAKE_SOURCE_DIR}/plugin/host_frame.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/plugin_tables_fixture.cpp)
endif()
foreach(t plugin_index_test plugin_endtoend_test)
  if(TARGET ${t} AND TARGET testkit_pdf)
    target_link_libraries(${t} PRIVATE testkit_pdf)
  endif()
  if(TARGET ${t} AND TARGET sample_pdfs)
    add_dependencies(${t} sample_pdfs)
  endif()
endforeach()
# --- damaged books on the whole road (tests/damage_test.cpp) ---
if(TARGET damage_test AND TARGET chartables)
  add_dependencies(damage_test chartables)
endif()

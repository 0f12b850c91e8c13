# Helpers that give every deliverable the deployed layout under ${QRB_OUT}:
#   out/lib/libqrb_platform.so        the one platform library every deliverable shares
#   out/lib/libqrb_platform_*.so      the document and image libraries, for the tools
#   out/vendor/lib<engine>.so         the engine library
#   out/native/<name>/<name>.node     Node-API plug-ins (vendor is two levels up)
#   out/bin/<program>                 command-line programs
#   out/audio-server/<name>.so        audio-server driver plug-ins
# Each finds the platform library through its run path, so out/ can be moved whole.

set(QRB_OUT ${CMAKE_BINARY_DIR}/out)
include(${CMAKE_CURRENT_LIST_DIR}/QrbOdrCheck.cmake)
set(QRB_NODE_INCLUDE_DIR /usr/include/node CACHE PATH "Node.js headers")
set(QRB_NODE_ADDON_API_DIR ${CMAKE_SOURCE_DIR}/node_modules/node-addon-api CACHE PATH "node-addon-api headers")

function(_qrb_place target dir rpath)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${dir}
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${rpath}"
    SKIP_BUILD_RPATH OFF)
endfunction()

# qrb_add_node_addon(<name> SOURCES ... [LIBS ...] [TEST_ONLY])
# Builds <name>.node against Node's own headers and node-addon-api (Node-API 8).
function(qrb_add_node_addon name)
  cmake_parse_arguments(A "TEST_ONLY" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".node"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} SYSTEM PRIVATE ${QRB_NODE_INCLUDE_DIR} ${QRB_NODE_ADDON_API_DIR})
  # An error that cannot be thrown because the environment is being torn down
  # (a worker terminated during a call) is dropped instead of ending the process.
  target_compile_definitions(${name} PRIVATE NAPI_VERSION=8 NODE_ADDON_API_DISABLE_DEPRECATED
    NODE_ADDON_API_CPP_EXCEPTIONS NODE_API_SWALLOW_UNTHROWABLE_EXCEPTIONS NODE_GYP_MODULE_NAME=${name}
    BUILDING_NODE_EXTENSION)
  target_link_libraries(${name} PRIVATE qrb_platform qrb_node_host ${A_LIBS})
  # Node-API symbols come from the node executable at load time.
  target_link_options(${name} PRIVATE -Wl,--allow-shlib-undefined)
  if(A_TEST_ONLY)
    _qrb_place(${name} ${QRB_OUT}/test-native/${name} "$ORIGIN/../../lib:$ORIGIN/../../vendor")
  else()
    _qrb_place(${name} ${QRB_OUT}/native/${name} "$ORIGIN/../../lib:$ORIGIN/../../vendor")
  endif()
endfunction()

# qrb_add_engine_library(<name> SOURCES ... [LIBS ...]) : lib<name>.so in out/vendor.
function(qrb_add_engine_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "lib" OUTPUT_NAME ${name})
  target_link_libraries(${name} PUBLIC qrb_platform ${A_LIBS})
  _qrb_place(${name} ${QRB_OUT}/vendor "$ORIGIN/../lib")
endfunction()

# qrb_tsan_suppressions(<target>) : in a thread-sanitizer build, the program
# carries the suppressions of the outside libraries' own threads (the checker
# reads them from the executable only).
function(qrb_tsan_suppressions name)
  if(QRB_SANITIZE STREQUAL "thread")
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/scripts/test-support/cpp/tsan_suppressions.cc)
  endif()
endfunction()

# qrb_asan_options(<target>) : in an address-sanitizer build, the program
# carries the sanitizer options its leak check at exit needs (asan_options.cc).
function(qrb_asan_options name)
  if(QRB_SANITIZE STREQUAL "address")
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/scripts/test-support/cpp/asan_options.cc)
  endif()
endfunction()

# qrb_add_program(<name> SOURCES ... [LIBS ...]) : out/bin/<name>.
function(qrb_add_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qrb_platform ${A_LIBS})
  _qrb_place(${name} ${QRB_OUT}/bin "$ORIGIN/../lib")
  qrb_tsan_suppressions(${name})
  qrb_asan_options(${name})
endfunction()

# qrb_add_audio_server_plugin(<name> SOURCES ... [LIBS ...]) : out/audio-server/<name>.so.
function(qrb_add_audio_server_plugin name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE qrb_platform ${A_LIBS})
  _qrb_place(${name} ${QRB_OUT}/audio-server "$ORIGIN/../lib")
endfunction()

# qrb_add_gtest(<name> SOURCES ... [LIBS ...]) : a GoogleTest program whose cases
# CTest runs one by one. Test programs live in out/tests.
function(qrb_add_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qrb_platform GTest::gtest GTest::gtest_main ${A_LIBS})
  _qrb_place(${name} ${QRB_OUT}/tests "$ORIGIN/../lib:$ORIGIN/../vendor")
  target_compile_definitions(${name} PRIVATE QRB_OUT_DIR="${QRB_OUT}" QRB_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Shared test helpers (the temporary folder).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/scripts/test-support/cpp)
  qrb_tsan_suppressions(${name})
  qrb_asan_options(${name})
  # A case that hangs fails; the sanitizer builds run several times slower.
  set(timeout 120)
  if(QRB_SANITIZE STREQUAL "thread")
    # The longest OpenGL tables take about 270 s under ThreadSanitizer on a
    # quiet machine.
    set(timeout 900)
  elseif(QRB_SANITIZE)
    set(timeout 360)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QRB_OUT_DIR=${QRB_OUT}" TIMEOUT ${timeout})
  qrb_odr_check(${name})
endfunction()

# qrb_add_bench(<name> SOURCES ... [LIBS ...] [INCLUDES ...]) : out/bench/<name>, a
# benchmark program that prints its figures against a reference of the same run.
function(qrb_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qrb_platform ${A_LIBS})
  # Shared test helpers (temporary folder, ffmpeg fixtures) and the bench's own.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/scripts/test-support/cpp ${A_INCLUDES})
  _qrb_place(${name} ${QRB_OUT}/bench "$ORIGIN/../lib:$ORIGIN/../vendor")
endfunction()

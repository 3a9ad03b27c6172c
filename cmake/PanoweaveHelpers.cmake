# Shared helpers for the library's subsystem folders, tests and benchmarks.

# pw_subsystem(NAME [DEPS dep...])
# Builds every .cpp/.c file of the calling folder into the static library
# pw_<NAME>. The shared library links all subsystems whole; tests link the
# static libraries so they reach internal symbols that the .so hides.
function(pw_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    # A subsystem without sources yet still carries its headers and deps.
    add_library(pw_${name} INTERFACE)
    target_include_directories(pw_${name} INTERFACE ${PROJECT_SOURCE_DIR}/panoweave)
    target_link_libraries(pw_${name} INTERFACE ${ARG_DEPS} ${PW_OPENCV_LIBS} pw_image_codecs Threads::Threads)
    return()
  endif()
  add_library(pw_${name} STATIC ${sources})
  # Compiled in batches of files per unit (PANOWEAVE_UNITY_BATCH_SIZE):
  # OpenCV's and the standard library's headers, most of a file's compile
  # time, are read once per batch.
  set_target_properties(pw_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PANOWEAVE_UNITY_BATCH_SIZE})
  target_include_directories(pw_${name} PUBLIC ${PROJECT_SOURCE_DIR}/panoweave)
  target_compile_definitions(pw_${name} PRIVATE PANOWEAVE_BUILDING_LIBRARY)
  target_compile_options(pw_${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_link_libraries(pw_${name} PUBLIC ${ARG_DEPS} ${PW_OPENCV_LIBS} pw_image_codecs Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY PW_SUBSYSTEMS pw_${name})
  pw_whole_folder_check(${name} "${sources}")
endfunction()

# pw_whole_folder_check(NAME SOURCES)
# Which files share a unity batch shifts whenever a file is added, so a
# clash of file-local names between two files in different batches would
# only show later, in someone else's change. The target
# pw_<NAME>_whole_folder_check compiles the whole folder as one unit,
# syntax only (cmake/syntax_check.sh), as part of the default build; it
# recompiles only when a file of the folder changes. Not part of the
# sanitizer build (library_tests), and not needed when the folder is one
# unit anyway.
function(pw_whole_folder_check name sources)
  if(PANOWEAVE_UNITY_BATCH_SIZE EQUAL 0)
    return()
  endif()
  set(check pw_${name}_whole_folder_check)
  pw_syntax_check_unit(${check} "${sources}")
  target_compile_definitions(${check} PRIVATE PANOWEAVE_BUILDING_LIBRARY)
  target_compile_options(${check} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_link_libraries(${check} PRIVATE pw_${name})
endfunction()

# pw_syntax_check_unit(TARGET SOURCES): an object library that compiles
# SOURCES as one unit, syntax only, and leaves empty object files.
function(pw_syntax_check_unit check sources)
  add_library(${check} OBJECT ${sources})
  set_target_properties(${check} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0
                        CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/syntax_check.sh
                        C_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/syntax_check.sh)
endfunction()

# pw_test_unity(TARGET SOURCE...)
# Compiles a test program's files in batches of PANOWEAVE_TEST_UNITY_BATCH_SIZE
# per unit: GoogleTest's, OpenCV's and the test support's headers, most of a
# test file's compile time, are read once per batch. As for the library's
# folders, <TARGET>_whole_folder_check compiles all the program's files as
# one unit, syntax only, in the default build, so that a clash of file-local
# names shows in the change that makes it, whichever batches the files fall
# into; the sanitizer build (library_tests) leaves it out.
function(pw_test_unity target)
  list(LENGTH ARGN count)
  if(count LESS 2)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PANOWEAVE_TEST_UNITY_BATCH_SIZE})
  if(PANOWEAVE_TEST_UNITY_BATCH_SIZE EQUAL 0)
    return()
  endif()
  set(check ${target}_whole_folder_check)
  pw_syntax_check_unit(${check} "${ARGN}")
  target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_compile_options(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
  target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_link_libraries(${check} PRIVATE $<TARGET_PROPERTY:${target},LINK_LIBRARIES>)
endfunction()

# pw_tests(LIBS lib... [COST n] [WHOLERUN pattern...] [OWN_PROGRAM stem...])
# One test program test_<folder> from all *_test.cpp files of the calling
# folder, so each folder links once. A file named in OWN_PROGRAM (its stem)
# is built alone as test_<folder>_<stem> instead, for tests that need a
# program of their own (e.g. one built into another folder). Every test case is still
# a test of its own for ctest (see pw_test_program). Test cases that match a
# WHOLERUN pattern (GoogleTest filter patterns) run a whole stitch at the
# camera's size: they get the label wholerun besides the folder's label,
# and the sanitizer run leaves them out. A parallel run starts tests in
# falling COST (whole runs 1000, else n, default 0), so the long ones do not
# start last and leave the other cores idle at the end.
function(pw_tests)
  cmake_parse_arguments(ARG "" "COST" "LIBS;WHOLERUN;OWN_PROGRAM" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(stem ${ARG_OWN_PROGRAM})
    set(src ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp)
    list(REMOVE_ITEM sources ${src})
    pw_test_program(test_${folder}_${stem} ${src} LIBS ${ARG_LIBS} COST "${ARG_COST}" WHOLERUN ${ARG_WHOLERUN})
  endforeach()
  if(sources)
    pw_test_program(test_${folder} ${sources} LIBS ${ARG_LIBS} COST "${ARG_COST}" WHOLERUN ${ARG_WHOLERUN})
  endif()
endfunction()

# pw_test_program(TARGET SOURCE... LIBS lib... [COST n] [WHOLERUN pattern...])
# A GoogleTest executable of the library's tests, labelled with the calling
# folder's name, each test case registered with ctest on its own and run
# through pw_test_launcher. It joins
# the target library_tests, which builds every such program (the sanitizer
# run builds only these and the library).
function(pw_test_program target)
  cmake_parse_arguments(ARG "" "COST" "LIBS;WHOLERUN" ${ARGN})
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} pw_test_main)
  pw_test_unity(${target} ${ARG_UNPARSED_ARGUMENTS})
  set_property(GLOBAL APPEND PROPERTY PW_LIBRARY_TEST_PROGRAMS ${target})
  # CTest runs each case through the launcher, which has the program's fork
  # server fork it instead of loading the program and its libraries anew:
  # a third less CPU per case in the Release build. Under the sanitizers a
  # forked case costs more than a fresh start (the copied address space of
  # the shadow memory, then the leak scan), so there each case starts the
  # program itself. The fork server also loads OpenCV's codec library once
  # for all its cases (the library's stand-ins find it loaded); a fresh
  # start loads it only when a case first encodes or decodes a picture.
  if(NOT PANOWEAVE_SANITIZE)
    target_link_libraries(${target} PRIVATE opencv_imgcodecs)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR $<TARGET_FILE:pw_test_launcher>)
    add_dependencies(${target} pw_test_launcher)
  endif()
  set(environment "PW_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  # A parameterised case keeps its instance's index or name in its CTest
  # name (NO_PRETTY_VALUES): a parameter without a printer would put its raw
  # bytes there, pointers and padding included, so the name would change
  # from one build or run to the next.
  set(others "")
  if(ARG_WHOLERUN)
    list(JOIN ARG_WHOLERUN ":" wholerun)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${wholerun}"
                         TEST_LIST ${target}_WHOLERUN PROPERTIES COST 1000 ENVIRONMENT "${environment}")
    # gtest_discover_tests cannot pass a list of labels; a script that ctest
    # runs after the discovery sets both on the tests it found.
    set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_wholerun_labels.cmake)
    file(WRITE ${labels_script}
         "if(${target}_WHOLERUN)\n"
         "  set_tests_properties(\${${target}_WHOLERUN} PROPERTIES LABELS \"${folder};wholerun\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
    set(others "-${wholerun}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${others}"
                       PROPERTIES LABELS ${folder} COST ${ARG_COST} ENVIRONMENT "${environment}")
endfunction()

# pw_benchmarks(LIBS lib...): one Google Benchmark executable per *_bench.cpp.
function(pw_benchmarks)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(bench_${stem} ${src})
    target_link_libraries(bench_${stem} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  endforeach()
endfunction()

# pw_slow_tests(LIBS lib...): one executable per *_slow.cpp of the calling
# folder (full-size cases), each registered as one test labelled slow so the
# default suite can leave them out (ctest -LE slow).
function(pw_slow_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_slow.cpp)
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(test_${folder}_${stem} ${src})
    target_link_libraries(test_${folder}_${stem} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    add_test(NAME ${folder}_${stem} COMMAND test_${folder}_${stem})
    set_tests_properties(${folder}_${stem} PROPERTIES LABELS "${folder};slow"
                         ENVIRONMENT "PW_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  endforeach()
endfunction()

# pw_image_codecs_library(TARGET LIBRARY)
# The static library TARGET of OpenCV's image codec functions that load the
# codec library LIBRARY (a soname or path for dlopen) at the first call and
# fail as a failed encode or decode when it cannot be loaded.
function(pw_image_codecs_library target library)
  add_library(${target} STATIC ${PROJECT_SOURCE_DIR}/panoweave/imagecore/codecs_on_demand/image_codecs_on_demand.cpp)
  target_compile_definitions(${target} PRIVATE "PW_IMAGE_CODECS_LIBRARY=\"${library}\"")
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_link_libraries(${target} PUBLIC opencv_core ${CMAKE_DL_LIBS})
endfunction()

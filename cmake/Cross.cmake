# A cross build (emcmake for the web page, or a toolchain for another CPU such as aarch64): the
# build-time tools are built for this machine first, in <build>/native, and stand in under their
# own names; CLI11 (headers only) and GoogleTest (built from Debian's sources) come from this
# machine, as the target's system has no packages of its own.
include(ExternalProject)
set(VORANTH_NATIVE_DIR ${PROJECT_BINARY_DIR}/native)
set(native_tools glyphc bluebmp make_pictures)
set(native_paths)
foreach(tool IN LISTS native_tools)
    list(APPEND native_paths ${VORANTH_NATIVE_DIR}/${tool})
endforeach()
find_program(VORANTH_NATIVE_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
ExternalProject_Add(native_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/native
    BINARY_DIR ${VORANTH_NATIVE_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${VORANTH_NATIVE_CXX}
               -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${VORANTH_NATIVE_DIR}
               -DVORANTH_GENERATED=${PROJECT_BINARY_DIR}/generated
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${native_paths})
foreach(tool IN LISTS native_tools)
    add_executable(${tool} IMPORTED GLOBAL)
    set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${VORANTH_NATIVE_DIR}/${tool})
    add_dependencies(${tool} native_tools)
endforeach()

# CLI11 is headers only: its folder alone on the include path, not the rest of /usr/include.
find_path(VORANTH_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(cli11_dir ${PROJECT_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${cli11_dir})
file(CREATE_LINK ${VORANTH_CLI11_INCLUDE}/CLI ${cli11_dir}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${cli11_dir})

if(VORANTH_TESTS)
    find_path(VORANTH_GOOGLETEST_SOURCE CMakeLists.txt PATHS /usr/src/googletest
              NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
    if(NOT VORANTH_GOOGLETEST_SOURCE)
        message(FATAL_ERROR "GoogleTest's sources are missing (Debian package googletest)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${VORANTH_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)  # older sources name them only without the namespace
        add_library(GTest::gtest_main ALIAS gtest_main)
        add_library(GTest::gtest ALIAS gtest)
    endif()
endif()

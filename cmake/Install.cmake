# `cmake --install <dir> --prefix PREFIX`: the toolkit's headers under include/voranth (so that
# "gfx/gfx.h" and the rest resolve from there), the module libraries as libvoranth_<module>.a, a
# CMake package (find_package(voranth CONFIG) gives voranth::gfx, voranth::host, ...) and a
# pkg-config file (pkg-config --cflags --libs voranth). The demonstration is not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# In the order a static link needs them: each before the modules it uses.
set(VORANTH_INSTALLED_MODULES toolkit host import svga mouse fonts ems gfx platform)
set(include_root ${CMAKE_INSTALL_INCLUDEDIR}/voranth)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/voranth)

install(TARGETS ${VORANTH_INSTALLED_MODULES} EXPORT voranthTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Each module's public header, and the headers those include.
foreach(module IN LISTS VORANTH_INSTALLED_MODULES)
    install(FILES src/${module}/${module}.h DESTINATION ${include_root}/${module})
endforeach()
install(FILES src/gfx/format.h src/gfx/blocks.h DESTINATION ${include_root}/gfx)
install(FILES ${PROJECT_BINARY_DIR}/generated/voranth/version.h DESTINATION ${include_root}/voranth)

install(EXPORT voranthTargets NAMESPACE voranth:: DESTINATION ${package_dir})
configure_package_config_file(cmake/voranthConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/voranthConfig.cmake
                              INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/voranthConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/voranthConfig.cmake
              ${PROJECT_BINARY_DIR}/voranthConfigVersion.cmake
        DESTINATION ${package_dir})

# pkg-config: the libraries in link order, then what the host links (SDL2, X11, libpng, libjpeg).
# The pkg-config file finds the prefix from where it lies: libdir/pkgconfig, so one ".." for
# pkgconfig and one for each part of libdir.
set(VORANTH_PC_PREFIX "\${pcfiledir}/..")
string(REPLACE "/" ";" libdir_parts "${CMAKE_INSTALL_LIBDIR}")
foreach(part IN LISTS libdir_parts)
    string(APPEND VORANTH_PC_PREFIX "/..")
endforeach()
set(VORANTH_PC_LIBS "")
foreach(module IN LISTS VORANTH_INSTALLED_MODULES)
    string(APPEND VORANTH_PC_LIBS " -lvoranth_${module}")
endforeach()
configure_file(cmake/voranth.pc.in ${PROJECT_BINARY_DIR}/voranth.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/voranth.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The test that installs into a scratch prefix and builds a program of one's own against it.
voranth_test_suite(install)
if(TARGET install_tests)
    target_compile_definitions(install_tests PRIVATE VORANTH_VERSION_TEXT="${PROJECT_VERSION}"
                               $<$<BOOL:${VORANTH_SANITIZE}>:VORANTH_SANITIZED>)
    # Everything it installs must be built first.
    add_dependencies(install_tests ${VORANTH_INSTALLED_MODULES})
endif()

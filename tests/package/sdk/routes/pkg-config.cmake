# Route: examples/consumer compiled and linked with nothing but what pkg-config says
# (ornlib.pc for the release library, ornlib-debug.pc for the debug one): natively
# from the install and from the unpacked Debian packages (whose .pc names /usr,
# moved into the unpacked tree by the sysroot), and with MinGW's pkg-config from the
# unpacked ZIPs, run under Wine.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  foreach(_case native:ornlib:R native:ornlib-debug:D win32:ornlib:R win64:ornlib:R debian:ornlib:R)
    string(REPLACE ":" ";" _case ${_case})
    list(GET _case 0 _platform)
    list(GET _case 1 _module)
    list(GET _case 2 _letter)
    if(_platform MATCHES "^win")
      orn_sdk_test(pkg-config/${_platform}/${_module} FIXTURES archive-${_platform} WINE
                   ARGS PLATFORM=${_platform} MODULE=${_module} LETTER=${_letter})
    elseif(_platform STREQUAL "native")
      orn_sdk_test(pkg-config/${_platform}/${_module} FIXTURES install-native
                   ARGS PLATFORM=${_platform} MODULE=${_module} LETTER=${_letter})
    else()
      orn_sdk_test(pkg-config/${_platform}/${_module} FIXTURES debian
                   ARGS PLATFORM=${_platform} MODULE=${_module} LETTER=${_letter})
    endif()
  endforeach()
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
if(PLATFORM MATCHES "^win")
  orn_unpacked(${PLATFORM} _prefix)
  set(_environment PKG_CONFIG_PATH=${_prefix}/lib/pkgconfig)
  set(_run ${PLATFORM})
elseif(PLATFORM STREQUAL "native")
  set(_environment PKG_CONFIG_PATH=${ORN_INSTALL}/native/lib/pkgconfig)
  set(_run native)
else()
  set(_environment PKG_CONFIG_SYSROOT_DIR=${ORN_DEBROOT} PKG_CONFIG_LIBDIR=${ORN_DEBROOT}/usr/lib/${ORN_MULTIARCH}/pkgconfig)
  set(_run native)
endif()
orn_library_file(${_run} ${LETTER} _library)
orn_pkgconfig_consumer(${ORN_SCRATCH} ${_run} ${MODULE} ${_library} PKG_CONFIG ${_environment})
orn_done()

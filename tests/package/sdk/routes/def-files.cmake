# Route: the shipped module-definition files make working import libraries with the
# tools that read them. On 32-bit Windows the decorated names need one file per
# tool: OrnlibX32.def for dlltool -d (GNU syntax, the DLL's own), OrnlibX32-msvc.def
# for lld-link /def (Microsoft's syntax); on 64-bit Windows OrnlibX64.def serves
# both. Each import library links a consumer that runs under Wine: examples/consumer
# with MinGW against dlltool's library, the MSVC-style host against lld-link's.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  foreach(_bits 32 64)
    foreach(_letter D R)
      foreach(_tool dlltool lld-link)
        orn_sdk_test(def/${_tool}/Ornlib${_letter}${_bits} FIXTURES archive-win${_bits} WINE
                     ARGS TOOL=${_tool} BITS=${_bits} LETTER=${_letter})
      endforeach()
    endforeach()
  endforeach()
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
orn_unpacked(win${BITS} _prefix)
set(_name Ornlib${LETTER}${BITS})
set(_dir ${ORN_SCRATCH})
orn_fresh(${_dir})

if(TOOL STREQUAL "dlltool")
  orn_mingw_triple(${BITS} _triple)
  orn_run(${_triple}-dlltool -d ${_prefix}/lib/${_name}.def -l ${_dir}/lib${_name}-fromdef.a)
  orn_build_consumer(${_dir} win${BITS} CFLAGS -I${_prefix}/include LIBS lib${_name}-fromdef.a)
  file(COPY ${_prefix}/bin/${_name}.dll DESTINATION ${_dir})
  orn_run_consumer(${_dir} ${_name}.dll win${BITS})
else()
  if(BITS EQUAL 32)
    set(_def ${_prefix}/lib/${_name}-msvc.def)
    set(_machine x86)
  else()
    set(_def ${_prefix}/lib/${_name}.def)
    set(_machine x64)
  endif()
  orn_run(lld-link /nologo /machine:${_machine} /def:${_def} /implib:${_dir}/${_name}-fromdef.lib
          /out:${_dir}/unused.dll)
  orn_msvc_host(${_dir}/host ${BITS} ${_prefix}/include ${_dir}/${_name}-fromdef.lib ${_prefix}/bin/${_name}.dll)
endif()
orn_done()

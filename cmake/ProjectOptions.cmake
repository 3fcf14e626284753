# Per-target settings shared by every native target of the project.
function(lumendesk_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(LUMENDESK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(LUMENDESK_SANITIZE)
    target_compile_options(${target} PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    # Without position independence the loader has no relative relocations
    # to apply: the sanitizers' per-check records would cost every test
    # process a good part of a second at start.
    target_link_options(${target} PUBLIC -fsanitize=address,undefined -no-pie)
  endif()
endfunction()

option(LUMENDESK_SPLIT_DEBUG "Move the debug information of the shipped programs into .debug/ beside them" ON)

# What ships beside the program is its real size; gdb still finds the debug
# information through the debug link (.debug/<name>.debug).
function(lumendesk_split_debug target)
  if(NOT LUMENDESK_SPLIT_DEBUG OR LUMENDESK_SANITIZE OR NOT CMAKE_OBJCOPY)
    return()
  endif()
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
    return()
  endif()
  set(debug_file $<TARGET_FILE_DIR:${target}>/.debug/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/.debug
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug_file}
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${debug_file} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# mold links the large test and program binaries in a fraction of the time
# of the default linker; it is installed by install-deps, and the build works
# without it.
find_program(LUMENDESK_MOLD mold)
if(LUMENDESK_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# The large targets compile their sources in batches (one translation unit per
# batch): most of a file's compile time is spent on the same JSON, fmt and
# GoogleTest headers and their templates, which a batch then handles once.
option(LUMENDESK_UNITY "Compile the core, the stand-in and the test executables in batches" ON)
set(LUMENDESK_UNITY_BATCH 8 CACHE STRING "Source files per batch of a unity-built target")
# FIRST names a header every batch of the target reads before its files (the
# test files bring namespaces into scope that GoogleTest's headers must not
# see).
function(lumendesk_unity target)
  cmake_parse_arguments(PARSE_ARGV 1 unity "" "FIRST" "")
  if(LUMENDESK_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LUMENDESK_UNITY_BATCH})
    if(unity_FIRST)
      set_target_properties(${target} PROPERTIES UNITY_BUILD_CODE_BEFORE_INCLUDE "#include <${unity_FIRST}>")
    endif()
    # A file's anonymous namespace is seen from the batch as if it came from a
    # header, which this warning would flag for every test fixture.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# A library of src/ shows the code that links it its own folder and nothing
# else: its include root holds a single link, named after the folder, to the
# folder. `#include "<folder>/x.h"` then builds only where <folder>'s library
# is linked; src/ as a whole is on no include path. The layers link each other
# PRIVATE, so a root does not pass on to the layers above: a layer whose files
# reach another layer's headers, even through the headers of a third, links
# that layer itself (tools/check-layers holds this).
function(lumendesk_layer target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

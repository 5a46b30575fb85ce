# Compiles files into the program.
#
# dormel_embed_dir(<target> <dir>) makes a static library whose generated source defines
# dormel::server::EmbeddedWebFiles(): every file under <dir>, by its path relative to <dir>, with
# its bytes as written and, for a text file (.html, .js, .mjs, .css, .json, .svg, .txt) that
# shrinks, a copy compressed by `gzip -9 -n` (no name or time in it, so the build stays
# reproducible). The source is written again whenever a file is added, removed or changed.
#
# dormel_embed_file(<out> <file> <function> <header>) writes the source <out>, which defines
# `std::span<const unsigned char> <function>()` in namespace dormel::app over the bytes of <file>
# and includes <header>, where the function is declared.
#
# Run as a script (cmake -DDIR=... -DOUT=... -DGZIP=... -P embed.cmake, or -DIN=... -DOUT=...
# -DFUNC=... -DHEADER=...), it writes one of those sources.

# The file's bytes as a C initializer list, 16 to a line, in `bytes_var`; its size in `size_var`.
function(dormel_file_bytes file bytes_var size_var)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  if(size EQUAL 0)
    set(bytes "0")
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # CMake's regular expressions have no {n}: sixteen bytes spelled out.
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
           "\\1\n" bytes "${bytes}")
  endif()
  set(${bytes_var} "${bytes}" PARENT_SCOPE)
  set(${size_var} "${size}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED IN)
  dormel_file_bytes("${IN}" bytes size)
  file(WRITE "${OUT}"
    "// Generated at build time; do not edit.\n"
    "#include \"${HEADER}\"\n\n"
    "namespace dormel::app {\n\nnamespace {\n\n"
    "const unsigned char bytes[] = {\n${bytes}};\n\n"
    "}  // namespace\n\n"
    "std::span<const unsigned char> ${FUNC}() { return {bytes, ${size}}; }\n\n"
    "}  // namespace dormel::app\n")
  return()
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB_RECURSE files RELATIVE "${DIR}" "${DIR}/*")
  list(SORT files)
  set(arrays "")
  set(entries "")
  set(index 0)
  set(packed "${OUT}.gz")
  foreach(rel IN LISTS files)
    dormel_file_bytes("${DIR}/${rel}" bytes size)
    string(REPLACE "\\" "\\\\" name "${rel}")
    string(REPLACE "\"" "\\\"" name "${name}")
    string(APPEND arrays "// ${name}\nconst unsigned char f${index}[] = {\n${bytes}};\n\n")
    set(gz "nullptr, 0")
    if(rel MATCHES "\\.(html|js|mjs|css|json|svg|txt)$")
      execute_process(COMMAND "${GZIP}" -9 -n -c "${DIR}/${rel}" OUTPUT_FILE "${packed}" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "gzip ${DIR}/${rel} failed: ${rc}")
      endif()
      dormel_file_bytes("${packed}" gzbytes gzsize)
      if(gzsize LESS size)
        string(APPEND arrays "const unsigned char g${index}[] = {\n${gzbytes}};\n\n")
        set(gz "g${index}, ${gzsize}")
      endif()
    endif()
    string(APPEND entries "    {\"${name}\", f${index}, ${size}, ${gz}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(REMOVE "${packed}")
  file(WRITE "${OUT}"
    "// Generated from the web folder at build time; do not edit.\n"
    "#include \"server/web.h\"\n\n"
    "namespace dormel::server {\n\nnamespace {\n\n"
    "${arrays}"
    "const EmbeddedFile files[] = {\n${entries}    {nullptr, nullptr, 0, nullptr, 0},\n};\n\n"
    "}  // namespace\n\n"
    "std::span<const EmbeddedFile> EmbeddedWebFiles() { return {files, ${index}}; }\n\n"
    "}  // namespace dormel::server\n")
  return()
endif()

function(dormel_embed_dir target dir)
  find_program(DORMEL_GZIP gzip REQUIRED)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${dir}/*")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cc")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DDIR=${dir}" "-DOUT=${out}" "-DGZIP=${DORMEL_GZIP}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${inputs} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Embedding ${dir}"
    VERBATIM)
  add_library(${target} STATIC "${out}")
  target_link_libraries(${target} PUBLIC dormel_server)
endfunction()

function(dormel_embed_file out file func header)
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DIN=${file}" "-DOUT=${out}" "-DFUNC=${func}" "-DHEADER=${header}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS "${file}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    VERBATIM)
endfunction()

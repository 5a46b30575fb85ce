# Compiles a folder of files into the program.
#
# dormel_embed_dir(<target> <dir>) makes a static library whose generated source defines
# dormel::server::EmbeddedWebFiles(): every file under <dir>, by its path relative to <dir>, with
# its bytes. The source is written again whenever a file is added, removed or changed.
#
# Run as a script (cmake -DDIR=... -DOUT=... -P embed.cmake), it writes that source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB_RECURSE files RELATIVE "${DIR}" "${DIR}/*")
  list(SORT files)
  set(arrays "")
  set(entries "")
  set(index 0)
  foreach(rel IN LISTS files)
    file(READ "${DIR}/${rel}" hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    if(size EQUAL 0)
      set(bytes "0")
    else()
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
      string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
             "\\1\n" bytes "${bytes}")
    endif()
    string(REPLACE "\\" "\\\\" name "${rel}")
    string(REPLACE "\"" "\\\"" name "${name}")
    string(APPEND arrays "// ${name}\nconst unsigned char f${index}[] = {\n${bytes}};\n\n")
    string(APPEND entries "    {\"${name}\", f${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(WRITE "${OUT}"
    "// Generated from the web folder at build time; do not edit.\n"
    "#include \"server/web.h\"\n\n"
    "namespace dormel::server {\n\nnamespace {\n\n"
    "${arrays}"
    "const EmbeddedFile files[] = {\n${entries}    {nullptr, nullptr, 0},\n};\n\n"
    "}  // namespace\n\n"
    "std::span<const EmbeddedFile> EmbeddedWebFiles() { return {files, ${index}}; }\n\n"
    "}  // namespace dormel::server\n")
  return()
endif()

function(dormel_embed_dir target dir)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${dir}/*")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cc")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DDIR=${dir}" "-DOUT=${out}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${inputs} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Embedding ${dir}"
    VERBATIM)
  add_library(${target} STATIC "${out}")
  target_link_libraries(${target} PUBLIC dormel_server)
endfunction()

# Writes a C++ source that defines `std::span<const unsigned char> <FUNC>()` in namespace
# dormel::app over the bytes of one file:
#   cmake -DIN=<file> -DOUT=<source> -DFUNC=<name> -DHEADER=<include> -P embed_file.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}"
  "// Generated at build time; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace dormel::app {\n\nnamespace {\n\n"
  "const unsigned char bytes[] = {\n${bytes}};\n\n"
  "}  // namespace\n\n"
  "std::span<const unsigned char> ${FUNC}() { return {bytes, ${size}}; }\n\n"
  "}  // namespace dormel::app\n")

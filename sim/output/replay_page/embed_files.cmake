# Writes OUTPUT, a C++ source that holds each of FILES byte for byte as a std::string_view named
# after the file (page.html becomes kPageHtml), in namespace NAMESPACE, defining what HEADER
# declares. Run at build time, so the files stay in their own languages in the source tree:
#
#   cmake -D OUTPUT=out.cpp -D HEADER=dir/x.hpp -D NAMESPACE=a::b "-D FILES=a.html;b.css" \
#         -P embed_files.cmake
#
# The bytes go into char arrays rather than string literals: compilers bound a literal's length,
# and an array carries every byte, non-ASCII and all, with no escaping to get wrong.
cmake_minimum_required(VERSION 3.25)
foreach(parameter OUTPUT HEADER NAMESPACE FILES)
  if(NOT DEFINED ${parameter})
    message(FATAL_ERROR "embed_files.cmake: ${parameter} is not given")
  endif()
endforeach()

set(code "")
set(names "")
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  list(APPEND names "${name}")
  string(REGEX REPLACE "[^A-Za-z0-9]+" ";" words "${name}")
  set(identifier k)
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND identifier "${first}${rest}")
  endforeach()

  file(READ "${file}" hex HEX)
  if(hex STREQUAL "")
    string(APPEND code "const std::string_view ${identifier}{};\n\n")
    continue()
  endif()
  # Sixteen bytes to a line, each as a character literal.
  string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND code "namespace {\nconstexpr char ${identifier}Bytes[] = {\n${bytes}\n};\n"
                     "}  // namespace\nconst std::string_view ${identifier}{${identifier}Bytes, "
                     "sizeof ${identifier}Bytes};\n\n")
endforeach()

list(JOIN names ", " from)
file(CONFIGURE OUTPUT "${OUTPUT}" @ONLY CONTENT
"// Written at build time by embed_files.cmake from @from@: edit those, not this.
#include \"@HEADER@\"

#include <string_view>

namespace @NAMESPACE@ {

@code@}  // namespace @NAMESPACE@
")

# Compresses every file of a page folder with the brotli command and writes a C++ source that
# holds the bytes, the file names and their content types.
# Usage: cmake -DPAGE_DIR=... -DOUTPUT=... -DBROTLI=... -DWORK_DIR=... -P embed_page.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required PAGE_DIR OUTPUT BROTLI WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_page.cmake needs -D${required}=...")
  endif()
endforeach()

file(GLOB_RECURSE page_files RELATIVE "${PAGE_DIR}" "${PAGE_DIR}/*")
list(SORT page_files)
if(NOT page_files)
  message(FATAL_ERROR "the page folder ${PAGE_DIR} holds no files")
endif()
if(NOT "index.html" IN_LIST page_files)
  message(FATAL_ERROR "the page folder ${PAGE_DIR} holds no index.html")
endif()

function(content_type_of name out)
  string(TOLOWER "${name}" lower)
  if(lower MATCHES "\\.html?$")
    set(type "text/html; charset=utf-8")
  elseif(lower MATCHES "\\.(js|mjs)$")
    set(type "text/javascript; charset=utf-8")
  elseif(lower MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(lower MATCHES "\\.json$")
    set(type "application/json")
  elseif(lower MATCHES "\\.svg$")
    set(type "image/svg+xml")
  elseif(lower MATCHES "\\.png$")
    set(type "image/png")
  elseif(lower MATCHES "\\.woff2$")
    set(type "font/woff2")
  else()
    set(type "application/octet-stream")
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${WORK_DIR}")
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS page_files)
  if(name MATCHES "[\"\\\\]")
    message(FATAL_ERROR "page file name not embeddable: ${name}")
  endif()
  set(compressed "${WORK_DIR}/file${index}.br")
  execute_process(
    COMMAND "${BROTLI}" --best --force --output=${compressed} "${PAGE_DIR}/${name}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${PAGE_DIR}/${name}")
  endif()
  file(SIZE "${PAGE_DIR}/${name}" original_size)
  file(SIZE "${compressed}" compressed_size)
  file(READ "${compressed}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  content_type_of("${name}" type)
  string(APPEND arrays "const std::uint8_t kFile${index}[] = {\n${bytes}\n};\n")
  string(APPEND entries
    "    {\"${name}\", \"${type}\", kFile${index}, sizeof kFile${index}, ${original_size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated from the page folder at build time; do not edit.
#include \"shell/page_files.hpp\"

namespace pixmoor::shell {
namespace {
${arrays}
const EmbeddedFile kPageFiles[] = {
${entries}};
}  // namespace

std::span<const EmbeddedFile> embedded_page_files() { return kPageFiles; }

}  // namespace pixmoor::shell
")

file(WRITE "${OUTPUT}" "${source}")

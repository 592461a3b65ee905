# Writes a C++ source that holds the bytes of files, for RemotePageFiles().
# cmake -DOUTPUT=<file.cpp> -DBASE=<folder> "-DFILES=<name;name…>" -P MossbellEmbed.cmake
# Run by the build whenever one of the files changes; the names are relative to BASE.
set(_arrays "")
set(_entries "")
set(_n 0)
foreach(_name IN LISTS FILES)
  file(READ "${BASE}/${_name}" _hex HEX)
  string(LENGTH "${_hex}" _length)
  math(EXPR _bytes "${_length} / 2")
  # A zero at the end keeps an empty file a valid array; it is not served.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _hex "${_hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
         _hex "${_hex}")
  string(APPEND _arrays "// ${_name}\nconstexpr unsigned char kFile${_n}[] = {\n    ${_hex}0x00};\n")
  string(APPEND _entries
         "        {\"${_name}\", std::string_view(reinterpret_cast<const char*>(kFile${_n}), ${_bytes})},\n")
  math(EXPR _n "${_n} + 1")
endforeach()
set(_text "// Made by cmake/MossbellEmbed.cmake from the files of src/remote/page/; the build remakes it.

#include \"remote/RemotePage.h\"

namespace mossbell {

namespace {

${_arrays}
}  // namespace

const std::vector<RRemotePageFile>& RemotePageFiles() {
    static const std::vector<RRemotePageFile> Files = {
${_entries}    };
    return Files;
}

}  // namespace mossbell
")
# Written only when it changes, so that an unchanged page compiles nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_text}")

# Turns the dictionary's group text files into the compiled tables.
#   cmake -DSOURCE_DIR=<folder of DICOM_Group_*.txt> -DOUTPUT=<file.cpp> -P make_nema_db_tables.cmake
# Every line that begins with '(' is kept (at most 160 characters, trailing
# blanks removed), in file order; the tables are listed in build order.
set(groups 0002 0004 0008 0010 0012 0018 0020 0022 0028 0032 0038 003A 0040 0042 0044 0050 0054 0060
           0062 0064 0070 0072 0074 0088 0100 0400 2000 2010 2020 2030 2040 2050 2100 2110 2120 2130
           2200 3002 3004 3006 3008 300A 300C 300E 4000 4008 50xx 5200 5400 5600 60xx FFFC FFFE)

set(body "// Generated from the dictionary's group files; do not edit.\n#include \"dicom/nema_db.h\"\n\nnamespace {\n\n")
set(index "")
set(count 0)
foreach(group IN LISTS groups)
  set(file "${SOURCE_DIR}/DICOM_Group_${group}.txt")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing dictionary table ${file}")
  endif()
  file(STRINGS "${file}" lines)
  string(APPEND body "const char* const DICOM_Group_${group}[] = {\n")
  set(n 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
    if(NOT line MATCHES "^\\(")
      continue()
    endif()
    string(SUBSTRING "${line}" 0 160 line)
    string(REPLACE "\\" "\\\\" line "${line}")
    string(REPLACE "\"" "\\\"" line "${line}")
    string(APPEND body "    \"${line}\",\n")
    math(EXPR n "${n} + 1")
  endforeach()
  string(APPEND body "};\n\n")
  string(APPEND index "    {\"DICOM_Group_${group}\", DICOM_Group_${group}, ${n}},\n")
  math(EXPR count "${count} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nconst NEMA_db_Table NEMA_db_Tables[] = {\n${index}};\n\n")
string(APPEND body "const int32_t NEMA_db_Table_Count = ${count};\n")

# Rewrite only when the text changed, so that a re-run does not force a rebuild.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${body}")

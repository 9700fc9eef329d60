# Prepares the desktop module for the velkin program (desktop_module.h):
#   IMAGE  the module without its debugging sections, the bytes the program
#          carries;
#   ARGS   a response file of the program's link, as compiler-driver
#          options (both GCC's and Clang's drivers read it; Clang expands
#          every @file it is given, even one meant for the linker): every
#          symbol the module takes from the program is pulled from the
#          libraries (-u) and exported (--dynamic-list LIST);
#   LIST   those symbols, and the module's own copies of inline and template
#          code, so that the program's copy (if it has one) is the only one
#          in the process.
# Only C++ symbols of no version are ours to give; the module's C libraries
# (GTK and the rest) are its own dependencies.
execute_process(COMMAND ${STRIP} --strip-debug -o ${IMAGE}.new ${MODULE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not strip ${MODULE}")
endif()
execute_process(COMMAND ${NM} -D ${MODULE} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not list the symbols of ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(pulled "")
set(exported "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F ]* ([A-Za-z]) (_Z[^ @]+)$")
    continue()
  endif()
  set(kind ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  if(kind STREQUAL "U")
    string(APPEND pulled "-Wl,-u,${name}\n")
    string(APPEND exported "  \"${name}\";\n")
  elseif(kind MATCHES "^[WVu]$")
    string(APPEND exported "  \"${name}\";\n")
  endif()
endforeach()
file(WRITE ${LIST}.new "{\n${exported}};\n")
file(WRITE ${ARGS}.new "${pulled}-Wl,--dynamic-list=${LIST}\n")
# Unchanged files keep their times, so the program is rebuilt only when the
# module or its needs change.
file(COPY_FILE ${IMAGE}.new ${IMAGE} ONLY_IF_DIFFERENT)
file(COPY_FILE ${LIST}.new ${LIST} ONLY_IF_DIFFERENT)
file(COPY_FILE ${ARGS}.new ${ARGS} ONLY_IF_DIFFERENT)
file(TOUCH ${STAMP})

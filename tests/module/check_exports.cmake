# Fails unless the module's dynamic symbol table defines exactly the three
# exports. Run as: cmake -DNM=... -DMODULE=... -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    # The version node the map file creates is not a symbol of ours.
    string(REGEX REPLACE "@.*$" "" name "${name}")
    list(APPEND names "${name}")
  endif()
endforeach()
list(SORT names)
set(expected MApiVersion initializePlugin uninitializePlugin)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports are '${names}', expected '${expected}'")
endif()

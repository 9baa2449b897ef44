# Turns data/catalogue.json, the one price list, into the header protocol/catalogue_data.h in the build tree,
# so the game and the server compile the same values in and no path read at run time can differ. Runs at
# configure time; editing the file configures again. A list whose numbers do not run 0, 1, 2, ... or whose
# prices are not whole numbers from 0 to 2147483647 stops the configuration.

set(catalogue_source ${PROJECT_SOURCE_DIR}/data/catalogue.json)
set(catalogue_header ${PROJECT_BINARY_DIR}/generated/protocol/catalogue_data.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${catalogue_source})
file(READ ${catalogue_source} catalogue_text)

# verdalis_catalogue_list(<list> <member>): the list's values of <member>, checked, as "a, b, c" in
# <list>_values.
function(verdalis_catalogue_list list member)
  string(JSON count ERROR_VARIABLE error LENGTH "${catalogue_text}" ${list})
  if(error OR count EQUAL 0)
    message(FATAL_ERROR "${catalogue_source}: \"${list}\" must be a non-empty list (${error})")
  endif()
  math(EXPR last "${count} - 1")
  set(values "")
  foreach(i RANGE ${last})
    string(JSON number ERROR_VARIABLE error GET "${catalogue_text}" ${list} ${i} number)
    string(JSON value ERROR_VARIABLE error2 GET "${catalogue_text}" ${list} ${i} ${member})
    if(error OR error2 OR NOT number STREQUAL "${i}")
      message(FATAL_ERROR "${catalogue_source}: entry ${i} of \"${list}\" must have \"number\": ${i} and \"${member}\"")
    endif()
    if(NOT value MATCHES "^[0-9]+$" OR value GREATER 2147483647)
      message(FATAL_ERROR "${catalogue_source}: \"${member}\" of ${list} ${i} must be a whole number from 0 to 2147483647")
    endif()
    list(APPEND values ${value})
  endforeach()
  list(JOIN values ", " joined)
  set(${list}_values "${joined}" PARENT_SCOPE)
  set(${list}_count ${count} PARENT_SCOPE)
endfunction()

verdalis_catalogue_list(tables stake)
verdalis_catalogue_list(cues price)
verdalis_catalogue_list(chatPacks price)
if(catalogue_text MATCHES "\\)catalogue\"")
  message(FATAL_ERROR "${catalogue_source} may not contain the text )catalogue\"")
endif()

set(catalogue_generated "#pragma once
// Made from data/catalogue.json when the build is configured; edit that file, never this one. Read through
// protocol/catalogue.h; match/static_strings.h takes the chat-pack prices from here as constants.

#include <array>
#include <cstdint>

namespace verdalis::catalogue::data {

// Indexed by the table, cue and pack numbers, which run from 0.
inline constexpr std::array<std::int64_t, ${tables_count}> kTableStakes{${tables_values}};
inline constexpr std::array<std::int64_t, ${cues_count}> kCuePrices{${cues_values}};
inline constexpr std::array<int, ${chatPacks_count}> kChatPackPrices{${chatPacks_values}};
// The file as it was read.
inline constexpr const char* kText = R\"catalogue(${catalogue_text})catalogue\";

}  // namespace verdalis::catalogue::data
")
# Written only when it changes, so configuring again rebuilds nothing that did not change.
file(CONFIGURE OUTPUT ${catalogue_header} CONTENT "${catalogue_generated}" @ONLY)

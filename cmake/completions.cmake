# Shell completion for bash, zsh and fish, made from the option table in
# src/cli/options.cpp: every keyword, the kind of value that its reader takes, and the
# words that say what it does (an alias has those of the keyword before it), which zsh
# and fish show beside it. A reader that is not known here stops the configuration, so
# that a new option is given its kind of value.
set(PATHWREN_OPTIONS_SOURCE ${CMAKE_SOURCE_DIR}/src/cli/options.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PATHWREN_OPTIONS_SOURCE})
file(READ ${PATHWREN_OPTIONS_SOURCE} options_text)
string(FIND "${options_text}" "option_keywords[] = {" table_at)
string(SUBSTRING "${options_text}" ${table_at} -1 options_table)
string(FIND "${options_table}" "};" table_end)
string(SUBSTRING "${options_table}" 0 ${table_end} options_table)
# Each row: {"keyword", reader..., "values", "words"}, over one line or several.
string(REGEX MATCHALL "{\"[^\"]+\", [a-z_]+[^\"]*\"[^\"]*\",[ \n]*\"[^\"]*\"}" option_rows
       "${options_table}")

set(reader_kinds
  read_names patterns read_not_names patterns read_fnames patterns read_not_fnames patterns
  silent none force_print none set_flag none no_recursion none kill none
  attr_mask letters size_bound number since date before date exec_command command
  copy_to dest move_to dest move_tree dest copy_tree dest copy_tree_stamped dest
  copy_stamped dest dir_ref dir file_ref path exclude_dirs dirs)

set(PATHWREN_BASH_KEYWORDS "")
set(PATHWREN_BASH_KINDS "")
set(PATHWREN_ZSH_KINDS "")
set(PATHWREN_FISH_OPTIONS "")
set(PATHWREN_FISH_KINDS "")
set(PATHWREN_ZSH_DESCRIBED "")
set(PATHWREN_FISH_WORDS "")
set(words "")
foreach(row IN LISTS option_rows)
  string(REGEX REPLACE "^{\"([^\"]+)\", ([a-z_]+).*$" "\\1" keyword "${row}")
  string(REGEX REPLACE "^{\"([^\"]+)\", ([a-z_]+).*$" "\\2" reader "${row}")
  string(REGEX REPLACE "^.*\"([^\"]*)\"}$" "\\1" row_words "${row}")
  if(NOT row_words STREQUAL "")
    set(words "${row_words}")
  endif()
  # In single quotes, for zsh ('\'') and for fish (\').
  string(REPLACE "'" "'\\''" zsh_words "${words}")
  string(REPLACE "'" "\\'" fish_words "${words}")
  string(APPEND PATHWREN_ZSH_DESCRIBED " '-${keyword}:${zsh_words}'")
  string(APPEND PATHWREN_FISH_WORDS " '${fish_words}'")
  list(FIND reader_kinds ${reader} at)
  math(EXPR odd "${at} % 2")
  if(at LESS 0 OR odd)
    message(FATAL_ERROR "cmake/completions.cmake: the option -${keyword} has a reader "
                        "(${reader}) whose kind of value is not known here")
  endif()
  math(EXPR at "${at} + 1")
  list(GET reader_kinds ${at} kind)
  string(APPEND PATHWREN_BASH_KEYWORDS " '-${keyword}'")
  string(APPEND PATHWREN_BASH_KINDS " ['${keyword}']=${kind}")
  string(APPEND PATHWREN_ZSH_KINDS " '${keyword}' ${kind}")
  string(APPEND PATHWREN_FISH_OPTIONS " '${keyword}'")
  string(APPEND PATHWREN_FISH_KINDS " ${kind}")
endforeach()
list(LENGTH option_rows option_count)
if(option_count LESS 40)
  message(FATAL_ERROR "cmake/completions.cmake: only ${option_count} options read from "
                      "${PATHWREN_OPTIONS_SOURCE}")
endif()
foreach(name BASH_KEYWORDS BASH_KINDS ZSH_KINDS ZSH_DESCRIBED FISH_OPTIONS FISH_KINDS FISH_WORDS)
  string(STRIP "${PATHWREN_${name}}" PATHWREN_${name})
endforeach()
set(PATHWREN_ZSH_KEYWORDS "${PATHWREN_BASH_KEYWORDS}")

configure_file(completions/pathwren.bash.in completions/pathwren.bash @ONLY)
configure_file(completions/pathwren.zsh.in completions/_pathwren @ONLY)
configure_file(completions/pathwren.fish.in completions/pathwren.fish @ONLY)

install(FILES ${CMAKE_BINARY_DIR}/completions/pathwren.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pathwren)
install(FILES ${CMAKE_BINARY_DIR}/completions/pathwren.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
# zsh reads the completion of packages (prefix /usr) from vendor-completions, and that
# of local installs from site-functions: chosen when installing, by that install's
# prefix.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zsh_dir vendor-completions)
  else()
    set(zsh_dir site-functions)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${zsh_dir}\"
    TYPE FILE FILES \"${CMAKE_BINARY_DIR}/completions/_pathwren\")")

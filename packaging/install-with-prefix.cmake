# Runs at install time: writes a file that names installed paths for the
# prefix this install goes to, then installs it. Expects kv_template,
# kv_destination (relative to the prefix, or absolute for system files),
# kv_mode (FILE or PROGRAM), kv_launcher_dir, kv_gamedir, kv_datadir,
# kv_serverdir, kv_webdir, kv_score_host, kv_stage and KV_WEB_ENV_FILE from the
# caller.
string(MD5 kv_key "${CMAKE_INSTALL_PREFIX}")
get_filename_component(kv_name "${kv_template}" NAME_WLE)
# Each prefix has its own staging folder so two installs never share a file.
set(kv_out "${kv_stage}/${kv_key}/${kv_name}")

# The launcher finds the game, its data and the server from its own location.
file(RELATIVE_PATH KV_BIN_TO_GAME "/p/${kv_launcher_dir}" "/p/${kv_gamedir}")
file(RELATIVE_PATH KV_BIN_TO_DATA "/p/${kv_launcher_dir}" "/p/${kv_datadir}")
file(RELATIVE_PATH KV_BIN_TO_SERVER "/p/${kv_launcher_dir}" "/p/${kv_serverdir}")
if(KV_BIN_TO_SERVER STREQUAL "")
  set(KV_BIN_TO_SERVER .)
endif()
# A game built for a score server on this machine gets one from its launcher.
if(kv_score_host MATCHES "^(localhost|127\\.[0-9.]+)(:[0-9]+)?$")
  set(KV_LOCAL_SCORE_HOST yes)
else()
  set(KV_LOCAL_SCORE_HOST no)
endif()

set(KV_LAUNCHER "${CMAKE_INSTALL_PREFIX}/${kv_launcher_dir}/kelvadrome")
set(KV_SERVER_BINARY "${CMAKE_INSTALL_PREFIX}/${kv_serverdir}/kelvadrome-scores")

# Desktop entries and unit files split Exec lines at blanks and give '%'
# (and '$' in units) a meaning of their own, so a prefix with such characters
# is quoted and escaped the way each of them reads it back.
if(kv_name MATCHES "\\.desktop$")
  function(kv_exec_quote out path)
    string(REPLACE "%" "%%" path "${path}")
    if(path MATCHES "[] \t\n\"'\\\\<>~|&;$*?#()`[]")
      string(REPLACE "\\" "\\\\" path "${path}")
      string(REPLACE "\"" "\\\"" path "${path}")
      string(REPLACE "`" "\\`" path "${path}")
      string(REPLACE "$" "\\$" path "${path}")
      set(path "\"${path}\"")
    endif()
    # Every desktop entry value escapes the backslash once more.
    string(REPLACE "\\" "\\\\" path "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  endfunction()
  string(REPLACE "\\" "\\\\" KV_LAUNCHER "${KV_LAUNCHER}")
else()
  function(kv_exec_quote out path)
    string(REPLACE "%" "%%" path "${path}")
    string(REPLACE "$" "$$" path "${path}")
    if(path MATCHES "[ \t\"'\\\\;]")
      string(REPLACE "\\" "\\\\" path "${path}")
      string(REPLACE "\"" "\\\"" path "${path}")
      set(path "\"${path}\"")
    endif()
    set(${out} "${path}" PARENT_SCOPE)
  endfunction()
endif()
kv_exec_quote(KV_LAUNCHER_EXEC "${KV_LAUNCHER}")
kv_exec_quote(KV_SERVER_EXEC "${KV_SERVER_BINARY}")
# An environment file's value is split at blanks by the unit's $VARIABLE.
set(KV_WEB_ROOT "${CMAKE_INSTALL_PREFIX}/${kv_webdir}")
if(kv_name MATCHES "\\.env$" AND KV_WEB_ROOT MATCHES "[ \t\n\"'\\$]")
  message(FATAL_ERROR "The browser edition's folder ${KV_WEB_ROOT} has a blank or quote the service cannot pass")
endif()

configure_file("${kv_template}" "${kv_out}" @ONLY)
set(kv_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(kv_mode STREQUAL "PROGRAM")
  list(APPEND kv_permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
endif()
# System files go to their absolute place; file(INSTALL) adds DESTDIR itself.
if(NOT IS_ABSOLUTE "${kv_destination}")
  set(kv_destination "${CMAKE_INSTALL_PREFIX}/${kv_destination}")
endif()
file(INSTALL DESTINATION "${kv_destination}" TYPE FILE PERMISSIONS ${kv_permissions} FILES "${kv_out}")

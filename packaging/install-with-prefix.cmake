# Runs at install time: writes a file that names absolute installed paths for
# the prefix this install goes to, then installs it. Expects kv_template,
# kv_destination, kv_bindir and kv_stage to be set by the caller.
string(MD5 kv_key "${CMAKE_INSTALL_PREFIX}")
get_filename_component(kv_name "${kv_template}" NAME_WLE)
# Each prefix has its own staging folder so two installs never share a file.
set(kv_out "${kv_stage}/${kv_key}/${kv_name}")

set(KV_LAUNCHER "${CMAKE_INSTALL_PREFIX}/${kv_bindir}/kelvadrome")
set(KV_SERVER_BINARY "${CMAKE_INSTALL_PREFIX}/${kv_bindir}/kelvadrome-scores")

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

configure_file("${kv_template}" "${kv_out}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${kv_destination}" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${kv_out}")

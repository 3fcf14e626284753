# The build settings every layer may read (build_settings.h, reached through
# lumendesk_common): the account service's host and the program's version.

# The account service's host; its domain is the host without its first label
# (the host itself when it has only two).
set(LUMENDESK_ACCOUNT_SERVICE_HOST "api.nyorvane.com" CACHE STRING "Host of the remote account service")
if(NOT LUMENDESK_ACCOUNT_SERVICE_HOST MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
  message(FATAL_ERROR "LUMENDESK_ACCOUNT_SERVICE_HOST must be a lower-case host name, got '${LUMENDESK_ACCOUNT_SERVICE_HOST}'")
endif()
string(REGEX MATCHALL "\\." host_dots "${LUMENDESK_ACCOUNT_SERVICE_HOST}")
list(LENGTH host_dots host_dot_count)
if(host_dot_count GREATER 1)
  # Not REGEX REPLACE: it applies "^" again after each replacement and would
  # strip every label but the last.
  string(REGEX MATCH "^[^.]+\\.(.+)$" host_match "${LUMENDESK_ACCOUNT_SERVICE_HOST}")
  set(LUMENDESK_ACCOUNT_SERVICE_DOMAIN "${CMAKE_MATCH_1}")
else()
  set(LUMENDESK_ACCOUNT_SERVICE_DOMAIN "${LUMENDESK_ACCOUNT_SERVICE_HOST}")
endif()

set(LUMENDESK_BUILD_SETTINGS_DIR ${CMAKE_BINARY_DIR}/generated/build_settings)
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in ${LUMENDESK_BUILD_SETTINGS_DIR}/build_settings.h @ONLY)

# Hosts of the HTTP facility's scope.
set(LUMENDESK_RELEASE_HOST "downloads.quorvanta.com" CACHE STRING "Object-storage host of the desktop release packages")
set(LUMENDESK_WEBSITE_HOST "www.quorvanta.com" CACHE STRING "Host of the maker's web site")
# The account service's host and domain come from the one build setting the
# content-security policy uses (cmake/EmbeddedAssets.cmake).
set(LUMENDESK_ACCOUNT_HOST "${LUMENDESK_ACCOUNT_SERVICE_HOST}")
set(LUMENDESK_ACCOUNT_DOMAIN "${LUMENDESK_ACCOUNT_SERVICE_DOMAIN}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/scope_hosts.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/facilities/scope_hosts.h @ONLY)

# Hosts of the HTTP facility's scope. The account host and domain are the same
# settings the content-security policy uses; a definition made elsewhere first
# (a cache entry or -D on the command line) wins.
set(LUMENDESK_RELEASE_HOST "downloads.quorvanta.com" CACHE STRING "Object-storage host of the desktop release packages")
set(LUMENDESK_WEBSITE_HOST "www.quorvanta.com" CACHE STRING "Host of the maker's web site")
set(LUMENDESK_ACCOUNT_HOST "api.nyorvane.com" CACHE STRING "Host of the remote account service")
set(LUMENDESK_ACCOUNT_DOMAIN "nyorvane.com" CACHE STRING "Domain whose subdomains serve the account service")
configure_file(${CMAKE_CURRENT_LIST_DIR}/scope_hosts.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/facilities/scope_hosts.h @ONLY)

# The web interface compiled into lumendesk_core: a host tool packs the web
# build's output (web/dist) into a generated, Brotli-compressed table. Without
# a web interface in the tree a small placeholder page is packed the same way.
# Included by src/CMakeLists.txt once lumendesk_core exists.

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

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

set(generated_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in ${generated_dir}/build_settings.h @ONLY)

add_executable(lumendesk_asset_packer ${PROJECT_SOURCE_DIR}/tools/asset_packer/asset_packer.cpp)
target_compile_features(lumendesk_asset_packer PRIVATE cxx_std_20)
target_compile_options(lumendesk_asset_packer PRIVATE -Wall -Wextra)
if(LUMENDESK_WERROR)
  target_compile_options(lumendesk_asset_packer PRIVATE -Werror)
endif()
target_link_libraries(lumendesk_asset_packer PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

set(web_dir ${PROJECT_SOURCE_DIR}/web)
set(LUMENDESK_WEB_DIST "" CACHE PATH "A finished web build to pack as it is, without running npm (the test command's second build reuses the first one's)")
if(LUMENDESK_WEB_DIST)
  set(asset_dist ${LUMENDESK_WEB_DIST})
  file(GLOB_RECURSE asset_inputs CONFIGURE_DEPENDS ${asset_dist}/*)
elseif(EXISTS ${web_dir}/package.json)
  find_program(NPM npm REQUIRED)
  file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
    ${web_dir}/src/* ${web_dir}/public/*)
  file(GLOB web_config CONFIGURE_DEPENDS
    ${web_dir}/index.html ${web_dir}/package.json ${web_dir}/package-lock.json
    ${web_dir}/vite.config.* ${web_dir}/tsconfig*.json ${web_dir}/*.config.*)
  set(web_stamp ${CMAKE_CURRENT_BINARY_DIR}/web-build.stamp)
  add_custom_command(
    OUTPUT ${web_stamp}
    COMMAND ${NPM} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${web_stamp}
    WORKING_DIRECTORY ${web_dir}
    DEPENDS ${web_sources} ${web_config}
    COMMENT "Building the web interface (npm run build)"
    VERBATIM)
  set(asset_dist ${web_dir}/dist)
  set(asset_inputs ${web_stamp})
else()
  set(asset_dist ${CMAKE_CURRENT_SOURCE_DIR}/assets/placeholder)
  file(GLOB_RECURSE asset_inputs CONFIGURE_DEPENDS ${asset_dist}/*)
endif()

set(bridge_scripts
  ${CMAKE_CURRENT_SOURCE_DIR}/bridge/ipc_page.js
  ${CMAKE_CURRENT_SOURCE_DIR}/bridge/ipc_relay.js)
set(embedded_assets_cpp ${generated_dir}/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${embedded_assets_cpp}
  COMMAND lumendesk_asset_packer
    --dist ${asset_dist}
    --output ${embedded_assets_cpp}
    --global-script ipc-page=${CMAKE_CURRENT_SOURCE_DIR}/bridge/ipc_page.js
    --global-script ipc-relay=${CMAKE_CURRENT_SOURCE_DIR}/bridge/ipc_relay.js
  DEPENDS lumendesk_asset_packer ${asset_inputs} ${bridge_scripts}
  COMMENT "Packing the web interface into the program"
  VERBATIM)

target_sources(lumendesk_core PRIVATE ${embedded_assets_cpp})
set_source_files_properties(${embedded_assets_cpp} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(lumendesk_core PUBLIC PkgConfig::BROTLIDEC)

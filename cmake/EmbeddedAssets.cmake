# The web interface compiled into lumendesk_web_bundle: a host tool packs the
# web build's output (web/dist) into a generated, Brotli-compressed table.
# Without a web interface in the tree a small placeholder page is packed the
# same way. Included by src/web_bundle/CMakeLists.txt once the library exists;
# only the program and the tests that read the bundle link it, so no other
# library waits for the web build.

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)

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
    ${web_dir}/src/* ${web_dir}/public/* ${web_dir}/build/*)
  file(GLOB web_config CONFIGURE_DEPENDS
    ${web_dir}/index.html ${web_dir}/package.json ${web_dir}/package-lock.json
    ${web_dir}/vite.config.* ${web_dir}/tsconfig*.json ${web_dir}/*.config.*)
  set(web_stamp ${CMAKE_CURRENT_BINARY_DIR}/web-build.stamp)
  add_custom_command(
    OUTPUT ${web_stamp}
    # The interface shows and sends the program's version: the project's.
    COMMAND ${CMAKE_COMMAND} -E env LUMENDESK_VERSION=${PROJECT_VERSION} ${NPM} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${web_stamp}
    WORKING_DIRECTORY ${web_dir}
    DEPENDS ${web_sources} ${web_config}
    COMMENT "Building the web interface (npm run build)"
    VERBATIM)
  set(asset_dist ${web_dir}/dist)
  set(asset_inputs ${web_stamp})
else()
  set(asset_dist ${PROJECT_SOURCE_DIR}/src/assets/placeholder)
  file(GLOB_RECURSE asset_inputs CONFIGURE_DEPENDS ${asset_dist}/*)
endif()

set(bridge_scripts ${PROJECT_SOURCE_DIR}/src/bridge/ipc_page.js)
set(embedded_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${embedded_assets_cpp}
  COMMAND lumendesk_asset_packer
    --dist ${asset_dist}
    --output ${embedded_assets_cpp}
    --global-script ipc-page=${PROJECT_SOURCE_DIR}/src/bridge/ipc_page.js
  DEPENDS lumendesk_asset_packer ${asset_inputs} ${bridge_scripts}
  COMMENT "Packing the web interface into the program"
  VERBATIM)

target_sources(lumendesk_web_bundle PRIVATE ${embedded_assets_cpp})
set_source_files_properties(${embedded_assets_cpp} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

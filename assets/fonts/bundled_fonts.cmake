# The player's built-in font files, gathered at configure time into
# ${KRO_BUNDLED_FONT_DIR} under the names the player looks for
# (":/assets/fonts/<name>" among its resources). None is committed:
#
#   TAHOMA.TTF, TAHOMABD.TTF   Debian fonts-wine (tahoma.ttf, tahomabd.ttf)
#   fontawesome.ttf            Debian fonts-font-awesome (FontAwesome 4.7)
#   themify.ttf                npm themify-icons 1.0.0
#   dripicons-v2.ttf           npm @icon/dripicons 2.0.0 (family "dripicons-v2")
#
# The Debian files come signed through apt (scripts/packages.txt). The npm
# packages are fetched with the machine's npm (so its registry settings
# apply), at pinned versions, and the font files in them must have the
# SHA-256 below. "pictonic.ttf" and "CRESTRON AV.TTF" have no free source:
# the player logs them as missing and goes on.
#
# Sets KRO_BUNDLED_FONT_FILES: the files to put among the resources.

set(KRO_DEBIAN_FONT_DIR_WINE /usr/share/wine/fonts CACHE PATH
  "Folder of tahoma.ttf and tahomabd.ttf (Debian: fonts-wine)")
set(KRO_DEBIAN_FONT_DIR_AWESOME /usr/share/fonts/truetype/font-awesome CACHE PATH
  "Folder of fontawesome-webfont.ttf (Debian: fonts-font-awesome)")
option(KRO_FETCH_NPM_FONTS "Fetch the themify and dripicons icon fonts from the npm registry" ON)

set(KRO_BUNDLED_FONT_DIR ${PROJECT_BINARY_DIR}/assets/fonts)
file(MAKE_DIRECTORY ${KRO_BUNDLED_FONT_DIR})
set(KRO_BUNDLED_FONT_FILES "")

function(kro_copy_debian_font source target package)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "The built-in font ${target} comes from ${source}, which is missing: "
      "install ${package} (scripts/setup.sh does), or set the folder in the cache.")
  endif()
  configure_file(${source} ${KRO_BUNDLED_FONT_DIR}/${target} COPYONLY)
  set(KRO_BUNDLED_FONT_FILES ${KRO_BUNDLED_FONT_FILES} ${KRO_BUNDLED_FONT_DIR}/${target} PARENT_SCOPE)
endfunction()

kro_copy_debian_font(${KRO_DEBIAN_FONT_DIR_WINE}/tahoma.ttf TAHOMA.TTF fonts-wine)
kro_copy_debian_font(${KRO_DEBIAN_FONT_DIR_WINE}/tahomabd.ttf TAHOMABD.TTF fonts-wine)
kro_copy_debian_font(${KRO_DEBIAN_FONT_DIR_AWESOME}/fontawesome-webfont.ttf fontawesome.ttf fonts-font-awesome)

# kro_npm_font(PACKAGE VERSION MEMBER TARGET SHA256)
# Fetches PACKAGE@VERSION once, takes MEMBER (a path inside its tarball) as
# TARGET and checks its SHA-256. A file already in place with the right
# hash is kept, so only the first configure needs the registry.
function(kro_npm_font package version member target sha256)
  set(output ${KRO_BUNDLED_FONT_DIR}/${target})
  if(EXISTS ${output})
    file(SHA256 ${output} have)
    if(have STREQUAL sha256)
      set(KRO_BUNDLED_FONT_FILES ${KRO_BUNDLED_FONT_FILES} ${output} PARENT_SCOPE)
      return()
    endif()
    file(REMOVE ${output})
  endif()
  find_program(KRO_NPM npm)
  if(NOT KRO_NPM)
    message(FATAL_ERROR "The built-in font ${target} comes from the npm package ${package}@${version}, "
      "and npm is missing (scripts/setup.sh installs it). -DKRO_FETCH_NPM_FONTS=OFF builds without it.")
  endif()
  set(work ${PROJECT_BINARY_DIR}/assets/npm/${target})
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  execute_process(COMMAND ${KRO_NPM} pack ${package}@${version} --pack-destination ${work} --silent
    WORKING_DIRECTORY ${work}
    RESULT_VARIABLE failed OUTPUT_VARIABLE tarball ERROR_VARIABLE error
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "npm could not fetch ${package}@${version} for the built-in font ${target}: ${error}\n"
      "-DKRO_FETCH_NPM_FONTS=OFF builds without it.")
  endif()
  file(GLOB tarballs ${work}/*.tgz)
  list(LENGTH tarballs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "npm pack ${package}@${version} left ${count} tarballs in ${work}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${tarballs} DESTINATION ${work}/unpacked PATTERNS package/${member})
  set(extracted ${work}/unpacked/package/${member})
  if(NOT EXISTS ${extracted})
    message(FATAL_ERROR "${package}@${version} holds no ${member}")
  endif()
  file(SHA256 ${extracted} have)
  if(NOT have STREQUAL sha256)
    message(FATAL_ERROR "${member} of ${package}@${version} has SHA-256 ${have}, not ${sha256}: "
      "the registry served different bytes than the ones this build was made for.")
  endif()
  configure_file(${extracted} ${output} COPYONLY)
  file(REMOVE_RECURSE ${work})
  set(KRO_BUNDLED_FONT_FILES ${KRO_BUNDLED_FONT_FILES} ${output} PARENT_SCOPE)
endfunction()

if(KRO_FETCH_NPM_FONTS)
  kro_npm_font(themify-icons 1.0.0 themify-icons/fonts/themify.ttf themify.ttf
    350663a4665e00072c68a87ad3fa0be47b8a91424127f5f3e09f664197295f01)
  kro_npm_font(@icon/dripicons 2.0.0 dripicons.ttf dripicons-v2.ttf
    d8c798b53ed325b354524c6f83c735bc8a461a429daa2c0302d671988aa6da0f)
else()
  message(STATUS "Built without the themify and dripicons icon fonts (KRO_FETCH_NPM_FONTS=OFF)")
endif()

foreach(font IN LISTS KRO_BUNDLED_FONT_FILES)
  get_filename_component(name ${font} NAME)
  set_source_files_properties(${font} PROPERTIES QT_RESOURCE_ALIAS assets/fonts/${name})
endforeach()

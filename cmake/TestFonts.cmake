# The fonts tests, fuzz targets and benchmarks pin: a folder of links to the
# installed files they need and a fontconfig file naming only that folder,
# with its cache in the build tree, so results do not depend on the machine.
set(ZEL_TEST_FONT_DIR ${PROJECT_BINARY_DIR}/testfonts/fonts)
set(ZEL_TEST_FONT_CACHE ${PROJECT_BINARY_DIR}/testfonts/cache)
set(ZEL_TEST_FONTCONFIG ${PROJECT_BINARY_DIR}/testfonts/fonts.conf)
file(MAKE_DIRECTORY ${ZEL_TEST_FONT_DIR} ${ZEL_TEST_FONT_CACHE})
set(_zel_font_files
  dejavu/DejaVuSans.ttf dejavu/DejaVuSans-Bold.ttf dejavu/DejaVuSans-Oblique.ttf dejavu/DejaVuSans-BoldOblique.ttf
  liberation2/LiberationSans-Regular.ttf liberation2/LiberationSans-Bold.ttf
  liberation2/LiberationSans-Italic.ttf liberation2/LiberationSans-BoldItalic.ttf
  liberation2/LiberationSerif-Regular.ttf liberation2/LiberationSerif-Bold.ttf
  liberation2/LiberationSerif-Italic.ttf liberation2/LiberationSerif-BoldItalic.ttf
  liberation2/LiberationMono-Regular.ttf liberation2/LiberationMono-Bold.ttf
  noto/NotoSansMalayalam-Regular.ttf noto/NotoSansBengali-Regular.ttf noto/NotoSansThaana-Regular.ttf
  noto/NotoSansTelugu-Regular.ttf noto/NotoSansKannada-Regular.ttf noto/NotoSansGujarati-Regular.ttf
  noto/NotoSansGurmukhi-Regular.ttf noto/NotoSansArmenian-Regular.ttf noto/NotoSansSyriac-Regular.ttf
  noto/NotoSansTamil-Regular.ttf noto/NotoSansDevanagari-Regular.ttf noto/NotoSansDevanagari-Bold.ttf
  droid/DroidSansFallbackFull.ttf)
foreach(_f IN LISTS _zel_font_files)
  get_filename_component(_name ${_f} NAME)
  if(EXISTS /usr/share/fonts/truetype/${_f} AND NOT EXISTS ${ZEL_TEST_FONT_DIR}/${_name})
    file(CREATE_LINK /usr/share/fonts/truetype/${_f} ${ZEL_TEST_FONT_DIR}/${_name} SYMBOLIC)
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/tests/fonts/fonts.conf.in ${ZEL_TEST_FONTCONFIG} @ONLY)

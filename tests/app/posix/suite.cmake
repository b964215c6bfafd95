# The sample payload's checks read its picture and font with libjpeg and FreeType themselves.
target_link_libraries(${suite_target} PRIVATE JPEG::JPEG Freetype::Freetype ZLIB::ZLIB)

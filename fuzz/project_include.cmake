# Brought in with -DCMAKE_PROJECT_INCLUDE by fuzz/run.sh: defines the fuzz targets once the whole
# project (and so the vexa library) is defined, without touching the project's own build files.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${CMAKE_SOURCE_DIR}/fuzz/CMakeLists.txt)

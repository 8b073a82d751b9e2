# Precompiled headers. Qt's and GoogleTest's headers take a few seconds to parse in every
# source file, often more than the file itself; they are compiled once per build folder, in two
# sets: Qt Core for the code that uses Qt, GoogleTest and Qt Core for the tests. The code without
# Qt (hex/, managers/, svfprep/, check/) gets none, so that it cannot lean on Qt unseen.
#
#   updater_precompiled_headers(TARGET qt|test)
#
# A target reusing a set must be compiled with the same code-generation options as its donor
# (-Winvalid-pch says when it is not, and CI treats warnings as errors): the libraries the fuzz
# targets instrument do without (and so check that every file includes what it uses). So do
# optimised builds: there gcc 12 warns, wrongly, inside std::string (-Warray-bounds) when the
# standard headers come precompiled. The sanitizer builds are the ones that compile the tests,
# and they are Debug builds.
option(UPDATER_PCH "Precompile the Qt and GoogleTest headers (Debug builds)" ON)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(UPDATER_PCH OFF)
endif()

# The headers most files include; a set is worth it only for headers that cost time to parse.
set(UPDATER_PCH_QT <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QJsonArray>
                   <QJsonDocument> <QJsonObject> <QObject> <QString> <QStringList> <QTimer>
                   <algorithm> <chrono> <cstdint> <filesystem> <functional> <memory> <mutex>
                   <optional> <string> <string_view> <vector>)
set(UPDATER_PCH_TEST <gtest/gtest.h> <QProcess> <QTemporaryDir> <fstream> <thread>)

if(UPDATER_PCH)
  add_library(updater_pch_qt OBJECT ${CMAKE_CURRENT_LIST_DIR}/precompiled.cpp)
  target_link_libraries(updater_pch_qt PRIVATE Qt6::Core)
  target_precompile_headers(updater_pch_qt PRIVATE ${UPDATER_PCH_QT})
  if(BUILD_TESTING)
    add_library(updater_pch_test OBJECT ${CMAKE_CURRENT_LIST_DIR}/precompiled.cpp)
    target_link_libraries(updater_pch_test PRIVATE Qt6::Core GTest::gtest)
    target_precompile_headers(updater_pch_test PRIVATE ${UPDATER_PCH_TEST} ${UPDATER_PCH_QT})
    target_compile_options(updater_pch_test PRIVATE ${UPDATER_TEST_COMPILE_OPTIONS})
  endif()
endif()

# The libraries that the fuzz targets instrument (tests/fuzz/), in a build configured with
# -DUPDATER_FUZZ=ON: clang refuses headers precompiled without that instrumentation.
set(UPDATER_FUZZ_LIBRARIES updater_hex updater_managers updater_link updater_run updater_sim
                           updater_demofiles updater_svfprep updater_pack)

function(updater_precompiled_headers target set)
  if(UPDATER_FUZZ AND target IN_LIST UPDATER_FUZZ_LIBRARIES)
    return()
  endif()
  if(UPDATER_PCH)
    target_precompile_headers(${target} REUSE_FROM updater_pch_${set})
  endif()
endfunction()

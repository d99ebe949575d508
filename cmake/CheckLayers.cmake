# SPDX-License-Identifier: GPL-3.0-or-later
# Keeps the engine below the windows, and the command line beside them. Fails when
#   - an engine or command-line library links, directly or through other targets, Qt Widgets,
#     Qt Gui or a window library (one under src/gui), or
#   - a file under src/engine or src/cli includes a header of src/gui or of the Qt Widgets or Qt
#     Gui module.
# Run as: cmake -DFACTS=<file written by orvel_write_layer_facts> -DSOURCE_DIR=<src>
#               -P cmake/CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable FACTS SOURCE_DIR)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "CheckLayers.cmake needs -D${variable}=...")
    endif()
endforeach()
if(NOT EXISTS "${FACTS}")
    message(FATAL_ERROR "${FACTS} is missing: configure the build first.")
endif()
include("${FACTS}")

set(problems)

# The libraries that the engine is made of; a check over none would pass for nothing.
foreach(expected orvel_core orvel_config orvel_bulkcopy orvel_database orvel_transfer)
    if(NOT expected IN_LIST ORVEL_ENGINE_TARGETS)
        list(APPEND problems "${expected} is not among the engine libraries (${ORVEL_ENGINE_TARGETS})")
    endif()
endforeach()
if(NOT ORVEL_GUI_TARGETS)
    list(APPEND problems "no window library is known")
endif()
if(NOT ORVEL_FORBIDDEN_HEADER_DIRS)
    list(APPEND problems "the header folders of Qt Gui and Qt Widgets are unknown")
endif()

# Link closures. Qt's window modules are matched by target and by library name or path
# (Qt6::Widgets, Qt6::GuiPrivate, libQt6Gui.so, -lQt6Widgets).
set(window_library_pattern "Qt6?(::)?(Widgets|Gui|OpenGL|PrintSupport|Quick|Svg)")
foreach(target IN LISTS ORVEL_ENGINE_TARGETS ORVEL_CLI_TARGETS)
    set(found)
    foreach(item IN LISTS ORVEL_CLOSURE_${target})
        if(item IN_LIST ORVEL_GUI_TARGETS OR item MATCHES "${window_library_pattern}")
            list(APPEND found "${item}")
        endif()
    endforeach()
    if(found)
        list(JOIN found ", " found)
        list(APPEND problems "${target} links ${found}")
    endif()
endforeach()

# Includes. A header of src/gui is named "gui/..." (the include folder is src) or reached by a
# relative path through a "gui" folder; a Qt header by its class name (<QWidget>), its file name
# (<qpainter.h>) or its module path (<QtGui/QColor>, <QtWidgets>).
set(forbidden_modules)
foreach(dir IN LISTS ORVEL_FORBIDDEN_HEADER_DIRS)
    get_filename_component(module "${dir}" NAME)
    list(APPEND forbidden_modules "${module}")
endforeach()
file(GLOB_RECURSE engine_files LIST_DIRECTORIES false
    "${SOURCE_DIR}/engine/*.h" "${SOURCE_DIR}/engine/*.hpp" "${SOURCE_DIR}/engine/*.hh"
    "${SOURCE_DIR}/engine/*.cpp" "${SOURCE_DIR}/engine/*.cc" "${SOURCE_DIR}/engine/*.cxx"
    "${SOURCE_DIR}/engine/*.inl" "${SOURCE_DIR}/engine/*.ipp"
    "${SOURCE_DIR}/cli/*.h" "${SOURCE_DIR}/cli/*.cpp")
if(NOT engine_files)
    list(APPEND problems "no source file under ${SOURCE_DIR}/engine")
endif()
foreach(file IN LISTS engine_files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*(include|import)")
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "#[ \t]*(include|import)[ \t]*[<\"]([^>\"]+)[>\"]")
            continue()
        endif()
        set(header "${CMAKE_MATCH_2}")
        set(bad FALSE)
        if(header MATCHES "(^|/)gui/")
            set(bad TRUE)
        else()
            string(REGEX MATCH "^[^/]+" first "${header}")
            if(first IN_LIST forbidden_modules)
                set(bad TRUE)
            endif()
            foreach(dir IN LISTS ORVEL_FORBIDDEN_HEADER_DIRS)
                if(EXISTS "${dir}/${header}" AND NOT IS_DIRECTORY "${dir}/${header}")
                    set(bad TRUE)
                endif()
            endforeach()
        endif()
        if(bad)
            list(APPEND problems "${shown} includes \"${header}\"")
        endif()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "The engine reaches into the windows:\n  ${text}")
endif()
list(LENGTH engine_files file_count)
list(JOIN ORVEL_ENGINE_TARGETS ", " targets)
list(JOIN ORVEL_CLI_TARGETS ", " cli_targets)
message(STATUS "Engine libraries ${targets} and command-line libraries ${cli_targets}: no window "
               "library linked; ${file_count} engine and command-line files include no window "
               "header.")

# Packs the readable sources of the built-in skin into its stream at build time.
# Included by src/platform/skin and the fuzzer; sets SKIN_STREAM_FILE, SKIN_UNPACKED_FILE
# (the same skin unpacked, a seed for the fuzzer) and SKIN_STREAM_QRC.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(SKIN_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SKIN_PARTS
    ${SKIN_SOURCE_DIR}/skin.ini
    ${SKIN_SOURCE_DIR}/button.qss
    ${SKIN_SOURCE_DIR}/speedbutton.qss
    ${SKIN_SOURCE_DIR}/groupbox.qss
    ${SKIN_SOURCE_DIR}/menu.qss
    ${SKIN_SOURCE_DIR}/edit.qss
    ${SKIN_SOURCE_DIR}/messagebox.qss
    ${SKIN_SOURCE_DIR}/images/caption-min.png
    ${SKIN_SOURCE_DIR}/images/caption-min@2x.png
    ${SKIN_SOURCE_DIR}/images/caption-close.png
    ${SKIN_SOURCE_DIR}/images/caption-close@2x.png)

set(SKIN_STREAM_FILE ${CMAKE_CURRENT_BINARY_DIR}/builtin.skin)
set(SKIN_UNPACKED_FILE ${CMAKE_CURRENT_BINARY_DIR}/builtin.skin.unpacked)
add_custom_command(
    OUTPUT ${SKIN_STREAM_FILE} ${SKIN_UNPACKED_FILE}
    COMMAND Python3::Interpreter ${SKIN_SOURCE_DIR}/pack_skin.py ${SKIN_STREAM_FILE} ${SKIN_PARTS}
    COMMAND Python3::Interpreter ${SKIN_SOURCE_DIR}/pack_skin.py --unpacked ${SKIN_UNPACKED_FILE} ${SKIN_PARTS}
    DEPENDS ${SKIN_SOURCE_DIR}/pack_skin.py ${SKIN_PARTS}
    COMMENT "Packing the built-in skin")
set(SKIN_STREAM_QRC ${CMAKE_CURRENT_BINARY_DIR}/builtin_skin.qrc)
file(WRITE ${SKIN_STREAM_QRC}.in
     "<RCC><qresource prefix=\"/skin\"><file alias=\"builtin.skin\">${SKIN_STREAM_FILE}</file></qresource></RCC>\n")
configure_file(${SKIN_STREAM_QRC}.in ${SKIN_STREAM_QRC} COPYONLY)
set_source_files_properties(${SKIN_STREAM_QRC} PROPERTIES OBJECT_DEPENDS ${SKIN_STREAM_FILE})
add_custom_target(builtin_skin_stream DEPENDS ${SKIN_STREAM_FILE})

# The Windows resource script of the program file (resources/QX7710Utility.rc), checked on
# any build machine with the MinGW resource compiler: it must compile against the icon the
# build draws, and the compiled resources must hold the icon group and the version record.
#
# Included by tests/CMakeLists.txt, where it registers the tests; the test itself runs this
# same file as a script (cmake -P), which is the part below.

if(CMAKE_SCRIPT_MODE_FILE)
  # Arguments: WINDRES, RC_FILE, ICON_DIR, WORK_DIR and, when the MinGW C compiler is
  # missing, PREPROCESSOR (windres needs a C preprocessor; any GCC-compatible one does).
  set(preprocessing "")
  if(PREPROCESSOR)
    set(preprocessing --preprocessor=${PREPROCESSOR} --preprocessor-arg=-E
                      --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED)
  endif()
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})

  # What a MinGW build links into the program file.
  execute_process(
    COMMAND ${WINDRES} ${preprocessing} -I ${ICON_DIR} -i ${RC_FILE} -O coff
            -o ${WORK_DIR}/QX7710Utility_rc.o
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "windres could not compile ${RC_FILE}:\n${errors}")
  endif()

  # The same resources, compiled and written back as text, to see what they hold.
  execute_process(
    COMMAND ${WINDRES} ${preprocessing} -I ${ICON_DIR} -i ${RC_FILE} -O res
            -o ${WORK_DIR}/QX7710Utility.res
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(result EQUAL 0)
    execute_process(
      COMMAND ${WINDRES} -i ${WORK_DIR}/QX7710Utility.res -O rc -o ${WORK_DIR}/dump.rc
      RESULT_VARIABLE result ERROR_VARIABLE errors)
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "windres could not read back the resources:\n${errors}")
  endif()
  file(READ ${WORK_DIR}/dump.rc dump)

  set(expected
      # one icon group of one 256 x 256 (stored as 0 x 0) image with 32 bits per pixel
      "\"IDI_ICON1\" 14 /* RT_GROUP_ICON */"
      "Has 1 elements."
      "\"\\000\\000\\000\\000\", 1, 32,"
      # the version record, US English in UTF-16
      "FILEVERSION 1, 7, 0, 0"
      "PRODUCTVERSION 1, 7, 0, 0"
      "BLOCK \"040904b0\""
      "VALUE \"FileVersion\", \"1.07.0.0\""
      "VALUE \"ProductVersion\", \"1.07.0.0\""
      "VALUE \"ProductName\", \"QX7710Utility\""
      "VALUE \"OriginalFilename\", \"QX7710Utility.exe\""
      "VALUE \"Translation\", 0x409, 1200")
  set(missing "")
  foreach(text IN LISTS expected)
    string(FIND "${dump}" "${text}" at)
    if(at EQUAL -1)
      string(APPEND missing "\n  ${text}")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "The compiled resources lack:${missing}\n(see ${WORK_DIR}/dump.rc)")
  endif()
  message(STATUS "QX7710Utility.rc: icon group and version record present")
  return()
endif()

find_program(QX_WINDRES x86_64-w64-mingw32-windres)
if(NOT QX_WINDRES)
  message(STATUS "x86_64-w64-mingw32-windres not found: the Windows resource script is not checked")
  return()
endif()
find_program(QX_MINGW_GCC x86_64-w64-mingw32-gcc)
set(QX_RC_PREPROCESSOR "")
if(NOT QX_MINGW_GCC)
  set(QX_RC_PREPROCESSOR ${CMAKE_CXX_COMPILER})
endif()

# The script names the icon the build draws: make sure it is drawn before the check runs.
add_test(NAME rc_icon
         COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --config $<CONFIG>
                 --target qx_app_icon)
set_tests_properties(rc_icon PROPERTIES FIXTURES_SETUP qx_app_icon TIMEOUT 300)

add_test(NAME rc_windres
         COMMAND ${CMAKE_COMMAND}
                 -DWINDRES=${QX_WINDRES}
                 -DRC_FILE=${CMAKE_SOURCE_DIR}/resources/QX7710Utility.rc
                 -DICON_DIR=${QX_APP_ICON_DIR}
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/rc_windres
                 -DPREPROCESSOR=${QX_RC_PREPROCESSOR}
                 -P ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(rc_windres PROPERTIES FIXTURES_REQUIRED qx_app_icon TIMEOUT 60)

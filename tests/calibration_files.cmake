# The automatic calibration writes "Correction factors.txt" (every factor download) and
# "Calibration factors.txt" (every calibration run) beside the program, and every test
# program lives in the same folder: two test programs must not write the same file at the
# same time. Each program names the files it writes.
#
# Included by tests/CMakeLists.txt after the tests are registered.

set(qx_factor_file_writers test_calibratore test_calibratore_wiring test_calibratore_usb
                            test_text_fit)
set(qx_calibration_log_writers test_acl test_calibratore_usb)

foreach(name ${qx_factor_file_writers})
  if(TEST ${name})
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK correction_factors_file)
  endif()
endforeach()
foreach(name ${qx_calibration_log_writers})
  if(TEST ${name})
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK calibration_log_file)
  endif()
endforeach()

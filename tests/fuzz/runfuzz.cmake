# Runs one fuzz target for a fixed number of runs on its committed corpus. libFuzzer writes the
# inputs it finds into the first folder it is given: that is a scratch folder, emptied first,
# so every run starts alike and the committed corpus stays as it is. A crash leaves its input
# in the scratch folder's "artifacts".
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/new ${WORK}/artifacts)
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -timeout=20 -artifact_prefix=${WORK}/artifacts/
          ${WORK}/new ${CORPUS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input is in ${WORK}/artifacts")
endif()

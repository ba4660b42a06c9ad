# Test programs and their support code are compiled for a quick build rather than for speed: the
# tests spend their time waiting on processes, pipes and sockets, while GCC spends minutes on each
# coroutine- and matcher-heavy test source at -O2 with full debug information (about five times the
# -O1 time). Line tables keep a failure's backtrace readable. The code under test, the libraries
# and programs that ship, is built exactly as it ships.
set(QOR_TEST_CODE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1> $<$<CONFIG:RelWithDebInfo>:-g1>)

# For a folder that holds only tests: every target made here and below is test code.
function(qor_compile_as_test_code)
  add_compile_options(${QOR_TEST_CODE_OPTIONS})
endfunction()

# Release builds (Release, MinSizeRel) must not carry what only development needs. Cache values
# outlive the build type they were chosen for, so a build folder first configured for development
# keeps them when it is reconfigured for a release: the check runs at every configure.

# Sets `out_var` to whether this is a build releases are made from (the type in any case).
function(qor_is_release_build out_var)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  if(build_type MATCHES "^(RELEASE|MINSIZEREL)$")
    set(${out_var} TRUE PARENT_SCOPE)
  else()
    set(${out_var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Ends the configure of a release build when the variable named `development_only` is true, with
# the message given by the remaining arguments (joined).
function(qor_refuse_in_release_build development_only)
  qor_is_release_build(release)
  if(release AND ${development_only})
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
  endif()
endfunction()

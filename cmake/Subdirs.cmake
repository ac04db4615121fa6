# Adds every immediate subfolder of DIR that has a CMakeLists.txt, so areas can be added
# without editing their parent's list.
function(quor_add_subdirs dir)
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

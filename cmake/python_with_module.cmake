# python_with_module(VAR MODULE PACKAGE WHAT): sets VAR to the first python3 (the
# one CMake found, then the system's) that can import MODULE; stops the configure
# with what is missing (the Debian PACKAGE) when none can. WHAT says what needs it.
function(python_with_module var module package what)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
        execute_process(COMMAND ${candidate} -c "import ${module}" RESULT_VARIABLE missing
                        OUTPUT_QUIET ERROR_QUIET)
        if(missing EQUAL 0)
            set(${var} ${candidate} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "${what} needs python3 with ${module} (${package})")
endfunction()

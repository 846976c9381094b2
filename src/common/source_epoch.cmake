# When the sources are dated: a wall clock before it cannot be right (clock_steps.cpp). The
# packager's SOURCE_DATE_EPOCH first, else the last commit's date, else now (string(TIMESTAMP)
# itself honours SOURCE_DATE_EPOCH). Used by the program's build and by the fuzzing build.
#
#   morvane_source_epoch_definition(OUT SOURCE_ROOT)   OUT = "MORVANE_SOURCE_EPOCH=<seconds>LL"
function(morvane_source_epoch_definition out source_root)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    else()
        find_package(Git QUIET)
        if(GIT_FOUND)
            execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                            WORKING_DIRECTORY ${source_root}
                            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                            ERROR_QUIET RESULT_VARIABLE git_result)
            if(NOT git_result EQUAL 0)
                unset(epoch)
            endif()
        endif()
        if(NOT epoch MATCHES "^[0-9]+$")
            string(TIMESTAMP epoch "%s" UTC)
        endif()
    endif()
    set(${out} "MORVANE_SOURCE_EPOCH=${epoch}LL" PARENT_SCOPE)
endfunction()

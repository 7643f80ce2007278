# Runs glimtor for glimtor_add_image: quiet when the conversion works (but for glimtor's note on
# a palette that lists white first), glimtor's whole console text when it does not. The file
# is replaced only when its text changes, so a touched picture re-runs the conversion and
# nothing that compiles the result; the stamp records that the step is done.
#
#     cmake -DGLIMTOR=<exe> -DPICTURE=<bmp> -DOUTPUT=<c file> -DNAME=<base> -DSTAMP=<file>
#           [-DPREP=<glimtor-prep> -DPREP_ARGS="<options>" -DPREPARED=<bmp>] -P glimtorRun.cmake
#
# With PREP, the picture goes through glimtor-prep into PREPARED first, and glimtor converts
# that.
foreach(var GLIMTOR PICTURE OUTPUT NAME STAMP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "glimtorRun.cmake needs -D${var}=...")
    endif()
endforeach()

if(DEFINED PREP)
    separate_arguments(options UNIX_COMMAND "${PREP_ARGS}")
    execute_process(COMMAND "${PREP}" ${options} "${PICTURE}" "${PREPARED}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message("${out}${err}")
        message(FATAL_ERROR "glimtor-prep could not prepare ${PICTURE} (exit status ${status})")
    endif()
    set(PICTURE "${PREPARED}")
endif()

set(fresh "${OUTPUT}.new")
execute_process(COMMAND "${GLIMTOR}" "${PICTURE}" "${fresh}" "${NAME}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    file(REMOVE "${fresh}")
    message("${out}${err}")
    message(FATAL_ERROR "glimtor could not convert ${PICTURE} (exit status ${status})")
endif()
if(err) # the palette note: worth a line in the build log
    string(STRIP "${err}" err)
    message(NOTICE "${PICTURE}: ${err}")
endif()
file(COPY_FILE "${fresh}" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${fresh}")
file(TOUCH "${STAMP}")

# cmake -DGZIP=<gzip> -DIN=<file> -DOUT=<file.gz> -P GzipFile.cmake
execute_process(COMMAND ${GZIP} -9 -n -c ${IN} OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    file(REMOVE ${OUT}.tmp)
    message(FATAL_ERROR "gzip failed (${rc}) on ${IN}")
endif()
file(RENAME ${OUT}.tmp ${OUT})

# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=... -P install_consumer.cmake
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "Failed (${rc}): ${ARGN}\n${out}")
    endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Where the library directory went depends on the platform (lib, lib64, lib/<triplet>).
file(GLOB_RECURSE kvo_config ${prefix}/QtKvoConfig.cmake)
file(GLOB_RECURSE tavrix_config ${prefix}/TavrixConfConfig.cmake)
file(GLOB_RECURSE kvo_library ${prefix}/libQtKvo.so)
file(GLOB_RECURSE tavrix_library ${prefix}/libTavrixConf.so)
foreach(found kvo_config tavrix_config kvo_library tavrix_library)
    if(NOT ${found})
        message(FATAL_ERROR "Not installed: ${found}")
    endif()
endforeach()
foreach(file
        bin/Ortelia-500
        bin/ortelia-500
        bin/ortelia-500-cli
        share/bash-completion/completions/ortelia-500-cli
        share/ortelia-500/cli-schema/scan.json
        share/man/man1/ortelia-500-cli.1.gz
        share/ortelia-500/translations/Ortelia-500_ru.qm
        share/ortelia-500/config/Ortelia-500.ini
        share/ortelia-500/config/settings.ini
        include/QtKvo/qpropertyservice.h
        include/QtKvo/qabstractpropertyservice.h
        include/QtKvo/qpropertymapping.h
        include/QtKvo/qtkvo_export.h
        include/QtKvo/qkvomodbus.h
        include/QtKvo/QAbstractPropertyService
        include/QtKvo/QPropertyService
        include/QtKvo/QPropertyServiceModel
        include/QtKvo/QPropertyMapping
        include/QtKvo/QDeviceManager
        include/QtKvo/QKvoModbus
        include/QtKvo/QKvoModbusBase
        include/QtKvo/QKvoModbusConfigureParser
        include/QtKvo/QKvoModbusReply
        include/QtKvo/QKvoWriter
        include/TavrixConf/tavrixconf.h
        include/TavrixConf/tavrixconf_export.h
        include/TavrixConf/TavrixConf
        share/applications/org.ortelia.Ortelia500.desktop
        share/metainfo/org.ortelia.Ortelia500.metainfo.xml
        share/icons/hicolor/32x32/apps/ortelia-500.png
        share/man/man1/ortelia-500.1.gz)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "Not installed: ${file}")
    endif()
endforeach()
file(GLOB private_headers ${prefix}/include/*/*_p.h)
if(private_headers)
    message(FATAL_ERROR "Private headers installed: ${private_headers}")
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
file(REMOVE_RECURSE ${WORK_DIR})

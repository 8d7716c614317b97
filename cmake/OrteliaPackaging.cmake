# Debian packages of the install rules: "cpack -G DEB" in a build tree
# (scripts/package.sh configures a Release tree for it and checks the result).
#
#   component       package              contents
#   program         ortelia-500          the program, translations, desktop entry,
#                                        AppStream data, icons, manual page,
#                                        sample configuration
#   plcsim          ortelia-500-plcsim   the PLC simulator and its bus files
#   qtkvo           libqtkvo0            libQtKvo.so.0
#   qtkvo_dev       libqtkvo-dev         headers, CMake package files, libQtKvo.so
#   tavrixconf      libtavrixconf0       libTavrixConf.so.0
#   tavrixconf_dev  libtavrixconf-dev    headers, CMake package files, libTavrixConf.so
#
# Dependencies on system libraries come from dpkg-shlibdeps; the packages of
# this tree depend on each other at exactly the same version.

set(ORTELIA_PACKAGE_MAINTAINER "Ortelia-500 maintainers <ortelia-500@example.org>"
    CACHE STRING "Maintainer of the Debian packages (name <address>)")
set(ORTELIA_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")

set(ORTELIA_PACKAGE_COMPONENTS program qtkvo qtkvo_dev tavrixconf tavrixconf_dev)
if(TARGET plcsim)
    list(APPEND ORTELIA_PACKAGE_COMPONENTS plcsim)
endif()

set(ORTELIA_PACKAGE_NAME_program ortelia-500)
set(ORTELIA_PACKAGE_NAME_plcsim ortelia-500-plcsim)
set(ORTELIA_PACKAGE_NAME_qtkvo libqtkvo${PROJECT_VERSION_MAJOR})
set(ORTELIA_PACKAGE_NAME_qtkvo_dev libqtkvo-dev)
set(ORTELIA_PACKAGE_NAME_tavrixconf libtavrixconf${PROJECT_VERSION_MAJOR})
set(ORTELIA_PACKAGE_NAME_tavrixconf_dev libtavrixconf-dev)

# /usr/share/doc/<package>: copyright and changelog.Debian.gz in every package.
set(ORTELIA_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${ORTELIA_PACKAGING_DIR}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${ORTELIA_PACKAGING_DIR}/changelog.Debian
    @ONLY)
ortelia_gzip(ortelia_package_changelog ${ORTELIA_PACKAGING_DIR}/changelog.Debian
    DESTINATION_DIR ${ORTELIA_PACKAGING_DIR}/doc)
foreach(component ${ORTELIA_PACKAGE_COMPONENTS})
    install(FILES ${ORTELIA_PACKAGING_DIR}/copyright ${ortelia_package_changelog_FILES}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ORTELIA_PACKAGE_NAME_${component}}
        COMPONENT ${component})
endforeach()

# The newest changelog entry names the version the packages get.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog ORTELIA_CHANGELOG_TOP LIMIT_COUNT 1)
set(ORTELIA_PACKAGE_VERSION ${PROJECT_VERSION}-${ORTELIA_PACKAGE_RELEASE})
if(NOT ORTELIA_CHANGELOG_TOP MATCHES "^ortelia-500 \\(${ORTELIA_PACKAGE_VERSION}\\) ")
    message(WARNING "packaging/changelog does not start with version ${ORTELIA_PACKAGE_VERSION}: "
        "add an entry before building packages")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ortelia-500)
set(CPACK_PACKAGE_VENDOR "Ortelia-500 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORTELIA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ORTELIA_PACKAGE_COMPONENTS})

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORTELIA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORTELIA_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE ortelia-500)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's own libraries are found in the build tree; they carry no
# shlibs information there, their packages are named below instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

foreach(component ${ORTELIA_PACKAGE_COMPONENTS})
    string(TOUPPER ${component} C)
    set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${ORTELIA_PACKAGE_NAME_${component}})
endforeach()

set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_PROGRAM_DEPENDS qtkvo tavrixconf)
# Qt's own Russian texts (dialog buttons and the like).
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS qttranslations5-l10n)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS ortelia-500-plcsim)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "calibration tool for analog I/O modules on a PLC's CAN bus
Ortelia-500 is a desktop service tool for the analog input and output
modules on the CAN bus of a PLC. The service engineer keeps a tree of saved
PLC connections and logs into one; the tool asks the PLC runtime, over an
enciphered UDP link, to hand the bus over through a CAN-to-UDP bridge.

It then finds the modules by heartbeat, identifies them and shows each one's
parameters on a calibration page with live values, computes calibration
coefficients from reference points, writes changes back and saves or loads
calibration files. A sample configuration (sites and module descriptions)
is copied into the user's configuration directory on the first start.")

set(CPACK_DEBIAN_PLCSIM_PACKAGE_SECTION electronics)
# Modules of a bus file may take their objects from a device description: the reader is
# in the program's base layer, which uses QtKvo.
set(CPACK_COMPONENT_PLCSIM_DEPENDS qtkvo)
set(CPACK_DEBIAN_PLCSIM_PACKAGE_SUGGESTS ortelia-500)
set(CPACK_DEBIAN_PLCSIM_DESCRIPTION "PLC and CAN bus simulator for Ortelia-500
ortelia-500-plcsim plays, on loopback addresses only, what Ortelia-500 talks
to on a plant: the PLC runtime's UDP configuration service, its CAN-to-UDP
bridge and the I/O modules on its CAN bus, with heartbeats, SDO transfers,
calibration lock and live values.

With it the program can be tried, taught and demonstrated on a service
laptop without a PLC: start the simulator and log into the sample site
Lab/Simulator.")

set(CPACK_DEBIAN_QTKVO_PACKAGE_SECTION libs)
# Library packages activate the ldconfig trigger (CPack also writes
# maintainer scripts that call ldconfig; running it twice does no harm).
set(CPACK_DEBIAN_QTKVO_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_QTKVO_DESCRIPTION "Qt property store with tree model and change mapping
QtKvo keeps one process-wide hierarchical store of values addressed by
slash-separated paths, offers it to views as a tree item model and announces
changes to the objects bound to a path. It also holds a framework for polling
Modbus devices into the store.

This package contains the shared library.")

set(CPACK_DEBIAN_QTKVO_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_QTKVO_DEV_DEPENDS qtkvo)
set(CPACK_DEBIAN_QTKVO_DEV_PACKAGE_DEPENDS
    "qtbase5-dev, libqt5serialbus5-dev, libqt5serialport5-dev")
set(CPACK_DEBIAN_QTKVO_DEV_DESCRIPTION "Qt property store with tree model and change mapping - development files
QtKvo keeps one process-wide hierarchical store of values addressed by
slash-separated paths, offers it to views as a tree item model and announces
changes to the objects bound to a path. It also holds a framework for polling
Modbus devices into the store.

This package contains the headers (also as <QtKvo/ClassName>) and the CMake
package files: find_package(QtKvo) and the target QtKvo::QtKvo.")

set(CPACK_DEBIAN_TAVRIXCONF_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_TAVRIXCONF_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_TAVRIXCONF_DESCRIPTION "enciphered UDP configuration link to a PLC runtime
TavrixConf carries service commands to a PLC runtime's configuration service:
a handshake, then Blowfish-enciphered 256-byte UDP datagrams, with Qt signals
for replies and errors.

This package contains the shared library.")

set(CPACK_DEBIAN_TAVRIXCONF_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_TAVRIXCONF_DEV_DEPENDS tavrixconf)
set(CPACK_DEBIAN_TAVRIXCONF_DEV_PACKAGE_DEPENDS qtbase5-dev)
set(CPACK_DEBIAN_TAVRIXCONF_DEV_DESCRIPTION "enciphered UDP configuration link to a PLC runtime - development files
TavrixConf carries service commands to a PLC runtime's configuration service:
a handshake, then Blowfish-enciphered 256-byte UDP datagrams, with Qt signals
for replies and errors.

This package contains the header (also as <TavrixConf/TavrixConf>) and the
CMake package files: find_package(TavrixConf) and the target
TavrixConf::TavrixConf.")

include(CPack)

# The library's identity, written once: the ProgID the host creates the object by, the GUIDs of
# the type library, the interface and the class, and the installer's codes. The version is the
# project's (project(Velmora VERSION ...)). Everything else takes these values from here: the
# IDL, the resource script, the installer source, the core's plugin/Identity.h and, for the
# stage scripts, identity.sh in the build folder.
set(VELMORA_PROGID "Project1.Velmora")
set(VELMORA_LIBRARY_NAME "Project1")
set(VELMORA_LIBRARY_ID "AE4707C1-35F8-48B9-AD9D-6081A17C8233")
set(VELMORA_INTERFACE_ID "10C132BC-8EEA-48C4-8996-5AE777D69DFC")
set(VELMORA_CLASS_ID "92A92EEF-081D-4901-B51A-4A85E86F6869")

# The installers: one product per bitness, so that both can be installed side by side. The
# shared component holds the keys both bitnesses write (the ProgID and the type library's
# common values); Windows Installer keeps it while either product is installed.
set(VELMORA_UPGRADE_CODE_win32 "DC883120-FC89-49CF-BCED-52F82B4D2431")
set(VELMORA_UPGRADE_CODE_win64 "B196AFAE-0F76-48F5-8DE0-065D58598061")
set(VELMORA_SERVER_COMPONENT_win32 "BAE66699-E230-4472-9FF0-24BC01A10A9A")
set(VELMORA_SERVER_COMPONENT_win64 "4B04073B-8713-4BCC-A25D-6492587E156E")
set(VELMORA_SHARED_COMPONENT "A40027D0-46C8-4947-AC86-B2956F4233F0")

# "1.00" as the version record and the release names show it; "1.0" for the type library.
math(EXPR _minor "${PROJECT_VERSION_MINOR} + 0")
if(_minor LESS 10)
  set(_minor "0${_minor}")
endif()
set(VELMORA_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${_minor}")
set(VELMORA_TYPELIB_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
unset(_minor)

set(VELMORA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/plugin/Identity.h.in
               ${VELMORA_GENERATED_DIR}/plugin/Identity.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/identity.sh.in ${PROJECT_BINARY_DIR}/identity.sh @ONLY)

list(APPEND ORVA_PLATFORM_SOURCES
     folders.cpp
     guid.cpp
     profile.cpp
     registry.cpp)
list(APPEND ORVA_PLATFORM_DEPS uuid)

list(APPEND ORVA_PLATFORM_SOURCES
     folders.cpp
     profile.cpp
     registry.cpp)

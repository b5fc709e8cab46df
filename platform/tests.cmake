orva_test(platform_test
          SOURCES conversions_test.cpp datetime_test.cpp folders_test.cpp guid_test.cpp profile_test.cpp registry_test.cpp
          DEPS orva_platform)

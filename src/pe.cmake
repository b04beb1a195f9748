# The pe variant: the platform layer only (platform/posix). Its
# libzizavaz.so is tests/pe's adapter over the windows build's ZIZAVAZ.dll.
add_subdirectory(platform/posix)

// The orientation tag of EXIF data, as JPEG (APP1 "Exif\0\0") and PNG
// (eXIf) carry it: a TIFF structure whose IFD0 holds tag 0x0112.
#ifndef ZIZAVAZ_TOOLS_FORMATS_EXIF_H
#define ZIZAVAZ_TOOLS_FORMATS_EXIF_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The EXIF (TIFF-structured) orientation of IFD0 in `exif`, the bytes
// after an APP1 "Exif\0\0" or of a PNG eXIf chunk; 0 when it has none.
unsigned ExifOrientation(const uint8_t* exif, size_t size);

// A little-endian TIFF structure holding only IFD0's orientation.
std::vector<uint8_t> ExifWithOrientation(unsigned orientation);

#endif

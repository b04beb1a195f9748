// The readers and writers of each file format, on the image record. The
// tool's commands reach them through the dispatch in image.h.
#ifndef ZIZAVAZ_TOOLS_IMAGE_FORMATS_H
#define ZIZAVAZ_TOOLS_IMAGE_FORMATS_H

#include <string>

#include "image_record.h"

// Each reader opens `path` and fails through ToolError naming it.
Image ReadPng(const std::string& path);
Image ReadTiff(const std::string& path);
Image ReadJpeg(const std::string& path);
Image ReadNetpbm(const std::string& path);

// Each writer creates `file`; `shown` names the output in messages.
void WritePng(const Image& image, const std::string& file, const std::string& shown);
void WriteTiff(const Image& image, const std::string& file, const std::string& shown, bool lzw);
void WriteJpeg(const Image& image, const std::string& file, const std::string& shown);
void WriteNetpbm(const Image& image, const std::string& file, const std::string& shown, bool pam);

#endif

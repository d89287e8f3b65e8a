#pragma once

// The picture formats need Qt's painting and its libraries, which take longer to load than a
// whole recording takes to read from memory. plxpeth is built without them and hands a run
// that draws to plxpeth-pictures, the same program with them.
#include <string>

class TRecordingDC;
struct DisplayStruct;

inline bool IsPictureFormat(const std::string &format)
{
    return format == "svg" || format == "png" || format == "pdf";
}

// The largest png each way, in pixels: one of 16384 x 16384 takes 1 GiB to draw.
constexpr long kLargestPng = 16384;

// Empty, or why a png of `width` by `height` units at `scale` pixels a unit is not drawn.
inline std::string PngTooLarge(long width, long height, long scale)
{
    if (width * scale <= kLargestPng && height * scale <= kLargestPng)
        return {};
    return "a png of " + std::to_string(width * scale) + " x " + std::to_string(height * scale)
        + " pixels is larger than " + std::to_string(kLargestPng) + " x " + std::to_string(kLargestPng);
}

// Readies the drawing before anything is read. plxpeth-pictures makes the application object
// Qt's painting needs; plxpeth runs plxpeth-pictures with the same arguments in its place,
// and ends with status 2, having said why, if it cannot.
void StartPictures(int &argc, char **argv);

// A recorded picture of `width` by `height` as svg, png or pdf, to `path` or standard output.
bool WritePicture(const TRecordingDC &recording, int width, int height, const std::string &format,
    const std::string &path, int scaleImage);
// A viewer window's picture, as large as its parameters and what was drawn ask.
bool WriteWindowPicture(const DisplayStruct &param, const TRecordingDC &recording, const std::string &format,
    const std::string &path, int scaleImage);

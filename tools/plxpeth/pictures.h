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

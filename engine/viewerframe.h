#pragma once

#include <string>

#include "displaystruct.h"

class TDC;
class TRasterViewer;
struct TRasterPicture;

// The words of a viewer's frame, for a window to give in its language; the units, imp/s and
// ms, are the same in every language.
struct ViewerFrameLabels {
    std::string Unit = "ch %1 · ユニット %2"; // %1: the channel, %2: the unit
    std::string Trigger = "トリガー %1"; // %1: the strobe value, "value/mask" when bits are ignored
};

// Where a viewer's picture lies in its labelled figure: margins around it for the labels, and
// the picture's box (what the engine draws, in its own units) as shown, scaled when fitted.
struct ViewerFrame {
    int Left = 0, Top = 0, Right = 0, Bottom = 0; // pixels
    int Font = 11; // text size in pixels
    int BoxWidth = 1, BoxHeight = 1; // the engine's units
    int ShownWidth = 1, ShownHeight = 1; // pixels

    int Width() const { return Left + ShownWidth + Right; }
    int Height() const { return Top + ShownHeight + Bottom; }
    double XScale() const { return static_cast<double>(ShownWidth) / BoxWidth; }
    double YScale() const { return static_cast<double>(ShownHeight) / BoxHeight; }
    // A column or row of the picture on the figure.
    int X(double column) const;
    int Y(double row) const;
};

// The picture's box: every column and row it may draw, the baseline's row and a trigger marker
// right of Width included; 1 x 1 for a set the engine does not draw.
int FrameBoxWidth(const DisplayStruct &p);
int FrameBoxHeight(const DisplayStruct &p);
// The frame around the picture at its own size.
ViewerFrame FrameAround(const DisplayStruct &p, int font = 11);
// The frame whose figure is `width` x `height`: the picture scaled to the room the labels leave.
ViewerFrame FrameFitting(const DisplayStruct &p, int width, int height, int font = 11);

// The labels around the picture, none inside its box: "ch N · unit U" and the trigger above,
// a mark above every bar over the scale's top (a rate above Scale, which the picture cuts or
// runs into the raster), the histogram's scale in imp/s on the left (0 at the baseline, Scale
// at the scale line) and the time from the trigger in ms under the raster and histogram.
void DrawViewerFrame(TDC &dc, const ViewerFrame &frame, const TRasterPicture &picture, const DisplayStruct &p,
    int channel, int unit, const ViewerFrameLabels &labels = {});
// The whole labelled figure at the picture's own size, from (0, 0): for a surface that cannot
// move or scale what it is given. Returns its frame.
ViewerFrame DrawFramedViewer(TDC &dc, TRasterViewer &viewer, const ViewerFrameLabels &labels = {}, int font = 11);

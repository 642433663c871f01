#pragma once

#include "gfx/color.h"
#include "gfx/geometry.h"
#include "gfx/style.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The drawing engine under gfx's classes: PixelImage, Painter, TBitmap and
// TextBlock draw through it and nothing else. A build has one, chosen in
// platform/gfx/CMakeLists.txt: cairo and pango on the desktop (cairo/),
// Canvas 2D in the browser (canvas/). What the classes do themselves is not
// an engine's: the text layout's cache, the picture's see-through copy, the
// clip's holes, the pen line's reach, the save before each clip and transform.
//
// Its handles are types of the engine's own, defined by it and opaque to
// everyone else:
struct EngineTarget; // pixels drawn into: 32 bits a pixel, 0x00RRGGBB
struct EngineContext; // drawing on a target, with a stack of clips and transforms
struct EnginePicture; // a picture made once, drawn often, see-through where it was asked
struct EngineLayout; // a block of text laid out once, drawn often

// What an engine owes, by the class that asks for it:
//
//   PixelImage  NewTarget (pixels of its own), WrapTarget (another's memory,
//               a window's), ScreenTarget (the screen's pixels where the
//               engine keeps them itself, the browser's page canvas; else
//               pixels of its own), FreeTarget; TargetStride, TargetPixels
//               (the pixels as drawn so far, in memory), FinishTarget,
//               TargetChanged (someone else wrote the pixels TargetPixels
//               gave), TargetFailure (empty while it can be drawn into)
//   Painter     Begin and End (a context on a target, drawn through until
//               it ends), Save and Restore (the clip and the transform),
//               Clip (to rectangles, even-odd or not), Scale, Translate;
//               Fill (all within the clip), FillRect, DottedFrame (every
//               other pixel along the inside of a rectangle, from its
//               top-left corner), PenLine (from pixel centre to pixel
//               centre, unsmoothed, a pixel drawn when its centre lies in
//               the stroke; round ends when solid, dashes of 3 over gaps
//               of 3 when dotted), Disc and Segment (smooth), DrawPicture
//               (at its own size, unsmoothed), DrawText
//   TBitmap     NewPicture (from 0xAARRGGBB rows, alpha 0 or 255),
//               FreePicture
//   TextBlock  UseFaces (the program's TrueType faces, once), NewLayout,
//               FreeLayout, LayOut (as pango lays out with hinted metrics:
//               each glyph on a whole pixel, lines broken to the wrap
//               width as asked, as high as the face's ascent and descent,
//               centred or from the left), WarmUp (what makes the first
//               text drawn in a face cost what later ones do, if anything)
namespace Engine {

EngineTarget* NewTarget(int width, int height);
EngineTarget* WrapTarget(unsigned char* data, int width, int height, int stride);
EngineTarget* ScreenTarget(int width, int height);
void FreeTarget(EngineTarget* target);
std::size_t TargetStride(const EngineTarget* target);
unsigned char* TargetPixels(EngineTarget* target);
void FinishTarget(EngineTarget* target);
void TargetChanged(EngineTarget* target);
std::string TargetFailure(const EngineTarget* target);

enum class ClipRule { Union, EvenOdd };
EngineContext* Begin(EngineTarget* target);
void End(EngineContext* context);
void Save(EngineContext* context);
void Restore(EngineContext* context);
void Clip(EngineContext* context, std::span<const TRect> rects, ClipRule rule);
void Scale(EngineContext* context, double factor);
void Translate(EngineContext* context, double x, double y);
void Fill(EngineContext* context, TColor color);
void FillRect(EngineContext* context, const TRect& r, TColor color);
void DottedFrame(EngineContext* context, const TRect& r, TColor color);
void PenLine(EngineContext* context, TPoint from, TPoint to, int width, TColor color, LineStyle style, TColor gaps);
void Disc(EngineContext* context, double x, double y, double radius, TColor color);
void Segment(EngineContext* context, double x1, double y1, double x2, double y2, double width, TColor color);
void DrawPicture(EngineContext* context, EnginePicture* picture, int x, int y);
void DrawText(EngineContext* context, const EngineLayout* layout, int x, int y, TColor color);

EnginePicture* NewPicture(std::span<const std::uint32_t> argb, int width, int height);
void FreePicture(EnginePicture* picture);

struct Extent {
    int width { 0 };
    int height { 0 };
};
// Why the faces could not be had (the C library's words), empty when they
// were.
std::string UseFaces(const std::vector<std::span<const unsigned char>>& faces);
EngineLayout* NewLayout(FaceSource source);
void FreeLayout(EngineLayout* layout);
// A negative `wrap_width` (TextBlock::kNoWrap): one line per line of the
// text, no wrapping.
Extent LayOut(EngineLayout* layout, const std::string& text, const TextStyle& font, int wrap_width, TextBreaks breaks,
    TextLines lines);
void WarmUp(const TextStyle& font);

}

#pragma once

#include <memory>

// Drives the desktop's pointer as if the user moved and pressed the mouse. Coordinates are
// absolute desktop pixels, the same space DesktopGeometry reports rectangles in. The platform
// file (PointerSynthesizer_x11.cpp) is the only place that includes a windowing header.
// GUI thread only.
class PointerSynthesizer
{
public:
    // The platform's synthesiser; null when no desktop can be reached (no display).
    static std::unique_ptr<PointerSynthesizer> create();

    virtual ~PointerSynthesizer() = default;

    virtual void setPos(int x, int y) = 0;
    // Press and release at the current position.
    virtual void clickLeft() = 0;
    virtual void clickRight() = 0;
    virtual void pressLeft() = 0;
    virtual void releaseLeft() = 0;
};

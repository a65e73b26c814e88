#include "PointerSynthesizer.h"

#include "ApplicationLogging.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr unsigned int leftButton = 1;
constexpr unsigned int rightButton = 3;

// Synthesised input through the XTest extension: the server treats it exactly like device input,
// so every client (and the window manager) sees ordinary pointer events.
class XTestPointerSynthesizer : public PointerSynthesizer
{
public:
    explicit XTestPointerSynthesizer(Display *display)
        : m_display(display)
    {
    }
    ~XTestPointerSynthesizer() override { XCloseDisplay(m_display); }

    void setPos(int x, int y) override
    {
        // Screen -1: the coordinates are on the root of the screen the pointer is on, which on a
        // single-root desktop (RandR monitors side by side) is the whole desktop.
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        sync();
    }
    void clickLeft() override
    {
        button(leftButton, true);
        button(leftButton, false);
    }
    void clickRight() override
    {
        button(rightButton, true);
        button(rightButton, false);
    }
    void pressLeft() override { button(leftButton, true); }
    void releaseLeft() override { button(leftButton, false); }

private:
    void button(unsigned int number, bool pressed)
    {
        XTestFakeButtonEvent(m_display, number, pressed ? True : False, CurrentTime);
        sync();
    }
    // Waiting for the server keeps the order of events seen by other clients the order of our
    // calls, and lets the caller read the pointer back right away.
    void sync() { XSync(m_display, False); }

    Display *m_display;
};

}

std::unique_ptr<PointerSynthesizer> PointerSynthesizer::create()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        OCLOG_WARN("PointerSynthesizer: no display to drive the pointer on");
        return nullptr;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        OCLOG_WARN("PointerSynthesizer: the display has no XTest extension");
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<XTestPointerSynthesizer>(display);
}

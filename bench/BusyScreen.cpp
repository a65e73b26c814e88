/*
 * Covers the screen with moving content, a scrolling text page or a panning scene with bouncing
 * balls, so that a bench has a busy screen to look at. start() draws the whole picture once into a
 * client-side canvas and uploads it to a server pixmap, so that each frame in run() needs only
 * copies and a few arcs inside the server. The X connection and everything made on it live in one
 * Scene. start() fills it before the drawing thread exists, run() alone uses it while the thread
 * lives, and stop() joins the thread before freeing it.
 */
#include "BusyScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A small deterministic generator: every run shows the same page and the same scene.
class Sequence
{
public:
    explicit Sequence(uint32_t seed)
        : m_state(seed)
    {
    }
    uint32_t next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which is what keeps the state in range.
        m_state = m_state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after very few steps, so the lowest eight are
        // dropped; the result is below 2^24 and fits an int.
        return m_state >> 8;
    }
    // Gives 0 to limit - 1. A limit of zero or less counts as 1 and gives 0, so the remainder
    // never divides by zero; the sequence still moves on one step.
    int below(int limit) { return int(next() % uint32_t(std::max(1, limit))); }

private:
    uint32_t m_state;
};

// Packs a colour as 0xRRGGBB. Each channel is clamped first, so a computed value out of range
// cannot spill into its neighbour: rgb(300, 0, -5) gives 0xff0000.
uint32_t rgb(int r, int g, int b)
{
    return (uint32_t(std::clamp(r, 0, 255)) << 16) | (uint32_t(std::clamp(g, 0, 255)) << 8) | uint32_t(std::clamp(b, 0, 255));
}

// 32-bit pixels in the client, put to a pixmap in one go at the end.
struct Canvas
{
    int width = 0;
    int height = 0;
    // Row by row without padding: pixel (x, y) is at y * width + x. Whoever makes the canvas sizes
    // this to width * height; the drawing code only writes into it.
    std::vector<uint32_t> pixels;

    void fill(int x, int y, int w, int h, uint32_t colour)
    {
        // Clips to the canvas: with x = -3 and w = 8, columns 0 to 4 are filled. The larger of
        // left and right ends the fill below, so a rectangle wholly off the left edge gives an
        // empty range and not a reversed one.
        const int left = std::max(0, x), right = std::min(width, x + w);
        for (int row = std::max(0, y); row < std::min(height, y + h); ++row)
            std::fill(pixels.begin() + row * width + left, pixels.begin() + row * width + std::max(left, right), colour);
    }
};

// The server's built-in "fixed" font as a bitmap per printable character, so text can be drawn
// into the client canvas at any whole-number scale: the display may have no other font.
struct Glyphs
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits; // (126 - 32 + 1) glyphs side by side, one byte per pixel

    // Has the server draw the characters into an offscreen strip and reads that back as an image.
    // False when the font is missing or the strip cannot be read; draw() indexes `bits` unchecked,
    // so it must not be called then.
    bool load(Display *display)
    {
        XFontStruct *font = XLoadQueryFont(display, "fixed");
        if (!font)
            return false;
        // The widest character sets the cell, so each glyph starts at index * width in the strip.
        width = font->max_bounds.width;
        height = font->ascent + font->descent;
        const int count = 126 - 32 + 1;
        const Window root = DefaultRootWindow(display);
        const Pixmap strip = XCreatePixmap(display, root, unsigned(width * count), unsigned(height),
                                           unsigned(DefaultDepth(display, DefaultScreen(display))));
        const GC gc = XCreateGC(display, strip, 0, nullptr);
        XSetFont(display, gc, font->fid);
        // A new pixmap has undefined contents, so the strip is blackened before the white text
        // goes on.
        XSetForeground(display, gc, 0);
        XFillRectangle(display, strip, gc, 0, 0, unsigned(width * count), unsigned(height));
        XSetForeground(display, gc, 0xffffff);
        for (int index = 0; index < count; ++index) {
            // One call per character puts each at the start of its own cell, whatever the font's
            // own advance is.
            const char character = char(32 + index);
            XDrawString(display, strip, gc, index * width, font->ascent, &character, 1);
        }
        XImage *image = XGetImage(display, strip, 0, 0, unsigned(width * count), unsigned(height), AllPlanes, ZPixmap);
        if (image) {
            bits.resize(size_t(width * count * height));
            for (int y = 0; y < height; ++y) {
                // White text on black makes one colour byte enough to tell ink from background:
                // 255 becomes 1, 0 becomes 0.
                for (int x = 0; x < width * count; ++x)
                    bits[size_t(y * width * count + x)] = (XGetPixel(image, x, y) & 0xff) > 127 ? 1 : 0;
            }
            XDestroyImage(image);
        }
        XFreeGC(display, gc);
        XFreePixmap(display, strip);
        XFreeFont(display, font);
        // `bits` stays empty when the image could not be fetched, which makes that a failure too.
        return !bits.empty();
    }

    // Draws `text` with its top left at (x, y), each font pixel a scale x scale square; returns
    // the x after the text.
    int draw(Canvas &canvas, int x, int y, const char *text, int scale, uint32_t colour) const
    {
        const int stripWidth = width * (126 - 32 + 1);
        for (const char *c = text; *c; ++c, x += width * scale) {
            // Characters outside 32 to 126 are drawn as index 0, the space, and still advance x by
            // one cell.
            const int index = (*c < 32 || *c > 126) ? 0 : *c - 32;
            for (int gy = 0; gy < height; ++gy) {
                for (int gx = 0; gx < width; ++gx) {
                    if (bits[size_t(gy * stripWidth + index * width + gx)])
                        canvas.fill(x + gx * scale, y + gy * scale, scale, scale, colour);
                }
            }
        }
        return x;
    }
};

const char *const words[] = {"the",     "meeting", "room",    "screen", "shared",  "report",  "quarter", "figures",
                             "and",     "of",      "project", "plan",   "design",  "review",  "team",    "results",
                             "for",     "with",    "a",       "next",   "steps",   "budget",  "customer", "release",
                             "notes",   "to",      "in",      "on",     "is",      "we",      "will",    "agreed",
                             "schedule", "draft",  "summary", "risk",   "update",  "each",    "from",    "this"};

// A smooth picture standing in for a chart or photo on the page.
void drawPicture(Canvas &canvas, int x, int y, int w, int h, Sequence &random)
{
    // One number picks both the phase of the waves and the channel held constant: blue for 0, red
    // for 1, green for 2.
    const int hue = random.below(3);
    for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column) {
            const double u = double(column) / w, v = double(row) / h;
            const int a = int(120 + 100 * std::sin(6.0 * u + 2.0 * v + hue));
            const int b = int(140 + 90 * std::cos(4.0 * v - 3.0 * u));
            const uint32_t colour = hue == 0 ? rgb(a, b, 200) : hue == 1 ? rgb(200, a, b) : rgb(b, 190, a);
            // Clipped pixel by pixel, because a picture begun near the end of the page can reach
            // below it.
            if (y + row >= 0 && y + row < canvas.height && x + column >= 0 && x + column < canvas.width)
                canvas.pixels[size_t((y + row) * canvas.width + x + column)] = colour;
        }
    }
}

// One page period of `period` rows, drawn over `rows` rows (rows beyond the period repeat it, so
// a screen-high window scrolled to any offset modulo the period shows a seamless page).
Canvas textPage(const Glyphs &glyphs, int width, int period, int rows)
{
    Canvas page;
    page.width = width;
    page.height = period;
    page.pixels.assign(size_t(width) * size_t(period), rgb(255, 255, 255));
    Sequence random(31);
    // On a 1920 pixel wide page the margins are 240 each and the column is 1440.
    const int margin = width / 8;
    const int columnWidth = width - 2 * margin;
    int y = 40;
    int paragraph = 0;
    // Blocks start only above the last 200 rows, and body lines only above the last 100, which
    // leaves white space before the page repeats.
    while (y < period - 200) {
        if (paragraph % 4 == 0) {
            // A heading.
            std::string line;
            for (int i = 0, count = 3 + random.below(4); i < count; ++i)
                line += std::string(i ? " " : "") + words[random.below(int(std::size(words)))];
            // A heading has three to six words, so there is a first character to raise.
            line[0] = char(std::toupper(line[0]));
            glyphs.draw(page, margin, y, line.c_str(), 3, rgb(20, 60, 140));
            y += glyphs.height * 3 + 24;
        }
        if (paragraph % 3 == 2) {
            const int h = 120 + random.below(160);
            drawPicture(page, margin, y, columnWidth / 2, h, random);
            y += h + 24;
        }
        // A paragraph of body text, wrapped to the column.
        const int scale = 2;
        // For example, a 1440 pixel column and a 6 pixel wide font at scale 2 give 120 characters
        // per line.
        const int perLine = columnWidth / (glyphs.width * scale);
        for (int lines = 4 + random.below(6); lines > 0 && y < period - 100; --lines) {
            std::string line;
            while (true) {
                const std::string word = words[random.below(int(std::size(words)))];
                // The 1 is for the space before the word and is counted for the first word too. A
                // word that does not fit is dropped, and the next line starts with a fresh one.
                if (int(line.size() + word.size() + 1) > perLine)
                    break;
                line += (line.empty() ? "" : " ") + word;
            }
            glyphs.draw(page, margin, y, line.c_str(), scale, rgb(40, 40, 40));
            y += glyphs.height * scale + 6;
        }
        y += 24;
        ++paragraph;
    }
    // Repeat the top so that the period wraps without a seam.
    page.height = rows;
    // The canvas grows only after all drawing is done: until then its height is the period, which
    // clips everything to the rows that get repeated.
    page.pixels.resize(size_t(width) * size_t(rows));
    for (int row = period; row < rows; ++row)
        std::memcpy(&page.pixels[size_t(row) * size_t(width)], &page.pixels[size_t(row - period) * size_t(width)],
                    size_t(width) * sizeof(uint32_t));
    return page;
}

// A textured, smoothly shaded scene larger than the screen, for the view to pan across.
Canvas videoScene(int width, int height)
{
    Canvas scene;
    scene.width = width;
    scene.height = height;
    scene.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            // Hills against a sky, with fine texture on the ground so that motion has detail to
            // track.
            const double ridge = 0.45 + 0.08 * std::sin(u * 17.0) + 0.05 * std::sin(u * 41.0 + 1.3);
            uint32_t colour;
            if (v < ridge) {
                colour = rgb(int(90 + 120 * v), int(150 + 80 * v), 235);
            } else {
                const double texture = std::sin(x * 0.21) * std::sin(y * 0.17) + 0.5 * std::sin((x + y) * 0.05);
                colour = rgb(int(60 + 40 * texture + 60 * v), int(120 + 50 * texture), int(40 + 20 * texture));
            }
            scene.pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
        }
    }
    // Bright round "sun" and darker blobs, so the pan moves edges as well as texture.
    const auto disc = [&scene](int cx, int cy, int r, uint32_t colour) {
        // Walks the square around the disc and keeps the pixels within the radius; the bounds test
        // lets discs hang over the edge of the scene.
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if (x >= 0 && y >= 0 && x < scene.width && y < scene.height && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    scene.pixels[size_t(y) * size_t(scene.width) + size_t(x)] = colour;
    };
    disc(width / 5, height / 6, height / 14, rgb(255, 230, 120));
    Sequence random(7);
    for (int i = 0; i < 40; ++i)
        disc(random.below(width), height / 2 + random.below(height / 2), 10 + random.below(60),
             rgb(30 + random.below(60), 70 + random.below(60), 30 + random.below(40)));
    return scene;
}

// Copies the canvas into a new server pixmap, which the caller frees. The pixels go over as they
// are, so the default visual has to use 32 bits per pixel in the 0xRRGGBB layout.
Pixmap toPixmap(Display *display, const Canvas &canvas)
{
    const int screen = DefaultScreen(display);
    const Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), unsigned(canvas.width),
                                        unsigned(canvas.height), unsigned(DefaultDepth(display, screen)));
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    // In bands: one request per band keeps each well under the server's request size limit.
    const int band = std::max(1, (1 << 20) / std::max(1, canvas.width));
    for (int top = 0; top < canvas.height; top += band) {
        const int rows = std::min(band, canvas.height - top);
        XImage *image = XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                     ZPixmap, 0,
                                     reinterpret_cast<char *>(const_cast<uint32_t *>(&canvas.pixels[size_t(top) * size_t(canvas.width)])),
                                     unsigned(canvas.width), unsigned(rows), 32, 0);
        if (!image)
            break;
        XPutImage(display, pixmap, gc, image, 0, 0, 0, top, unsigned(canvas.width), unsigned(rows));
        // XDestroyImage frees the data it points to, and this memory belongs to the vector.
        image->data = nullptr; // owned by the canvas
        XDestroyImage(image);
    }
    XFreeGC(display, gc);
    return pixmap;
}

}

// All that lives on the X connection, released by stop(). `back` stays 0 for scrolling and
// `period` stays 0 for video.
struct BusyScreen::Scene
{
    Display *display = nullptr;
    Window window = 0;
    Pixmap source = 0; // the page or the scene
    Pixmap back = 0;   // the video frame being composed
    GC gc = nullptr;
    int width = 0;
    int height = 0;
    int period = 0; // scroll: rows after which the page repeats
};

// Exact, case-sensitive match; on false *content is left as it was.
bool parseBusyContent(const QString &text, BusyContent *content)
{
    if (text == QLatin1String("still"))
        *content = BusyContent::Still;
    else if (text == QLatin1String("scroll"))
        *content = BusyContent::Scroll;
    else if (text == QLatin1String("video"))
        *content = BusyContent::Video;
    else
        return false;
    return true;
}

// The inverse of parseBusyContent(); a value outside the enumeration also reads as "still".
QString busyContentName(BusyContent content)
{
    switch (content) {
    case BusyContent::Scroll:
        return QStringLiteral("scroll");
    case BusyContent::Video:
        return QStringLiteral("video");
    case BusyContent::Still:
        break;
    }
    return QStringLiteral("still");
}

BusyScreen::BusyScreen(BusyContent content, int framesPerSecond, int scrollStepPx)
    : m_content(content)
    , m_framesPerSecond(std::max(1, framesPerSecond))
    , m_scrollStepPx(scrollStepPx)
{
}

BusyScreen::~BusyScreen()
{
    // A std::thread destroyed while still joinable ends the process, so the thread is joined here
    // at the latest.
    stop();
}

bool BusyScreen::start()
{
    // Still content needs no window, connection or thread, and a second call while running changes
    // nothing; both count as success.
    if (m_content == BusyContent::Still || m_scene)
        return true;
    auto scene = std::make_unique<Scene>();
    scene->display = XOpenDisplay(nullptr);
    if (!scene->display)
        return false;
    Display *display = scene->display;
    const int screen = DefaultScreen(display);
    scene->width = DisplayWidth(display, screen);
    scene->height = DisplayHeight(display, screen);
    if (m_content == BusyContent::Scroll) {
        Glyphs glyphs;
        if (!glyphs.load(display)) {
            XCloseDisplay(display);
            return false;
        }
        // Two screens of page plus one of repeat: at 1080 rows the period is 2160 and the pixmap
        // 3240 high, so the last offset, 2159, still has a full screen below it.
        scene->period = 2 * scene->height;
        scene->source = toPixmap(display, textPage(glyphs, scene->width, scene->period, scene->period + scene->height));
    } else {
        // Half a screen larger each way, which is exactly how far run() moves the view.
        scene->source = toPixmap(display, videoScene(scene->width * 3 / 2, scene->height * 3 / 2));
        scene->back = XCreatePixmap(display, DefaultRootWindow(display), unsigned(scene->width),
                                    unsigned(scene->height), unsigned(DefaultDepth(display, screen)));
    }
    XSetWindowAttributes attributes {};
    // Keeps the window manager from framing, moving or resizing the window, so it covers the
    // screen from (0, 0).
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, screen);
    scene->window = XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(scene->width),
                                  unsigned(scene->height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWOverrideRedirect | CWBackPixel, &attributes);
    scene->gc = XCreateGC(display, scene->window, 0, nullptr);
    XMapRaised(display, scene->window);
    XSync(display, False);
    // The scene must be in place before the thread starts, as run() reads m_scene at once. From
    // here the connection is the thread's until stop() has joined it.
    m_scene = std::move(scene);
    m_thread = std::thread([this] { run(); });
    return true;
}

void BusyScreen::stop()
{
    // The thread looks at this once per frame, so the join can wait for a frame and its sleep,
    // about 33 ms at 30 frames per second.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Nothing was started, or it is already released: a repeated call ends here.
    if (!m_scene)
        return;
    Display *display = m_scene->display;
    XFreeGC(display, m_scene->gc);
    // Freeing pixmap 0 would be an X error, which by default ends the process.
    if (m_scene->back)
        XFreePixmap(display, m_scene->back);
    XFreePixmap(display, m_scene->source);
    XDestroyWindow(display, m_scene->window);
    XCloseDisplay(display);
    m_scene.reset();
}

void BusyScreen::run()
{
    Scene &scene = *m_scene;
    Display *display = scene.display;
    const auto period = std::chrono::microseconds(1000000 / m_framesPerSecond);
    // Each deadline is counted from the one before and not from the end of drawing, so the time
    // spent drawing does not lower the frame rate.
    auto due = std::chrono::steady_clock::now();
    struct Ball
    {
        double x, y, dx, dy;
        int radius;
        unsigned long colour;
    };
    std::vector<Ball> balls;
    Sequence random(11);
    // Balls alternate between starting leftward and rightward, and all start downward. Speeds are
    // in pixels per frame, so they look faster at a higher frame rate.
    for (int i = 0; i < 6; ++i)
        balls.push_back({double(random.below(scene.width)), double(random.below(scene.height)),
                         double(4 + random.below(9)) * (i % 2 ? 1 : -1), double(3 + random.below(7)),
                         scene.height / 20 + random.below(scene.height / 12),
                         rgb(150 + random.below(100), 60 + random.below(150), random.below(120))});
    for (long frame = 0; !m_stop; ++frame) {
        if (m_content == BusyContent::Scroll) {
            // With a step of 4 and a period of 2160, frame 540 is back at offset 0, where the page
            // looks the same as at 2160.
            const int offset = int((frame * m_scrollStepPx) % scene.period);
            XCopyArea(display, scene.source, scene.window, scene.gc, 0, offset, unsigned(scene.width),
                      unsigned(scene.height), 0, 0);
        } else {
            // The view drifts along a Lissajous path over the scene, so its speed and direction
            // keep changing as a camera's would.
            const double t = double(frame) / m_framesPerSecond;
            const int spanX = scene.width / 2, spanY = scene.height / 2;
            // The sine is mapped to 0 to 1, so x stays within 0 to spanX: on a 1920 wide screen at
            // most 960, and 960 + 1920 is the scene's full width of 2880.
            const int x = int(spanX * (0.5 + 0.5 * std::sin(t * 0.7)));
            const int y = int(spanY * (0.5 + 0.5 * std::sin(t * 0.45 + 1.0)));
            XCopyArea(display, scene.source, scene.back, scene.gc, x, y, unsigned(scene.width), unsigned(scene.height), 0, 0);
            for (Ball &ball : balls) {
                ball.x += ball.dx;
                ball.y += ball.dy;
                // Tests the centre, so a ball goes partly off screen before it turns. The next
                // step undoes the overshoot: from 5 with dx = -8 it goes to -3, flips, and returns
                // to 5.
                if (ball.x < 0 || ball.x > scene.width)
                    ball.dx = -ball.dx;
                if (ball.y < 0 || ball.y > scene.height)
                    ball.dy = -ball.dy;
                XSetForeground(display, scene.gc, ball.colour);
                // Takes the top left of the bounding square and angles in 64ths of a degree, so
                // 360 * 64 is the whole disc.
                XFillArc(display, scene.back, scene.gc, int(ball.x) - ball.radius, int(ball.y) - ball.radius,
                         unsigned(2 * ball.radius), unsigned(2 * ball.radius), 0, 360 * 64);
            }
            // One copy: a capture never sees half a frame.
            XCopyArea(display, scene.back, scene.window, scene.gc, 0, 0, unsigned(scene.width), unsigned(scene.height), 0, 0);
        }
        // Waits until the server has carried out the frame, so requests cannot pile up and a slow
        // server shows up as lateness below.
        XSync(display, False);
        due += period;
        const auto now = std::chrono::steady_clock::now();
        // Behind by more than a frame (a loaded machine): skip ahead rather than rush.
        if (due < now - period)
            due = now;
        std::this_thread::sleep_until(due);
    }
}

#pragma once

#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

// What the screen shows while a bench casts it. A still screen costs the encoder almost nothing;
// the busy ones are what users cast and what the coder really has to work for:
//  - Scroll: a full-screen text page (headings, paragraphs, pictures) scrolling by a fixed step
//    every frame, as when someone reads a document out to the room;
//  - Video: a textured scene the view pans across along a changing path, with objects moving on
//    their own paths over it, as a played film or animation. Deliberately not random noise,
//    which no codec compresses and no user casts.
enum class BusyContent { Still, Scroll, Video };

// "still", "scroll" or "video"; false for anything else.
bool parseBusyContent(const QString &text, BusyContent *content);
QString busyContentName(BusyContent content);

// A full-screen window showing the content, animated by a thread of its own with its own X
// connection at `framesPerSecond`. It is mapped before start() returns, so a window mapped
// afterwards (such as a stamp in a corner) stays above it. Still content shows no window at all.
class BusyScreen
{
public:
    explicit BusyScreen(BusyContent content, int framesPerSecond = 30, int scrollStepPx = 6);
    ~BusyScreen();

    // False when the display cannot be opened or the content not prepared.
    bool start();
    void stop();

private:
    void run();

    const BusyContent m_content;
    const int m_framesPerSecond;
    const int m_scrollStepPx;
    std::atomic_bool m_stop {false};
    std::thread m_thread;
    struct Scene;
    std::unique_ptr<Scene> m_scene;
};

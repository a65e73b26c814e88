#pragma once

// A real top-level X window that keeps the pointer events it receives, so a test can tell where
// synthesised clicks and drags landed and which buttons the window saw.

#include <QGuiApplication>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QtTest>

class PointerTargetWindow : public QRasterWindow
{
public:
    struct Seen
    {
        QEvent::Type type;
        Qt::MouseButton button;
        QPoint position; // in the window
    };

    // Frameless and on top, so its client area is exactly where it was asked to be.
    explicit PointerTargetWindow(const QRect &geometry)
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(geometry);
    }

    bool showAndWait()
    {
        show();
        raise();
        // Clicks on a window that is not active are the window manager's first (to activate
        // it), which can swallow a quick second click.
        requestActivate();
        return QTest::qWaitForWindowExposed(this, 20000) && QTest::qWaitForWindowActive(this, 20000);
    }

    QList<Seen> seen;

    // Other tests' windows come and go on the shared display: the pointer has really reached
    // this window once it sees the pointer move over it.
    bool hovered() const { return count(QEvent::MouseMove, Qt::NoButton) > 0; }

    QString describe() const
    {
        QStringList lines;
        for (const Seen &event : seen)
            lines.append(QStringLiteral("%1/%2@%3,%4").arg(int(event.type)).arg(int(event.button)).arg(event.position.x()).arg(event.position.y()));
        return QStringLiteral("window at %1,%2 saw: ").arg(x()).arg(y()) + lines.join(QLatin1Char(' '));
    }

    int count(QEvent::Type type, Qt::MouseButton button) const
    {
        int n = 0;
        for (const Seen &event : seen)
            n += event.type == type && event.button == button;
        return n;
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
    void mousePressEvent(QMouseEvent *event) override { keep(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { keep(event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { keep(event); }
    void mouseMoveEvent(QMouseEvent *event) override { keep(event); }

private:
    void keep(QMouseEvent *event) { seen.append({event->type(), event->button(), event->pos()}); }
};

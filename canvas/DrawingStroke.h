#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QPen>

// One committed stroke of a DrawingCanvas: its geometry in item coordinates, the pen it was drawn
// with and how it is composed onto what lies below (SourceOver for the pen, Clear for the eraser).
struct DrawingStroke
{
    QPainterPath path;
    QPen pen;
    int compositionMode = QPainter::CompositionMode_SourceOver;

    void paint(QPainter &painter) const
    {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.setCompositionMode(QPainter::CompositionMode(compositionMode));
        painter.drawPath(path);
    }
};

#pragma once

#include "CanvasAccessEntry.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariantList>

// The canvases of one registered address, as one list message of the service brings them.
class CanvasAccessList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QList<QSharedPointer<CanvasAccessEntry>> canvases READ canvases WRITE setCanvases NOTIFY canvasesChanged)

public:
    explicit CanvasAccessList(const QVariantList &canvases = {}, QObject *parent = nullptr);

    QString email() const { return m_email; }
    // Also the address of every entry: open and delete go to the address a canvas belongs to.
    void setEmail(const QString &email);
    QList<QSharedPointer<CanvasAccessEntry>> canvases() const { return m_canvases; }
    void setCanvases(const QList<QSharedPointer<CanvasAccessEntry>> &canvases);

    // Replaces the entries with the canvas maps; an element that is no map, or an empty one, is
    // left out with an error line.
    void loadCanvases(const QVariantList &canvases);
    // By identifier, exactly as written; empty when none has it.
    QSharedPointer<CanvasAccessEntry> findCanvas(const QString &uuid) const;

Q_SIGNALS:
    void emailChanged(QString value);
    void canvasesChanged(QList<QSharedPointer<CanvasAccessEntry>> value);

private:
    QString m_email;
    QList<QSharedPointer<CanvasAccessEntry>> m_canvases;
};

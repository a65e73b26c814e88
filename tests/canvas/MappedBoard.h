#pragma once

// A small mapped tree for the canvas tests: a board (a container with a flag and a list of cards)
// whose cards have a title and an x, and a plain object watched by a single leaf.

#include "PropertyContainer.h"
#include "PropertyContainerList.h"
#include "PropertyMapper.h"
#include "QObjectListModel.h"

#include <QPointF>

// A watched object outside the tree: one notifying property, one without a signal.
class Shape : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QPointF position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(int silent READ silent WRITE setSilent)

public:
    QPointF position() const { return m_position; }
    void setPosition(const QPointF &position)
    {
        if (m_position == position)
            return;
        m_position = position;
        Q_EMIT positionChanged(position);
    }

    int silent() const { return m_silent; }
    void setSilent(int silent) { m_silent = silent; }

Q_SIGNALS:
    void positionChanged(QPointF position);

private:
    QPointF m_position;
    int m_silent = 0;
};

class Card : public PropertyContainer
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(double x READ x WRITE setX NOTIFY xChanged)

public:
    Q_INVOKABLE Card(const QString &name, QObject *parent)
        : PropertyContainer(name, parent)
    {
        // In the body: a leaf reads its property as it binds.
        titleMapper = new PropertyMapper(this, QStringLiteral("title"));
        xMapper = new PropertyMapper(this, QStringLiteral("x"));
        addMapper(titleMapper);
        addMapper(xMapper);
    }

    PropertyMapper *titleMapper = nullptr;
    PropertyMapper *xMapper = nullptr;

    QString title() const { return m_title; }
    void setTitle(const QString &title)
    {
        if (m_title == title)
            return;
        m_title = title;
        Q_EMIT titleChanged(title);
    }

    double x() const { return m_x; }
    void setX(double x)
    {
        if (m_x == x)
            return;
        m_x = x;
        Q_EMIT xChanged(x);
    }

Q_SIGNALS:
    void titleChanged(QString title);
    void xChanged(double x);

private:
    QString m_title;
    double m_x = 0;
};

class Board : public PropertyContainer
{
    Q_OBJECT
    Q_PROPERTY(bool flag READ flag WRITE setFlag NOTIFY flagChanged)

public:
    Board()
        : PropertyContainer(QStringLiteral("board"), nullptr)
        , cards(new PropertyContainerList(QStringLiteral("cards"), &Card::staticMetaObject, this))
    {
        addMapper(new PropertyMapper(this, QStringLiteral("flag")));
        addMapper(cards);
    }

    bool flag() const { return m_flag; }
    void setFlag(bool flag)
    {
        if (m_flag == flag)
            return;
        m_flag = flag;
        Q_EMIT flagChanged(flag);
    }

    Card *card(int row) const { return qobject_cast<Card *>(cards->model()->object(row)); }
    int count() const { return cards->model()->count(); }

    PropertyContainerList *const cards;

Q_SIGNALS:
    void flagChanged(bool flag);

private:
    bool m_flag = false;
};

inline QVariantMap cardValue(const QString &title, double x, const QUuid &uuid = QUuid())
{
    QVariantMap value{{QStringLiteral("title"), title}, {QStringLiteral("x"), x}};
    if (!uuid.isNull())
        value.insert(QStringLiteral("uuid"), uuid);
    return value;
}

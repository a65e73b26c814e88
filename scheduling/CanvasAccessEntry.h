#pragma once

#include <QDateTime>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWeakPointer>

// One cloud canvas as the service describes it, with the registered address whose list it came
// in. Entries live while a shared pointer holds them (their list, or a request on its way); list
// models and QML only borrow them.
class CanvasAccessEntry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString uuid READ uuid WRITE setUuid NOTIFY uuidChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QString thumbnailPath READ thumbnailPath WRITE setThumbnailPath NOTIFY thumbnailPathChanged)
    Q_PROPERTY(QVariantList members READ members WRITE setMembers NOTIFY membersChanged)
    Q_PROPERTY(QDateTime dateCreated READ dateCreated WRITE setDateCreated NOTIFY dateCreatedChanged)
    Q_PROPERTY(QDateTime dateLastUpdated READ dateLastUpdated WRITE setDateLastUpdated NOTIFY dateLastUpdatedChanged)

public:
    explicit CanvasAccessEntry(const QVariantMap &map = {}, QObject *parent = nullptr);

    QString uuid() const { return m_uuid; }
    void setUuid(const QString &value);
    QString name() const { return m_name; }
    void setName(const QString &value);
    QString email() const { return m_email; }
    void setEmail(const QString &value);
    QString path() const { return m_path; }
    void setPath(const QString &value);
    QString thumbnailPath() const { return m_thumbnailPath; }
    void setThumbnailPath(const QString &value);
    QVariantList members() const { return m_members; }
    void setMembers(const QVariantList &value);
    QDateTime dateCreated() const { return m_dateCreated; }
    void setDateCreated(const QDateTime &value);
    QDateTime dateLastUpdated() const { return m_dateLastUpdated; }
    void setDateLastUpdated(const QDateTime &value);

    // The seven keys of the service's canvas map; a missing key empties its value.
    void updateFromMap(const QVariantMap &map);
    // The service's canvas map, without the address.
    QVariantMap toVariantMap() const;

    // Another owner of this entry while one exists; else the first one, whose release deletes
    // the entry on a later turn of the event loop, so that a QML binding still reading it in
    // this turn reads a live object. Empty once the owners let the entry go.
    QSharedPointer<CanvasAccessEntry> sharedPointer();

    // The shared pointer and its list as signal and property types; Qt itself lets QML see the
    // pointer as a plain object and the list as a sequence.
    static void registerMetaTypes();

Q_SIGNALS:
    void uuidChanged(QString value);
    void nameChanged(QString value);
    void emailChanged(QString value);
    void pathChanged(QString value);
    void thumbnailPathChanged(QString value);
    void membersChanged(QVariantList value);
    void dateCreatedChanged(QDateTime value);
    void dateLastUpdatedChanged(QDateTime value);

private:
    QString m_uuid;
    QString m_name;
    QString m_email;
    QString m_path;
    QString m_thumbnailPath;
    QVariantList m_members;
    QDateTime m_dateCreated;
    QDateTime m_dateLastUpdated;
    QWeakPointer<CanvasAccessEntry> m_self;
    bool m_shared = false;
};

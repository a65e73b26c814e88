#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QWeakPointer>

// One item on the hub's canvas as the hub last described it. Every report builds new objects, so
// an item is identified by its uuid, never by the object. Titles and texts come from the hub and
// are shown as plain text.
class AccessItemInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString className READ className WRITE setClassName NOTIFY classNameChanged)
    Q_PROPERTY(QString headerViewTitle READ headerViewTitle WRITE setHeaderViewTitle NOTIFY headerViewTitleChanged)
    Q_PROPERTY(QString relativeFrame READ relativeFrame WRITE setRelativeFrame NOTIFY relativeFrameChanged)
    Q_PROPERTY(QString filepath READ filepath WRITE setFilepath NOTIFY filepathChanged)
    Q_PROPERTY(QUuid uuid READ uuid WRITE setUuid NOTIFY uuidChanged)
    Q_PROPERTY(QString groupName READ groupName WRITE setGroupName NOTIFY groupNameChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QString fieldString READ fieldString WRITE setFieldString NOTIFY fieldStringChanged)

public:
    // The hub's class of a note view.
    static const QString noteClassName;

    explicit AccessItemInfo(const QVariantMap &info = {}, QObject *parent = nullptr);

    // The one owner of this object, made on first use; QML never takes it over.
    QSharedPointer<AccessItemInfo> sharedPointer();

    bool isNote() const { return m_className == noteClassName; }
    bool isFile() const { return !m_filepath.isEmpty(); }

    QString className() const { return m_className; }
    void setClassName(const QString &value);
    QString headerViewTitle() const { return m_headerViewTitle; }
    void setHeaderViewTitle(const QString &value);
    QString relativeFrame() const { return m_relativeFrame; }
    void setRelativeFrame(const QString &value);
    QString filepath() const { return m_filepath; }
    void setFilepath(const QString &value);
    QUuid uuid() const { return m_uuid; }
    void setUuid(const QUuid &value);
    QString groupName() const { return m_groupName; }
    void setGroupName(const QString &value);
    bool selected() const { return m_selected; }
    void setSelected(bool value);
    QString fieldString() const { return m_fieldString; }
    void setFieldString(const QString &value);

Q_SIGNALS:
    void classNameChanged(QString value);
    void headerViewTitleChanged(QString value);
    void relativeFrameChanged(QString value);
    void filepathChanged(QString value);
    void uuidChanged(QUuid value);
    void groupNameChanged(QString value);
    void selectedChanged(bool value);
    void fieldStringChanged(QString value);

private:
    QString m_className;
    QString m_headerViewTitle;
    QString m_relativeFrame;
    QString m_filepath;
    QUuid m_uuid;
    QString m_groupName;
    bool m_selected = false;
    QString m_fieldString;
    QWeakPointer<AccessItemInfo> m_self;
};

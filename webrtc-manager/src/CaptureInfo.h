#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

// One source the laptop can share: a screen, a top-level window, or a camera or capture-card
// input. Always owned by exactly one QSharedPointer, reached through sharedPointer(), so that a
// bare pointer handed back from QML can be turned into the owner again.
class CaptureInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString captureID READ captureID WRITE setCaptureID NOTIFY captureIDChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(Type type READ type WRITE setType NOTIFY typeChanged)

public:
    enum Type { Desktop = 0, Window = 1, Hardline = 2 };
    Q_ENUM(Type)

    explicit CaptureInfo(QObject *parent = nullptr);
    // Takes the values as they are: the capture manager makes its descriptions this way.
    CaptureInfo(const QString &captureID, const QString &name, int type, QObject *parent = nullptr);
    // The compact JSON form {"id", "name", "type"}; malformed text gives an empty Desktop.
    explicit CaptureInfo(const QString &json);
    ~CaptureInfo() override;

    QString captureID() const { return m_captureID; }
    QString name() const { return m_name; }
    Type type() const { return m_type; }

    // captureID and type are completed from the current capture lists after a real change, so a
    // description named in QML or read from JSON finds the source it means.
    void setCaptureID(const QString &captureID);
    void setName(const QString &name);
    void setType(int type);

    // Identity inside the program: the id, "-", and the type as one character of that code.
    // Empty without an id.
    QString key() const;
    QString toJson() const;

    // The one owner of this object, made on the first call (and then kept out of the QML
    // engine's hands).
    QSharedPointer<CaptureInfo> sharedPointer();

    static QString typeName(int type);

Q_SIGNALS:
    void captureIDChanged();
    void nameChanged();
    void typeChanged();

private:
    void updateFromCaptures(int depth = 0);

    QString m_captureID;
    QString m_name;
    Type m_type = Desktop;
    QWeakPointer<CaptureInfo> m_self;
};

Q_DECLARE_METATYPE(CaptureInfo *)

// Registers the QML type "CaptureInfo" 1.0 and the pointer metatype; harmless to call again.
void registerCaptureInfoTypes();

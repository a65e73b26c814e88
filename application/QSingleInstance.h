#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QSingleInstancePrivate;
class QWindow;

// Runs the program once per user session. The first start (the master) holds a lock file and
// serves a local socket; a later start hands its arguments to the master, waits for "ACK" and
// ends. A set device network alias switches the guard off so several identities can run.
class QSingleInstance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString instanceID READ instanceID WRITE setInstanceID RESET resetInstanceID NOTIFY instanceIDChanged)
    Q_PROPERTY(bool autoRecovery READ isAutoRecoveryActive WRITE setAutoRecovery NOTIFY autoRecoveryChanged)
    Q_PROPERTY(bool global READ isGlobal WRITE setGlobal)

public:
    explicit QSingleInstance(QObject *parent = nullptr);
    ~QSingleInstance() override;

    QString instanceID() const;
    bool isAutoRecoveryActive() const;
    bool isGlobal() const;
    Q_INVOKABLE bool isMaster() const;

    // The lock file and the local socket live here: the user's private runtime folder.
    QString runtimeFolder() const;
    QString lockFilePath() const;
    QString serverName() const;

    bool setStartupFunction(const std::function<int()> &function);
    void setNotifyFunction(const std::function<void(QStringList)> &function);
    // Brings the window to the front for every argument list a later start hands over.
    void setNotifyWindow(QWindow *window);

public Q_SLOTS:
    int singleExec(bool autoClose = true);
    void closeInstance();
    bool setInstanceID(const QString &instanceID);
    bool resetInstanceID();
    void setAutoRecovery(bool autoRecovery);
    bool setGlobal(bool global, bool recreateId = true);

Q_SIGNALS:
    void instanceMessage(const QStringList &arguments);
    void instanceIDChanged(const QString &instanceID);
    void autoRecoveryChanged(bool autoRecovery);

private:
    friend class QSingleInstancePrivate;
    QSingleInstancePrivate *d;
};

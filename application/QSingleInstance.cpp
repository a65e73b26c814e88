/*
 * Makes this process the master or lets it hand its arguments to a running one, with the event
 * loop running in both cases. The state lives in QSingleInstancePrivate, which also does the
 * locking, serving and sending. The identifier, scope and start-up function have to be set before
 * singleExec, since their setters refuse while it runs.
 */
#include "QSingleInstance.h"

#include "ApplicationSettingsManager.h"
#include "QSingleInstancePrivate.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QWindow>

QSingleInstance::QSingleInstance(QObject *parent)
    : QObject(parent)
    , d(new QSingleInstancePrivate(this))
{
}

QSingleInstance::~QSingleInstance() = default;

QString QSingleInstance::instanceID() const
{
    return d->instanceID;
}

bool QSingleInstance::isAutoRecoveryActive() const
{
    return d->autoRecovery;
}

bool QSingleInstance::isGlobal() const
{
    return d->global;
}

bool QSingleInstance::isMaster() const
{
    return d->master;
}

QString QSingleInstance::runtimeFolder() const
{
    // XDG_RUNTIME_DIR, or a folder Qt creates for this user alone (mode 0700, ownership checked);
    // empty when no such folder can be had.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString QSingleInstance::lockFilePath() const
{
    return d->lockPath;
}

QString QSingleInstance::serverName() const
{
    const QString folder = runtimeFolder();
    // The lock file has this same path plus ".lock", so socket and lock sit side by side under one
    // identifier.
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + d->instanceID;
}

bool QSingleInstance::setStartupFunction(const std::function<int()> &function)
{
    if (d->running)
        return false;
    d->startupFunction = function;
    return true;
}

void QSingleInstance::setNotifyFunction(const std::function<void(QStringList)> &function)
{
    d->notifyFunction = function;
}

void QSingleInstance::setNotifyWindow(QWindow *window)
{
    // The stored function can outlive the window; the QPointer then reads as null and the call
    // does nothing. This replaces a function set through setNotifyFunction, as there is one slot
    // for both.
    QPointer<QWindow> target = window;
    setNotifyFunction([target](const QStringList &) {
        if (!target)
            return;
        target->show();
        target->raise();
        target->alert(0);
        target->requestActivate();
    });
}

int QSingleInstance::singleExec(bool autoClose)
{
    d->running = true;
    int result = 0;
    // On this path startInstance is skipped, so neither the lock nor the socket is taken.
    if (settingValue(QStringLiteral("deviceNetworkAlias"), false).toBool()) {
        if (d->startupFunction)
            d->startupFunction();
        result = QCoreApplication::exec();
        d->running = false;
        return result;
    }

    d->startInstance();
    if (d->master) {
        const int started = d->startupFunction ? d->startupFunction() : 0;
        if (started != 0) {
            // The event loop has not run, so aboutToQuit will not come to release the guard; it is
            // done directly.
            if (autoClose)
                closeInstance();
            d->running = false;
            return started;
        }
        if (autoClose)
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &QSingleInstance::closeInstance);
        result = QCoreApplication::exec();
    } else {
        // Read by recover, which may make this start the master from inside the loop; it then
        // calls the start-up function and arranges the closing itself.
        d->autoClose = autoClose;
        // Sent from inside the event loop: a failed hand-over ends the loop with its exit code,
        // which QCoreApplication::exit cannot do before the loop runs.
        QMetaObject::invokeMethod(d, &QSingleInstancePrivate::sendArgs, Qt::QueuedConnection);
        result = QCoreApplication::exec();
        d->autoClose = false;
    }
    d->running = false;
    return result;
}

void QSingleInstance::closeInstance()
{
    if (!d->master)
        return;
    // The server goes before the lock: whoever takes the lock next listens under the same name and
    // must not meet this socket still in use.
    d->stopServer();
    if (d->lockFile)
        d->lockFile->unlock();
    d->master = false;
}

bool QSingleInstance::setInstanceID(const QString &instanceID)
{
    // Refused for a master because updateLockFile replaces the QLockFile, and destroying a held
    // one releases the lock.
    if (d->running || d->master)
        return false;
    if (instanceID != d->instanceID) {
        d->instanceID = instanceID;
        d->updateLockFile();
        Q_EMIT instanceIDChanged(instanceID);
    }
    return true;
}

bool QSingleInstance::resetInstanceID()
{
    if (d->running || d->master)
        return false;
    d->instanceID = QSingleInstancePrivate::buildInstanceID(d->global);
    d->updateLockFile();
    return true;
}

void QSingleInstance::setAutoRecovery(bool autoRecovery)
{
    if (d->autoRecovery == autoRecovery)
        return;
    d->autoRecovery = autoRecovery;
    Q_EMIT autoRecoveryChanged(autoRecovery);
}

bool QSingleInstance::setGlobal(bool global, bool recreateId)
{
    if (d->running || d->master)
        return false;
    d->global = global;
    // The identifier ends in the session part only when not global, so it is rebuilt to match.
    // Passing false for recreateId keeps one chosen through setInstanceID.
    if (recreateId)
        resetInstanceID();
    return true;
}

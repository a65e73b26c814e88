#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

// Marks the start and the end of a run: the start log line and report, the recovery flags that
// tell whether the last run crashed, and the orderly end on quit or on a termination request.
class ApplicationController : public QObject
{
    Q_OBJECT

public:
    explicit ApplicationController(QQmlApplicationEngine *engine, QObject *parent = nullptr);

    QQuickWindow *rootWindow() const { return m_rootWindow; }
    int exitCode() const { return m_exitCode; }

public Q_SLOTS:
    void applicationWillTerminate();
    virtual void handleTerminate(int sig);
    void qmlObjectCreated(QObject *object, const QUrl &url);

private:
    static void updateRecoveryFlags();

    QPointer<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_rootWindow;
    int m_exitCode = 0;
};

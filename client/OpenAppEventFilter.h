#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

// The process-wide launch-link filter: links opened with the program's URL schemes arrive here,
// as FileOpen events, as the first argument of the program, or forwarded by a later start.
class OpenAppEventFilter : public QObject
{
    Q_OBJECT

public:
    static QSharedPointer<OpenAppEventFilter> instance();

    bool eventFilter(QObject *watched, QEvent *event) override;

    void handleUrl(const QString &text);

Q_SIGNALS:
    QString fileOpened(QString file);

private:
    OpenAppEventFilter() = default;

    QString m_lastUrl;
};

#include "OpenAppEventFilter.h"

#include "ApplicationLogging.h"

#include <QFileOpenEvent>

QSharedPointer<OpenAppEventFilter> OpenAppEventFilter::instance()
{
    static QSharedPointer<OpenAppEventFilter> filter(new OpenAppEventFilter, &QObject::deleteLater);
    return filter;
}

bool OpenAppEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return QObject::eventFilter(watched, event);

    OCLOG_DEBUG("Open event: Orbicaster open or focus");
    auto *openEvent = static_cast<QFileOpenEvent *>(event);
    if (openEvent->url().isEmpty()) {
        if (!openEvent->file().isEmpty())
            Q_EMIT fileOpened(openEvent->file());
        return false;
    }
    m_lastUrl = openEvent->url().toString();
    OCLOG_DEBUG("Open event: last url: {}", m_lastUrl);
    handleUrl(m_lastUrl);
    return false;
}

void OpenAppEventFilter::handleUrl(const QString &text)
{
    // Connection and registration links are acted on once the connection picker and the
    // registration client exist; until then the link is only recorded.
    if (text.contains(QLatin1String("validate")))
        OCLOG_DEBUG("Open event: Registration URL");
    else
        OCLOG_DEBUG("Open event: Connection URL");
}

#pragma once

#include "KeyedCodingObject.h"

#include <QObject>
#include <QUrl>

// A URL, absolute or relative, in a keyed archive: archive class "NSURL", the URL's text under
// "NS.relative". decode returns a new QUrl, parsed tolerantly, as URLs typed by people are.
class CodingUrl : public QObject, public KeyedCodingObject
{
    Q_OBJECT
    Q_INTERFACES(KeyedCodingObject)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)

public:
    Q_INVOKABLE explicit CodingUrl(QObject *parent);
    Q_INVOKABLE CodingUrl();

    static constexpr char archiveClassName[] = "NSURL";
    static constexpr char relativeKey[] = "NS.relative";

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);

    QString className() const override;
    void encode(KeyedArchiver &archiver) override;
    void *decode(KeyedUnarchiver &unarchiver) override;

Q_SIGNALS:
    void urlChanged();

private:
    QUrl m_url;
};

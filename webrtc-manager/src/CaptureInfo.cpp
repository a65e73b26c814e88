#include "CaptureInfo.h"

#include "CaptureManager.h"
#include "WebRTCLogging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QVariantMap>

namespace {

CaptureInfo::Type typeFromInt(int type)
{
    switch (type) {
    case CaptureInfo::Window:
        return CaptureInfo::Window;
    case CaptureInfo::Hardline:
        return CaptureInfo::Hardline;
    default:
        return CaptureInfo::Desktop;
    }
}

}

CaptureInfo::CaptureInfo(QObject *parent)
    : QObject(parent)
{
}

CaptureInfo::CaptureInfo(const QString &captureID, const QString &name, int type, QObject *parent)
    : QObject(parent)
    , m_captureID(captureID)
    , m_name(name)
    , m_type(typeFromInt(type))
{
}

CaptureInfo::CaptureInfo(const QString &json)
    : QObject(nullptr)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (document.isNull() || !document.isObject()) {
        qCDebug(lcWebRTC, "invalid json string");
        return;
    }
    const QVariantMap map = document.object().toVariantMap();
    const QString type = map.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("Hardline"))
        setType(Hardline);
    else if (type == QLatin1String("Window"))
        setType(Window);
    else
        setType(Desktop);
    setName(map.value(QStringLiteral("name")).toString());
    setCaptureID(map.value(QStringLiteral("id")).toString());
}

CaptureInfo::~CaptureInfo() = default;

void CaptureInfo::setCaptureID(const QString &captureID)
{
    const bool changed = m_captureID != captureID;
    m_captureID = captureID;
    // Looked up even when the id stays: the name or type set before it may now find a source
    // (a description read from JSON without an id is found by its name here).
    updateFromCaptures();
    if (changed)
        Q_EMIT captureIDChanged();
}

void CaptureInfo::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
}

void CaptureInfo::setType(int type)
{
    const Type value = typeFromInt(type);
    const bool changed = m_type != value;
    m_type = value;
    // Looked up even when the type stays: a new description is a Desktop one already, and QML
    // sets its name first and its type after.
    updateFromCaptures();
    if (changed)
        Q_EMIT typeChanged();
}

QString CaptureInfo::key() const
{
    if (m_captureID.isEmpty())
        return QString();
    return m_captureID + QLatin1Char('-') + QChar(ushort(m_type));
}

QString CaptureInfo::typeName(int type)
{
    switch (type) {
    case Desktop:
        return QStringLiteral("Desktop");
    case Window:
        return QStringLiteral("Window");
    case Hardline:
        return QStringLiteral("Hardline");
    default:
        return QString();
    }
}

QString CaptureInfo::toJson() const
{
    // Written by hand: QJsonObject sorts its keys, and receivers expect "id", "name", "type".
    const auto quoted = [](const QString &text) {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    };
    return QStringLiteral("{\"id\":%1,\"name\":%2,\"type\":%3}")
        .arg(quoted(m_captureID), quoted(m_name), quoted(typeName(m_type)));
}

QSharedPointer<CaptureInfo> CaptureInfo::sharedPointer()
{
    if (QSharedPointer<CaptureInfo> owner = m_self.toStrongRef())
        return owner;
    QSharedPointer<CaptureInfo> owner(this);
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    m_self = owner;
    return owner;
}

void CaptureInfo::updateFromCaptures(int depth)
{
    // A description from QML or JSON names its source by id or by name; the manager's lists are
    // the truth for both. The recursion is one step deep at most (a name match fills the id).
    if (depth > 1)
        return;
    const QList<QSharedPointer<CaptureInfo>> captures = CaptureManager::Shared()->allCaptures();
    for (const QSharedPointer<CaptureInfo> &capture : captures) {
        if (!capture || capture.data() == this)
            continue;
        if (!key().isEmpty() && key() == capture->key())
            setName(capture->name());
        if (capture->type() == m_type && m_captureID.isEmpty() && !m_name.isEmpty() && m_name == capture->name()) {
            m_captureID = capture->captureID();
            updateFromCaptures(depth + 1);
            Q_EMIT captureIDChanged();
        }
    }
}

void registerCaptureInfoTypes()
{
    qRegisterMetaType<CaptureInfo *>("CaptureInfo*");
    static const bool registered = [] {
        qmlRegisterType<CaptureInfo>("CaptureInfo", 1, 0, "CaptureInfo");
        return true;
    }();
    Q_UNUSED(registered)
}

#include "FeedSharingManager.h"

#include "CaptureManager.h"

#include <ApplicationSettingsManager.h>
#include <JsonHelpers.h>

#include <QVariantMap>

#include <cmath>
#include <limits>

const QString FeedSharingManager::defaultSettingKey = QStringLiteral("defaultScreenToShare");
const QString FeedSharingManager::lastSettingKey = QStringLiteral("lastScreenShared");

namespace {

bool holds(const QList<QSharedPointer<CaptureInfo>> &list, const QObject *object)
{
    for (const QSharedPointer<CaptureInfo> &capture : list) {
        if (capture.data() == object)
            return true;
    }
    return false;
}

// The stored type is a JSON number (the parser gives qlonglong for whole numbers, double for the
// rest); any other value, the text form of a description's own JSON included, counts as a screen.
uint storedType(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        break;
    default:
        return 0;
    }
    const double number = value.toDouble();
    if (!(number >= 0) || number > double(std::numeric_limits<uint>::max()) || std::floor(number) != number)
        return 0;
    return uint(number);
}

}

FeedSharingManager::FeedSharingManager(QObject *parent)
    : QObject(parent)
    , m_windowListModel(new QGenericListModel<CaptureInfo>(false, this))
    , m_desktopListModel(new QGenericListModel<CaptureInfo>(false, this))
    , m_cameraListModel(new QGenericListModel<CaptureInfo>(false, this))
    , m_allCapturesListModel(new QGenericListModel<CaptureInfo>(false, this))
{
    qRegisterMetaType<CaptureInfo *>("CaptureInfo*");
    qRegisterMetaType<QAbstractTableModel *>("QAbstractTableModel*");
}

FeedSharingManager::~FeedSharingManager()
{
    // The models go before the lists that keep their rows' objects alive, so no view ever sees a
    // row whose object is already gone.
    delete m_windowListModel;
    delete m_desktopListModel;
    delete m_cameraListModel;
    delete m_allCapturesListModel;
}

CaptureInfo *FeedSharingManager::lastCaptureInfo()
{
    if (!m_lastCaptureInfo) {
        const CaptureList screens = CaptureManager::Shared()->desktopCaptures();
        if (!screens.isEmpty())
            m_lastCaptureInfo = screens.first();
    }
    return m_lastCaptureInfo.data();
}

void FeedSharingManager::setDefaultCaptureInfo(CaptureInfo *info)
{
    if (info && choose(m_defaultCaptureInfo, info->sharedPointer(), defaultSettingKey))
        Q_EMIT defaultCaptureInfoChanged();
}

void FeedSharingManager::setLastCaptureInfo(CaptureInfo *info)
{
    if (info && choose(m_lastCaptureInfo, info->sharedPointer(), lastSettingKey))
        Q_EMIT lastCaptureInfoChanged();
}

bool FeedSharingManager::choose(QSharedPointer<CaptureInfo> &choice, const QSharedPointer<CaptureInfo> &capture,
                                const QString &key)
{
    if (!capture || capture == choice)
        return false;
    choice = capture;
    storeCaptureSetting(key, capture);
    return true;
}

void FeedSharingManager::refresh()
{
    CaptureManager *captures = CaptureManager::Shared();
    refreshModel(m_windowListModel, m_windows, captures->windowCaptures());
    refreshModel(m_desktopListModel, m_desktops, captures->desktopCaptures());
    refreshModel(m_cameraListModel, m_cameras, captures->cameraCaptures());
    refreshModel(m_allCapturesListModel, m_allCaptures, captures->allCaptures());
}

void FeedSharingManager::refreshModel(QGenericListModel<CaptureInfo> *model, CaptureList &stored, const CaptureList &fresh)
{
    if (fresh == stored)
        return;
    // Rows that stay keep their place, so a menu the user is reading does not jump about: new
    // sources go to the end, gone ones leave their gap.
    for (const QSharedPointer<CaptureInfo> &capture : fresh) {
        if (!model->objects().contains(capture.data()))
            model->addObject(capture.data());
    }
    for (int row = model->count() - 1; row >= 0; --row) {
        if (!holds(fresh, model->object(row)))
            model->removeObject(row);
    }
    // Only now: the removed rows' objects may die with the old list.
    stored = fresh;
}

QSharedPointer<CaptureInfo> FeedSharingManager::findCaptureFromSetting(const QString &key)
{
    const QString text = settingValue(key, QString()).toString();
    if (text.isEmpty())
        return {};
    const QVariantMap stored = parseJsonObject(text);
    const QString name = stored.value(QStringLiteral("name")).toString();
    const uint type = storedType(stored.value(QStringLiteral("type")));
    const CaptureList captures = CaptureManager::Shared()->allCaptures();
    for (const QSharedPointer<CaptureInfo> &capture : captures) {
        if (capture && capture->name() == name && uint(capture->type()) == type)
            return capture;
    }
    return {};
}

void FeedSharingManager::storeCaptureSetting(const QString &key, const QSharedPointer<CaptureInfo> &capture)
{
    if (!capture)
        return;
    // A JSON object sorts its keys, which happens to give the stored order: "name", "type".
    const QVariantMap value{
        {QStringLiteral("name"), capture->name()},
        {QStringLiteral("type"), int(capture->type())},
    };
    ApplicationSettingsManager::instance()->setValue(key, toJsonString(value));
}

void FeedSharingManager::loadCaptureInfoFromDefault()
{
    // A choice whose source is gone (closed window, unplugged camera, renamed screen) leaves the
    // property as it was.
    if (choose(m_defaultCaptureInfo, findCaptureFromSetting(defaultSettingKey), defaultSettingKey))
        Q_EMIT defaultCaptureInfoChanged();
    if (choose(m_lastCaptureInfo, findCaptureFromSetting(lastSettingKey), lastSettingKey))
        Q_EMIT lastCaptureInfoChanged();
}

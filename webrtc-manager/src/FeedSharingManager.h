#pragma once

#include "CaptureInfo.h"

#include <QGenericListModel.h>

#include <QAbstractTableModel>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

// What the share menu and the quick-share buttons offer: the laptop's windows, screens and
// camera inputs as list models of capture descriptions, plus the source to share by default and
// the one shared last. Each QML screen makes its own instance; instances meet only in the
// settings store, where both choices are kept by name and type (ids do not survive a restart).
class FeedSharingManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractTableModel *windowListModel READ windowListModel NOTIFY windowListModelChanged)
    Q_PROPERTY(QAbstractTableModel *desktopListModel READ desktopListModel NOTIFY desktopListModelChanged)
    Q_PROPERTY(QAbstractTableModel *cameraListModel READ cameraListModel NOTIFY cameraListModelChanged)
    Q_PROPERTY(QAbstractTableModel *allCapturesListModel READ allCapturesListModel NOTIFY allCapturesListModelChanged)
    Q_PROPERTY(CaptureInfo *defaultCaptureInfo READ defaultCaptureInfo WRITE setDefaultCaptureInfo NOTIFY defaultCaptureInfoChanged)
    Q_PROPERTY(CaptureInfo *lastCaptureInfo READ lastCaptureInfo WRITE setLastCaptureInfo NOTIFY lastCaptureInfoChanged)

public:
    explicit FeedSharingManager(QObject *parent = nullptr);
    ~FeedSharingManager() override;

    QAbstractTableModel *windowListModel() const { return m_windowListModel; }
    QAbstractTableModel *desktopListModel() const { return m_desktopListModel; }
    QAbstractTableModel *cameraListModel() const { return m_cameraListModel; }
    QAbstractTableModel *allCapturesListModel() const { return m_allCapturesListModel; }

    CaptureInfo *defaultCaptureInfo() const { return m_defaultCaptureInfo.data(); }
    // Without a choice yet, the first screen stands in and is kept (quietly: nothing changed for
    // whoever asked).
    CaptureInfo *lastCaptureInfo();

    // Neither choice can be cleared: a null description is ignored.
    void setDefaultCaptureInfo(CaptureInfo *info);
    void setLastCaptureInfo(CaptureInfo *info);

    static const QString defaultSettingKey;
    static const QString lastSettingKey;

Q_SIGNALS:
    // The models are fixed for the life of the instance; these exist for QML bindings only.
    void windowListModelChanged(QGenericListModel<CaptureInfo> *value);
    void desktopListModelChanged(QGenericListModel<CaptureInfo> *value);
    void cameraListModelChanged(QGenericListModel<CaptureInfo> *value);
    void allCapturesListModelChanged(QGenericListModel<CaptureInfo> *value);
    void defaultCaptureInfoChanged();
    void lastCaptureInfoChanged();

public Q_SLOTS:
    void refresh();

public:
    Q_INVOKABLE void loadCaptureInfoFromDefault();

private:
    using CaptureList = QList<QSharedPointer<CaptureInfo>>;

    static void refreshModel(QGenericListModel<CaptureInfo> *model, CaptureList &stored, const CaptureList &fresh);
    static QSharedPointer<CaptureInfo> findCaptureFromSetting(const QString &key);
    static void storeCaptureSetting(const QString &key, const QSharedPointer<CaptureInfo> &capture);

    // True when the choice changed (and was written and announced).
    bool choose(QSharedPointer<CaptureInfo> &choice, const QSharedPointer<CaptureInfo> &capture, const QString &key);

    QGenericListModel<CaptureInfo> *m_windowListModel;
    QGenericListModel<CaptureInfo> *m_desktopListModel;
    QGenericListModel<CaptureInfo> *m_cameraListModel;
    QGenericListModel<CaptureInfo> *m_allCapturesListModel;
    // The models hold plain pointers: these lists keep their descriptions alive.
    CaptureList m_windows;
    CaptureList m_desktops;
    CaptureList m_cameras;
    CaptureList m_allCaptures;
    QSharedPointer<CaptureInfo> m_defaultCaptureInfo;
    QSharedPointer<CaptureInfo> m_lastCaptureInfo;
};

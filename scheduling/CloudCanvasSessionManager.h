#pragma once

#include "CanvasAccessEntry.h"
#include "CanvasAccessList.h"
#include "QGenericListModel.h"
#include "UserRegistrationManager.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

// What the canvas-list panel shows: the latest canvas list of every registered address, merged
// in the order of the registrations, and the rows whose name holds the search text. The panel's
// actions become request signals, which the updates manager sends to the service.
class CloudCanvasSessionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractTableModel *canvasAccessList READ canvasAccessList NOTIFY canvasAccessListChanged)
    Q_PROPERTY(CanvasAccessList *canvases READ canvases WRITE setCanvases NOTIFY canvasesChanged)
    Q_PROPERTY(UserRegistrationManager *registrationManager READ registrationManager WRITE setRegistrationManager NOTIFY registrationManagerChanged)
    Q_PROPERTY(QAbstractTableModel *filteredCanvasList READ filteredCanvasList NOTIFY filteredCanvasListChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)

public:
    explicit CloudCanvasSessionManager(QObject *parent = nullptr);
    ~CloudCanvasSessionManager() override;

    QAbstractTableModel *canvasAccessList() const { return m_canvasAccessList; }
    QGenericListModel<CanvasAccessEntry> *canvasModel() const { return m_canvasAccessList; }
    // The list that arrived last, of whichever address.
    CanvasAccessList *canvases() const { return m_canvases; }
    void setCanvases(CanvasAccessList *canvases);
    UserRegistrationManager *registrationManager() const { return m_registrationManager; }
    void setRegistrationManager(UserRegistrationManager *manager);
    QAbstractTableModel *filteredCanvasList() const { return m_filteredCanvasList; }
    QGenericListModel<CanvasAccessEntry> *filteredModel() const { return m_filteredCanvasList; }
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter);

    // The latest list of an address; null before its first list.
    CanvasAccessList *listForEmail(const QString &email) const { return m_lists.value(email); }
    // An entry of any address's latest list.
    QSharedPointer<CanvasAccessEntry> findCanvas(const QString &uuid) const;

    Q_INVOKABLE void openCanvas(const QString &uuid);
    Q_INVOKABLE void removeCanvas(const QString &uuid);

Q_SIGNALS:
    void canvasAccessListChanged(QAbstractTableModel *value);
    void canvasesChanged(CanvasAccessList *value);
    void registrationManagerChanged(UserRegistrationManager *value);
    void filteredCanvasListChanged(QAbstractTableModel *value);
    void filterChanged(QString value);
    void requestCanvasListForEmail(QString email);
    void requestNewCanvas(QString name);
    void requestOpenCanvas(QSharedPointer<CanvasAccessEntry> canvas);
    void requestRemoveCanvas(QSharedPointer<CanvasAccessEntry> canvas);

public Q_SLOTS:
    void runFilter();
    void requestAllCanvases();
    // Takes the list over; it replaces the earlier list of the same address only.
    void handleCanvasListForEmail(CanvasAccessList *canvases, QString email);
    void createNewCanvas(QString name);

private:
    // The addresses whose lists are shown, in the order of the registrations; without a
    // registration manager every address that sent a list.
    QStringList shownAddresses() const;
    // Lists of addresses that are no longer registered go.
    void dropUnregisteredLists();
    void mergeLists();
    void release(CanvasAccessList *list);

    QGenericListModel<CanvasAccessEntry> *m_canvasAccessList;
    CanvasAccessList *m_canvases = nullptr;
    QPointer<UserRegistrationManager> m_registrationManager;
    QGenericListModel<CanvasAccessEntry> *m_filteredCanvasList;
    QString m_filter;
    QMap<QString, CanvasAccessList *> m_lists;
    QStringList m_arrivalOrder;
};

/*
 * Keeps one canvas list per address and derives two models from them: all entries merged, and
 * those that pass the filter. A refresh emits one request per registered address; each answer
 * comes back as a list, which is stored, merged, filtered, and only then is the list it replaces
 * released. That order matters because the models hold bare pointers to entries which the lists
 * keep alive. The map of lists and the arrival order name the same addresses and must be changed
 * together.
 */
#include "CloudCanvasSessionManager.h"

#include "ApplicationLogging.h"
#include "TLCommon.h"

CloudCanvasSessionManager::CloudCanvasSessionManager(QObject *parent)
    : QObject(parent)
    , m_canvasAccessList(new QGenericListModel<CanvasAccessEntry>(false, this))
    , m_filteredCanvasList(new QGenericListModel<CanvasAccessEntry>(false, this))
{
    CanvasAccessEntry::registerMetaTypes();
    qRegisterMetaType<CanvasAccessList *>("CanvasAccessList*");
    // setFilter only signals; this link is what brings the filtered model up to date.
    connect(this, &CloudCanvasSessionManager::filterChanged, this, &CloudCanvasSessionManager::runFilter);
}

CloudCanvasSessionManager::~CloudCanvasSessionManager()
{
    // The models borrow the entries: empty them before the lists let their entries go.
    m_filteredCanvasList->resetModel();
    m_canvasAccessList->resetModel();
    qDeleteAll(m_lists);
}

void CloudCanvasSessionManager::setCanvases(CanvasAccessList *canvases)
{
    if (m_canvases == canvases)
        return;
    // Notes the pointer and nothing more: how long a list lives is decided through m_lists.
    m_canvases = canvases;
    Q_EMIT canvasesChanged(m_canvases);
}

void CloudCanvasSessionManager::setRegistrationManager(UserRegistrationManager *manager)
{
    if (m_registrationManager == manager)
        return;
    m_registrationManager = manager;
    Q_EMIT registrationManagerChanged(m_registrationManager);
}

void CloudCanvasSessionManager::setFilter(const QString &filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged(m_filter);
}

QSharedPointer<CanvasAccessEntry> CloudCanvasSessionManager::findCanvas(const QString &uuid) const
{
    // When two addresses share a canvas, the entry of the earlier registration is found, and an
    // open or remove request goes out under that address.
    for (const QString &email : shownAddresses()) {
        if (QSharedPointer<CanvasAccessEntry> entry = m_lists.value(email)->findCanvas(uuid))
            return entry;
    }
    return {};
}

void CloudCanvasSessionManager::openCanvas(const QString &uuid)
{
    if (QSharedPointer<CanvasAccessEntry> entry = findCanvas(uuid))
        Q_EMIT requestOpenCanvas(entry);
}

void CloudCanvasSessionManager::removeCanvas(const QString &uuid)
{
    if (QSharedPointer<CanvasAccessEntry> entry = findCanvas(uuid))
        Q_EMIT requestRemoveCanvas(entry);
}

void CloudCanvasSessionManager::runFilter()
{
    const QObjectList all = m_canvasAccessList->objects();
    if (m_filter.isEmpty()) {
        m_filteredCanvasList->resetModel(all);
        return;
    }
    QObjectList kept;
    for (QObject *object : all) {
        // The cast rests on mergeLists, which fills this model with entries. A filter "plan" keeps
        // "Floor Plan" and "planning", as case is ignored and the text may stand anywhere in the
        // name.
        if (static_cast<CanvasAccessEntry *>(object)->name().contains(m_filter, Qt::CaseInsensitive))
            kept.append(object);
    }
    m_filteredCanvasList->resetModel(kept);
    Q_EMIT filteredCanvasListChanged(m_filteredCanvasList);
}

void CloudCanvasSessionManager::requestAllCanvases()
{
    if (!m_registrationManager)
        return;
    // Comes before the requests, so the rows of an address whose registration ended vanish now; no
    // request is made for it, hence no new list would replace them.
    dropUnregisteredLists();
    for (const QString &email : m_registrationManager->registeredEmails())
        Q_EMIT requestCanvasListForEmail(email);
}

void CloudCanvasSessionManager::handleCanvasListForEmail(CanvasAccessList *canvases, QString email)
{
    if (!TL_ASSERT(canvases, "no list"))
        return;
    // A registration can end while its answer is on the way. Stored all the same, such a list
    // would be held without being shown.
    if (m_registrationManager && !m_registrationManager->registeredEmails().contains(email)) {
        // The service's text: printed as data, and shortened.
        OCLOG_INFO("{}: a canvas list for \"{}\", an address not registered here, is dropped",
                   TLCommon::objectDescription(this), email.left(128));
        canvases->deleteLater();
        return;
    }
    // Set before the entries reach the models, so that a canvas opened from its row already
    // carries its address.
    canvases->setEmail(email);
    CanvasAccessList *replaced = m_lists.value(email);
    // The same object handed in again stays in use and must not be released below.
    if (replaced == canvases)
        replaced = nullptr;
    m_lists.insert(email, canvases);
    // Moves the address to the end, which keeps the newest arrival last: with a, b stored, another
    // list for a gives b, a.
    m_arrivalOrder.removeAll(email);
    m_arrivalOrder.append(email);
    // Moves m_canvases off the replaced list before that list is released.
    setCanvases(canvases);
    mergeLists();
    runFilter();
    // Neither model holds the replaced list's entries any more.
    release(replaced);
}

void CloudCanvasSessionManager::createNewCanvas(QString name)
{
    // Emitted before the list requests, so the creation is queued first.
    Q_EMIT requestNewCanvas(name);
    requestAllCanvases();
}

QStringList CloudCanvasSessionManager::shownAddresses() const
{
    if (!m_registrationManager)
        return m_arrivalOrder;
    // With a, b, c registered and lists in from c and a, the result is a, c. Each address returned
    // has a list in m_lists, which lets callers use the looked-up pointer without a null check.
    QStringList shown;
    for (const QString &email : m_registrationManager->registeredEmails()) {
        if (m_lists.contains(email))
            shown.append(email);
    }
    return shown;
}

void CloudCanvasSessionManager::dropUnregisteredLists()
{
    const QStringList shown = shownAddresses();
    QList<CanvasAccessList *> gone;
    for (auto it = m_lists.begin(); it != m_lists.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        gone.append(it.value());
        m_arrivalOrder.removeAll(it.key());
        // erase returns the following element, so the loop advances without touching the removed
        // one.
        it = m_lists.erase(it);
    }
    if (gone.isEmpty())
        return;
    // If the current list is among those going, the newest of the remaining ones takes its place.
    // With arrivals a, b and b dropped, that is the list of a; with none left it is null.
    if (gone.contains(m_canvases))
        setCanvases(m_arrivalOrder.isEmpty() ? nullptr : m_lists.value(m_arrivalOrder.constLast()));
    // Both models must be rebuilt without the dropped entries before their lists are released.
    mergeLists();
    runFilter();
    for (CanvasAccessList *list : qAsConst(gone))
        release(list);
}

void CloudCanvasSessionManager::mergeLists()
{
    QObjectList merged;
    for (const QString &email : shownAddresses()) {
        for (const QSharedPointer<CanvasAccessEntry> &entry : m_lists.value(email)->canvases())
            merged.append(entry.data());
    }
    // Compares pointers, so a list that was loaded anew leads to a reset even with equal contents.
    // When the entries are the very same objects the reset is left out, since it makes views
    // rebuild their rows.
    if (m_canvasAccessList->objects() != merged)
        m_canvasAccessList->resetModel(merged);
    for (int row = m_canvasAccessList->count() - 1; row >= 0; --row)
        OCLOG_DEBUG("CCS: Item Name {}", m_canvasAccessList->typedObject(row)->name());
}

// Null is accepted: the first list of an address replaces nothing.
void CloudCanvasSessionManager::release(CanvasAccessList *list)
{
    // On a later turn: a QML binding may still read one of its entries in this one.
    if (list)
        list->deleteLater();
}

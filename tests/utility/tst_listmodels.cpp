// The QObject list models: roles from the item class, refreshes from notify signals, ownership
// of added, removed, taken and replaced objects, editing, and calls with bad indices or null
// objects, under QAbstractItemModelTester where rows move.

#include "QGenericListModel.h"
#include "QObjectListModel.h"

#include "TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>

// Property indices: 0 objectName (notifying), 1 name (notifying), 2 size (no notify),
// 3 kind (read-only).
class TestItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(int size READ size WRITE setSize)
    Q_PROPERTY(QString kind READ kind CONSTANT)

public:
    explicit TestItem(const QString &name = QString(), QObject *parent = nullptr)
        : QObject(parent)
        , m_name(name)
    {
    }

    QString name() const { return m_name; }
    void setName(const QString &name)
    {
        // Setting the same name again emits nothing, so a test must assign a different value to
        // see a refresh.
        if (m_name == name)
            return;
        m_name = name;
        Q_EMIT nameChanged();
    }

    int size() const { return m_size; }
    // Stays silent, in line with the property having no NOTIFY. The model has no signal to connect
    // to and cannot notice a direct change.
    void setSize(int size) { m_size = size; }

    QString kind() const { return QStringLiteral("test"); }

    // receivers() is protected in QObject, hence this wrapper. It counts connections, so a model
    // that connected twice to the same item shows as 2 and a forgotten disconnect as 1 instead of
    // 0.
    int nameWatchers() const { return receivers(SIGNAL(nameChanged())); }

Q_SIGNALS:
    void nameChanged();

private:
    QString m_name;
    int m_size = 0;
};

using TestModel = QGenericListModel<TestItem>;

namespace {

// A role is Qt::UserRole + 1 plus the property's index in the meta-object: objectName has index 0
// and gets +1, kind has index 3 and gets +4. Adding or reordering properties in TestItem shifts
// these numbers.
constexpr int ObjectNameRole = Qt::UserRole + 1;
constexpr int NameRole = Qt::UserRole + 2;
constexpr int SizeRole = Qt::UserRole + 3;
constexpr int KindRole = Qt::UserRole + 4;

QVector<int> changedRoles(const QList<QVariant> &arguments)
{
    // The third argument of dataChanged is the list of roles; an empty list means that any role
    // may have changed.
    return arguments.at(2).value<QVector<int>>();
}

int changedRow(const QList<QVariant> &arguments)
{
    const auto topLeft = arguments.at(0).toModelIndex();
    const auto bottomRight = arguments.at(1).toModelIndex();
    // Gives -1 when the signal covers more than one cell, so comparing with a row number also
    // proves that only that row was refreshed.
    return topLeft == bottomRight ? topLeft.row() : -1;
}

}

class TestListModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with an empty log capture.
    void init();

    void rolesAndAnswers();
    void invokableFromQml_data();
    void invokableFromQml();
    void callableFromScript();
    void propertyChangeRefreshesOneRole_data();
    void propertyChangeRefreshesOneRole();
    void resetKeepsSharedObjectWatchedOnce_data();
    void resetKeepsSharedObjectWatchedOnce();
    void removal_data();
    void removal();
    void destroyingOwningModelDeletesItsObjects();
    void takeObjectHandsBackUnparentedObject();
    void replaceObject_data();
    void replaceObject();
    void insertPlacesRows();
    void readOnlyModelRefusesWrites();
    void editableModelWritesAndNotifies();
    void badIndicesAndNullObjectsAreIgnored_data();
    void badIndicesAndNullObjectsAreIgnored();
    void modelTesterAcrossChanges_data();
    void modelTesterAcrossChanges();

private:
    // Held here as well as by the logger, so that a test can read the captured lines back after
    // its calls.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_logSink;
};

void TestListModels::init()
{
    // Without the application's logging set-up the shared logger is spdlog's default one; a
    // fresh capture per test lets each one see exactly the warnings of its own calls.
    m_logSink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    // Puts the level name in front of the message, which is why badIndicesAndNullObjectsAreIgnored
    // can expect its line to start with "warning ".
    m_logSink->set_pattern("%l %v");
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", m_logSink));
}

void TestListModels::rolesAndAnswers()
{
    // The argument decides ownership. With false the model neither adopts nor deletes, which is
    // what allows items on the stack in this and other tests.
    TestModel model(false);
    TestItem item(QStringLiteral("first"));
    item.setObjectName(QStringLiteral("item"));
    item.setSize(7);
    model.addObject(&item);

    const QHash<int, QByteArray> expectedRoles{
        {ObjectNameRole, "objectName"}, {NameRole, "name"}, {SizeRole, "size"}, {KindRole, "kind"}};
    QCOMPARE(model.roleNames(), expectedRoles);

    const QModelIndex index = model.index(0, 0);
    QCOMPARE(model.data(index, ObjectNameRole), QVariant(QStringLiteral("item")));
    QCOMPARE(model.data(index, NameRole), QVariant(QStringLiteral("first")));
    QCOMPARE(model.data(index, SizeRole), QVariant(7));
    QCOMPARE(model.data(index, KindRole), QVariant(QStringLiteral("test")));
    // Standard roles get no answer, and neither does the first number past the last property; both
    // give an invalid QVariant, as does an invalid index.
    QVERIFY(!model.data(index, Qt::DisplayRole).isValid());
    QVERIFY(!model.data(index, KindRole + 1).isValid());
    QVERIFY(!model.data(QModelIndex(), NameRole).isValid());

    QCOMPARE(model.rowCount(), 1);
    // The list is flat: a valid index passed as parent has neither rows nor columns.
    QCOMPARE(model.rowCount(index), 0);
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(model.columnCount(index), 0);

    // The column header is the item's class name. Row headers count from one, so section 0 shows
    // 1.
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole), QVariant(QStringLiteral("TestItem")));
    QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole), QVariant(1));

    // The invalid index stands for the area outside the rows, which accepts drops but nothing
    // else. A row can be dragged and selected, but is no drop target itself.
    QCOMPARE(model.flags(QModelIndex()), Qt::ItemFlags(Qt::ItemIsDropEnabled));
    QCOMPARE(model.flags(index), Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled
                                     | Qt::ItemNeverHasChildren);

    // The template adds no meta-object: QML sees the list model.
    QCOMPARE(model.metaObject(), &QObjectListModel::staticMetaObject);
    QCOMPARE(model.typedObject(0), &item);
    QCOMPARE(model.objects(), QObjectList{&item});
}

void TestListModels::invokableFromQml_data()
{
    // The signatures are compared as text with what moc has stored, so they must be in normalised
    // form, without spaces or argument names. Overloads, and calls that leave out a default
    // argument, count as methods of their own.
    QTest::addColumn<QByteArray>("signature");
    for (const char *signature :
         {"addObject(QObject*)", "insertObject(QModelIndex,QObject*)", "insertObject(int,QObject*)",
          "removeObject(QModelIndex)", "removeObject(int)", "resetModel(QObjectList)", "resetModel()",
          "objects()", "object(int)", "takeObject(int)", "replaceObject(int,QObject*)", "setEditable(bool)"})
        QTest::newRow(signature) << QByteArray(signature);
}

void TestListModels::invokableFromQml()
{
    QFETCH(QByteArray, signature);
    const QMetaObject &meta = QObjectListModel::staticMetaObject;
    const int methodIndex = meta.indexOfMethod(signature.constData());
    // A method that is public in C++ but not invokable is missing from the meta-object and gives
    // -1 here.
    QVERIFY(methodIndex >= 0);
    const QMetaMethod method = meta.method(methodIndex);
    QVERIFY(method.access() == QMetaMethod::Public);
    // QML can only pass arguments whose types the meta-type system knows.
    for (int i = 0; i < method.parameterCount(); ++i)
        QVERIFY2(method.parameterType(i) != QMetaType::UnknownType, method.parameterTypes().at(i).constData());
}

void TestListModels::callableFromScript()
{
    QJSEngine engine;
    TestModel model(false);
    TestItem a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c"));
    engine.globalObject().setProperty(QStringLiteral("model"), engine.newQObject(&model));
    engine.globalObject().setProperty(QStringLiteral("a"), engine.newQObject(&a));
    engine.globalObject().setProperty(QStringLiteral("b"), engine.newQObject(&b));
    engine.globalObject().setProperty(QStringLiteral("c"), engine.newQObject(&c));

    // The rows go from a,b to a,c,b after the insertion, where the three names are taken. Removing
    // row 0 leaves c,b, and removing row 9 is ignored. The length 2 and the comparison of row 7
    // with null are then added, which gives "a,c,b,2,true".
    const QJSValue result = engine.evaluate(QStringLiteral(
        "model.resetModel([a, b]);"
        "model.insertObject(1, c);"
        "var names = [model.object(0).name, model.object(1).name, model.object(2).name];"
        "var missing = model.object(7);"
        "model.removeObject(0);"
        "model.removeObject(9);"
        "names.push(model.objects().length, missing === null);"
        "names.join(',')"));
    // evaluate() returns a thrown script error as its value, so without this check an error would
    // only show as a puzzling string mismatch.
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(result.toString(), QStringLiteral("a,c,b,2,true"));
    QCOMPARE(model.objects(), (QObjectList{&c, &b}));
}

void TestListModels::propertyChangeRefreshesOneRole_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expectedRole");

    QTest::newRow("name") << QByteArray("name") << QVariant(QStringLiteral("renamed")) << NameRole;
    QTest::newRow("objectName") << QByteArray("objectName") << QVariant(QStringLiteral("obj")) << ObjectNameRole;
    // A role of -1 stands for "no signal expected".
    QTest::newRow("size, no notify") << QByteArray("size") << QVariant(42) << -1;
}

void TestListModels::propertyChangeRefreshesOneRole()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(int, expectedRole);

    TestModel model(false);
    TestItem first, second, third;
    // The middle one of three items is changed, so a refresh that always names the first or the
    // last row would be noticed.
    model.resetModel({&first, &second, &third});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // setProperty returns true only for a declared property that could be written; a misspelt name
    // would create a dynamic property and return false.
    QVERIFY(second.setProperty(property.constData(), value));
    // The new value must be readable even for size, for which no signal comes: data() has to ask
    // the object at the time of the call. The role is worked out from the property index in the
    // same way as the constants above.
    QCOMPARE(model.data(model.index(1, 0), ObjectNameRole + first.metaObject()->indexOfProperty(property)), value);

    if (expectedRole < 0) {
        QCOMPARE(changed.count(), 0);
        return;
    }
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changedRow(changed.at(0)), 1);
    QCOMPARE(changedRoles(changed.at(0)), QVector<int>{expectedRole});
}

void TestListModels::resetKeepsSharedObjectWatchedOnce_data()
{
    QTest::addColumn<bool>("owns");
    QTest::newRow("owning") << true;
    QTest::newRow("non-owning") << false;
}

void TestListModels::resetKeepsSharedObjectWatchedOnce()
{
    QFETCH(bool, owns);

    TestModel model(owns);
    // A QPointer turns null when its object is deleted, so the test can ask about objects the
    // model may have destroyed.
    QPointer<TestItem> shared = new TestItem;
    QPointer<TestItem> dropped = new TestItem;
    model.addObject(shared);
    model.addObject(dropped);
    auto *fresh = new TestItem;

    // The shared object is in both the old and the new list, so it has to survive without a second
    // connection. The dropped one is only in the old list and has to be released.
    model.resetModel({fresh, shared});
    // Reset twice with the same list: nothing may pile up per reset.
    model.resetModel({fresh, shared});
    // Deletion through deleteLater() only posts an event, and no event loop runs inside a test
    // function. Delivering the posted deletions here makes their effect visible to the checks
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(!shared.isNull());
    // Only an owning model deletes what a reset leaves out; otherwise the object lives on, and
    // merely its watcher must be gone.
    QCOMPARE(dropped.isNull(), owns);
    QCOMPARE(shared->parent(), owns ? static_cast<QObject *>(&model) : nullptr);
    QCOMPARE(fresh->parent(), nullptr); // a reset does not adopt
    QCOMPARE(model.objects(), (QObjectList{fresh, shared}));
    QCOMPARE(shared->nameWatchers(), 1);
    if (!owns)
        QCOMPARE(dropped->nameWatchers(), 0);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    shared->setName(QStringLiteral("changed"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changedRow(changed.at(0)), 1);

    // The same object twice in one list is still watched once.
    changed.clear();
    model.resetModel({fresh, fresh});
    fresh->setName(QStringLiteral("changed"));
    QCOMPARE(changed.count(), 1);
    // An object listed in two rows is reported for the first of them only.
    QCOMPARE(changedRow(changed.at(0)), 0);

    // The reset did not adopt this object, so the test deletes it in both modes. The other two
    // were adopted by addObject if the model owns, and are left to the test only if it does not.
    delete fresh;
    if (!owns) {
        delete shared;
        delete dropped;
    }
}

void TestListModels::removal_data()
{
    QTest::addColumn<bool>("owns");
    QTest::addColumn<bool>("parentElsewhere");
    QTest::addColumn<bool>("byModelIndex");
    QTest::addColumn<bool>("expectDeleted");

    QTest::newRow("non-owning") << false << false << false << false;
    QTest::newRow("non-owning, by model index") << false << false << true << false;
    QTest::newRow("owning") << true << false << false << true;
    QTest::newRow("owning, by model index") << true << false << true << true;
    // Owning is decided by the parent at the time of removal: an object that was given another
    // parent after being added is taken out of the list but not deleted.
    QTest::newRow("owning, reparented away") << true << true << false << false;
}

void TestListModels::removal()
{
    QFETCH(bool, owns);
    QFETCH(bool, parentElsewhere);
    QFETCH(bool, byModelIndex);
    QFETCH(bool, expectDeleted);

    // Declared before the model, so it is destroyed after it. It is the parent of the items that
    // survive and deletes them at the end of the test.
    QObject elsewhere;
    TestModel model(owns);
    QPointer<TestItem> kept = new TestItem(QString(), &elsewhere);
    QPointer<TestItem> removed = new TestItem(QString(), &elsewhere);
    model.addObject(kept);
    model.addObject(removed);
    // Adding to an owning model takes the item away from its present parent; a non-owning model
    // leaves the parent as it was.
    QCOMPARE(removed->parent(), owns ? static_cast<QObject *>(&model) : &elsewhere);
    if (parentElsewhere)
        removed->setParent(&elsewhere);

    if (byModelIndex)
        model.removeObject(model.index(1, 0));
    else
        model.removeObject(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(model.objects(), QObjectList{kept});
    QCOMPARE(removed.isNull(), expectDeleted);
    // The object no longer exists in these rows, so the checks below must not touch it.
    if (expectDeleted)
        return;

    QCOMPARE(removed->parent(), &elsewhere);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Both notifying properties are changed, because the watch on each has to be gone. The watcher
    // count alone covers only nameChanged.
    removed->setName(QStringLiteral("changed"));
    removed->setObjectName(QStringLiteral("changed"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(removed->nameWatchers(), 0);
}

void TestListModels::destroyingOwningModelDeletesItsObjects()
{
    QPointer<TestItem> owned = new TestItem;
    QPointer<TestItem> shared = new TestItem;
    {
        TestModel model(true);
        // addObject adopts the item, whereas the reset on the next line brings in the second one
        // without adopting it. Destroying the model therefore deletes the first and spares the
        // second, although both were in its list.
        model.addObject(owned);
        model.resetModel({owned, shared});
    }
    QVERIFY(owned.isNull());
    QVERIFY(!shared.isNull());
    // Its watcher connections went with the model.
    QCOMPARE(shared->nameWatchers(), 0);
    delete shared;
}

void TestListModels::takeObjectHandsBackUnparentedObject()
{
    TestModel model(true);
    model.addObject(new TestItem(QStringLiteral("a")));
    model.addObject(new TestItem(QStringLiteral("b")));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // Unlike removeObject, taking hands the object over to the caller. It must come back without a
    // parent, and flushing the posted deletions right after shows that none was scheduled for it.
    QPointer<QObject> taken = model.takeObject(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(!taken.isNull());
    QCOMPARE(taken->parent(), nullptr);
    QCOMPARE(taken->property("name"), QVariant(QStringLiteral("a")));
    // For attached views this is an ordinary removal of a row.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model.rowCount(), 1);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Once taken, the object can change without the model reporting anything; its former row
    // number now belongs to "b".
    taken->setProperty("name", QStringLiteral("changed"));
    QCOMPARE(changed.count(), 0);
    delete taken;
}

void TestListModels::replaceObject_data()
{
    QTest::addColumn<bool>("owns");
    QTest::newRow("owning") << true;
    QTest::newRow("non-owning") << false;
}

void TestListModels::replaceObject()
{
    QFETCH(bool, owns);

    TestModel model(owns);
    auto *old = new TestItem(QStringLiteral("old"));
    auto *other = new TestItem(QStringLiteral("other"));
    auto *replacement = new TestItem(QStringLiteral("new"));
    model.resetModel({other});
    model.insertObject(0, old);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The previous object is returned and not deleted, even by an owning model; it comes back
    // without a parent and is the caller's to delete.
    QCOMPARE(model.replaceObject(0, replacement), old);

    QCOMPARE(model.objects(), (QObjectList{replacement, other}));
    QCOMPARE(old->parent(), nullptr);
    QCOMPARE(replacement->parent(), owns ? static_cast<QObject *>(&model) : nullptr);
    QCOMPARE(model.data(model.index(0, 0), NameRole), QVariant(QStringLiteral("new")));
    // The row stays in place, so views get a single dataChanged instead of a removal and an
    // insertion. Its role list is empty because all properties may differ in the new object.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changedRow(changed.at(0)), 0);
    QVERIFY(changedRoles(changed.at(0)).isEmpty());

    changed.clear();
    // The watch has to move along with the row: the old object falls silent and the new one
    // reports for row 0.
    old->setName(QStringLiteral("changed"));
    QCOMPARE(changed.count(), 0);
    replacement->setName(QStringLiteral("changed"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changedRow(changed.at(0)), 0);

    delete old;
    if (!owns) {
        delete replacement;
        delete other;
    }
}

void TestListModels::insertPlacesRows()
{
    TestModel model(false);
    TestItem a, b, c, d;
    model.addObject(&b);
    // The list grows from b to a,b, then a,b,d, and the last call puts c in front of row 2, giving
    // a,b,c,d. An insertion index names the row the new object will have.
    model.insertObject(0, &a);
    model.insertObject(2, &d); // at the count: appends
    model.insertObject(model.index(2, 0), &c);
    QCOMPARE(model.objects(), (QObjectList{&a, &b, &c, &d}));

    TestItem e;
    model.insertObject(QModelIndex(), &e); // an invalid index appends
    QCOMPARE(model.object(4), &e);
}

void TestListModels::readOnlyModelRefusesWrites()
{
    TestModel model(false);
    TestItem item(QStringLiteral("kept"));
    model.addObject(&item);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // A model starts out read-only. Writing is then refused for each property, writable or not,
    // before the item is touched.
    QVERIFY(!model.editable());
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("changed"), NameRole));
    QVERIFY(!model.setData(model.index(0, 0), 5, SizeRole));
    QCOMPARE(item.name(), QStringLiteral("kept"));
    QCOMPARE(item.size(), 0);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

void TestListModels::editableModelWritesAndNotifies()
{
    TestModel model(false);
    TestItem item(QStringLiteral("before"));
    model.addObject(&item);
    QSignalSpy editableChanged(&model, &QMetaObjectModel::editableChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // The second call sets the value that is already there and must emit nothing.
    model.setEditable(true);
    model.setEditable(true);
    QCOMPARE(editableChanged.count(), 1);
    QCOMPARE(editableChanged.at(0).at(0), QVariant(true));
    // Switching changes the flags of all rows at once, and the model announces that with a reset.
    QCOMPARE(reset.count(), 1);
    QVERIFY(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
    QCOMPARE(model.property("editable"), QVariant(true));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Fetched only now, because the reset caused by setEditable invalidates indices obtained
    // earlier.
    const QModelIndex index = model.index(0, 0);

    // A property without notify is refreshed only by the model's own signal.
    QVERIFY(model.setData(index, 5, SizeRole));
    QCOMPARE(item.size(), 5);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changedRoles(changed.at(0)), QVector<int>{SizeRole});

    changed.clear();
    QVERIFY(model.setData(index, QStringLiteral("after"), NameRole));
    QCOMPARE(item.name(), QStringLiteral("after"));
    // The count is left open: the item's own notify signal refreshes the row, and setData may add
    // a signal of its own. What matters is that each names only the written role.
    QVERIFY(!changed.isEmpty());
    for (const auto &arguments : qAsConst(changed))
        QCOMPARE(changedRoles(arguments), QVector<int>{NameRole});

    changed.clear();
    QVERIFY(!model.setData(index, QStringLiteral("x"), KindRole)); // read-only property
    QVERIFY(!model.setData(index, QStringLiteral("x"), Qt::DisplayRole));
    // The model has a single row, so index(5, 0) yields an invalid index.
    QVERIFY(!model.setData(model.index(5, 0), QStringLiteral("x"), NameRole));
    QCOMPARE(changed.count(), 0);
}

void TestListModels::badIndicesAndNullObjectsAreIgnored_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("index");

    // With two rows in the model these are the cases below the range, just past its end and far
    // outside it.
    for (int index : {-1, 2, 100}) {
        for (const char *call : {"object", "takeObject", "replaceObject", "removeObject"})
            QTest::addRow("%s(%d)", call, index) << QString::fromLatin1(call) << index;
    }
    QTest::addRow("insertObject(-1)") << QStringLiteral("insertObject") << -1;
    // An insertion at 2 would be valid, since the index may equal the count and then appends; 3 is
    // the first one that is too large.
    QTest::addRow("insertObject(3)") << QStringLiteral("insertObject") << 3;
    QTest::addRow("removeObject(invalid QModelIndex)") << QStringLiteral("removeObjectByModelIndex") << -1;
    // The suffix gives these calls names of their own in the dispatch below. Their index 0 is
    // valid, so the null object is the only reason to ignore them.
    for (const char *call : {"addObject", "insertObject", "replaceObject", "resetModel"})
        QTest::addRow("%s(null)", call) << QStringLiteral("%1Null").arg(QLatin1String(call)) << 0;
}

void TestListModels::badIndicesAndNullObjectsAreIgnored()
{
    QFETCH(QString, call);
    QFETCH(int, index);

    TestModel model(true);
    QPointer<TestItem> first = new TestItem;
    QPointer<TestItem> second = new TestItem;
    model.resetModel({first, second});
    // Watches the model from here on and checks its consistency whenever it signals a change.
    QAbstractItemModelTester tester(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Lives on the stack, so an owning model must not take it over. The parent check at the end
    // shows that the refusal comes before any adoption.
    TestItem unused;
    // Preset to a real object, so a null result can only come from the call itself. Methods
    // without a return value leave it as it is, and so it is checked only for those that return an
    // object.
    QObject *result = &unused;

    // Called by name, the way QML reaches the model.
    if (call == QLatin1String("object"))
        QMetaObject::invokeMethod(&model, "object", Q_RETURN_ARG(QObject *, result), Q_ARG(int, index));
    else if (call == QLatin1String("takeObject"))
        QMetaObject::invokeMethod(&model, "takeObject", Q_RETURN_ARG(QObject *, result), Q_ARG(int, index));
    else if (call == QLatin1String("replaceObject"))
        QMetaObject::invokeMethod(&model, "replaceObject", Q_RETURN_ARG(QObject *, result), Q_ARG(int, index),
                                  Q_ARG(QObject *, &unused));
    else if (call == QLatin1String("removeObject"))
        QMetaObject::invokeMethod(&model, "removeObject", Q_ARG(int, index));
    else if (call == QLatin1String("insertObject"))
        QMetaObject::invokeMethod(&model, "insertObject", Q_ARG(int, index), Q_ARG(QObject *, &unused));
    else if (call == QLatin1String("removeObjectByModelIndex"))
        QMetaObject::invokeMethod(&model, "removeObject", Q_ARG(QModelIndex, QModelIndex()));
    else if (call == QLatin1String("addObjectNull"))
        QMetaObject::invokeMethod(&model, "addObject", Q_ARG(QObject *, nullptr));
    else if (call == QLatin1String("insertObjectNull"))
        QMetaObject::invokeMethod(&model, "insertObject", Q_ARG(int, 0), Q_ARG(QObject *, nullptr));
    else if (call == QLatin1String("replaceObjectNull"))
        QMetaObject::invokeMethod(&model, "replaceObject", Q_RETURN_ARG(QObject *, result), Q_ARG(int, 0),
                                  Q_ARG(QObject *, nullptr));
    else if (call == QLatin1String("resetModelNull"))
        QMetaObject::invokeMethod(&model, "resetModel", Q_ARG(QObjectList, (QObjectList{first, nullptr, second})));
    else
        QFAIL("unknown call");
    // If an ignored call had scheduled one of the two items for deletion, it would happen here and
    // be caught by the null check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const bool returnsObject = call == QLatin1String("object") || call == QLatin1String("takeObject")
                               || call.startsWith(QLatin1String("replaceObject"));
    if (returnsObject)
        QCOMPARE(result, nullptr);
    QVERIFY(!first.isNull() && !second.isNull());
    QCOMPARE(model.objects(), (QObjectList{first, second}));
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(unused.parent(), nullptr);

    const std::vector<std::string> lines = m_logSink->last_formatted();
    // Each ignored call has to log exactly one warning: silence would hide the mistake from the
    // caller, and several lines would mean that it was reported at more than one level.
    QCOMPARE(lines.size(), size_t(1));
    // The line names the base class although the model is a TestModel, as the template has no
    // meta-object of its own. The address differs from run to run, so only the part before it is
    // compared.
    QVERIFY2(QString::fromStdString(lines.front()).startsWith(QLatin1String("warning QObjectListModel<0x")),
             lines.front().c_str());
}

void TestListModels::modelTesterAcrossChanges_data()
{
    QTest::addColumn<bool>("owns");
    QTest::newRow("owning") << true;
    QTest::newRow("non-owning") << false;
}

void TestListModels::modelTesterAcrossChanges()
{
    QFETCH(bool, owns);

    // Outlives the model, being declared first, and is the parent of new items until an owning
    // model adopts them. Items that are not deleted on the way go with it or with the model, in
    // either mode.
    QObject holder;
    auto item = [&holder](const char *name) { return new TestItem(QString::fromLatin1(name), &holder); };
    TestModel model(owns);
    QAbstractItemModelTester tester(&model);

    // The rows become a, then b,a, then b,a,c and finally b,d,a,c, which makes row 2 the item "a"
    // that is renamed next.
    model.addObject(item("a"));
    model.insertObject(0, item("b"));
    model.insertObject(QModelIndex(), item("c"));
    model.insertObject(model.index(1, 0), item("d"));
    static_cast<TestItem *>(model.object(2))->setName(QStringLiteral("renamed"));
    // Deletes d, leaving b,e,a,c. Both this call and takeObject return an object that the model no
    // longer lists, so deleting it at once leaves no dangling row.
    delete model.replaceObject(1, item("e"));
    model.removeObject(0);
    // The first removal leaves e,a,c and this one e,c. Taking row 0 then leaves c alone, which is
    // the item edited and reused below.
    model.removeObject(model.index(1, 0));
    delete model.takeObject(0);
    model.setEditable(true);
    model.setData(model.index(0, 0), QStringLiteral("edited"), NameRole);
    // The remaining item is read from the model before the reset starts and is in both lists, so
    // it has to survive while rows appear before and after it.
    model.resetModel({item("f"), model.object(0), item("g")});
    // Without an argument the reset empties the model.
    model.resetModel();
    // Runs the pending deletions while the model and the tester still exist, so a late signal from
    // a dropped item would still reach them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(model.rowCount(), 0);
}

ORBICASTER_TEST_MAIN(TestListModels, QCoreApplication)

#include "tst_listmodels.moc"

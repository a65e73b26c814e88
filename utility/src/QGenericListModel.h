#pragma once

// A QObjectListModel for one item class known at compile time. It has no meta-object of its own:
// QML sees it as a QObjectListModel.

#include "QObjectListModel.h"

#include <type_traits>

template <typename T>
class QGenericListModel : public QObjectListModel
{
    static_assert(std::is_base_of_v<QObject, T>, "QGenericListModel items must be QObjects");

public:
    explicit QGenericListModel(bool ownsObjects, QObject *parent = nullptr)
        : QObjectListModel(&T::staticMetaObject, ownsObjects, parent)
    {
    }

    // The item at a row as its own class; nullptr when the row is out of range.
    T *typedObject(int index) const { return qobject_cast<T *>(object(index)); }
};

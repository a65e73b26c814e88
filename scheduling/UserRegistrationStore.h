#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

// The registered addresses of this device as one list that every registration manager of the
// process reads and changes, so that no manager's write drops what another one added. It is
// read from the setting "userRegistrations" once and written back after every change.
class UserRegistrationStore : public QObject
{
    Q_OBJECT

public:
    static UserRegistrationStore *shared();

    // Registration records {"email", "preferences"}, one per address, in the order they came.
    QList<QVariantMap> records() const { return m_records; }
    int indexOf(const QString &email) const;

    // False when the address is empty or already there.
    bool add(const QVariantMap &record);
    // False when the address is not there.
    bool remove(const QString &email);
    // Replaces the records of the same addresses; records of addresses not here are dropped.
    void update(const QList<QVariantMap> &records);

Q_SIGNALS:
    void changed();

private:
    UserRegistrationStore();

    void store();

    QList<QVariantMap> m_records;
};

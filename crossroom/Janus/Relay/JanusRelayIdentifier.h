#pragma once

#include <QMetaType>
#include <QString>

// Names one relayed peer: the peer itself and a second text that today's carriers leave empty.
// Used as a map key and as a signal argument.
class JanusRelayIdentifier
{
public:
    JanusRelayIdentifier() = default;
    explicit JanusRelayIdentifier(const QString &identifier, const QString &qualifier = QString());

    QString identifier() const { return m_identifier; }
    QString qualifier() const { return m_qualifier; }

    bool operator==(const JanusRelayIdentifier &other) const;
    bool operator!=(const JanusRelayIdentifier &other) const { return !(*this == other); }
    bool operator<(const JanusRelayIdentifier &other) const;

    // For log lines.
    QString toString() const;

    static void registerMetaType();

private:
    QString m_identifier;
    QString m_qualifier;
};

Q_DECLARE_METATYPE(JanusRelayIdentifier)

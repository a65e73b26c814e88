/*
 * Compares, prints and registers a two-part peer name; equality and order read the same two
 * fields, so they agree on which names are the same.
 */
#include "JanusRelayIdentifier.h"

JanusRelayIdentifier::JanusRelayIdentifier(const QString &identifier, const QString &qualifier)
    : m_identifier(identifier)
    , m_qualifier(qualifier)
{
}

bool JanusRelayIdentifier::operator==(const JanusRelayIdentifier &other) const
{
    return m_identifier == other.m_identifier && m_qualifier == other.m_qualifier;
}

bool JanusRelayIdentifier::operator<(const JanusRelayIdentifier &other) const
{
    // The qualifier decides only between equal identifiers, so a sorted map keeps one peer's
    // entries side by side.
    if (m_identifier != other.m_identifier)
        return m_identifier < other.m_identifier;
    return m_qualifier < other.m_qualifier;
}

QString JanusRelayIdentifier::toString() const
{
    return m_qualifier.isEmpty() ? m_identifier : m_identifier + QLatin1Char('/') + m_qualifier;
}

void JanusRelayIdentifier::registerMetaType()
{
    qRegisterMetaType<JanusRelayIdentifier>("JanusRelayIdentifier");
}

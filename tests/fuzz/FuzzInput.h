#pragma once

// Reads a fuzz input as a little script: bytes, numbers and pieces, taken from the front. Past
// the end everything reads as zero or empty, so every input is a valid script.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size)
        : m_data(reinterpret_cast<const char *>(data))
        , m_size(size)
    {
    }

    bool atEnd() const { return m_position >= m_size; }

    uint8_t byte()
    {
        return atEnd() ? 0 : uint8_t(m_data[m_position++]);
    }

    // Big-endian, as the wire formats write their numbers.
    uint64_t number(int bytes)
    {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | byte();
        return value;
    }

    QByteArray bytes(size_t count)
    {
        if (atEnd())
            return {};
        const size_t taken = count < m_size - m_position ? count : m_size - m_position;
        const QByteArray piece(m_data + m_position, int(taken));
        m_position += taken;
        return piece;
    }

    // Up to the next separator byte (not included), or to the end.
    QByteArray until(char separator)
    {
        size_t end = m_position;
        while (end < m_size && m_data[end] != separator)
            ++end;
        const QByteArray piece = bytes(end - m_position);
        if (!atEnd())
            ++m_position;
        return piece;
    }

    QByteArray rest() { return bytes(m_size - m_position); }

private:
    const char *m_data;
    size_t m_size;
    size_t m_position = 0;
};

/*
 * Teaches fmt to print Qt types by turning each value into a QString and then into UTF-8, which
 * the string_view formatter writes. Each specialization only picks the text conversion; the shared
 * base does the encoding. A specialization has to be visible wherever its type is logged.
 */
#pragma once

// Lets log lines take Qt values as "{}" arguments.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <fmt/format.h>

#include <string_view>

namespace LogFormatting {
QString variantText(const QVariant &value);
QString stringListText(const QStringList &list);
QString variantMapText(const QVariantMap &map);
QString rectText(const QRect &rect);
}

// Inheriting the string_view formatter brings in its parse(), so string specs such as "{:>10}"
// work for these Qt types, while a number spec such as "{:d}" is rejected.
template <typename QtType>
struct QtTextFormatter : fmt::formatter<std::string_view>
{
    template <typename FormatContext>
    auto formatText(const QString &text, FormatContext &ctx) const
    {
        // The view below points into this array, which must therefore live until format() has
        // returned.
        const QByteArray utf8 = text.toUtf8();
        // The length is passed explicitly, so a NUL inside the text does not end it.
        return fmt::formatter<std::string_view>::format(std::string_view(utf8.constData(), size_t(utf8.size())), ctx);
    }
};

template <>
struct fmt::formatter<QString> : QtTextFormatter<QString>
{
    template <typename FormatContext>
    auto format(const QString &value, FormatContext &ctx) const { return formatText(value, ctx); }
};

template <>
struct fmt::formatter<QByteArray> : QtTextFormatter<QByteArray>
{
    // The bytes are read as UTF-8; invalid sequences turn into replacement characters, so binary
    // data does not come out byte for byte.
    template <typename FormatContext>
    auto format(const QByteArray &value, FormatContext &ctx) const { return formatText(QString::fromUtf8(value), ctx); }
};

template <>
struct fmt::formatter<QUrl> : QtTextFormatter<QUrl>
{
    template <typename FormatContext>
    auto format(const QUrl &value, FormatContext &ctx) const { return formatText(value.toString(), ctx); }
};

template <>
struct fmt::formatter<QVariant> : QtTextFormatter<QVariant>
{
    template <typename FormatContext>
    auto format(const QVariant &value, FormatContext &ctx) const
    {
        return formatText(LogFormatting::variantText(value), ctx);
    }
};

template <>
struct fmt::formatter<QStringList> : QtTextFormatter<QStringList>
{
    template <typename FormatContext>
    auto format(const QStringList &value, FormatContext &ctx) const
    {
        return formatText(LogFormatting::stringListText(value), ctx);
    }
};

template <>
struct fmt::formatter<QVariantMap> : QtTextFormatter<QVariantMap>
{
    template <typename FormatContext>
    auto format(const QVariantMap &value, FormatContext &ctx) const
    {
        return formatText(LogFormatting::variantMapText(value), ctx);
    }
};

template <>
struct fmt::formatter<QRect> : QtTextFormatter<QRect>
{
    template <typename FormatContext>
    auto format(const QRect &value, FormatContext &ctx) const { return formatText(LogFormatting::rectText(value), ctx); }
};

/*
 * Tells the program's launch link apart from its options and hides links from the log. launchLink
 * declares the options through addOptions before it parses, and redacted works on a copy, so the
 * caller's list keeps the full links.
 */
#include "LaunchArguments.h"

#include "ApplicationLogging.h"
#include "LaunchLink.h"

#include <QCoreApplication>

QCommandLineOption LaunchArguments::addOptions(QCommandLineParser &parser)
{
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption aliasOption(QStringLiteral("m"),
                                         QCoreApplication::translate("main", "network alias appended to identifier"),
                                         QStringLiteral("alias"));
    parser.addOption(aliasOption);
    parser.addPositionalArgument(QStringLiteral("link"), QCoreApplication::translate("main", "launch link"),
                                 QStringLiteral("[link]"));
    return aliasOption;
}

QString LaunchArguments::launchLink(const QStringList &arguments)
{
    QCommandLineParser parser;
    // The parser must know that "-m" takes a value: from "app -m work link" it then leaves only
    // "link" as positional, where otherwise "work" could pass for the link.
    addOptions(parser);
    if (!parser.parse(arguments)) {
        OCLOG_WARN("Ignoring arguments {}: {}", redacted(arguments), parser.errorText());
        return {};
    }
    const QStringList positional = parser.positionalArguments();
    return positional.isEmpty() ? QString() : positional.first();
}

QStringList LaunchArguments::redacted(const QStringList &arguments)
{
    QStringList shown = arguments;
    for (int i = 1; i < shown.size(); ++i) {
        if (shown.at(i).contains(QLatin1String("://")))
            shown[i] = LaunchLink::redacted(shown.at(i));
    }
    return shown;
}

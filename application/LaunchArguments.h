#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The program's command line: help, version, "-m <alias>" and an optional launch link.
namespace LaunchArguments {

// Declares the options; returns the alias option so the caller can read it.
QCommandLineOption addOptions(QCommandLineParser &parser);

// The launch link of an argument list (element 0 is the program), never an option or an
// option's value. Empty when there is none or the list does not parse.
QString launchLink(const QStringList &arguments);

// The list fit for a log line: links show only their scheme, since the rest carries the hub's
// password or a registration secret.
QStringList redacted(const QStringList &arguments);

}

#pragma once

#include <QString>

// Registers the program as the current user's handler of a URL scheme, so that opening a link
// of that scheme starts the program with the link as its only argument. One implementation per
// platform; registering again with the same program changes nothing.
namespace UrlSchemeRegistration {

// Returns false when the registration could not be written.
bool registerScheme(const QString &scheme, const QString &programPath);

// Where the registration of the scheme lives (a file on desktops that use desktop entries).
QString registrationPath(const QString &scheme);

}

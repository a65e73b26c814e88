// Launch links come from other programs, web pages and later starts of this one: a later start
// hands over its whole argument list, the program picks the link out of it and takes it apart,
// and the hub key it carries is normalised (a six-letter key standing for an address) before the
// connection picker uses it. The input is an argument list, NUL-separated; its first element is
// also taken as a link on its own, as a file-open event gives one. Beyond not crashing: a link
// yields only what its kind allows, and nothing it carries reaches a log line.

#include "FuzzEnvironment.h"
#include "LaunchArguments.h"
#include "LaunchLink.h"
#include "TLCommon.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

bool isDottedAddress(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return false;
    }
    return true;
}

void checkLink(const QString &text)
{
    const LaunchLink link = LaunchLink::parse(text);
    const QString shown = LaunchLink::redacted(text);
    switch (link.kind()) {
    case LaunchLink::Kind::NotOurs:
        FUZZ_EXPECT(link.key().isEmpty() && link.password().isEmpty() && link.secretKey().isEmpty());
        FUZZ_EXPECT(!link.headless() && link.connectionType().isEmpty());
        return;
    case LaunchLink::Kind::Registration: {
        FUZZ_EXPECT(link.key().isEmpty() && link.password().isEmpty());
        static const QRegularExpression secret(QStringLiteral("^[A-Za-z0-9_.~-]{1,512}$"));
        FUZZ_EXPECT(link.secretKey().isEmpty() || secret.match(link.secretKey()).hasMatch());
        break;
    }
    case LaunchLink::Kind::Connection: {
        FUZZ_EXPECT(link.secretKey().isEmpty());
        FUZZ_EXPECT(!link.key().contains(QLatin1Char('/')));
        static const QRegularExpression digits(QStringLiteral("^\\d{4}$"));
        FUZZ_EXPECT(link.password().isEmpty() || digits.match(link.password()).hasMatch());
        const QString type = link.connectionType().toLower();
        FUZZ_EXPECT(type.isEmpty() || type == QLatin1String("view") || type == QLatin1String("share")
                    || type == QLatin1String("join"));

        // What the connection picker does with the key: a six-letter key stands for an address,
        // six other characters are a hub key like any other.
        const QString normalized = TLCommon::normalizeConnectionInfo(link.key());
        if (TLCommon::isKey(link.key()))
            FUZZ_EXPECT(TLCommon::isIPAddress(normalized) && isDottedAddress(normalized));
        else if (QString(link.key()).remove(QLatin1Char('-')).size() == 6)
            FUZZ_EXPECT(!TLCommon::isIPAddress(link.key()) && normalized == link.key().toLower().remove(QLatin1Char('-')));
        break;
    }
    }
    // Our links show their scheme and nothing more: no password, no secret.
    FUZZ_EXPECT(shown.endsWith(QLatin1String("://[redacted]")));
    FUZZ_EXPECT(shown.size() == text.indexOf(QLatin1String("://")) + 13);
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QStringList arguments = text.split(QChar(0));
    checkLink(arguments.first());

    arguments.prepend(QStringLiteral("orbicaster"));
    const QString link = LaunchArguments::launchLink(arguments);
    if (!link.isEmpty()) {
        FUZZ_EXPECT(arguments.contains(link));
        checkLink(link);
    }
    const QStringList shown = LaunchArguments::redacted(arguments);
    FUZZ_EXPECT(shown.size() == arguments.size());
    for (const QString &argument : shown) {
        const LaunchLink parsed = LaunchLink::parse(argument);
        if (parsed.kind() != LaunchLink::Kind::NotOurs)
            FUZZ_EXPECT(argument.endsWith(QLatin1String("://[redacted]")));
    }
    return 0;
}

// Desktop-entry form of the URL-scheme registration: one hidden .desktop file per scheme in the
// user's applications folder, declaring the x-scheme-handler MIME type, made the default handler
// through xdg-mime where that tool exists. xdg-mime runs in the background: it takes a noticeable
// moment, and nothing waits for it.
#include "UrlSchemeRegistration.h"

#include "ApplicationLogging.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Exec= quoting of the desktop entry format: reserved characters inside double quotes are
// backslash-escaped, then the value itself escapes backslashes once more; "%" is doubled so a
// path can never turn into a field code.
QString quotedExecArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString desktopFileName(const QString &scheme)
{
    return QStringLiteral("orbicaster-%1.desktop").arg(scheme);
}

// xdg-mime rewrites the user's whole mimeapps.list: two runs at once could each drop the other's
// entry, so they run one after the other. Only touched from the thread of the application object.
struct XdgMimeRuns
{
    QList<QStringList> waiting;
    bool running = false;
};

XdgMimeRuns &xdgMimeRuns()
{
    static XdgMimeRuns runs;
    return runs;
}

void startNextXdgMimeRun()
{
    XdgMimeRuns &runs = xdgMimeRuns();
    if (runs.running || runs.waiting.isEmpty())
        return;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) {
        runs.waiting.clear();
        return;
    }
    const QStringList arguments = runs.waiting.takeFirst();
    const QString scheme = arguments.constLast().section(QLatin1Char('/'), 1);
    runs.running = true;
    auto *process = new QProcess;
    const auto ended = [process, scheme](bool ok) {
        if (!ok)
            OCLOG_WARN("URL scheme {}: xdg-mime did not take the default handler", scheme);
        process->deleteLater();
        xdgMimeRuns().running = false;
        startNextXdgMimeRun();
    };
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [ended](int exitCode, QProcess::ExitStatus status) {
                         ended(status == QProcess::NormalExit && exitCode == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended(false);
    });
    process->start(xdgMime, arguments);
}

QByteArray desktopEntry(const QString &scheme, const QString &programPath)
{
    const QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=URL:%1\n"
        "Exec=%2 %u\n"
        "MimeType=x-scheme-handler/%1;\n"
        "NoDisplay=true\n"
        "Terminal=false\n")
        .arg(scheme, quotedExecArgument(QDir::toNativeSeparators(programPath)));
    return text.toUtf8();
}

}

QString UrlSchemeRegistration::registrationPath(const QString &scheme)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    return folder + QLatin1Char('/') + desktopFileName(scheme);
}

bool UrlSchemeRegistration::registerScheme(const QString &scheme, const QString &programPath)
{
    const QString path = registrationPath(scheme);
    const QByteArray entry = desktopEntry(scheme, programPath);

    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == entry)
        return true;
    existing.close();

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit()) {
        OCLOG_ERROR("URL scheme {}: cannot write {}", scheme, path);
        return false;
    }

    xdgMimeRuns().waiting.append(
        {QStringLiteral("default"), desktopFileName(scheme), QStringLiteral("x-scheme-handler/") + scheme});
    startNextXdgMimeRun();
    return true;
}

/*
 * Runs the openssl command line tool to build a small certificate chain on disk, then hands it out
 * as a CA file path and a Qt server configuration. All the work happens in the constructor, which
 * blocks until it is done, and the files live as long as the object. Check isValid() before using
 * either result.
 */
#pragma once

// A certificate authority made for one test, as scripts/test.sh makes the broker's: an EC key
// pair (made in milliseconds) and a server certificate for "localhost" that it signed, in a
// folder removed with the test. Clients trust it through caPath(); servers take
// serverConfiguration().

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class ThrowAwayCa
{
public:
    ThrowAwayCa()
    {
        const QString ca = path("ca");
        const QString server = path("server");
        // Each step needs the files of the ones before it, and && stops at the first failure. The
        // keys are written unencrypted (-nodes), so neither openssl nor QSslKey needs a
        // passphrase. The server's extensions go in through -extfile, because x509 -req does not
        // by default copy any from the request.
        m_valid = m_folder.isValid()
                  && openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-days", "2", "-sha256", "-keyout", ca + ".key", "-out", ca + ".pem", "-subj",
                              "/CN=Orbicaster test registration CA", "-addext",
                              "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
                  && openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-sha256", "-keyout", server + ".key", "-out", server + ".csr", "-subj", "/CN=localhost"})
                  && writeText(server + ".ext",
                               "subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
                  && openssl({"x509", "-req", "-in", server + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                              "-CAcreateserial", "-days", "2", "-sha256", "-extfile", server + ".ext", "-out",
                              server + ".pem"});
    }

    bool isValid() const { return m_valid; }
    QString caPath() const { return path("ca") + QStringLiteral(".pem"); }

    QSslConfiguration serverConfiguration() const
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // value(0) gives a null certificate when the file yields none, where indexing would
        // assert.
        configuration.setLocalCertificate(QSslCertificate::fromPath(path("server") + QStringLiteral(".pem")).value(0));
        QFile key(path("server") + QStringLiteral(".key"));
        if (key.open(QIODevice::ReadOnly))
            configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        return configuration;
    }

private:
    QString path(const char *name) const { return m_folder.filePath(QString::fromLatin1(name)); }

    static bool openssl(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        // A tool that cannot start, or runs past 20 s, counts as failure; three calls can thus
        // block for about a minute.
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    static bool writeText(const QString &file, const char *text)
    {
        QFile out(file);
        // Leaving the function closes the file, so its text is flushed before openssl reads it.
        return out.open(QIODevice::WriteOnly) && out.write(text) > 0;
    }

    QTemporaryDir m_folder;
    bool m_valid = false;
};

// The e-mail sign-up as a person walks it: the real program on the test display, a registration
// web service of our own (HTTPS, throw-away CA) and a scheduling service of ours on the test
// broker, and nothing but mouse and keyboard input through the X server (XTest, by xdotool). The
// person opens the sign-up from the Meetings tab's invitation, types an address, confirms the
// message, then opens the link the service "mailed" as a second start of the program, and sees
// the address listed as verified. What the person sees is saved as screenshots; with
// ORBICASTER_SCREENSHOT_DIR set they go there, else into the test's own folder.

#include "BrokerTest.h"
#include "FakeHttpServer.h"
#include "FakeSchedulingService.h"
#include "PersonAtScreen.h"
#include "ProgramProcess.h"
#include "TestEnvironment.h"
#include "ThrowAwayCa.h"
#include "Waiting.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QtTest>

#include <memory>

using namespace Person;

namespace {

constexpr int patience = 60000;
const QString ann = QStringLiteral("ann.lee@example.org");
const QString secret = QStringLiteral("Zx81-validation_key");
// The theme's primary colour: the invitation's link and the message's OK button; the Update
// Registration button shows it at half strength while it waits for an address.
const QColor primaryColour(0x06, 0xa5, 0xd5);
// The theme's negative colour: a registered address's Delete button.
const QColor negativeColour(0xce, 0x00, 0x23);

QList<QRect> patchesSized(const QImage &image, const QColor &colour, const QSize &least, const QSize &most)
{
    QList<QRect> found;
    for (const QRect &patch : patchesOfColour(image, colour)) {
        if (patch.width() >= least.width() && patch.height() >= least.height() && patch.width() <= most.width()
            && patch.height() <= most.height())
            found << patch;
    }
    return found;
}

}

class tst_RegistrationRoad : public QObject
{
    Q_OBJECT

    QString m_shots;

    void save(const QImage &image, const char *name)
    {
        QVERIFY2(!image.isNull(), name);
        QVERIFY2(image.save(m_shots + QLatin1Char('/') + QLatin1String(name)), name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!BrokerTest::available() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
    }

    void signUpValidateWithTheLinkAndSeeItVerified()
    {
        ThrowAwayCa ca;
        QVERIFY(ca.isValid());
        FakeHttpServer registration;
        QVERIFY(registration.listenTls(ca.serverConfiguration()));
        // The service answers both requests as it does: a body that holds true.
        registration.setDefaultResponse({200, R"({"validated": true})", "application/json"});

        const Program::RunFolders folders(QStringLiteral("orbicaster-registration"));
        QVERIFY(folders.isValid());
        m_shots = qEnvironmentVariableIsEmpty("ORBICASTER_SCREENSHOT_DIR")
            ? folders.folder("screenshots")
            : QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
        QDir().mkpath(m_shots);
        const QString settingsPath = folders.home() + QStringLiteral("/.config/Q7N/Orbicaster.conf");
        {
            QSettings settings(settingsPath, QSettings::IniFormat);
            settings.setValue(QStringLiteral("registrationServiceAddress"), registration.httpsUrl().toString());
            settings.setValue(QStringLiteral("registrationServiceCaCertificates"), ca.caPath());
            for (const QString &prefix : BrokerTest::prefixes) {
                const QString base = QStringLiteral("netMessenger") + prefix;
                settings.setValue(base + QStringLiteral("HostName"), BrokerTest::host());
                settings.setValue(base + QStringLiteral("HostPort"), BrokerTest::tlsPort());
                settings.setValue(base + QStringLiteral("Login"), BrokerTest::user());
                settings.setValue(base + QStringLiteral("Password"), BrokerTest::password());
                settings.setValue(base + QStringLiteral("VirtualHost"), BrokerTest::virtualHost());
                settings.setValue(base + QStringLiteral("CaCertificates"), BrokerTest::caPath());
            }
        }

        Program::Process program(folders.environment(), folders.home(), {});
        const auto diagnostics = [&] {
            return program.diagnostics() + "\nprogram log:\n" + Program::readText(Program::logPath(folders.home())).toUtf8();
        };
        QVERIFY2(program.waitForWindow(), diagnostics().constData());
        const QString window = program.windowId();
        WAIT_VERIFY(windowGeometry(window).size == QSize(600, 700), Program::startTimeoutMs);
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        WAIT_VERIFY(looksDrawn(stillPicture(window)), Program::startTimeoutMs);
        const QPoint origin = windowGeometry(window).origin;

        // The Meetings tab invites to register; its link opens the sign-up.
        QVERIFY(clickAt(origin + QPoint(205, 231)));
        QImage invitation;
        QPoint link;
        WAIT_VERIFY2((link = centreOfColour((invitation = stillPicture(window)).copy(0, 280, 600, 300), primaryColour)).x() >= 0,
                     "no invitation to register on the Meetings tab", patience);
        save(invitation, "registration-invitation.png");
        QVERIFY(clickAt(origin + link + QPoint(0, 280)));

        // The form, once the dialog stands (a while under the sanitizers): the field sits left of
        // the waiting Update Registration button.
        const QColor waiting((primaryColour.red() + 255) / 2, (primaryColour.green() + 255) / 2,
                             (primaryColour.blue() + 255) / 2);
        QImage form;
        QList<QRect> button;
        const bool formStands = Waiting::holdsWithin(
            [&] {
                form = stillPicture(window);
                button = patchesSized(form, waiting, QSize(120, 24), QSize(200, 44));
                return button.size() == 1;
            },
            patience);
        save(form, "registration-form-empty.png");
        if (!formStands) {
            QFile log(m_shots + QStringLiteral("/program.log"));
            if (log.open(QIODevice::WriteOnly))
                log.write(diagnostics());
        }
        QVERIFY2(formStands, "no single Update Registration button on the form");
        QVERIFY(clickAt(origin + QPoint(button.first().left() - 120, button.first().center().y())));
        QVERIFY(typeText(ann));
        QVERIFY(pressKey(QStringLiteral("Return")));

        // The service has the address and this device; the message says a mail is on its way.
        WAIT_COMPARE(registration.requests().size(), 1, patience);
        const QStringList parts = QString::fromLatin1(registration.requests().first().target).split(QLatin1Char('/'));
        QVERIFY2(parts.size() > 7, registration.requests().first().target.constData());
        QCOMPARE(QUrl::fromPercentEncoding(parts.at(5).toLatin1()), ann);
        const QString device = QUrl::fromPercentEncoding(parts.at(6).toLatin1());
        QImage message;
        QList<QRect> ok;
        WAIT_VERIFY2((ok = patchesSized(message = stillPicture(window), primaryColour, QSize(90, 24), QSize(130, 40))).size() == 1,
                     "no single OK button on the message", patience);
        save(message, "registration-message.png");
        QVERIFY(clickAt(origin + ok.first().center()));
        QImage pending;
        WAIT_VERIFY(!(pending = stillPicture(window)).isNull(), patience);
        save(pending, "registration-pending.png");
        const auto storedAddresses = [&settingsPath] {
            QStringList addresses;
            const QVariantList records = QSettings(settingsPath, QSettings::IniFormat).value(QStringLiteral("userRegistrations")).toList();
            for (const QVariant &record : records)
                addresses << record.toMap().value(QStringLiteral("email")).toString();
            return addresses;
        };
        WAIT_COMPARE(storedAddresses(), QStringList {ann}, patience);

        // The scheduling service knows the address as verified once the link was opened.
        BrokerTest::configure();
        QSharedPointer<RabbitManager> broker = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        broker->startConnection();
        FakeSchedulingService scheduling(broker, device);
        WAIT_VERIFY(scheduling.isReady(), patience);
        scheduling.setStatus(ann, QStringLiteral("Verified"));

        // The mailed link, opened as a second start: it hands the link over and ends.
        Program::Process second(folders.environment(), folders.home(),
                                {QStringLiteral("q7nocregistration://validate/") + secret});
        QVERIFY2(second.waitForEnd(), second.diagnostics().constData());
        WAIT_COMPARE(registration.requests().size(), 2, patience);
        const QStringList validation = QString::fromLatin1(registration.requests().last().target).split(QLatin1Char('/'));
        QVERIFY2(validation.size() > 7, registration.requests().last().target.constData());
        QCOMPARE(validation.at(4), QStringLiteral("validate"));
        QCOMPARE(validation.at(5), secret);
        QCOMPARE(QUrl::fromPercentEncoding(validation.at(6).toLatin1()), device);

        // The form now lists the address, with the scheduling service's word on it.
        WAIT_VERIFY2(scheduling.count(QStringLiteral("user-check-status"), ann) > 0,
                     diagnostics().constData(), patience);
        QImage verified;
        WAIT_VERIFY2(patchesSized(verified = stillPicture(window), negativeColour, QSize(50, 18), QSize(90, 34)).size() == 1,
                     "no registered address with its Delete button on the form", patience);
        save(verified, "registration-verified.png");
        QVERIFY2(program.isRunning(), diagnostics().constData());
        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
    }
};

ORBICASTER_TEST_MAIN(tst_RegistrationRoad, QGuiApplication)
#include "tst_registrationroad.moc"

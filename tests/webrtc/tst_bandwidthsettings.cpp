// The video bandwidth line: where it goes in each video section, that it replaces an earlier
// one, and that the library itself reads the cap back from a description it made.

#include "BandwidthSettings.h"
#include "SharedPeerConnectionFactory.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QtTest>

#include <api/jsep.h>
#include <pc/media_session.h>
#include <pc/session_description.h>
#include <rtc_base/event.h>

namespace {

// The terminator follows the last line too, so lists are added together first and passed through
// here once. An empty list would still give one line ending, not an empty text.
QString crlf(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Each constant below holds whole lines without terminators, so a row can join sections with + and
// choose the line ending itself.
const QStringList sessionLines = {
    QStringLiteral("v=0"),
    QStringLiteral("o=- 4611731400430051336 2 IN IP4 127.0.0.1"),
    QStringLiteral("s=-"),
    QStringLiteral("t=0 0"),
    QStringLiteral("a=group:BUNDLE 0 1 2"),
};
const QStringList audioLines = {
    QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111"),
    QStringLiteral("c=IN IP4 0.0.0.0"),
    QStringLiteral("a=mid:0"),
    QStringLiteral("a=rtpmap:111 opus/48000/2"),
};
// The video section is split exactly where the bandwidth line is expected: an expected text is
// head, new line, tail. The first entry alone serves as a section without a connection line.
const QStringList videoHead = {
    QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96"),
    QStringLiteral("c=IN IP4 0.0.0.0"),
};
const QStringList videoTail = {
    QStringLiteral("a=mid:1"),
    QStringLiteral("a=rtpmap:96 VP8/90000"),
};
const QStringList dataLines = {
    QStringLiteral("m=application 9 UDP/DTLS/SCTP webrtc-datachannel"),
    QStringLiteral("c=IN IP4 0.0.0.0"),
    QStringLiteral("a=mid:2"),
};

// Creating an offer is asynchronous; the test waits for it on its own thread.
class OfferObserver : public webrtc::CreateSessionDescriptionObserver
{
public:
    // The description arrives as an owned raw pointer, so it is deleted here once its text is
    // copied. The event is set last, because the waiting thread reads the strings as soon as it
    // wakes.
    void OnSuccess(webrtc::SessionDescriptionInterface *description) override
    {
        description->ToString(&sdp);
        delete description;
        done.Set();
    }
    // Wakes the waiter as well, so a failed offer ends the test with the library's message instead
    // of a timeout.
    void OnFailure(webrtc::RTCError error) override
    {
        failure = error.message();
        done.Set();
    }
    std::string sdp;
    std::string failure;
    // The signal stays set until a wait consumes it, so a callback that comes before the test
    // starts waiting is not lost.
    rtc::Event done;
};

}

class TestBandwidthSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placesTheLine_data()
    {
        QTest::addColumn<QString>("sdp");
        QTest::addColumn<int>("kbps");
        QTest::addColumn<QString>("expected");

        const QStringList session = sessionLines;
        QTest::newRow("numeric mids: after the video connection line")
            << crlf(session + audioLines + videoHead + videoTail + dataLines) << 500
            << crlf(session + audioLines + videoHead + QStringList{QStringLiteral("b=AS:500")} + videoTail + dataLines);
        // The new value takes the place of the old line: 2000 becomes 800 in the same position,
        // and the TIAS line after it keeps its 2000000.
        QTest::newRow("an existing cap is replaced, other bandwidth lines stay")
            << crlf(session + videoHead + QStringList{QStringLiteral("b=AS:2000"), QStringLiteral("b=TIAS:2000000")} + videoTail)
            << 800
            << crlf(session + videoHead + QStringList{QStringLiteral("b=AS:800"), QStringLiteral("b=TIAS:2000000")} + videoTail);
        QTest::newRow("no video section: unchanged")
            << crlf(session + audioLines + dataLines) << 500 << crlf(session + audioLines + dataLines);
        QTest::newRow("video without its own connection line: after the media line")
            << crlf(session + QStringList{videoHead.first()} + videoTail) << 500
            << crlf(session + QStringList{videoHead.first(), QStringLiteral("b=AS:500")} + videoTail);
        QTest::newRow("every video section")
            << crlf(session + videoHead + videoTail + videoHead + QStringList{QStringLiteral("a=mid:3")}) << 1200
            << crlf(session + videoHead + QStringList{QStringLiteral("b=AS:1200")} + videoTail + videoHead
                    + QStringList{QStringLiteral("b=AS:1200"), QStringLiteral("a=mid:3")});
        QTest::newRow("the old video mid text")
            << crlf(session + videoHead + QStringList{QStringLiteral("a=mid:video")}) << 500
            << crlf(session + videoHead + QStringList{QStringLiteral("b=AS:500"), QStringLiteral("a=mid:video")});
        // Built without crlf(), so a carriage return added by the inserted line would make the
        // comparison fail.
        QTest::newRow("bare line feeds keep their style")
            << (session + videoHead + videoTail).join(QLatin1Char('\n')) + QLatin1Char('\n') << 500
            << (session + videoHead + QStringList{QStringLiteral("b=AS:500")} + videoTail).join(QLatin1Char('\n')) + QLatin1Char('\n');
        // The input stops right after the connection line. The expected text has an ending both
        // before and after the new line, so the two cannot run together.
        QTest::newRow("a last line without terminator")
            << (session + videoHead).join(QStringLiteral("\r\n")) << 500
            << crlf(session + videoHead + QStringList{QStringLiteral("b=AS:500")});
        QTest::newRow("below the screen-share minimum still applies")
            << crlf(session + videoHead + videoTail) << 299
            << crlf(session + videoHead + QStringList{QStringLiteral("b=AS:299")} + videoTail);
        // An empty string is given directly, since crlf() of an empty list would be a line ending.
        QTest::newRow("empty description") << QString() << 500 << QString();
    }

    void placesTheLine()
    {
        QFETCH(QString, sdp);
        QFETCH(int, kbps);
        QFETCH(QString, expected);
        QCOMPARE(BandwidthSettings::setBandwidth(sdp, kbps), expected);
    }

    // Each call works on the previous result, with the value going up and down. The end must equal
    // a single call with 800 on the untouched text, so no earlier value leaves a trace.
    void repeatedCallsKeepOneLine()
    {
        const QString sdp = crlf(sessionLines + audioLines + videoHead + videoTail + dataLines);
        QString capped = sdp;
        for (int kbps : {500, 800, 300, 800})
            capped = BandwidthSettings::setBandwidth(capped, kbps);
        QCOMPARE(capped, BandwidthSettings::setBandwidth(sdp, 800));
        QCOMPARE(capped.count(QStringLiteral("b=AS:")), 1);
    }

    // The point of the line is that the library applies it: take an offer the library made
    // (numeric mids), cap it, and let the library's own parser read the cap back.
    void theLibraryReadsTheCapFromItsOwnOffer()
    {
        const auto factory = SharedPeerConnectionFactory::instance()->peerConnectionFactory();
        QVERIFY(factory);
        webrtc::PeerConnectionInterface::RTCConfiguration configuration;
        // AddTransceiver below needs this mode.
        configuration.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
        // The callbacks are empty because nothing is negotiated. The connection keeps a plain
        // pointer to this object, which is declared first and therefore destroyed after it.
        struct : webrtc::PeerConnectionObserver {
            void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
            void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
            void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
            void OnIceCandidate(const webrtc::IceCandidateInterface *) override {}
        } observer;
        auto created = factory->CreatePeerConnectionOrError(configuration, webrtc::PeerConnectionDependencies(&observer));
        QVERIFY(created.ok());
        const auto connection = created.MoveValue();
        // A transceiver without a track is enough to give the offer a section of its kind.
        QVERIFY(connection->AddTransceiver(cricket::MEDIA_TYPE_AUDIO).ok());
        QVERIFY(connection->AddTransceiver(cricket::MEDIA_TYPE_VIDEO).ok());

        // The test keeps its own reference, as it still reads the strings after the library has
        // finished with the observer.
        auto offerObserver = rtc::make_ref_counted<OfferObserver>();
        connection->CreateOffer(offerObserver.get(), webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
        QVERIFY(offerObserver->done.Wait(webrtc::TimeDelta::Seconds(20)));
        QVERIFY2(offerObserver->failure.empty(), offerObserver->failure.c_str());
        const QString offer = QString::fromStdString(offerObserver->sdp);
        // Makes sure the offer does not carry the old text mid, so the cap must find the video
        // section some other way.
        QVERIFY(!offer.contains(QStringLiteral("a=mid:video")));

        const QString capped = BandwidthSettings::setBandwidth(offer, 750);
        webrtc::SdpParseError error;
        const auto parsed = webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, capped.toStdString(), &error);
        // A null result means the parser refused the capped text; its reason is then shown.
        QVERIFY2(parsed, error.description.c_str());
        const auto *video = cricket::GetFirstVideoContentDescription(parsed->description());
        const auto *audio = cricket::GetFirstAudioContentDescription(parsed->description());
        QVERIFY(video && audio);
        // The line counts in kilobits and the parsed value in bits per second: 750 becomes 750000.
        // The audio section must still have the library's default, which shows the cap stayed
        // within video.
        QCOMPARE(video->bandwidth(), 750000);
        QCOMPARE(audio->bandwidth(), cricket::kAutoBandwidth);
        connection->Close();
    }
};

// No window is needed here, so the core application is enough. The moc output is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
ORBICASTER_TEST_MAIN(TestBandwidthSettings, QCoreApplication)

#include "tst_bandwidthsettings.moc"

// The statistics log: the library's running totals become rates over the four-second interval,
// with the unit chosen by size. Reports are built by hand so the figures are exact.

#include "PeerConnectionStatsCollector.h"
#include "QtMessageCapture.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QtTest>

#include <api/make_ref_counted.h>
#include <api/stats/rtc_stats_report.h>
#include <api/stats/rtcstats_objects.h>

#include <memory>

namespace {

// Builds WebRTC statistics reports by hand, delivers them straight to a
// PeerConnectionStatsCollector and checks the captured log lines and the sums it returns. No
// connection or timer is involved: each delivery stands for one four-second interval. The
// collector keeps the previous totals, so the rate tests deliver two reports to the same object,
// and the order of the deliveries decides the result. The log capture has to exist before the
// first delivery, or its lines would be missed.
struct Counters
{
    quint64 bytesSent = 0;
    quint64 bytesReceived = 0;
};

// Makes a report with a single entry of the given type, filling only the counters that type uses;
// an inbound stream, for example, ignores bytesSent. The ids are fixed, so two reports of one type
// describe the same object at two moments. An unknown type gives an empty report.
rtc::scoped_refptr<webrtc::RTCStatsReport> report(const QString &type, const Counters &counters)
{
    // Every report carries the same time, so the expected rates rest on the fixed interval and not
    // on a difference between timestamps.
    auto result = webrtc::RTCStatsReport::Create(webrtc::Timestamp::Micros(1));
    if (type == QLatin1String("transport")) {
        auto stats = std::make_unique<webrtc::RTCTransportStats>("T01", 1);
        stats->bytes_sent = counters.bytesSent;
        stats->bytes_received = counters.bytesReceived;
        result->AddStats(std::move(stats));
    } else if (type == QLatin1String("inbound-rtp")) {
        auto stats = std::make_unique<webrtc::RTCInboundRTPStreamStats>("IT01V", 1);
        stats->kind = "video";
        stats->ssrc = 1234;
        stats->bytes_received = counters.bytesReceived;
        result->AddStats(std::move(stats));
    } else if (type == QLatin1String("outbound-rtp")) {
        // Frame, key frame, PLI and FIR counters are left unset; the rows expect them to be logged
        // as 0.
        auto stats = std::make_unique<webrtc::RTCOutboundRTPStreamStats>("OT01V", 1);
        stats->kind = "video";
        stats->ssrc = 1234;
        stats->bytes_sent = counters.bytesSent;
        result->AddStats(std::move(stats));
    } else if (type == QLatin1String("track")) {
        // An audio track: no frame counters at all. The library checks the kind by address: only
        // its own constant passes (an equal literal is a different object under AddressSanitizer).
        auto stats = std::make_unique<webrtc::RTCMediaStreamTrackStats>("TR01", 1, webrtc::RTCMediaStreamTrackKind::kAudio);
        stats->track_identifier = "mic";
        result->AddStats(std::move(stats));
    } else if (type == QLatin1String("candidate-pair")) {
        // Given real traffic on purpose, so that a missing log line is due to the type and not to
        // empty counters.
        auto stats = std::make_unique<webrtc::RTCIceCandidatePairStats>("CP01", 1);
        stats->bytes_sent = counters.bytesSent;
        result->AddStats(std::move(stats));
    }
    return result;
}

}

class TestPeerConnectionStats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the running totals of two successive reports and the text expected after
    // each. A rate is the growth of the total in bytes divided by four seconds.
    void ratesOverTheInterval_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<quint64>("firstSent");
        QTest::addColumn<quint64>("firstReceived");
        QTest::addColumn<quint64>("secondSent");
        QTest::addColumn<quint64>("secondReceived");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("secondLine");

        // The first total counts from zero: 1000000 / 4 = 250000, shown as 250kbps. The second
        // report grew by 2000000, which gives 500kbps.
        QTest::newRow("inbound 2 MB in the interval") << "inbound-rtp" << quint64(0) << quint64(1000000) << quint64(0)
                                                      << quint64(3000000)
                                                      << "inbound(video) IT01V=1234 bitrate received=250kbps"
                                                      << "inbound(video) IT01V=1234 bitrate received=500kbps";
        // The total stands still in the second report, so its rate is zero. The stream line keeps
        // kbps even then, while the transport rows show zero as 0bps.
        QTest::newRow("outbound measured from zero") << "outbound-rtp" << quint64(400000) << quint64(0)
                                                     << quint64(400000) << quint64(0)
                                                     << "outbound(video) OT01V=1234 bitrate sent=100kbps\n"
                                                        "outbound(video) OT01V=1234 frames encoded=0 key frames encoded=0 "
                                                        "pli received=0 fir received=0"
                                                     << "outbound(video) OT01V=1234 bitrate sent=0kbps\n"
                                                        "outbound(video) OT01V=1234 frames encoded=0 key frames encoded=0 "
                                                        "pli received=0 fir received=0";
        // The two directions choose their units separately: 3000 / 4 = 750 stays in bps, 400000 /
        // 4 = 100000 becomes 100kbps. In the second report sent grew by 400000 and received did
        // not grow.
        QTest::newRow("transport bps and kbps") << "transport" << quint64(3000) << quint64(400000) << quint64(403000)
                                                << quint64(400000)
                                                << "transport T01 bitrate sent=750bps received=100kbps"
                                                << "transport T01 bitrate sent=100kbps received=0bps";
        // Sent falls from 8000 to 4000; the totals are unsigned, so a plain subtraction would wrap
        // to a huge rate. Received grows by 4000, which gives exactly 1000 and still prints in
        // bps, whereas 2000 prints as 2kbps.
        QTest::newRow("counter going backwards is no traffic") << "transport" << quint64(8000) << quint64(8000)
                                                               << quint64(4000) << quint64(12000)
                                                               << "transport T01 bitrate sent=2kbps received=2kbps"
                                                               << "transport T01 bitrate sent=0bps received=1000bps";
        QTest::newRow("track without frame counters") << "track" << quint64(0) << quint64(0) << quint64(0) << quint64(0)
                                                      << "track(audio) TR01=mic frame rate sent=0 received=0 decoded=0"
                                                      << "track(audio) TR01=mic frame rate sent=0 received=0 decoded=0";
    }

    void ratesOverTheInterval()
    {
        QFETCH(QString, type);
        QFETCH(quint64, firstSent);
        QFETCH(quint64, firstReceived);
        QFETCH(quint64, secondSent);
        QFETCH(quint64, secondReceived);
        QFETCH(QString, firstLine);
        QFETCH(QString, secondLine);

        QtMessageCapture log;
        // One collector takes both reports, since the second rate needs the totals remembered from
        // the first.
        auto collector = rtc::make_ref_counted<PeerConnectionStatsCollector>();
        collector->OnStatsDelivered(report(type, {firstSent, firstReceived}));
        collector->OnStatsDelivered(report(type, {secondSent, secondReceived}));

        // A row's line may be several, one per text line.
        const QStringList expected = QStringList{QStringLiteral("------- Peer connection stats ----")}
                                     + firstLine.split(QLatin1Char('\n'))
                                     + QStringList{QStringLiteral(" ------- --------------------- ----"),
                                                   QStringLiteral("------- Peer connection stats ----")}
                                     + secondLine.split(QLatin1Char('\n'))
                                     + QStringList{QStringLiteral(" ------- --------------------- ----")};
        // Compares the whole log, so an extra, missing or reordered line fails the row, header and
        // footer included.
        QCOMPARE(log.lines(), expected);
    }

    // What the encoder made and the other side asked for and reported, summed over the video
    // streams sent (audio aside), in the log and for the watch on the cast.
    void sentVideoIsLoggedAndSummed()
    {
        QtMessageCapture log;
        auto collector = rtc::make_ref_counted<PeerConnectionStatsCollector>();
        // Before any delivery the summary is empty: no reports counted and nothing being sent.
        QCOMPARE(collector->sentVideo().reports, quint64(0));
        QVERIFY(!collector->sentVideo().sending);

        auto result = webrtc::RTCStatsReport::Create(webrtc::Timestamp::Micros(1));
        // Two streams with equal figures, so every sum below is twice the single value, such as 2
        // * 120 = 240 frames. The ids differ because a report holds its entries by id.
        for (const char *id : {"OT01V", "OT02V"}) {
            auto video = std::make_unique<webrtc::RTCOutboundRTPStreamStats>(id, 1);
            video->kind = "video";
            video->ssrc = 1234;
            video->bytes_sent = 5000;
            video->frames_encoded = 120;
            video->key_frames_encoded = 3;
            video->pli_count = 2;
            video->fir_count = 1;
            result->AddStats(std::move(video));
        }
        auto audio = std::make_unique<webrtc::RTCOutboundRTPStreamStats>("OT01A", 1);
        audio->kind = "audio";
        // An odd amount that would show at once if audio were added: 10777 bytes instead of 10000.
        audio->bytes_sent = 777;
        result->AddStats(std::move(audio));
        // The entry's own time, in microseconds, is what the summary returns below as the time of
        // the last receiver report.
        auto remote = std::make_unique<webrtc::RTCRemoteInboundRtpStreamStats>("RI01V", 4000000);
        remote->kind = "video";
        remote->ssrc = 1234;
        remote->round_trip_time_measurements = 7;
        remote->packets_lost = 0;
        remote->round_trip_time = 0.002;
        result->AddStats(std::move(remote));
        collector->OnStatsDelivered(result);

        QVERIFY(log.lines().contains(QStringLiteral(
            "outbound(video) OT01V=1234 frames encoded=120 key frames encoded=3 pli received=2 fir received=1")));
        QVERIFY(log.lines().contains(
            QStringLiteral("remote-inbound(video) RI01V=1234 receiver reports=7 packets lost=0 round trip=0.002s")));
        // One such line for each video stream; the audio stream writes none.
        QCOMPARE(log.count(QStringLiteral("frames encoded=")), 2);
        const PeerConnectionStatsCollector::SentVideo sent = collector->sentVideo();
        QCOMPARE(sent.reports, quint64(1));
        QVERIFY(sent.sending);
        QCOMPARE(sent.framesEncoded, quint32(240));
        QCOMPARE(sent.keyFramesEncoded, quint32(6));
        QCOMPARE(sent.bytesSent, quint64(10000));
        QCOMPARE(sent.pliReceived, quint32(4));
        QCOMPARE(sent.firReceived, quint32(2));
        QCOMPARE(sent.receiverReports, qint64(7));
        QCOMPARE(sent.lastReceiverReportUs, qint64(4000000));

        // A report without video: nothing is being sent, and the count goes on.
        collector->OnStatsDelivered(webrtc::RTCStatsReport::Create(webrtc::Timestamp::Micros(2)));
        // The report count runs on across deliveries, while the sums describe the latest report
        // only and fall back to zero.
        QCOMPARE(collector->sentVideo().reports, quint64(2));
        QVERIFY(!collector->sentVideo().sending);
        QCOMPARE(collector->sentVideo().framesEncoded, quint32(0));
    }

    void otherTypesWriteNothing()
    {
        QtMessageCapture log;
        auto collector = rtc::make_ref_counted<PeerConnectionStatsCollector>();
        collector->OnStatsDelivered(report(QStringLiteral("candidate-pair"), {5000, 0}));
        // The header and footer are written even when nothing between them is.
        QCOMPARE(log.lines(), QStringList({QStringLiteral("------- Peer connection stats ----"),
                                           QStringLiteral(" ------- --------------------- ----")}));
    }
};

ORBICASTER_TEST_MAIN(TestPeerConnectionStats, QCoreApplication)

#include "tst_peerconnectionstats.moc"

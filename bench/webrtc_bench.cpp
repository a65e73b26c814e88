// How much our media layer costs over the bare WebRTC library, in one process: the time from the
// first offer until both data channels are usable, and data-channel throughput with buffered-amount
// back-pressure. Each figure is taken through two TLWebRTCManager objects (signalling relayed
// directly between them) and through two bare native peer connections (NativePeerPair), runs
// alternating between the two so that machine load drifts hit both alike. A file sent with
// TLPeerConnection::sendFile (chunked, paced and written to disk by the file manager) is timed
// against a bare transfer of the same number of bytes in the same round.
//
// ICE ignores loopback: run it inside the test network namespace (see README.md).

#include "BenchSupport.h"
#include "ManagerLink.h"
#include "MessageEnvelope.h"
#include "NativePeerPair.h"
#include "SharedPeerConnectionFactory.h"
#include "TLDataChannel.h"
#include "TLPeerConnectionPrivate.h"
#include "TLWebRTCManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <api/data_channel_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString senderId = QStringLiteral("laptop-bench");
const QString receiverId = QStringLiteral("hub-bench");
constexpr int chunkSize = 63488;
// Well below the library's own 16 MiB limit, above which a send closes the channel.
constexpr quint64 highWaterMark = 4 * 1024 * 1024;
constexpr quint64 lowWaterMark = 1024 * 1024;
constexpr int openTimeoutMs = 20000;
constexpr int transferTimeoutMs = 120000;

// Drains what deleteLater and the library's last callbacks left for this thread before the next
// run starts.
void settle()
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!elapsed.hasExpired(50))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool isProbe(const QByteArray &buffer)
{
    return buffer.size() < 256 && buffer.contains("OutOfBandNegotiatedCheck");
}

// Sends `total` bytes in fixed chunks from the caller's thread, pausing above the high-water mark
// and resuming when a buffered-amount report, which the library makes on its signalling thread,
// falls to the low one. The same object drives both sides measured.
class Pump : public QObject
{
public:
    Pump(std::function<void(const QByteArray &)> send, std::function<quint64()> buffered, qint64 total)
        : m_send(std::move(send))
        , m_buffered(std::move(buffered))
        , m_total(total)
        , m_chunk(chunkSize, 'x')
    {
    }

    // Called from any thread with the channel's current buffered amount.
    void amountChanged(quint64 amount)
    {
        if (amount <= lowWaterMark && m_paused.exchange(false))
            QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection);
    }

    void pump()
    {
        while (m_sent < m_total) {
            if (m_buffered() > highWaterMark) {
                m_paused.store(true);
                // A report may have come between the check and the flag: look once more, and let
                // only one of the two (this or the report) carry on.
                if (m_buffered() > lowWaterMark || !m_paused.exchange(false))
                    return;
                continue;
            }
            const qint64 size = std::min<qint64>(chunkSize, m_total - m_sent);
            m_send(size == chunkSize ? m_chunk : m_chunk.left(int(size)));
            m_sent += size;
        }
    }

private:
    std::function<void(const QByteArray &)> m_send;
    std::function<quint64()> m_buffered;
    const qint64 m_total;
    qint64 m_sent = 0;
    const QByteArray m_chunk;
    std::atomic<bool> m_paused{false};
};

struct RunResult
{
    bool ok = false;
    double openMs = 0.0;
    double throughputMBps = 0.0;
    // Ours only: main-thread time inside handleSignalMessage until the channels were up, and how
    // many signalling messages were relayed by then.
    double handlingMs = 0.0;
    int relayedMessages = 0;
};

// ---- our layer ------------------------------------------------------------------------------

// The managers' link with the measurements of an open: probes heard on the pre-negotiated
// channels, bytes received, and main-thread time spent handling signalling.
class MeasuredLink : public ManagerLink
{
public:
    MeasuredLink()
        : ManagerLink(senderId, receiverId)
    {
        connect(sender.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, this,
                [this](const QByteArray &buffer, const QString &) {
                    if (isProbe(buffer))
                        ++senderProbes;
                });
        connect(receiver.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, this,
                [this](const QByteArray &buffer, const QString &) {
                    if (isProbe(buffer))
                        ++receiverProbes;
                    else
                        receivedBytes += buffer.size();
                });
    }

    static TLPeerConnectionPrivate *native(const QSharedPointer<TLPeerConnection> &peer)
    {
        return qobject_cast<TLPeerConnectionPrivate *>(peer.data());
    }

    static bool ready(TLDataChannel *channel) { return channel && channel->isReady(); }

    // Both pre-negotiated channels heard the other side's probe, and both sides hold an open
    // in-band channel ("data_channel") that the other announced.
    bool channelsUp() const
    {
        const QSharedPointer<TLPeerConnection> other = receiverPeer();
        if (!senderPeer || !other || senderProbes == 0 || receiverProbes == 0)
            return false;
        TLPeerConnectionPrivate *a = native(senderPeer);
        TLPeerConnectionPrivate *b = native(other);
        return a && b && ready(a->negotiatedDataChannel()) && ready(b->negotiatedDataChannel())
               && ready(a->announcedDataChannel()) && ready(b->announcedDataChannel());
    }

    int senderProbes = 0;
    int receiverProbes = 0;
    qint64 receivedBytes = 0;
    qint64 handlingNs = 0;
    int relayedMessages = 0;

protected:
    void deliver(const QSharedPointer<TLWebRTCManager> &to, const QVariantMap &envelope) override
    {
        // Handling blocks the main thread on the library's signalling thread (and makes the
        // answering side's peer connection): reported apart as where open time goes.
        QElapsedTimer handling;
        handling.start();
        to->handleSignalMessage(envelope);
        handlingNs += handling.nsecsElapsed();
        ++relayedMessages;
    }
};

// Negotiates the link until both sides' channels are usable; fills in the open-time figures.
bool openOurs(MeasuredLink &link, RunResult &result)
{
    if (!link.openSender()) {
        std::fprintf(stderr, "ours: no peer connection\n");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    link.senderPeer->requestRenegotiation(false);
    if (!waitFor([&] { return link.channelsUp(); }, openTimeoutMs)) {
        std::fprintf(stderr, "ours: data channels did not open\n");
        return false;
    }
    result.openMs = double(clock.nsecsElapsed()) / 1e6;
    result.handlingMs = double(link.handlingNs) / 1e6;
    result.relayedMessages = link.relayedMessages;
    return true;
}

RunResult runOurs(qint64 transferBytes)
{
    RunResult result;
    MeasuredLink link;
    if (!openOurs(link, result))
        return result;
    QElapsedTimer clock;

    if (transferBytes > 0) {
        TLPeerConnectionPrivate *peer = MeasuredLink::native(link.senderPeer);
        TLDataChannel *channel = peer->negotiatedDataChannel();
        const auto nativeChannel = channel->nativeChannel();
        // sendData is what owners call: it picks the pre-negotiated channel once it is ready.
        Pump pump([peer](const QByteArray &chunk) { peer->sendData(chunk, QString()); },
                  [nativeChannel] { return quint64(nativeChannel->buffered_amount()); }, transferBytes);
        QObject::connect(channel, &TLDataChannel::bufferAmountChange, &pump,
                         [&pump](qlonglong amount) { pump.amountChanged(quint64(amount)); }, Qt::DirectConnection);
        link.receivedBytes = 0;
        clock.start();
        pump.pump();
        if (!waitFor([&] { return link.receivedBytes >= transferBytes; }, transferTimeoutMs)) {
            std::fprintf(stderr, "ours: only %lld of %lld bytes arrived\n", (long long)link.receivedBytes,
                         (long long)transferBytes);
            return result;
        }
        result.throughputMBps = double(transferBytes) / 1e6 / (double(clock.nsecsElapsed()) / 1e9);
        QObject::disconnect(channel, &TLDataChannel::bufferAmountChange, &pump, nullptr);
    }
    result.ok = true;
    return result;
}

// The file at `path` sent by the file manager: from sendFile until the receiving side announces
// the stored file, which must then have the sent size. The receiving side writes every chunk to
// its received-files folder as it arrives; the stored file is removed afterwards.
RunResult runOursFile(const QString &path)
{
    RunResult result;
    // Outlive the link: closing it may still report.
    QString stored;
    QString failure;
    MeasuredLink link;
    if (!openOurs(link, result))
        return result;
    const qint64 fileBytes = QFileInfo(path).size();
    QObject::connect(link.receiver.data(), &TLWebRTCManager::receivedFileWithClientIdentifier, &link,
                     [&](const QString &, const QString &, const QString &filename) { stored = filename; });
    for (const auto &manager : {link.sender, link.receiver}) {
        QObject::connect(manager.data(), &TLWebRTCManager::peerConnectionError, &link,
                         [&](const QString &, const QString &error) { failure = error; });
    }
    QElapsedTimer clock;
    clock.start();
    link.senderPeer->sendFile(path, QUuid::createUuid());
    const bool arrived = waitFor([&] { return !stored.isEmpty() || !failure.isEmpty(); }, transferTimeoutMs);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const qint64 storedBytes = stored.isEmpty() ? -1 : QFileInfo(stored).size();
    if (!stored.isEmpty())
        QFile::remove(stored);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "file: %s\n", qPrintable(failure));
        return result;
    }
    if (!arrived) {
        std::fprintf(stderr, "file: not received within %d ms\n", transferTimeoutMs);
        return result;
    }
    if (storedBytes != fileBytes) {
        std::fprintf(stderr, "file: received %lld of %lld bytes\n", (long long)storedBytes, (long long)fileBytes);
        return result;
    }
    result.throughputMBps = double(fileBytes) / 1e6 / seconds;
    result.ok = true;
    return result;
}

// Random content: nothing on the way may profit from repetitive bytes.
bool writeTestFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(4242);
    for (qint64 written = 0; written < bytes;) {
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / int(sizeof(quint32)));
        const qint64 size = std::min<qint64>(block.size(), bytes - written);
        if (file.write(block.constData(), size) != size)
            return false;
        written += size;
    }
    return file.flush();
}

// ---- the bare library -----------------------------------------------------------------------

// One native channel's end, observed on the signalling thread.
class BareChannel : public webrtc::DataChannelObserver
{
public:
    void attach(rtc::scoped_refptr<webrtc::DataChannelInterface> native)
    {
        channel = std::move(native);
        channel->RegisterObserver(this);
    }
    ~BareChannel() override
    {
        if (channel)
            channel->UnregisterObserver();
    }

    bool open() const { return channel && channel->state() == webrtc::DataChannelInterface::kOpen; }

    void OnStateChange() override {}
    void OnMessage(const webrtc::DataBuffer &buffer) override
    {
        // Copied out, as a receiver that hands the bytes on must do.
        const QByteArray bytes(buffer.data.cdata<char>(), int(buffer.data.size()));
        if (isProbe(bytes))
            probes.fetch_add(1);
        else
            receivedBytes.fetch_add(bytes.size());
    }
    void OnBufferedAmountChange(uint64_t) override
    {
        if (onAmount)
            onAmount(quint64(channel->buffered_amount()));
    }

    rtc::scoped_refptr<webrtc::DataChannelInterface> channel;
    std::atomic<int> probes{0};
    std::atomic<qint64> receivedBytes{0};
    std::function<void(quint64)> onAmount;
};

bool sendBytes(const rtc::scoped_refptr<webrtc::DataChannelInterface> &channel, const QByteArray &bytes)
{
    return channel->Send(webrtc::DataBuffer(rtc::CopyOnWriteBuffer(bytes.constData(), size_t(bytes.size())), true));
}

RunResult runBare(qint64 transferBytes)
{
    RunResult result;
    NativePeerPair pair;
    if (!pair.isValid()) {
        std::fprintf(stderr, "bare: no peer connections\n");
        return result;
    }
    // The same channels our layer makes: each side an in-band one ("data_channel", announced to
    // the other) and a pre-negotiated one that both sides create with the same id. Our answering
    // side makes its own when the offer arrives; here they exist before it, which only helps the
    // bare side.
    BareChannel own[2];
    BareChannel announced[2];
    BareChannel negotiated[2];
    webrtc::DataChannelInit inBandInit;
    inBandInit.ordered = true;
    webrtc::DataChannelInit negotiatedInit;
    negotiatedInit.negotiated = true;
    negotiatedInit.id = TLDataChannel::NegotiatedChannelId;
    QElapsedTimer clock;
    clock.start();
    for (int side : {int(NativePeerPair::Offerer), int(NativePeerPair::Answerer)}) {
        const auto connection = pair.connection(NativePeerPair::Side(side));
        auto made = connection->CreateDataChannelOrError("negotiated_data_channel", &negotiatedInit);
        auto inBand = connection->CreateDataChannelOrError("data_channel", &inBandInit);
        if (!made.ok() || !inBand.ok()) {
            std::fprintf(stderr, "bare: the library refused a data channel\n");
            return result;
        }
        negotiated[side].attach(made.MoveValue());
        own[side].attach(inBand.MoveValue());
    }
    const QByteArray probe = TLDataChannel::negotiationCheckMessage();
    bool probesSent = false;
    pair.negotiate();
    // Our layer counts a pre-negotiated channel usable once the other side's probe arrived: the
    // bare side sends the same probe each way as soon as its channels open.
    const bool up = waitFor([&] {
        for (int side : {int(NativePeerPair::Offerer), int(NativePeerPair::Answerer)}) {
            if (!announced[side].channel) {
                const auto channels = pair.takeAnnouncedChannels(NativePeerPair::Side(side));
                if (!channels.isEmpty())
                    announced[side].attach(channels.first());
            }
        }
        if (!probesSent && negotiated[0].open() && negotiated[1].open()) {
            sendBytes(negotiated[0].channel, probe);
            sendBytes(negotiated[1].channel, probe);
            probesSent = true;
        }
        return probesSent && negotiated[0].probes > 0 && negotiated[1].probes > 0 && own[0].open() && own[1].open()
               && announced[0].open() && announced[1].open();
    }, openTimeoutMs);
    if (!up) {
        std::fprintf(stderr, "bare: data channels did not open\n");
        return result;
    }
    result.openMs = double(clock.nsecsElapsed()) / 1e6;

    if (transferBytes > 0) {
        const auto channel = negotiated[NativePeerPair::Offerer].channel;
        Pump pump([channel](const QByteArray &chunk) { sendBytes(channel, chunk); },
                  [channel] { return quint64(channel->buffered_amount()); }, transferBytes);
        BareChannel &receiver = negotiated[NativePeerPair::Answerer];
        negotiated[NativePeerPair::Offerer].onAmount = [&pump](quint64 amount) { pump.amountChanged(amount); };
        receiver.receivedBytes = 0;
        clock.restart();
        pump.pump();
        const bool arrived = waitFor([&] { return receiver.receivedBytes.load() >= transferBytes; }, transferTimeoutMs);
        // The observer must not reach the pump after it is gone.
        negotiated[NativePeerPair::Offerer].channel->UnregisterObserver();
        negotiated[NativePeerPair::Offerer].channel = nullptr;
        if (!arrived) {
            std::fprintf(stderr, "bare: only %lld of %lld bytes arrived\n", (long long)receiver.receivedBytes.load(),
                         (long long)transferBytes);
            return result;
        }
        result.throughputMBps = double(transferBytes) / 1e6 / (double(clock.nsecsElapsed()) / 1e9);
    }
    result.ok = true;
    return result;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerWebRTCMetaTypes();
    // Per-message debug lines would dominate what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("WebRTC.debug=false\nWebRTC.info=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Data-channel open time and throughput: our media layer against the bare library."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Open-time runs per side."),
                                        QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption transfersOption(QStringLiteral("transfers"),
                                             QStringLiteral("Throughput runs per side (median taken)."),
                                             QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption mibOption(QStringLiteral("mib"), QStringLiteral("MiB sent per throughput run."),
                                       QStringLiteral("n"), QStringLiteral("64"));
    const QCommandLineOption fileMibOption(QStringLiteral("file-mib"),
                                           QStringLiteral("MiB of the file sent per file-transfer run (0: none)."),
                                           QStringLiteral("n"), QStringLiteral("50"));
    parser.addOption(runsOption);
    parser.addOption(transfersOption);
    parser.addOption(mibOption);
    parser.addOption(fileMibOption);
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int transfers = std::max(0, parser.value(transfersOption).toInt());
    const qint64 transferBytes = qint64(std::max(1, parser.value(mibOption).toInt())) * 1024 * 1024;
    const qint64 fileBytes = qint64(std::max(0, parser.value(fileMibOption).toInt())) * 1024 * 1024;

    // Written once and read from the page cache afterwards, as a file just picked by the user is.
    QTemporaryDir fileFolder;
    const QString filePath = fileFolder.filePath(QStringLiteral("bench transfer.bin"));
    if (fileBytes > 0 && transfers > 0 && (!fileFolder.isValid() || !writeTestFile(filePath, fileBytes))) {
        std::fprintf(stderr, "could not write the file to send\n");
        return 1;
    }

    // Threads and factory are made once per process; neither side should pay for them.
    if (!SharedPeerConnectionFactory::instance()->peerConnectionFactory()) {
        std::fprintf(stderr, "no peer-connection factory\n");
        return 1;
    }

    std::vector<double> oursOpen, bareOpen, oursRate, bareRate, oursHandling, fileRate, bareFileRate;
    // Alternating, so that a slow stretch of the machine hits both sides.
    for (int i = 0; i < std::max(runs, transfers); ++i) {
        const qint64 bytes = i < transfers ? transferBytes : 0;
        const RunResult ours = runOurs(bytes);
        settle();
        const RunResult bare = runBare(bytes);
        settle();
        if (!ours.ok || !bare.ok)
            return 1;
        if (i < runs) {
            oursOpen.push_back(ours.openMs);
            bareOpen.push_back(bare.openMs);
            oursHandling.push_back(ours.handlingMs);
        }
        if (bytes) {
            oursRate.push_back(ours.throughputMBps);
            bareRate.push_back(bare.throughputMBps);
        }
        std::printf("run %d: open_ms ours=%.1f bare=%.1f (ours: %d signalling messages, %.1f ms handling them)", i + 1,
                    ours.openMs, bare.openMs, ours.relayedMessages, ours.handlingMs);
        if (bytes)
            std::printf(" throughput_MBps ours=%.1f bare=%.1f", ours.throughputMBps, bare.throughputMBps);
        if (bytes && fileBytes > 0) {
            const RunResult file = runOursFile(filePath);
            settle();
            const RunResult bareFile = runBare(fileBytes);
            settle();
            if (!file.ok || !bareFile.ok)
                return 1;
            fileRate.push_back(file.throughputMBps);
            bareFileRate.push_back(bareFile.throughputMBps);
            std::printf(" file_MBps ours=%.1f bare=%.1f", file.throughputMBps, bareFile.throughputMBps);
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    const double oursOpenMedian = median(oursOpen);
    const double bareOpenMedian = median(bareOpen);
    std::printf("open_ms ours=%.1f bare=%.1f ratio=%.2f (median of %d)\n", oursOpenMedian, bareOpenMedian,
                bareOpenMedian > 0 ? oursOpenMedian / bareOpenMedian : 0.0, runs);
    std::printf("signalling_handling_ms ours=%.1f (median, main thread inside handleSignalMessage while opening)\n",
                median(oursHandling));
    if (transfers > 0) {
        const double oursRateMedian = median(oursRate);
        const double bareRateMedian = median(bareRate);
        // MB = 10^6 bytes; chunk size and back-pressure marks are the same on both sides.
        std::printf("throughput_MBps ours=%.1f bare=%.1f ratio=%.2f (median of %d, %lld MiB in %d-byte chunks)\n",
                    oursRateMedian, bareRateMedian, bareRateMedian > 0 ? oursRateMedian / bareRateMedian : 0.0,
                    transfers, (long long)(transferBytes / (1024 * 1024)), chunkSize);
    }
    if (transfers > 0 && fileBytes > 0) {
        const double fileMedian = median(fileRate);
        const double bareMedian = median(bareFileRate);
        // File bytes over the time until the receiving side announced the stored file, against
        // the same number of bytes through a bare channel.
        std::printf("file_MBps ours=%.1f bare=%.1f ratio=%.2f (median of %d, a %lld MiB file through sendFile)\n",
                    fileMedian, bareMedian, bareMedian > 0 ? fileMedian / bareMedian : 0.0, transfers,
                    (long long)(fileBytes / (1024 * 1024)));
    }
    return 0;
}

// The sound of a new order: each imported order (window message 1152) plays
// the chosen sound and flags a board that is not the active window; and the
// built-in chime is really heard, on a private PulseAudio server whose null
// sink the test records and measures with sox.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <thread>

#include "app/engine.h"
#include "app/main_window.h"
#include "app/order_sound.h"
#include "board/paintx.h"

namespace {

int argc = 1;
char arg0[] = "sound_tests";
char* argv[] = {arg0, nullptr};

QApplication& app() {
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Runs the event loop until `done` or `ms` are over: an outer bound of
// minutes, for a busy two-core machine, never the expected time.
constexpr int kOuterBoundMs = 180000;
template <typename F>
bool wait_until(F done, int ms = kOuterBoundMs) {
    for (int i = 0; i < ms / 10 && !done(); ++i) QTest::qWait(10);
    return done();
}

struct Recorded {
    Recorded() {
        OrderSound::set_recorder([this](const QUrl& u) {
            std::lock_guard lock(mutex);
            sources.push_back(u);
        });
    }
    ~Recorded() { OrderSound::set_recorder({}); }
    std::vector<QUrl> played() {
        std::lock_guard lock(mutex);
        return sources;
    }
    std::mutex mutex;
    std::vector<QUrl> sources;
};

TEST(OrderSound, TheSettingChoosesTheSound) {
    app();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString own = dir.filePath(QStringLiteral("zil.wav"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/sounds/new_order.wav"), own));
    struct Case {
        std::string setting;
        QUrl source;  // empty: silent
    };
    const Case cases[] = {
        {"", QUrl(QStringLiteral("qrc:/sounds/new_order.wav"))},
        {"off", QUrl()},
        {own.toStdString(), QUrl::fromLocalFile(own)},
        {dir.filePath(QStringLiteral("missing.wav")).toStdString(), QUrl()},
    };
    for (const Case& c : cases) {
        Recorded rec;
        OrderSound sound(c.setting);
        EXPECT_EQ(sound.source(), c.source) << c.setting;
        EXPECT_EQ(sound.enabled(), !c.source.isEmpty()) << c.setting;
        sound.play();
        EXPECT_EQ(rec.played(),
                  c.source.isEmpty() ? std::vector<QUrl>{} : std::vector<QUrl>{c.source})
            << c.setting;
    }
    // The built-in chime ships inside the program.
    QFile chime(QStringLiteral(":/sounds/new_order.wav"));
    ASSERT_TRUE(chime.open(QIODevice::ReadOnly));
    EXPECT_TRUE(chime.read(4) == "RIFF");
}

// Each message 1152 from the worker sounds once; a board that is not the
// active window asks the window manager to flag it.
TEST(OrderSound, EachImportedOrderSoundsAndFlagsAnInactiveBoard) {
    app();
    Recorded rec;
    HTTP_ENGINE board, ackapa;
    PaintX painter;
    MainWindow w(board, ackapa, painter);
    OrderSound sound("");
    w.set_order_sound(&sound);
    std::atomic<int> sent{0};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            w.send_message(1152);
            ++sent;
        }
    });
    ASSERT_TRUE(wait_until([&] { return sent == 3; }));
    worker.join();
    EXPECT_EQ(w.orders_notified(), 3);
    EXPECT_EQ(rec.played().size(), 3u);
    EXPECT_FALSE(w.isActiveWindow());
    EXPECT_EQ(w.alerts(), 3);
    // Other messages are silent.
    w.send_message(1153);
    EXPECT_EQ(rec.played().size(), 3u);
    // Without a sound the window still takes the order in.
    w.set_order_sound(nullptr);
    w.send_message(1152);
    EXPECT_EQ(w.orders_notified(), 4);
    EXPECT_EQ(rec.played().size(), 3u);
}

// A PulseAudio server of the test's own: a null sink, a socket in a private
// folder, no user session touched. Stopped (and its folder removed) at the end.
class PrivateAudio {
  public:
    PrivateAudio() {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (exe.isEmpty() || !dir_.isValid())
            return;
        QDir(dir_.path()).mkpath(QStringLiteral("runtime"));
        QDir(dir_.path()).mkpath(QStringLiteral("home"));
        QFile::setPermissions(dir_.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket_ = dir_.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(
            exe, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
                  QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"),
                  QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=pelmora_null"),
                  QStringLiteral("-L"),
                  QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1")
                      .arg(socket_)});
        server_.waitForStarted(kOuterBoundMs);
    }
    ~PrivateAudio() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(kOuterBoundMs)) {
                server_.kill();
                server_.waitForFinished(kOuterBoundMs);
            }
        }
    }
    // True once the server answers on its socket.
    bool ready() {
        return wait_until([&] {
            if (server_.state() != QProcess::Running || !QFile::exists(socket_))
                return false;
            return run(QStringLiteral("pactl"), {QStringLiteral("info")}) == 0;
        });
    }
    QString server() const { return QStringLiteral("unix:") + socket_; }
    QString file(const QString& name) const { return dir_.filePath(name); }
    QString log() { return QString::fromLocal8Bit(server_.readAll()); }

    // A client tool against this server; its exit code.
    int run(const QString& tool, const QStringList& args, QString* out = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), server());
        p.setProcessEnvironment(env);
        p.start(tool, args);
        if (!p.waitForFinished(kOuterBoundMs)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    }
    // A recorder of the null sink's monitor into `wav`, started and connected.
    bool start_recording(QProcess& recorder, const QString& wav) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), server());
        recorder.setProcessEnvironment(env);
        recorder.start(QStringLiteral("parec"),
                       {QStringLiteral("-d"), QStringLiteral("pelmora_null.monitor"),
                        QStringLiteral("--file-format=wav"), wav});
        if (!recorder.waitForStarted(kOuterBoundMs))
            return false;
        // Recording once the server lists the recorder's stream.
        return wait_until([&] {
            QString out;
            run(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                &out);
            return !out.trimmed().isEmpty();
        });
    }

  private:
    QTemporaryDir dir_;
    QString socket_;
    QProcess server_;
};

TEST(OrderSound, TheChimeIsHeardOnANullSink) {
    app();
    PrivateAudio audio;
    ASSERT_TRUE(audio.ready()) << audio.log().toStdString();
    // This process's audio goes to the private server only.
    qputenv("PULSE_SERVER", audio.server().toLocal8Bit());
    const QString wav = audio.file(QStringLiteral("heard.wav"));
    QProcess recorder;
    ASSERT_TRUE(audio.start_recording(recorder, wav));

    OrderSound sound("");
    QSignalSpy finished(&sound, &OrderSound::finished);
    sound.play();
    ASSERT_TRUE(wait_until([&] { return finished.count() > 0; }));
    recorder.terminate();
    ASSERT_TRUE(recorder.waitForFinished(kOuterBoundMs));

    QString stat;
    ASSERT_EQ(audio.run(QStringLiteral("sox"), {wav, QStringLiteral("-n"), QStringLiteral("stat")},
                        &stat),
              0)
        << stat.toStdString();
    const auto match =
        QRegularExpression(QStringLiteral("RMS\\s+amplitude:\\s+([0-9.]+)")).match(stat);
    ASSERT_TRUE(match.hasMatch()) << stat.toStdString();
    const double rms = match.captured(1).toDouble();
    const auto peak =
        QRegularExpression(QStringLiteral("Maximum amplitude:\\s+([0-9.]+)")).match(stat);
    ASSERT_TRUE(peak.hasMatch());
    // Silence records as zeros; the chime peaks near 0.7 at full volume.
    EXPECT_GT(peak.captured(1).toDouble(), 0.1) << stat.toStdString();
    EXPECT_GT(rms, 0.005) << stat.toStdString();
    qunsetenv("PULSE_SERVER");
}

}  // namespace

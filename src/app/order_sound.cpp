#include "app/order_sound.h"

#include <QFileInfo>
#include <cstdio>
#include <mutex>

#include "os/sound_player.h"

namespace {

std::mutex g_recorder_mutex;
OrderSound::Recorder g_recorder;

}  // namespace

OrderSound::OrderSound(const std::string& setting, QObject* parent) : QObject(parent) {
    // The chime lives in the UI library's resources; a static library's are
    // linked in only when asked for by name.
    Q_INIT_RESOURCE(sounds);
    if (setting.empty()) {
        source_ = QUrl(QString::fromLatin1(kBuiltIn));
    } else if (setting != "off") {
        const QString path = QString::fromStdString(setting);
        if (QFileInfo(path).isReadable())
            source_ = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        else
            std::fprintf(stderr,
                         "pelmoravelnar: ORDER_SOUND %s cannot be read: new orders are silent\n",
                         setting.c_str());
    }
}

OrderSound::~OrderSound() = default;

void OrderSound::set_recorder(Recorder recorder) {
    std::lock_guard lock(g_recorder_mutex);
    g_recorder = std::move(recorder);
}

void OrderSound::play() {
    if (source_.isEmpty())
        return;
    ++plays_;
    {
        std::lock_guard lock(g_recorder_mutex);
        if (g_recorder) {
            g_recorder(source_);
            return;
        }
    }
    if (!player_) {
        // Made on first use: a bridge that never gets an order opens no audio device.
        player_ = new os::SoundPlayer(source_, this);
        connect(player_, &os::SoundPlayer::finished, this, &OrderSound::finished);
    }
    player_->play();
}

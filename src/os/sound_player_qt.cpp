/*
 * Plays the sound with a QSoundEffect made on the first play() as the player's Qt child;
 * finished() follows its playing state and its error status.
 */
#include <QSoundEffect>
#include <cstdio>

#include "os/sound_player.h"

namespace os {

SoundPlayer::SoundPlayer(const QUrl& source, QObject* parent) : QObject(parent), source_(source) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::play() {
    if (!effect_) {
        // Made on first use: a bridge that never gets an order opens no audio device.
        effect_ = new QSoundEffect(this);
        connect(effect_, &QSoundEffect::playingChanged, this, [this] {
            if (!effect_->isPlaying())
                emit finished();
        });
        // An error emits finished() too, so whoever waits for the sound's end still hears of it.
        connect(effect_, &QSoundEffect::statusChanged, this, [this] {
            if (effect_->status() == QSoundEffect::Error) {
                std::fprintf(stderr, "pelmoravelnar: the new-order sound %s could not be played\n",
                             source_.toString().toLocal8Bit().constData());
                emit finished();
            }
        });
        // The source is set after both connections, so a status change it causes is seen.
        effect_->setSource(source_);
    }
    if (effect_->isPlaying())
        effect_->stop();
    effect_->play();
}

}  // namespace os

#include <windows.h>
#include <mmsystem.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <cstdio>
#include <memory>
#include <thread>

#include "os/sound_player.h"

namespace os {

SoundPlayer::SoundPlayer(const QUrl& source, QObject* parent) : QObject(parent), source_(source) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::play() {
    // A resource (qrc:) or a file: either way the bytes are handed over in memory.
    const QString path = source_.scheme() == QStringLiteral("qrc")
                             ? QStringLiteral(":") + source_.path()
                             : source_.toLocalFile();
    QFile file(path);
    auto bytes = std::make_shared<QByteArray>();
    if (file.open(QIODevice::ReadOnly))
        *bytes = file.readAll();
    // Ends the sound still playing; its thread then returns.
    ::PlaySoundW(nullptr, nullptr, 0);
    const int generation = ++generation_;
    QPointer<SoundPlayer> self(this);
    const QByteArray name = source_.toString().toLocal8Bit();
    // PlaySound tells nothing when an asynchronous sound ends: a thread of its
    // own waits for it and says so on the GUI thread.
    std::thread([self, bytes, generation, name] {
        const bool played =
            !bytes->isEmpty() &&
            ::PlaySoundW(reinterpret_cast<LPCWSTR>(bytes->constData()), nullptr,
                         SND_MEMORY | SND_SYNC | SND_NODEFAULT) != FALSE;
        if (!played)
            std::fprintf(stderr, "pelmoravelnar: the new-order sound %s could not be played\n",
                         name.constData());
        QMetaObject::invokeMethod(
            qApp, [self, generation] {
                if (self && self->generation_ == generation)
                    emit self->finished();
            },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace os
